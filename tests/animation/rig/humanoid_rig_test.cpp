/*
 * Checks how human bones map to skeleton joints and to muscles, and how muscle ranges and humanoid
 * settings are written into rig data. The input is a small rig linked by hand, with some entries
 * that are missing or out of range on purpose. A muscle range has to pass from muscle to bone and
 * axis, from bone to joint, and from joint to an axes record; the tests break this chain at
 * different links and expect no write. Results are compared with a second, freshly built rig, so
 * stray writes show as well.
 */
#include "animation/rig/humanoid_rig.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "animation/runtime_core/humanoid_muscles.h"

namespace {

// Gives the bone as a plain number, which serves both as an index into bodyBoneJoints and as the
// bone argument of HumanBoneToJoint, where hand bones continue the same numbering.
constexpr int32_t Bone(BodyBone bone) {
    return static_cast<int32_t>(bone);
}

// A humanoid rig in one block. The human skeleton has four joints, two axes in range and storage for a
// third past the axes count:
//   LeftUpperArm → joint 0 (axes 0)    first hand thumb proximal → joint 1 (axes 1)
//   Head → joint 2 (no axes)           Neck, second hand thumb proximal → joint 3 (axes index 2: past
//   Chest → joint 4 (past the joints)  the count)            Jaw → -5 (no joint)
struct HumanoidRigBlock {
    RigData root;
    JointHierarchy skeleton;
    JointLink skeletonLinks[1];
    HumanoidMap map;
    JointHierarchy human;
    JointLink humanLinks[4];
    // One record more than axes.count admits. A write through the out-of-range index 2 therefore
    // lands in storage the tests can compare.
    JointAxes humanAxes[3];
    HandBoneMap firstHand;
    HandBoneMap secondHand;

