#pragma once
// The System V ELF string hash: per byte h = (h << 4) + byte, and the top four bits, when set, are
// folded into bits 4 to 7 and cleared, so a result always fits in 28 bits. Null hashes as "".

#include <cstdint>

constexpr uint32_t ElfHash(const char* text) {
    uint32_t h = 0;
    if (text == nullptr)
        return h;
    for (const char* p = text; *p != '\0'; ++p) {
        h = (h << 4) + static_cast<uint8_t>(*p);
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
