/*
 * Turns a UTF-8 byte range into 16- or 32-bit units, one code point at a time, counting units
 * whether or not they are stored. ConvertUtf8ToUnits calls DecodeOne until the range is used up;
 * ConvertUtf8ToUnitsFixed calls it with one unit held back for the terminator and turns too large
 * a count into -1. The template bodies are here, so the instantiations at the end supply the
 * versions the header declares extern.
 */
#include "services/strings/utf8_to_utf16.h"

#include <climits>

namespace {

// Decodes one code point at text (before end) and advances text past what it consumed.
uint32_t DecodeOne(const unsigned char*& text, const unsigned char* end) {
    const unsigned char lead = *text++;
    if (lead < 0x80)
        return lead;
    size_t extra;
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
        return kUnicodeReplacement;
    }
    // text moves past the continuation bytes only after they have passed the checks, so a failure
    // here or in the loop leaves it just behind the lead byte.
    if (static_cast<size_t>(end - text) < extra)
        return kUnicodeReplacement;
    for (size_t i = 0; i < extra; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return kUnicodeReplacement;
        value = (value << 6) | (text[i] & 0x3F);
    }
    text += extra;
    // The bytes C0 AF decode to 0x2F, below the two-byte minimum of 0x80, and so give U+FFFD.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kUnicodeReplacement;
    return value;
}

} // namespace

template <class Unit> size_t ConvertUtf8ToUnits(const char* utf8, size_t bytes, Unit* out, size_t capacity) {
    static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4, "units of 16 or 32 bits");
    if (utf8 == nullptr)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* const end = p + bytes;
    size_t needed = 0;
    while (p < end) {
        const uint32_t cp = DecodeOne(p, end);
        const bool pair = sizeof(Unit) == 2 && cp >= 0x10000;
        const size_t units = pair ? 2 : 1;
        // needed only grows, so after the first unit that does not fit none is written.
        if (out != nullptr && needed + units <= capacity) {
            if (pair) {
                // Leaves 20 bits, ten for each half: U+1F600 gives v = 0xF600 and the units 0xD83D
                // 0xDE00.
                const uint32_t v = cp - 0x10000;
                out[needed] = static_cast<Unit>(0xD800 + (v >> 10));
                out[needed + 1] = static_cast<Unit>(0xDC00 + (v & 0x3FF));
            } else {
                out[needed] = static_cast<Unit>(cp);
            }
        }
        needed += units;
    }
    return needed;
}

template <class Unit>
int ConvertUtf8ToUnitsFixed(const char* utf8, size_t bytes, Unit* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return -1;
    // One unit stays free for the terminator.
    const size_t needed = ConvertUtf8ToUnits(utf8, bytes, buffer, capacity - 1);
    // needed counts the whole text, even units that were not stored: with capacity 4, three units
    // pass and four fail. Clearing the first unit hides the partial text.
    if (needed >= capacity || needed > static_cast<size_t>(INT_MAX)) {
        buffer[0] = Unit(0);
        return -1;
    }
    buffer[needed] = Unit(0);
    return static_cast<int>(needed);
}

template size_t ConvertUtf8ToUnits<char16_t>(const char*, size_t, char16_t*, size_t);
template size_t ConvertUtf8ToUnits<wchar_t>(const char*, size_t, wchar_t*, size_t);
template int ConvertUtf8ToUnitsFixed<char16_t>(const char*, size_t, char16_t*, size_t);
template int ConvertUtf8ToUnitsFixed<wchar_t>(const char*, size_t, wchar_t*, size_t);
