/*
 * Builds quaternions from an axis and an angle, and checks Float4 values within a tolerance,
 * either component by component or as rotations.
 */
#pragma once
// Rotation helpers of the math tests.

#include <cmath>

#include <gtest/gtest.h>

#include "core/math/float4.h"

namespace math_test {

// The axis may have any length except zero, because the sine is divided by it. A quarter turn
// about z gives about (0, 0, 0.707, 0.707).
inline Float4 AxisAngle(float x, float y, float z, float radians) {
    const float length = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(radians * 0.5f) / length;
    return Float4(x * s, y * s, z * s, std::cos(radians * 0.5f));
}

inline void ExpectNear(const Float4& expected, const Float4& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// The same rotation whatever the quaternion's sign.
inline void ExpectSameRotation(const Float4& expected, const Float4& actual, float tolerance) {
    // q and -q turn alike; a negative dot product means opposite signs, so actual is negated
    // before comparing.
    const float dot =
        expected.x * actual.x + expected.y * actual.y + expected.z * actual.z + expected.w * actual.w;
    const float sign = dot < 0 ? -1.0f : 1.0f;
    ExpectNear(expected, Float4(sign * actual.x, sign * actual.y, sign * actual.z, sign * actual.w),
               tolerance);
}

} // namespace math_test
