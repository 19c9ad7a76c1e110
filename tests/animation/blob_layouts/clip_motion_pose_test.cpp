/*
 * Builds a ClipMotionPose inside a buffer already filled with 0xCD and compares its transforms,
 * vectors, weights and value arrays with identity or zero, so a value left unwritten shows up as
 * pattern bytes.
 */
#include "animation/blob_layouts/clip_motion_pose.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(ClipMotionPose, ConstructionGivesIdentityTransformsAndZeroValues) {
    alignas(16) unsigned char storage[sizeof(ClipMotionPose)];
    std::memset(storage, 0xCD, sizeof(storage));
    ClipMotionPose* pose = ConstructClipMotionPose(storage);
    // The returned pointer must be the storage itself: the pose is built in place, at the first
    // byte of the caller's buffer.
    EXPECT_EQ(static_cast<void*>(pose), static_cast<void*>(storage));
    const TransformTRS identity;
    // Compares exactly, without a tolerance, since defaults are stored constants and not computed
    // results.
    auto same = [](const TransformTRS& a, const TransformTRS& b) {
        return a.translation == b.translation && a.rotation == b.rotation && a.scale == b.scale;
    };
    EXPECT_TRUE(same(pose->rootTransform, identity));
    EXPECT_TRUE(pose->vectorA == Float4() && pose->vectorB == Float4());
    for (const WeightedTransform& w : pose->weightedTransforms.elements) {
        EXPECT_TRUE(same(w.transform, identity));
        EXPECT_EQ(w.weightA, 0.0f);
        EXPECT_EQ(w.weightB, 0.0f);
    }
    for (const TransformValueSet* set : {&pose->transformSet0, &pose->transformSet1}) {
        EXPECT_TRUE(same(set->transform, identity));
        for (float v : set->values.elements)
            EXPECT_EQ(v, 0.0f);
        for (float v : set->floats)
            EXPECT_EQ(v, 0.0f);
    }
    for (float v : pose->values.elements)
        EXPECT_EQ(v, 0.0f);
}

} // namespace
