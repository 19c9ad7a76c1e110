#pragma once
// Rotation quaternions held in Float4. The arithmetic is written out term by term in a fixed
// order so that every build gives the same bits.

#include <cmath>

#include "core/math/float4.h"
#include "core/math/vector3.h"

// Below this length a quaternion is taken as degenerate and replaced by the identity.
inline constexpr float kQuaternionNormalizeEpsilon = 1e-5f;
// Below this dot product the second rotation is flipped so the blend takes the short arc.
inline constexpr float kQuaternionNlerpThreshold = 0.0f;

// Hamilton product a x b.
inline Float4 QuaternionMultiply(const Float4& a, const Float4& b) {
    return Float4(
        a.x * b.w + b.x * a.w + a.y * b.z - a.z * b.y, b.y * a.w + a.y * b.w + a.z * b.x - b.z * a.x,
        a.z * b.w + b.z * a.w + b.y * a.x - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// q = q x r.
inline void QuaternionMultiplyInPlace(Float4& q, const Float4& r) {
    q = QuaternionMultiply(q, r);
}

inline float QuaternionLength(const Float4& q) {
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

// Divides all four components by the length.
inline Float4 QuaternionNormalize(const Float4& q) {
    return Float4Divide(q, QuaternionLength(q));
}

// The identity for a (near) zero quaternion, otherwise the normalised quaternion.
inline Float4 QuaternionNormalizeSafe(const Float4& q) {
    float length = QuaternionLength(q);
    if (length < kQuaternionNormalizeEpsilon) {
        return Float4::IdentityRotation();
    }
    return Float4Divide(q, length);
}

// Normalised linear blend from a to b, along the short arc.
inline Float4 QuaternionNlerp(const Float4& a, const Float4& b, float t) {
    Float4 r;
    if (Float4Dot(a, b) < kQuaternionNlerpThreshold) {
        r = Float4(a.x + t * (-b.x - a.x), a.y + t * (-b.y - a.y), a.z + t * (-b.z - a.z),
                   a.w + t * (-b.w - a.w));
    } else {
        r = Float4(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z),
                   a.w + t * (b.w - a.w));
    }
    return QuaternionNormalize(r);
}

// The inverse rotation of a unit quaternion.
inline Float4 QuaternionConjugate(const Float4& q) {
    return Float4(-q.x, -q.y, -q.z, q.w);
}

// Rotates v by the unit quaternion q: v + 2w (u x v) + 2 u x (u x v), u the vector part.
inline Vector3 QuaternionRotate(const Float4& q, const Vector3& v) {
    Vector3 u(q.x, q.y, q.z);
    Vector3 t = Vector3Cross(u, v) * 2.0f;
    return v + t * q.w + Vector3Cross(u, t);
}

// The forward axis (+z) turned by q: the direction an object with rotation q faces.
inline Vector3 RotateForwardAxis(const Float4& q) {
    return QuaternionRotate(q, Vector3(0.0f, 0.0f, 1.0f));
}
