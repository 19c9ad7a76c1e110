// A keyframe clip's curves through its motion blob onto a rig's pose, the way the animation-state
// component binds and the state step samples: leaf names to joints, pose part codes, sampling,
// the curves written over the default pose.

#include <string>

#include <gtest/gtest.h>

#include "animation/keyframe/motion_blob_builder.h"
#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/clip_sampling.h"
#include "animation/runtime_core/core_lookups.h"
#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"
#include "tests/animation/keyframe/curve_test_support.h"

namespace {

using namespace AnimationRuntimeCore;

// Hermite keys whose slopes equal the chord are a straight line, so frames interpolate it exactly
// up to float rounding.
FloatKeyCurve Line(float v0, float v1) {
    const float slope = v1 - v0;
    return MakeFloatCurve({FloatKey(0.0f, v0, slope, slope), FloatKey(1.0f, v1, slope, slope)});
}

// Binds every curve of the blob as the component does: joint 0 for path id 0, else the joint of
// the path id; the pose part code of the attribute.
void BindPairs(const ClipMotionBlob& blob, const RigData& rig, ClipBinding& binding) {
    const ValueLayoutEntry* entries = blob.curveData.Peek()->layout.Peek()->entries.Peek();
    for (uint32_t k = 0; k < binding.pairCount; ++k) {
        const int32_t code = PosePartOfAttribute(entries[k].attribute);
        const int32_t joint = entries[k].id == 0 ? 0 : FindJointByPathId(*rig.skeleton.Peek(), entries[k].id);
        if (code != kPosePartNone && joint >= 0) {
            binding.pairs[k] = {joint, code};
        }
    }
}

TEST(SampledClipPose, CurvesLandOnTheJointsNamedByTheirPathsOverTheDefaultPose) {
    BlobArena rigArena;
    TransformTRS hipsPose;
    hipsPose.translation = Float4(0, 1, 0, 0);
    TransformTRS spinePose;
    spinePose.translation = Float4(0, 0.5f, 0, 0);
    spinePose.scale = Float4(2, 2, 2, 0);
    const RigJointSpec joints[] = {{"", -1, TransformTRS()}, {"Hips", 0, hipsPose}, {"Spine", 1, spinePose}};
    RigBuildSpec spec;
    spec.joints = joints;
    spec.jointCount = 3;
    const RigData* rig = BuildRigBlob(rigArena, spec);
    ASSERT_NE(nullptr, rig);

    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    const FloatKeyCurve spineX = Line(0.0f, 2.0f);
    const FloatKeyCurve rootZ = Line(1.0f, -1.0f);
    clip.SetCurveByProperty("Hips/Spine", kTransformTypeId, ObjectRef(), "localPosition.x", &spineX);
    clip.SetCurveByProperty("", kTransformTypeId, ObjectRef(), "localPosition.z", &rootZ);
    ASSERT_TRUE(BuildMotionBlob(clip));
    const ClipMotionBlob& blob = *clip.GetFilledMotionBlob();

    CategoryBlockAllocator category(kMemCategoryAnimationRuntime);
    CountingBlockAllocator allocator(category);
    ClipMemory* memory = CreateClipMemory(&blob, allocator);
    ClipBinding* binding = CreateClipBinding(&blob, false, nullptr, allocator);
    ASSERT_NE(nullptr, memory);
    ASSERT_NE(nullptr, binding);
    BindPairs(blob, *rig, *binding);

    SampleClipInput input;
    input.time = 0.25f;
    SampleClip(&blob, input, *memory, binding);
    JointGroup groups[1];
    uint32_t masks[3];
    PoseBuffer pose{3, groups, masks};
    const RigPose& defaults = *rig->defaultPose.Peek();
    LoadPose(defaults.transforms.Peek(), defaults.transforms.count, pose);
    ApplyClipCurves(*binding, *memory, pose);
    TransformTRS out[3];
    StorePose(pose, out);

    // Each position curve drives all three lanes (the untouched ones at 0).
    EXPECT_NEAR(0.5f, out[2].translation.x, 1e-5f);
    EXPECT_EQ(0.0f, out[2].translation.y);
    EXPECT_EQ(Float4(2, 2, 2, 0), out[2].scale);
    EXPECT_NEAR(0.5f, out[0].translation.z, 1e-5f);
    EXPECT_EQ(hipsPose.translation, out[1].translation);
    EXPECT_EQ(kJointMaskPosition, masks[0]);
    EXPECT_EQ(0u, masks[1]);
    EXPECT_EQ(kJointMaskPosition, masks[2]);

    FreeClipBinding(binding, allocator);
    FreeClipMemory(memory, allocator);
    EXPECT_EQ(0u, allocator.LiveBytes());
}

} // namespace
