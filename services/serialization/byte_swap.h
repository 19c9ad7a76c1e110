#pragma once
// Byte reversal of 2-, 4- and 8-byte values, for data written on a machine of the other byte order.

#include <cstdint>
#include <cstring>

inline uint16_t SwapBytes16(uint16_t v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
inline uint32_t SwapBytes32(uint32_t v) {
    return __builtin_bswap32(v);
}
inline uint64_t SwapBytes64(uint64_t v) {
    return __builtin_bswap64(v);
}

// Reverses the bytes of one value of 2, 4 or 8 bytes in place; other sizes stay as they are.
inline void SwapBytesInPlace(void* data, uint32_t size) {
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, data, 2);
        v = SwapBytes16(v);
        std::memcpy(data, &v, 2);
    } else if (size == 4) {
        uint32_t v;
        std::memcpy(&v, data, 4);
        v = SwapBytes32(v);
        std::memcpy(data, &v, 4);
    } else if (size == 8) {
        uint64_t v;
        std::memcpy(&v, data, 8);
        v = SwapBytes64(v);
        std::memcpy(data, &v, 8);
    }
}

// Reverses each of count consecutive values of elementSize bytes.
inline void SwapBytesArray(void* data, uint32_t count, uint32_t elementSize) {
    uint8_t* p = static_cast<uint8_t*>(data);
    if (elementSize == 4) {
        for (uint32_t i = 0; i < count; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = SwapBytes32(v);
            std::memcpy(p, &v, 4);
        }
        return;
    }
    for (uint32_t i = 0; i < count; ++i, p += elementSize)
        SwapBytesInPlace(p, elementSize);
}

// Reads a 32-bit value from unaligned memory, reversed when asked.
inline uint32_t LoadUInt32(const void* data, bool swapped) {
    uint32_t v;
    std::memcpy(&v, data, 4);
    return swapped ? SwapBytes32(v) : v;
}

// Answers true on a little-endian machine; stored files record the writer's order.
inline bool HostIsLittleEndian() {
    const uint32_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}
