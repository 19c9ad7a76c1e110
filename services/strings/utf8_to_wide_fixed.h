#pragma once
// UTF-8 to the platform's wide text in a caller's fixed buffer.

#include <cstddef>

// Converts the zero-terminated UTF-8 text into buffer (UTF-16 where wchar_t has 16 bits, code
// points otherwise) and terminates it. Malformed sequences become U+FFFD. Answers the units
// written without the terminator, or -1 when the text does not fit: the buffer then holds the
// empty text. Nothing is ever written past capacity units.
int Utf8ToWideFixed(const char* utf8, wchar_t* buffer, size_t capacity);
