#pragma once
// Conversions between the engine's UTF-8 text and the UTF-16 text of the Windows calls.

#include <cstddef>
#include <string>

#include "core/memory/category_stl_allocator.h"

using CoreWideString = std::basic_string<wchar_t, std::char_traits<wchar_t>, CategoryStlAllocator<wchar_t>>;

// Wide buffers handed to the operating system hold this many UTF-16 units.
constexpr size_t kWidePathCapacity = 1040;

// Two-pass conversion (size query, then conversion); length 0 or a failed query gives "".
void Utf8ToWideString(const char* utf8, int length, CoreWideString& out);
// The conversion with every '/' turned into '\\'.
void Utf8PathToWindowsPath(const CoreString& utf8, CoreWideString& out);
// Into a caller's buffer of capacity units; answers the units written (terminator included,
// as the operating system counts them), 0 with the empty text on failure.
int Utf8ToWideBuffer(const char* utf8, wchar_t* buffer, int capacity);
// Two-pass conversion into the code page; length 0 or a failed query gives "".
void WideToMultiByte(const wchar_t* wide, int length, CoreString& out, unsigned codePage);
// UTF-8 with every '\\' turned into '/'.
void WidePathToUtf8(const CoreWideString& wide, CoreString& out);
void WidePathToUtf8(const wchar_t* wide, CoreString& out);
// UTF-8 of a zero-terminated wide text, separators untouched.
void WideTextToUtf8(const wchar_t* wide, CoreString& out);

// A UTF-8 path in a fixed operating-system buffer with '\\' separators; false (and the empty
// text) when it does not fit.
bool Utf8PathToWideFixed(const char* utf8, wchar_t* buffer, size_t capacity);
