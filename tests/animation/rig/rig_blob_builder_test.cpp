/*
 * Checks the rig blobs that BuildRigBlob makes from a RigBuildSpec, for a generic rig and for a
 * humanoid one. The blob holds the spec's joints and, for a humanoid, a smaller human skeleton of
 * the mapped joints. The humanJoints list leads from a human index to a rig index, and
 * HumanIndexOfRigJoint searches it the other way, so the humanoid checks convert between the two
 * numberings before they compare. Running out of memory is covered by failing each allocation in
 * turn.
 */
#include "animation/rig/rig_blob_builder.h"

#include <cmath>

#include <gtest/gtest.h>

#include "animation/rig/humanoid_rig.h"
#include "animation/rig/id_name_table.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/pose_attributes.h"
#include "animation/runtime_core/runtime_blocks.h"
#include "core/blob/blob_arena.h"
#include "core/blob/counting_block_allocator.h"
#include "core/math/transform_compose.h"
#include "tests/animation/runtime_core/core_test_content.h"

using namespace core_test;
using AnimationRuntimeCore::NameId;

namespace {

uint32_t Count(const RigBuildSpec& spec) {
    return spec.jointCount;
}

// Searches humanJoints for the rig index and returns its position. With a list of 0, 1, 2, 4, rig
// joint 4 gives 3 and rig joint 3 gives -1. An empty list is never dereferenced, because the loop
// doesn't run.
int32_t HumanIndexOfRigJoint(const RigData& rig, int32_t rigJoint) {
    const int32_t* list = rig.humanJoints.Peek();
    for (uint32_t h = 0; h < rig.humanJoints.count; ++h) {
        if (list[h] == rigJoint) {
            return static_cast<int32_t>(h);
        }
    }
    return -1;
}

// A quaternion and its negative are the same rotation, so the rotations are compared by the
// absolute value of their dot product, which is 1 for equal unit quaternions. Scale is not
// compared.
void ExpectTransformNear(const TransformTRS& expected, const TransformTRS& actual) {
    EXPECT_NEAR(expected.translation.x, actual.translation.x, 1e-5f);
    EXPECT_NEAR(expected.translation.y, actual.translation.y, 1e-5f);
    EXPECT_NEAR(expected.translation.z, actual.translation.z, 1e-5f);
    EXPECT_NEAR(std::fabs(Float4Dot(expected.rotation, actual.rotation)), 1.0f, 1e-5f);
}

} // namespace

TEST(RigBlobBuilder, AGenericRigHasItsJointsPoseAndAnEmptyHumanoidMap) {
    BlobArena arena;
    const RigBuildSpec spec = GenericRigSpec();
    const RigData* rig = BuildRigBlob(arena, spec);
    ASSERT_NE(nullptr, rig);
    EXPECT_TRUE(AnimationRuntimeCore::ValidateRigData(*rig, nullptr, 0));
    const JointHierarchy& skeleton = *rig->skeleton.Peek();
    ASSERT_EQ(Count(spec), skeleton.jointCount);
    const TransformTRS* pose = rig->defaultPose.Peek()->transforms.Peek();
    ASSERT_EQ(Count(spec), rig->defaultPose.Peek()->transforms.count);
    for (uint32_t j = 0; j < Count(spec); ++j) {
        SCOPED_TRACE(spec.joints[j].name);
        EXPECT_EQ(spec.joints[j].parent, skeleton.links.Peek()[j].parent);
        EXPECT_EQ(-1, skeleton.links.Peek()[j].axesIndex);
        EXPECT_EQ(NameId(spec.joints[j].name), skeleton.pathIds.Peek()[j]);
        EXPECT_EQ(spec.joints[j].pose.translation, pose[j].translation);
    }
    // Together with the loop above, this means that the first joint's name must have the id 0.
    EXPECT_EQ(0u, skeleton.pathIds.Peek()[0]);
    EXPECT_EQ(1, rig->rootJointIndex);
    EXPECT_EQ(Float4::IdentityRotation(), rig->rootTransform.rotation);
    const HumanoidMap& map = *rig->humanoidMap.Peek();
    ASSERT_NE(nullptr, map.humanSkeleton.Peek());
    EXPECT_EQ(0u, map.humanSkeleton.Peek()->jointCount);
    EXPECT_EQ(0u, rig->humanJoints.count);
    EXPECT_EQ(1.0f, map.humanScale);
    EXPECT_EQ(-1, HumanBoneToJoint(rig, 0));
}

