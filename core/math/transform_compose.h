#pragma once
// Composing translation-rotation-scale poses: a child's pose in its parent's frame to model space,
// and back.

#include "core/math/quaternion.h"
#include "core/math/quaternion_sse.h"
#include "core/math/transform_trs.h"

// Position = parent position + rotate(parent rotation, parent scale x child position); rotation =
// normalise(parent rotation x child rotation); scale = parent scale x child scale.
inline TransformTRS ComposeTRS(const TransformTRS& parent, const TransformTRS& child) {
    const Float4 scaled(parent.scale.x * child.translation.x, parent.scale.y * child.translation.y,
                        parent.scale.z * child.translation.z, 0.0f);
    const Float4 moved = RotateVectorByQuaternion(scaled, parent.rotation);
    TransformTRS out;
    out.translation = Float4(parent.translation.x + moved.x, parent.translation.y + moved.y,
                             parent.translation.z + moved.z, 0.0f);
    out.rotation = NormalizeQuaternionSse(QuaternionMultiplySse(parent.rotation, child.rotation));
    out.scale = Float4(parent.scale.x * child.scale.x, parent.scale.y * child.scale.y,
                       parent.scale.z * child.scale.z, 0.0f);
    return out;
}

// The pose of b in a's frame: position = rotate(conjugate(a rotation), b position - a position) /
// a scale; rotation = normalise(conjugate(a rotation) x b rotation); scale = b scale / a scale.
inline TransformTRS InverseComposeTRS(const TransformTRS& a, const TransformTRS& b) {
    const Float4 inverse = QuaternionConjugate(a.rotation);
    const Float4 offset(b.translation.x - a.translation.x, b.translation.y - a.translation.y,
                        b.translation.z - a.translation.z, 0.0f);
    const Float4 local = RotateVectorByQuaternion(offset, inverse);
    TransformTRS out;
    out.translation = Float4(local.x / a.scale.x, local.y / a.scale.y, local.z / a.scale.z, 0.0f);
    out.rotation = NormalizeQuaternionSse(QuaternionMultiplySse(inverse, b.rotation));
    out.scale = Float4(b.scale.x / a.scale.x, b.scale.y / a.scale.y, b.scale.z / a.scale.z, 0.0f);
    return out;
}