    HumanoidRigBlock() {
        // This is the rig's own skeleton, separate from the human one. It needs at least one
        // joint, or the whole rig counts as unusable.
        skeleton.jointCount = 1;
        skeleton.links.Set(skeletonLinks);
        root.skeleton.Set(&skeleton);
        root.humanoidMap.Set(&map);
        map.humanSkeleton.Set(&human);
        human.jointCount = 4;
        human.links.Set(humanLinks);
        // Joint 2 has -1, meaning no axes. Joint 3 has 2, which equals the axes count and so is
        // the first index out of range.
        const int32_t axesIndexes[4] = {0, 1, -1, 2};
        for (int32_t j = 0; j < 4; ++j) {
            humanLinks[j].axesIndex = axesIndexes[j];
        }
        human.axes.count = 2;
        human.axes.data.Set(humanAxes);
        for (int32_t a = 0; a < 3; ++a) {
            // Distinct lanes, so a write to the wrong lane or record shows.
            const float base = static_cast<float>(a) * 10.0f;
            // Record 1 has base 10, so its minimum is 10.25, 10.5, 10.75, 11 and its maximum
            // 12.25, 12.5, 12.75, 13.
            humanAxes[a].range.minimum = Float4(base + 0.25f, base + 0.5f, base + 0.75f, base + 1.0f);
            humanAxes[a].range.maximum = Float4(base + 2.25f, base + 2.5f, base + 2.75f, base + 3.0f);
        }
        // Bones not assigned here keep the map's initial entry. The cases for the hips and the
        // right upper arm rely on that entry reading as unmapped.
        map.bodyBoneJoints[Bone(BodyBone::kLeftUpperArm)] = 0;
        map.bodyBoneJoints[Bone(BodyBone::kHead)] = 2;
        map.bodyBoneJoints[Bone(BodyBone::kNeck)] = 3;
        map.bodyBoneJoints[Bone(BodyBone::kChest)] = 4;
        map.bodyBoneJoints[Bone(BodyBone::kJaw)] = -5;
        firstHand.boneJoints[0] = 1;
        secondHand.boneJoints[0] = 3;
        map.firstHand.Set(&firstHand);
        map.secondHand.Set(&secondHand);
    }
};

class HumanoidRigTest : public ::testing::Test {
protected:
    // gtest creates a new fixture for each test, so changes one test makes to the block never
    // reach another.
    std::unique_ptr<HumanoidRigBlock> block_ = std::make_unique<HumanoidRigBlock>();
    RigData* root() { return &block_->root; }
};

TEST_F(HumanoidRigTest, BonesMapOnlyToJointsTheHumanSkeletonHas) {
    struct Case {
        const char* name;
        int32_t bone;
        int32_t joint;
    };
    // Whatever the reason for having no joint, the answer is exactly -1. The jaw's entry of -5
    // shows that a negative entry is not passed through, and the chest's entry of 4 is the first
    // index past the four joints.
    const Case cases[] = {
        {"mapped body bone", Bone(BodyBone::kLeftUpperArm), 0},
        {"mapped to a joint without axes", Bone(BodyBone::kHead), 2},
        {"unmapped body bone", Bone(BodyBone::kHips), -1},
        {"entry past the joints", Bone(BodyBone::kChest), -1},
        {"negative entry other than -1", Bone(BodyBone::kJaw), -1},
        {"first hand, element 0", kHumanFirstHandBone, 1},
        {"second hand, element 0", kHumanSecondHandBone, 3},
        {"unmapped hand bone", kHumanFirstHandBone + 1, -1},
        {"bone -1", -1, -1},
        {"bone 54", kHumanBoneCount, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.joint, HumanBoneToJoint(root(), c.bone));
    }
}

TEST_F(HumanoidRigTest, NoJointWithoutRigDataHumanSkeletonOrHandMap) {
    struct Case {
        const char* name;
        // Breaks one link of the rig. The lambdas capture nothing, so they convert to this plain
        // function pointer.
        void (*damage)(HumanoidRigBlock&);
        int32_t bone;
    };
    // The hand map cases ask for a hand bone, because the left upper arm is looked up in the body
    // map and would still find its joint.
    const Case cases[] = {
        {"skeleton without joints", [](HumanoidRigBlock& b) { b.skeleton.jointCount = 0; },
         Bone(BodyBone::kLeftUpperArm)},
        {"no skeleton", [](HumanoidRigBlock& b) { b.root.skeleton.Set(nullptr); },
         Bone(BodyBone::kLeftUpperArm)},
        {"no humanoid map", [](HumanoidRigBlock& b) { b.root.humanoidMap.Set(nullptr); },
         Bone(BodyBone::kLeftUpperArm)},
        {"human skeleton without joints", [](HumanoidRigBlock& b) { b.human.jointCount = 0; },
         Bone(BodyBone::kLeftUpperArm)},
        {"no first hand map", [](HumanoidRigBlock& b) { b.map.firstHand.Set(nullptr); }, kHumanFirstHandBone},
        {"no second hand map", [](HumanoidRigBlock& b) { b.map.secondHand.Set(nullptr); },
         kHumanSecondHandBone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new block for each case keeps the damage from adding up, so every -1 comes from a
        // single broken link.
        HumanoidRigBlock block;
        c.damage(block);
        EXPECT_EQ(-1, HumanBoneToJoint(&block.root, c.bone));
    }
    EXPECT_EQ(-1, HumanBoneToJoint(nullptr, 0));
}

TEST(HumanoidRig, RigDataNeedsASkeletonWithJoints) {
    // The rig is completed step by step: no skeleton, then a skeleton with no joints, then one
    // joint. Only the last is usable, and the same pointer comes back.
    RigData root;
    EXPECT_EQ(nullptr, UsableRigData(&root));
    JointHierarchy skeleton;
    root.skeleton.Set(&skeleton);
    EXPECT_EQ(nullptr, UsableRigData(&root));
    skeleton.jointCount = 1;
    EXPECT_EQ(&root, UsableRigData(&root));
    EXPECT_EQ(nullptr, UsableRigData(static_cast<RigData*>(nullptr)));
}

// Hand bones answer their hand's muscles in the muscle numbering: 52.. for the first, 72.. for the
// second; each of the 92 muscles belongs to exactly one bone and axis.
TEST(HumanoidRig, BoneMusclesCoverEveryMuscleOnce) {
    // Counts how often each muscle turns up. A muscle no bone answers stays at 0 and one claimed
    // twice reaches 2, so both fail the check for 1 below.
    int found[kMuscleCount] = {};
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t muscle = HumanBoneMuscle(bone, axis);
            // Not every bone has a muscle on all three axes; -1 marks an axis without one.
            if (muscle == -1) {
                continue;
            }
            SCOPED_TRACE(muscle);
            ASSERT_GE(muscle, 0);
            ASSERT_LT(muscle, kMuscleCount);
            // The bone's group must agree with the muscle's. For a second hand bone both flags are
            // false, so the two checks together force the muscle to 72 or above.
            const bool body = bone < kHumanFirstHandBone;
            const bool firstHand = !body && bone < kHumanSecondHandBone;
            EXPECT_EQ(body, muscle < kFirstHandMuscle);
            EXPECT_EQ(firstHand, muscle >= kFirstHandMuscle && muscle < kSecondHandMuscle);
            ++found[muscle];
        }
    }
    for (int32_t muscle = 0; muscle < kMuscleCount; ++muscle) {
        SCOPED_TRACE(muscle);
        EXPECT_EQ(1, found[muscle]);
    }
    // Both hands number their muscles alike, so the same bone and axis in the second hand lies one
    // hand's muscle count further on.
    EXPECT_EQ(HumanBoneMuscle(kHumanFirstHandBone + 3, 1) + kHandMuscleCount,
              HumanBoneMuscle(kHumanSecondHandBone + 3, 1));
    EXPECT_EQ(-1, HumanBoneMuscle(-1, 0));
    EXPECT_EQ(-1, HumanBoneMuscle(kHumanBoneCount, 0));
    EXPECT_EQ(-1, HumanBoneMuscle(kHumanFirstHandBone + 2, 2));
}