TEST(RigBlobBuilder, TheHumanSkeletonSkipsUnmappedJointsComposingTheirPose) {
    BlobArena arena;
    const RigBuildSpec spec = HumanoidRigSpec();
    RigData* rig = BuildRigBlob(arena, spec);
    ASSERT_NE(nullptr, rig);
    // Receives the validator's message, which is printed if the check fails.
    char text[160] = {};
    EXPECT_TRUE(AnimationRuntimeCore::ValidateRigData(*rig, text, sizeof(text))) << text;
    const HumanoidMap& map = *rig->humanoidMap.Peek();
    const JointHierarchy& human = *map.humanSkeleton.Peek();
    ASSERT_EQ(Count(spec) - 2, human.jointCount) << "SpineTwist and Prop are no bones";
    ASSERT_EQ(human.jointCount, rig->humanJoints.count);
    EXPECT_EQ(-1, HumanIndexOfRigJoint(*rig, 3));
    EXPECT_EQ(-1, HumanIndexOfRigJoint(*rig, 16));
    EXPECT_EQ(0, rig->humanJoints.Peek()[0]);
    EXPECT_EQ(1.25f, map.humanScale);

    // Each human joint under its nearest mapped ancestor, with the rig's path id.
    struct Case {
        int32_t rigJoint;
        int32_t rigParent; // the nearest mapped ancestor
    };
    // The pair {4, 2} is the one that skips a joint: rig joint 4 hangs under joint 3, which has no
    // human counterpart, so its human parent comes from joint 2.
    const Case cases[] = {{1, 0}, {2, 1}, {4, 2}, {5, 4}, {13, 4}, {15, 14}, {17, 15}};
    const TransformTRS* reference = map.humanPose.Peek()->transforms.Peek();
    for (const Case& c : cases) {
        SCOPED_TRACE(spec.joints[c.rigJoint].name);
        const int32_t h = HumanIndexOfRigJoint(*rig, c.rigJoint);
        ASSERT_GE(h, 0);
        EXPECT_EQ(HumanIndexOfRigJoint(*rig, c.rigParent), human.links.Peek()[h].parent);
        EXPECT_EQ(rig->skeleton.Peek()->pathIds.Peek()[c.rigJoint], human.pathIds.Peek()[h]);
        // Each of these human joints uses the axes entry of its own index. The muscle limit test
        // relies on this when it looks up the spine's axes directly by joint.
        EXPECT_EQ(h, human.links.Peek()[h].axesIndex);
    }
    // Chest sits under SpineTwist, which the human skeleton skips: its reference pose is theirs
    // composed.
    const int32_t chest = HumanIndexOfRigJoint(*rig, 4);
    ExpectTransformNear(ComposeTRS(spec.joints[3].pose, spec.joints[4].pose), reference[chest]);
    const int32_t neck = HumanIndexOfRigJoint(*rig, 5);
    // The neck's parent is mapped, so nothing is composed and its own pose carries over.
    ExpectTransformNear(spec.joints[5].pose, reference[neck]);
    EXPECT_EQ(-1, human.links.Peek()[0].parent);

    // Bones map to the joints named after them; the rest stay unmapped.
    auto bone = [](BodyBone b) { return static_cast<int32_t>(b); };
    EXPECT_EQ(HumanIndexOfRigJoint(*rig, 1), HumanBoneToJoint(rig, bone(BodyBone::kHips)));
    EXPECT_EQ(chest, HumanBoneToJoint(rig, bone(BodyBone::kChest)));
    EXPECT_EQ(HumanIndexOfRigJoint(*rig, 15), HumanBoneToJoint(rig, bone(BodyBone::kRightHand)));
    EXPECT_EQ(-1, HumanBoneToJoint(rig, bone(BodyBone::kLeftHand)));
    EXPECT_EQ(-1, HumanBoneToJoint(rig, bone(BodyBone::kJaw)));
    // Hand bones are numbered by finger with three phalanges each, so finger 1, phalanx 0 is 1 x 3
    // + 0 = 3 past the hand's first bone.
    const int32_t rightIndexProximal = kHumanSecondHandBone + 3; // finger 1, phalanx 0
    EXPECT_EQ(HumanIndexOfRigJoint(*rig, 17), HumanBoneToJoint(rig, rightIndexProximal));
    for (int32_t b = kHumanFirstHandBone; b < kHumanSecondHandBone; ++b) {
        EXPECT_EQ(-1, HumanBoneToJoint(rig, b)) << "the left hand has no joints";
    }
}

