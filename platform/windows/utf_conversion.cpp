/*
 * Wraps the Windows conversion calls for growing strings and fixed buffers, and swaps path
 * separators on top of them. The string versions clear out first, ask for the size, convert and
 * trim to what was written, so a failure leaves an empty string. The path versions replace
 * separators only after the conversion.
 */
#include "platform/windows/utf_conversion.h"

#include "platform/windows/windows_config.h"
#include "services/strings/utf8_to_wide_fixed.h"

namespace {

constexpr UINT kUtf8CodePage = 65001;

template <class String, class Char> void ReplaceAll(String& text, Char from, Char to) {
    for (auto& c : text) {
        if (c == from)
            c = to;
    }
}

} // namespace

void Utf8ToWideString(const char* utf8, int length, CoreWideString& out) {
    out.clear();
    // Zero is caught here because MultiByteToWideChar treats a length of 0 as an error.
    if (!utf8 || length == 0)
        return;
    const int needed = MultiByteToWideChar(kUtf8CodePage, 0, utf8, length, nullptr, 0);
    if (needed <= 0)
        return;
    out.resize(static_cast<size_t>(needed));
    const int written = MultiByteToWideChar(kUtf8CodePage, 0, utf8, length, &out[0], needed);
    // With a length of -1, "abc" needs 4 units; the terminator is dropped below, leaving 3.
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    // A length of -1 converts the terminator too; the string keeps its own.
    if (!out.empty() && out.back() == L'\0')
        out.pop_back();
}

void Utf8PathToWindowsPath(const CoreString& utf8, CoreWideString& out) {
    Utf8ToWideString(utf8.data(), static_cast<int>(utf8.size()), out);
    ReplaceAll(out, L'/', L'\\');
}

int Utf8ToWideBuffer(const char* utf8, wchar_t* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return 0;
    buffer[0] = L'\0';
    if (!utf8)
        return 0;
    const int written = MultiByteToWideChar(kUtf8CodePage, 0, utf8, -1, buffer, capacity);
    // A buffer that is too small may already hold part of the text, so it is emptied again. "abc"
    // needs a capacity of 4 and then answers 4.
    if (written <= 0) {
        buffer[0] = L'\0';
        return 0;
    }
    return written;
}

void WideToMultiByte(const wchar_t* wide, int length, CoreString& out, unsigned codePage) {
    out.clear();
    if (!wide || length == 0)
        return;
    const int needed = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return;
    out.resize(static_cast<size_t>(needed));
    const int written = WideCharToMultiByte(codePage, 0, wide, length, &out[0], needed, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    if (!out.empty() && out.back() == '\0')
        out.pop_back();
}

void WidePathToUtf8(const CoreWideString& wide, CoreString& out) {
    WideToMultiByte(wide.data(), static_cast<int>(wide.size()), out, kUtf8CodePage);
    // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // higher, so none can equal a backslash.
    ReplaceAll(out, '\\', '/');
}

void WidePathToUtf8(const wchar_t* wide, CoreString& out) {
    // Null becomes length 0, which gives an empty out; -1 makes Windows measure up to the
    // terminator.
    WideToMultiByte(wide, wide ? -1 : 0, out, kUtf8CodePage);
    ReplaceAll(out, '\\', '/');
}

void WideTextToUtf8(const wchar_t* wide, CoreString& out) {
    WideToMultiByte(wide, wide ? -1 : 0, out, kUtf8CodePage);
}

bool Utf8PathToWideFixed(const char* utf8, wchar_t* buffer, size_t capacity) {
    const int units = Utf8ToWideFixed(utf8, buffer, capacity);
    if (units < 0)
        return false;
    for (int i = 0; i < units; ++i) {
        if (buffer[i] == L'/')
            buffer[i] = L'\\';
    }
    return true;
}
