/*
 * Default constructors of the two rig maps; bone slots start at -1 because 0 is a usable joint
 * index.
 */
#include "animation/blob_layouts/rig_blob.h"

#include <cstring>

HandBoneMap::HandBoneMap() {
    for (int32_t& joint : boneJoints.elements) {
        joint = -1;
    }
}

HumanoidMap::HumanoidMap() {
    // Padding bytes are zeroed too, so two built maps compare equal byte for byte.
    std::memset(static_cast<void*>(this), 0, sizeof(HumanoidMap));
    // The clear above also wiped what the members' own constructors had set, so every nonzero
    // default has to be assigned after it.
    transform = TransformTRS();
    humanSkeleton.Set(nullptr);
    humanPose.Set(nullptr);
    firstHand.Set(nullptr);
    secondHand.Set(nullptr);
    handles = RelativeArray<RigHandle>();
    colliders = RelativeArray<RigCollider>();
    // One index serves all three arrays, since each has 24 slots.
    for (uint32_t i = 0; i < kHumanBodyBoneCount; ++i) {
        bodyBoneJoints[i] = -1;
        bodyBoneFloats[i] = 0.0f;
        bodyBoneInts[i] = 0;
    }
    humanScale = 1.0f;
    for (float& setting : settings) {
        setting = 0.0f;
    }
    flagA = false;
    flagB = false;
}
