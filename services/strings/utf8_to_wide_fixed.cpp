#include "services/strings/utf8_to_wide_fixed.h"

#include <cstdint>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one code point at text and advances it; malformed input consumes one byte.
uint32_t DecodeOne(const unsigned char*& text) {
    const unsigned char lead = *text++;
    if (lead < 0x80)
        return lead;
    int extra;
    uint32_t value;
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    const unsigned char* p = text;
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (p[i] & 0x3F);
    }
    text = p + extra;
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

} // namespace

int Utf8ToWideFixed(const char* utf8, wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0)
        return -1;
    buffer[0] = L'\0';
    if (!utf8)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    size_t written = 0;
    while (*p) {
        const uint32_t cp = DecodeOne(p);
        const size_t units = (sizeof(wchar_t) == 2 && cp >= 0x10000) ? 2 : 1;
        // One unit stays free for the terminator.
        if (written + units >= capacity) {
            buffer[0] = L'\0';
            return -1;
        }
        if (units == 2) {
            const uint32_t v = cp - 0x10000;
            buffer[written++] = static_cast<wchar_t>(0xD800 + (v >> 10));
            buffer[written++] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
        } else {
            buffer[written++] = static_cast<wchar_t>(cp);
        }
    }
    buffer[written] = L'\0';
    return static_cast<int>(written);
}
