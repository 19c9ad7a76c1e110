#pragma once
// Small scalar helpers shared by animation and rendering code.

#include <cstdint>

inline float Clamp01(float x) {
    if (x < 0.0f) {
        return 0.0f;
    }
    if (x > 1.0f) {
        return 1.0f;
    }
    return x;
}

// b when a > b, else a (so a wins ties and unordered comparisons).
template <class T> inline const T& MinByReference(const T& a, const T& b) {
    return a > b ? b : a;
}

// Rounds n up to a multiple of a power-of-two alignment.
inline uint32_t AlignUp(uint32_t n, uint32_t alignment) {
    return n + ((0u - n) & (alignment - 1u));
}