// Kept in double so that expected angles are divided first and rounded to float once, which
// matters because the ranges are compared exactly.
constexpr double kPi = 3.14159265358979323846;

TEST_F(HumanoidRigTest, MuscleRangeWritesTheLaneOfItsAxisInRadians) {
    struct Case {
        const char* name;
        int32_t muscle;
        int32_t axes; // the JointAxes written, -1: none
        int32_t lane;
    };
    const int32_t arm = Bone(BodyBone::kLeftUpperArm);
    // This muscle number is relative to its hand. Adding kFirstHandMuscle or kSecondHandMuscle
    // turns it into a full muscle number.
    const int32_t hand = AnimationRuntimeCore::HandBoneAxisToMuscle(0, 1);
    // The cases with axes -1 stop at different links: the head's joint has no axes, the neck's
    // axes index is past the count, the chest's joint does not exist, and muscles -1 and 92 belong
    // to no bone.
    const Case cases[] = {
        {"body bone, axis 0", HumanBoneMuscle(arm, 0), 0, 0},
        {"body bone, axis 1", HumanBoneMuscle(arm, 1), 0, 1},
        {"body bone, axis 2", HumanBoneMuscle(arm, 2), 0, 2},
        {"first hand bone, axis 1", kFirstHandMuscle + hand, 1, 1},
        {"joint without axes", HumanBoneMuscle(Bone(BodyBone::kHead), 0), -1, 0},
        {"axes index past the axes", HumanBoneMuscle(Bone(BodyBone::kNeck), 1), -1, 0},
        {"second hand, axes index past the axes", kSecondHandMuscle + hand, -1, 0},
        {"joint past the human joints", HumanBoneMuscle(Bone(BodyBone::kChest), 0), -1, 0},
        {"bone not mapped", HumanBoneMuscle(Bone(BodyBone::kRightUpperArm), 0), -1, 0},
        {"hand bone not mapped", kFirstHandMuscle + AnimationRuntimeCore::HandBoneAxisToMuscle(1, 0), -1, 0},
        {"negative joint entry", HumanBoneMuscle(Bone(BodyBone::kJaw), 0), -1, 0},
        {"muscle 92", kMuscleCount, -1, 0},
        {"muscle -1", -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HumanoidRigBlock block;
        // A second block, changed only in the lane that should be written, is the reference. Where
        // no write is expected it stays as built.
        HumanoidRigBlock expected;
        if (c.axes >= 0) {
            // Lanes are reached by counting floats from x, so lane 1 is y. The degrees passed
            // below, -90 and 45, must arrive as -pi/2 and pi/4.
            AxisRange& range = expected.humanAxes[c.axes].range;
            (&range.minimum.x)[c.lane] = static_cast<float>(-kPi / 2);
            (&range.maximum.x)[c.lane] = static_cast<float>(kPi / 4);
        }
        SetMuscleRange(&block.root, c.muscle, -90.0f, 45.0f);
        // Goes over all three records, including the one past the count, so a write to the wrong
        // record is caught too.
        for (int32_t a = 0; a < 3; ++a) {
            SCOPED_TRACE(a);
            EXPECT_EQ(expected.humanAxes[a].range.minimum, block.humanAxes[a].range.minimum);
            EXPECT_EQ(expected.humanAxes[a].range.maximum, block.humanAxes[a].range.maximum);
        }
    }
}

TEST_F(HumanoidRigTest, ThreeMusclesOfABoneFillItsThreeLanes) {
    const int32_t arm = Bone(BodyBone::kLeftUpperArm);
    // Each call must leave the lanes set by earlier calls alone, as the result is only compared
    // after all three.
    SetMuscleRange(root(), HumanBoneMuscle(arm, 0), -180.0f, 180.0f);
    SetMuscleRange(root(), HumanBoneMuscle(arm, 1), -90.0f, 90.0f);
    SetMuscleRange(root(), HumanBoneMuscle(arm, 2), 0.0f, 60.0f);
    const AxisRange& range = block_->humanAxes[0].range;
    // A bone has three axes, so no muscle reaches the w lane. It must keep its built value, 1 in
    // the minimum and 3 in the maximum of record 0.
    const float w = HumanoidRigBlock().humanAxes[0].range.minimum.w;
    const float maxW = HumanoidRigBlock().humanAxes[0].range.maximum.w;
    EXPECT_EQ(Float4(static_cast<float>(-kPi), static_cast<float>(-kPi / 2), 0.0f, w), range.minimum);
    EXPECT_EQ(Float4(static_cast<float>(kPi), static_cast<float>(kPi / 2), static_cast<float>(kPi / 3), maxW),
              range.maximum);
}

TEST_F(HumanoidRigTest, SettingsStoreOnlyIndexesZeroToSix) {
    struct Case {
        const char* name;
        int32_t index;
        bool stored;
    };
    const Case cases[] = {
        {"first", 0, true},
        {"last", 6, true},
        {"index 7", 7, false},
        {"index -1", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HumanoidRigBlock block;
        // An untouched block supplies the values that should remain wherever nothing is stored.
        const HumanoidRigBlock before;
        SetHumanoidSetting(&block.root, c.index, 0.5f);
        for (int32_t i = 0; i < 7; ++i) {
            // Only the addressed slot of an accepted index expects 0.5. For index 7 the stored
            // flag is false, so all seven slots must match the untouched block.
            EXPECT_EQ(c.stored && i == c.index ? 0.5f : before.map.settings[i], block.map.settings[i]);
        }
        // An index outside the range must not spill into the map's other fields either.
        EXPECT_EQ(before.map.humanScale, block.map.humanScale);
        EXPECT_EQ(before.map.flagA, block.map.flagA);
    }
}

TEST_F(HumanoidRigTest, SettingsNeedRigData) {
    // The humanoid map is still linked here, so the missing joints alone must stop the write.
    block_->skeleton.jointCount = 0;
    SetHumanoidSetting(root(), 0, 0.5f);
    EXPECT_EQ(0.0f, block_->map.settings[0]);
    // Restores the joint, leaving the unlinked map as the only reason for the next call to store
    // nothing. The map object itself still exists in the block and can be read.
    block_->skeleton.jointCount = 1;
    block_->root.humanoidMap.Set(nullptr);
    SetHumanoidSetting(root(), 0, 0.5f);
    EXPECT_EQ(0.0f, block_->map.settings[0]);
    // There is nothing to compare for a null rig; the call just has to return.
    SetHumanoidSetting(nullptr, 0, 0.5f);
}

} // namespace