TEST(RigBlobBuilder, MappedBonesGetSymmetricLimitsOnEachMuscleAxis) {
    BlobArena arena;
    const RigData* rig = BuildRigBlob(arena, HumanoidRigSpec());
    ASSERT_NE(nullptr, rig);
    const JointHierarchy& human = *rig->humanoidMap.Peek()->humanSkeleton.Peek();
    // 45 degrees is about 0.785 radians, the unit in which the ranges are stored.
    const float limit = static_cast<float>(45.0 * kRadiansPerDegree);
    for (int32_t b = 0; b < kHumanBoneCount; ++b) {
        const int32_t h = HumanBoneToJoint(rig, b);
        if (h < 0) {
            continue;
        }
        SCOPED_TRACE(HumanBoneName(b));
        const JointAxes& axes = human.axes.Peek()[human.links.Peek()[h].axesIndex];
        EXPECT_EQ(Float4(1, 1, 1, 0), axes.vectorC);
        const float* minimum = &axes.range.minimum.x;
        const float* maximum = &axes.range.maximum.x;
        for (int32_t axis = 0; axis < 3; ++axis) {
            // A negative muscle index means that the bone has no muscle on this axis. Such an axis
            // gets a range of zero to zero, so it can't turn at all.
            const bool muscle = HumanBoneMuscle(b, axis) >= 0;
            EXPECT_FLOAT_EQ(muscle ? -limit : 0.0f, minimum[axis]) << "axis " << axis;
            EXPECT_FLOAT_EQ(muscle ? limit : 0.0f, maximum[axis]) << "axis " << axis;
        }
    }
    // The spine has muscles, the hips none.
    const int32_t spine = HumanBoneToJoint(rig, static_cast<int32_t>(BodyBone::kSpine));
    // Keeps the loop from passing with nothing but zero ranges. The loop has shown each maximum to
    // be 0 or the positive limit, so the three can't cancel out in the sum.
    EXPECT_NE(0.0f, human.axes.Peek()[spine].range.maximum.x + human.axes.Peek()[spine].range.maximum.y +
                        human.axes.Peek()[spine].range.maximum.z);
}

TEST(RigBlobBuilder, AnAllocationFailureAnywhereAnswersNull) {
    for (bool humanoid : {false, true}) {
        SCOPED_TRACE(humanoid ? "humanoid" : "generic");
        const RigBuildSpec spec = humanoid ? HumanoidRigSpec() : GenericRigSpec();
        uint32_t needed = 0;
        {
            // A first run without failures counts the allocation calls. The loop then fails call
            // 1, 2 and so on up to that count, each time with a fresh arena, so every point where
            // the builder can run out is reached.
            BlobArena arena;
            CountingBlockAllocator counting(arena);
            ASSERT_NE(nullptr, BuildRigBlob(counting, spec));
            needed = counting.AllocationCalls();
        }
        for (uint32_t n = 1; n <= needed; ++n) {
            BlobArena arena;
            CountingBlockAllocator counting(arena);
            counting.FailAllocation(n);
            EXPECT_EQ(nullptr, BuildRigBlob(counting, spec)) << "allocation " << n;
        }
    }
}

TEST(RigBlobBuilder, JointNamesAreEnteredUnderTheirPathIds) {
    IdNameTable names;
    AddRigJointNames(names, GenericRigSpec());
    // Ids are unsigned but the table's keys are signed, so a lookup needs the same cast to int32_t
    // that the entries were made under.
    EXPECT_EQ("Torso", std::string(names.Lookup(static_cast<int32_t>(NameId("Torso"))).c_str()));
    EXPECT_EQ("RightThigh", std::string(names.Lookup(static_cast<int32_t>(NameId("RightThigh"))).c_str()));
}
