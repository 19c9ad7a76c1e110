#pragma once
// The root of a humanoid clip at one instant, derived from the body: the body position put on the
// ground (y = 0), turned by the body rotation's yaw. Root motion is the change of this transform
// between two instants; the evaluated body is the body seen from it. The yaw is the twist of the
// body rotation about the y axis, which stays steady while the body leans or rolls; a rotation
// without such a twist (a half turn about a horizontal axis) gives the identity turn.

#include <cmath>

#include "core/math/transform_trs.h"

namespace AnimationRuntimeCore {

inline TransformTRS BodyRootTransform(const Float4& bodyPosition, const Float4& bodyRotation) {
    TransformTRS root;
    root.translation = Float4(bodyPosition.x, 0.0f, bodyPosition.z, 0.0f);
    const float length = std::sqrt(bodyRotation.y * bodyRotation.y + bodyRotation.w * bodyRotation.w);
    if (length > 1e-6f && std::isfinite(length)) {
        root.rotation = Float4(0.0f, bodyRotation.y / length, 0.0f, bodyRotation.w / length);
        if (root.rotation.w < 0.0f) {
            root.rotation = Float4(0.0f, -root.rotation.y, 0.0f, -root.rotation.w);
        }
    }
    return root;
}

} // namespace AnimationRuntimeCore
