#pragma once
// Vector and rotation helpers of the human pose and IK: three-lane vectors held in Float4 (w kept
// 0), rotations from an axis and an angle or between two directions, and the change between world
// space and the root space the human skeleton lives in. Scalar code: these run a few times per
// limb, never per joint group.

#include <cmath>

#include "animation/runtime_core/runtime_blocks.h"
#include "core/math/float4.h"
#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"

// Below this length a direction is taken as undefined.
inline constexpr float kLimbDirectionEpsilon = 1e-6f;

inline float Dot3(const Float4& a, const Float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Float4 Cross3(const Float4& a, const Float4& b) {
    return Float4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

inline float Length3(const Float4& v) {
    return std::sqrt(Dot3(v, v));
}

// The unit vector along v, or zero when v is too short to have a direction.
inline Float4 Normalize3OrZero(const Float4& v) {
    const float length = Length3(v);
    if (length < kLimbDirectionEpsilon) {
        return Float4();
    }
    return Float4(v.x / length, v.y / length, v.z / length, 0.0f);
}

// The rotation by angle radians about a unit axis (right-handed).
inline Float4 AxisAngleRotation(const Float4& unitAxis, float angle) {
    const float s = std::sin(0.5f * angle);
    return Float4(unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(0.5f * angle));
}

// The shortest rotation that turns unit direction from onto unit direction to. Opposite directions
// turn half way round an axis perpendicular to from, so the answer is always a unit rotation.
inline Float4 RotationBetween(const Float4& from, const Float4& to) {
    const float d = Dot3(from, to);
    if (d < -1.0f + 1e-6f) {
        Float4 axis = Cross3(from, Float4(1.0f, 0.0f, 0.0f, 0.0f));
        if (Length3(axis) < 1e-3f) {
            axis = Cross3(from, Float4(0.0f, 1.0f, 0.0f, 0.0f));
        }
        return AxisAngleRotation(Normalize3OrZero(axis), 3.14159265f);
    }
    const Float4 c = Cross3(from, to);
    return QuaternionNormalizeSafe(Float4(c.x, c.y, c.z, 1.0f + d));
}

// A world position and rotation in the root's frame (RigMemory). The root scale is left out, as
// the state step leaves it out when it places the body and goals in the world.
inline Float4 RootSpacePosition(const RigMemory& memory, const Float4& world) {
    const Float4 offset(world.x - memory.rootPosition.x, world.y - memory.rootPosition.y,
                        world.z - memory.rootPosition.z, 0.0f);
    return RotateVectorByQuaternion(offset, QuaternionConjugate(memory.rootRotation));
}

inline Float4 RootSpaceRotation(const RigMemory& memory, const Float4& world) {
    return NormalizeQuaternionSse(QuaternionMultiplySse(QuaternionConjugate(memory.rootRotation), world));
}
