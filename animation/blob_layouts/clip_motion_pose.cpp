/*
 * Turns a caller's 832-byte block into the default pose by clearing it and then assigning the
 * fields in layout order, with one helper serving both transform value sets.
 */
#include "animation/blob_layouts/clip_motion_pose.h"

#include <cstring>
#include <new>

namespace {

void ResetValueSet(TransformValueSet& set) {
    set.transform = TransformTRS();
    for (float& v : set.values.elements) {
        v = 0.0f;
    }
    for (float& v : set.floats) {
        v = 0.0f;
    }
}

} // namespace

ClipMotionPose* ConstructClipMotionPose(void* storage) {
    // Padding bytes are zeroed too, so two built poses compare equal byte for byte.
    std::memset(storage, 0, sizeof(ClipMotionPose));
    // Written without parentheses, so this does not zero the record; the fields get their defaults
    // from the assignments below.
    ClipMotionPose* pose = ::new (storage) ClipMotionPose;
    pose->rootTransform = TransformTRS();
    pose->vectorA = Float4();
    pose->vectorB = Float4();
    // Assigns by member, leaving the 8 padding bytes of each element alone.
    for (WeightedTransform& w : pose->weightedTransforms.elements) {
        w.transform = TransformTRS();
        w.weightA = 0.0f;
        w.weightB = 0.0f;
    }
    ResetValueSet(pose->transformSet0);
    ResetValueSet(pose->transformSet1);
    for (float& v : pose->values.elements) {
        v = 0.0f;
    }
    return pose;
}
