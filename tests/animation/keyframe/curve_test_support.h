/*
 * Builds curves from key lists with their caches invalidated, and converts floats to and from
 * their 32-bit patterns so tests can compare results bit for bit, where 0 and -0 differ.
 */
#pragma once
// Small builders shared by the curve tests.

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "animation/keyframe/keyframe_curve.h"

inline uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

inline float FloatFromBits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

template <class Key> inline KeyCurve<Key> MakeCurve(std::initializer_list<Key> keys) {
    KeyCurve<Key> curve;
    for (const Key& key : keys) {
        curve.GetKeys().PushBack(key);
    }
    curve.InvalidateCache();
    return curve;
}

inline FloatKeyCurve MakeFloatCurve(std::initializer_list<FloatKey> keys) {
    return MakeCurve<FloatKey>(keys);
}
