#pragma once
// Scalar helpers of the keyframe curves, also used by the render and platform code
// (NearlyEqual). All of them work in single precision except FloatFloor, which takes the floor of
// the float widened to double so that huge and tiny values round the same way on every build.

#include <cmath>

#include "animation/blob_layouts/keyframe_key.h"

// Below this magnitude a divisor counts as zero (SafeDivide); also the tolerance within which a
// retimed key counts as landing on a neighbour.
inline constexpr float kCurveDivisionEpsilon = 1e-5f;

inline float FloatAbs(float x) {
    return std::fabs(x);
}

inline float FloatFloor(float x) {
    return static_cast<float>(std::floor(static_cast<double>(x)));
}

inline bool NearlyEqual(float a, float b, float epsilon) {
    return FloatAbs(a - b) < epsilon;
}

inline float ClampFloat(float value, float low, float high) {
    if (low > value) {
        return low;
    }
    if (high < value) {
        return high;
    }
    return value;
}

inline float SafeDivide(float a, float b) {
    if (FloatAbs(b) > kCurveDivisionEpsilon) {
        return a / b;
    }
    return 0.0f;
}

inline Vector3 SafeDivide(const Vector3& a, float b) {
    if (FloatAbs(b) > kCurveDivisionEpsilon) {
        return Vector3(a.x / b, a.y / b, a.z / b);
    }
    return Vector3();
}

inline QuatKeyValue SafeDivide(const QuatKeyValue& a, float b) {
    if (FloatAbs(b) > kCurveDivisionEpsilon) {
        return QuatKeyValue(a.x / b, a.y / b, a.z / b, a.w / b);
    }
    return QuatKeyValue();
}

// Component-wise division of a three-float value by a scalar (a true division, not a multiply by
// the reciprocal, so results match exactly).
inline Vector3 Vector3Divide(const Vector3& v, float s) {
    return Vector3(v.x / s, v.y / s, v.z / s);
}

inline QuatKeyValue operator+(const QuatKeyValue& a, const QuatKeyValue& b) {
    return QuatKeyValue(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline QuatKeyValue operator-(const QuatKeyValue& a, const QuatKeyValue& b) {
    return QuatKeyValue(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
