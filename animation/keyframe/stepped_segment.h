#pragma once
// Stepped segments: an out slope of the first key (or an in slope of the second) of positive
// infinity makes the segment hold the first key's value. These helpers apply that rule to a value
// or slope computed for a time inside the segment, as when a key is split out of it.

#include "animation/blob_layouts/keyframe_key.h"

inline bool IsSteppedSlope(float slope) {
    return slope == kCurveInfinity;
}

inline void SteppedSegmentValue(const FloatKey& lhs, const FloatKey& rhs, float& value) {
    if (IsSteppedSlope(lhs.outSlope) || IsSteppedSlope(rhs.inSlope)) {
        value = lhs.value;
    }
}

inline void SteppedSegmentValue(const Vec3Key& lhs, const Vec3Key& rhs, Vector3& value) {
    if (IsSteppedSlope(lhs.outSlope.x) || IsSteppedSlope(rhs.inSlope.x)) {
        value.x = lhs.value.x;
    }
    if (IsSteppedSlope(lhs.outSlope.y) || IsSteppedSlope(rhs.inSlope.y)) {
        value.y = lhs.value.y;
    }
    if (IsSteppedSlope(lhs.outSlope.z) || IsSteppedSlope(rhs.inSlope.z)) {
        value.z = lhs.value.z;
    }
}

// Whether any of the eight slopes of a quaternion segment marks it stepped.
inline bool IsSteppedQuatSegment(const QuatKey& lhs, const QuatKey& rhs) {
    const float* out = Components(lhs.outSlope);
    const float* in = Components(rhs.inSlope);
    for (int c = 0; c < 4; ++c) {
        if (IsSteppedSlope(out[c]) || IsSteppedSlope(in[c])) {
            return true;
        }
    }
    return false;
}

// A quaternion holds as a whole: all four components take the first key's value.
inline void SteppedSegmentValue(const QuatKey& lhs, const QuatKey& rhs, QuatKeyValue& value) {
    if (IsSteppedQuatSegment(lhs, rhs)) {
        value = lhs.value;
    }
}

inline void SteppedSegmentSlope(const FloatKey& lhs, const FloatKey& rhs, float& slope) {
    if (IsSteppedSlope(lhs.outSlope) || IsSteppedSlope(rhs.inSlope)) {
        slope = kCurveInfinity;
    }
}

inline void SteppedSegmentSlope(const Vec3Key& lhs, const Vec3Key& rhs, Vector3& slope) {
    if (IsSteppedSlope(lhs.outSlope.x) || IsSteppedSlope(rhs.inSlope.x)) {
        slope.x = kCurveInfinity;
    }
    if (IsSteppedSlope(lhs.outSlope.y) || IsSteppedSlope(rhs.inSlope.y)) {
        slope.y = kCurveInfinity;
    }
    if (IsSteppedSlope(lhs.outSlope.z) || IsSteppedSlope(rhs.inSlope.z)) {
        slope.z = kCurveInfinity;
    }
}

// Per component, like the vector form.
inline void SteppedSegmentSlope(const QuatKey& lhs, const QuatKey& rhs, QuatKeyValue& slope) {
    const float* out = Components(lhs.outSlope);
    const float* in = Components(rhs.inSlope);
    float* s = Components(slope);
    for (int c = 0; c < 4; ++c) {
        if (IsSteppedSlope(out[c]) || IsSteppedSlope(in[c])) {
            s[c] = kCurveInfinity;
        }
    }
}
