/*
 * Computes CRC-32 values a byte at a time from a shared 256-entry table. Crc32OfText measures its
 * text and passes it to Crc32OfBytes, which builds the table if the ready byte is clear.
 */
#include "core/math/crc32_table.h"

uint32_t gCrc32Table[256];
uint8_t gCrc32TableReady = 0;

namespace {

constexpr uint32_t kCrc32Polynomial = 0x04C11DB7u;

uint32_t Reverse32(uint32_t v) {
    uint32_t r = 0;
    for (int bit = 0; bit < 32; ++bit) {
        r = (r << 1) | (v & 1u);
        v >>= 1;
    }
    return r;
}

uint32_t Reverse8(uint32_t v) {
    return Reverse32(v) >> 24;
}

} // namespace

// Each entry is made with the plain (top-bit-first) polynomial, then mirrored in both value and
// index, which gives exactly the reflected table.
void BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int step = 0; step < 8; ++step) {
            c = (c & 0x80000000u) != 0 ? (c << 1) ^ kCrc32Polynomial : c << 1;
        }
        // For i = 1, seven shifts bring the bit to the top and the eighth leaves 0x04C11DB7;
        // mirrored, entry 0x80 becomes 0xEDB88320.
        gCrc32Table[Reverse8(i)] = Reverse32(c);
    }
    gCrc32TableReady = 1;
}

uint32_t Crc32OfBytes(const void* data, uint32_t size) {
    if (gCrc32TableReady == 0) {
        BuildCrc32Table();
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; ++i) {
        crc = gCrc32Table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Crc32OfText(const char* text) {
    uint32_t size = 0;
    // Null stops the loop at size 0, so Crc32OfBytes never reads through the pointer.
    while (text != nullptr && text[size] != '\0') {
        ++size;
    }
    return Crc32OfBytes(text, size);
}
