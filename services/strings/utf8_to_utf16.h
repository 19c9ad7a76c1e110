#pragma once
// UTF-8 to UTF-16 as char16_t, for the paths and names the audio library and the Windows
// interfaces take. Input is a byte range that is never read past its end (a zero byte in it is an
// ordinary character); malformed sequences become U+FFFD, code points above U+FFFF a surrogate
// pair, which is never split by a full buffer.
//
// A bad lead byte, or a sequence cut short by the end or by a byte that does not continue it,
// consumes one byte and gives one U+FFFD, so the bytes after it are read again as text; an overlong
// form, an encoded surrogate or a value above U+10FFFF consumes its whole sequence (an overlong '/'
// never becomes a separator).

#include <cstddef>
#include <cstdint>

constexpr uint32_t kUnicodeReplacement = 0xFFFD;

// Writes the units of bytes bytes of UTF-8 into out, as many as fit in capacity (no terminator),
// and answers how many the whole text needs: ConvertUtf8ToUtf16(text, n, nullptr, 0) counts them.
// 16-bit unit types get UTF-16; 32-bit ones (wchar_t outside Windows) get the code points.
template <class Unit> size_t ConvertUtf8ToUnits(const char* utf8, size_t bytes, Unit* out, size_t capacity);
extern template size_t ConvertUtf8ToUnits<char16_t>(const char*, size_t, char16_t*, size_t);
extern template size_t ConvertUtf8ToUnits<wchar_t>(const char*, size_t, wchar_t*, size_t);

// Into a caller's buffer of capacity units, terminated: the units written without the terminator,
// or -1 when they and the terminator do not fit (the buffer then holds the empty text; with no
// buffer or no capacity nothing is written).
template <class Unit>
int ConvertUtf8ToUnitsFixed(const char* utf8, size_t bytes, Unit* buffer, size_t capacity);
extern template int ConvertUtf8ToUnitsFixed<char16_t>(const char*, size_t, char16_t*, size_t);
extern template int ConvertUtf8ToUnitsFixed<wchar_t>(const char*, size_t, wchar_t*, size_t);

inline size_t Utf8ToUtf16Length(const char* utf8, size_t bytes) {
    return ConvertUtf8ToUnits<char16_t>(utf8, bytes, nullptr, 0);
}

inline int Utf8ToUtf16Fixed(const char* utf8, size_t bytes, char16_t* buffer, size_t capacity) {
    return ConvertUtf8ToUnitsFixed(utf8, bytes, buffer, capacity);
}

// Into a growable string of char16_t (a template over its type, so that this folder stays below
// the memory system that defines the engine's strings); the string is replaced.
template <class U16String> void Utf8ToUtf16(const char* utf8, size_t bytes, U16String& out) {
    const size_t units = Utf8ToUtf16Length(utf8, bytes);
    out.resize(units);
    if (units != 0)
        ConvertUtf8ToUnits<char16_t>(utf8, bytes, &out[0], units);
}
