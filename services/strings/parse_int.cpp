/*
 * Skips blanks, takes one sign, builds the digits up as an unsigned magnitude and applies the sign
 * last.
 */
#include "services/strings/parse_int.h"

#include <limits>

int32_t ParseInt(const char* text) {
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulated as a magnitude one past INT32_MAX at most, so the minimum is reachable.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const uint32_t digit = static_cast<uint32_t>(*p - '0');
        // Tested before multiplying, so value cannot wrap: with limit 2147483647 and value
        // 214748364, a digit 7 still fits, while 8 lowers the bound to 214748363 and clamps.
        if (value > (limit - digit) / 10u) {
            value = limit;
            break;
        }
        value = value * 10u + digit;
    }
    if (!negative)
        return static_cast<int32_t>(value);
    // The magnitude 0x80000000 has no positive int32_t to negate, so the minimum is returned
    // directly.
    return value == 0x80000000u ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(value);
}
