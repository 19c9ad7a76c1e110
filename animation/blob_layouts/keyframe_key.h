#pragma once
// The Hermite keys of the keyframe curves. A key's memory layout is also its stored layout: every
// field is a 32-bit float, packed without gaps, so a native read of a key array is one block copy.
// Slopes are value units per second of curve time; an out slope (or the next key's in slope) of
// positive infinity marks a stepped segment that holds the first key's value.

#include <cstddef>
#include <limits>
#include <type_traits>

#include "core/math/float4.h"
#include "core/math/vector3.h"

// Positive infinity in single precision: the stepped-slope marker and the reset start time of a
// segment cache.
inline constexpr float kCurveInfinity = std::numeric_limits<float>::infinity();

// Four packed floats (x, y, z, w) of a quaternion key. Unlike Float4 it is not 16-byte aligned,
// which keeps a quaternion key at 52 bytes.
struct QuatKeyValue {
    float x;
    float y;
    float z;
    float w;

    QuatKeyValue() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    QuatKeyValue(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}
    explicit QuatKeyValue(const Float4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}
    Float4 ToFloat4() const { return Float4(x, y, z, w); }
};

struct FloatKey {
    float time;
    float value;
    float inSlope;
    float outSlope;

    FloatKey() : time(0.0f), value(0.0f), inSlope(0.0f), outSlope(0.0f) {}
    // A key made from a time and a value is flat: both slopes 0.
    FloatKey(float t, float v) : time(t), value(v), inSlope(0.0f), outSlope(0.0f) {}
    FloatKey(float t, float v, float in, float out) : time(t), value(v), inSlope(in), outSlope(out) {}
};

struct Vec3Key {
    float time;
    Vector3 value;
    Vector3 inSlope;
    Vector3 outSlope;

    Vec3Key() : time(0.0f) {}
    Vec3Key(float t, const Vector3& v) : time(t), value(v) {}
    Vec3Key(float t, const Vector3& v, const Vector3& in, const Vector3& out)
        : time(t), value(v), inSlope(in), outSlope(out) {}
};

struct QuatKey {
    float time;
    QuatKeyValue value;
    QuatKeyValue inSlope;
    QuatKeyValue outSlope;

    QuatKey() : time(0.0f) {}
    QuatKey(float t, const QuatKeyValue& v) : time(t), value(v) {}
    QuatKey(float t, const QuatKeyValue& v, const QuatKeyValue& in, const QuatKeyValue& out)
        : time(t), value(v), inSlope(in), outSlope(out) {}
};

static_assert(sizeof(FloatKey) == 16, "FloatKey is {time, value, in slope, out slope}");
static_assert(sizeof(Vec3Key) == 40, "Vec3Key is a time and three packed three-float fields");
static_assert(sizeof(QuatKey) == 52, "QuatKey is a time and three packed four-float fields");
static_assert(offsetof(Vec3Key, value) == 4 && offsetof(Vec3Key, inSlope) == 16 &&
                  offsetof(Vec3Key, outSlope) == 28,
              "Vec3Key fields are packed in order");
static_assert(offsetof(QuatKey, value) == 4 && offsetof(QuatKey, inSlope) == 20 &&
                  offsetof(QuatKey, outSlope) == 36,
              "QuatKey fields are packed in order");
static_assert(offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8, "Vector3 components are contiguous");
static_assert(offsetof(Float4, y) == 4 && offsetof(Float4, z) == 8 && offsetof(Float4, w) == 12,
              "Float4 components are contiguous");
static_assert(offsetof(QuatKeyValue, w) == 12, "QuatKeyValue components are contiguous");
static_assert(std::is_standard_layout<Vector3>::value && std::is_standard_layout<Float4>::value &&
                  std::is_standard_layout<QuatKeyValue>::value,
              "component views start at the record");

// The component views that let one curve template serve the three key types: a value (or slope)
// of a key, or a sample of the curve, seen as an array of its float components. The view is taken
// from the whole record (a standard-layout run of floats, checked above), not from its first member.
inline float* Components(float& v) {
    return &v;
}
inline const float* Components(const float& v) {
    return &v;
}
inline float* Components(Vector3& v) {
    return reinterpret_cast<float*>(&v);
}
inline const float* Components(const Vector3& v) {
    return reinterpret_cast<const float*>(&v);
}
inline float* Components(QuatKeyValue& v) {
    return reinterpret_cast<float*>(&v);
}
inline const float* Components(const QuatKeyValue& v) {
    return reinterpret_cast<const float*>(&v);
}
inline float* Components(Float4& v) {
    return reinterpret_cast<float*>(&v);
}
inline const float* Components(const Float4& v) {
    return reinterpret_cast<const float*>(&v);
}

template <class Key> struct KeyTraits;

template <> struct KeyTraits<FloatKey> {
    static constexpr int kComponents = 1;
    using Value = float;  // type of the key's value and slopes
    using Sample = float; // type a sampler fills
};

template <> struct KeyTraits<Vec3Key> {
    static constexpr int kComponents = 3;
    using Value = Vector3;
    using Sample = Vector3;
};

template <> struct KeyTraits<QuatKey> {
    static constexpr int kComponents = 4;
    using Value = QuatKeyValue;
    using Sample = Float4;
};
