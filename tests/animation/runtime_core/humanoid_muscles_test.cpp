/*
 * Checks the lookup tables between human bones, their three axes and the muscles, and the names of
 * the bones. A shared helper walks every bone and axis of a numbering, counts the muscles it meets
 * and looks each one up in the other direction; it runs once for the body and once for a hand. The
 * remaining tests pin down the answers for axes without a muscle and for indexes just outside the
 * tables.
 */
#include "animation/runtime_core/humanoid_muscles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace AnimationRuntimeCore;

// Both directions over one numbering: every muscle lies on exactly one axis of its own bone, and every
// (bone, axis) that has a muscle maps back to that bone; no muscle is left without a slot.
void ExpectInverse(int32_t muscleCount, int32_t boneCount, int32_t (*muscleToBone)(int32_t),
                   int32_t (*boneAxisToMuscle)(int32_t, int32_t)) {
    // Counts how often each muscle is met: 0 at the end means no axis leads to it, 2 that two axes
    // share it.
    std::vector<int> found(static_cast<size_t>(muscleCount), 0);
    for (int32_t bone = 0; bone < boneCount; ++bone) {
        for (int32_t axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE("bone " + std::to_string(bone) + " axis " + std::to_string(axis));
            const int32_t muscle = boneAxisToMuscle(bone, axis);
            if (muscle == -1) {
                continue;
            }
            // These two end the helper at once, because the muscle is used as an index into the
            // counts below.
            ASSERT_GE(muscle, 0);
            ASSERT_LT(muscle, muscleCount);
            EXPECT_EQ(bone, muscleToBone(muscle));
            ++found[static_cast<size_t>(muscle)];
        }
    }
    for (int32_t muscle = 0; muscle < muscleCount; ++muscle) {
        SCOPED_TRACE("muscle " + std::to_string(muscle));
        EXPECT_EQ(1, found[static_cast<size_t>(muscle)]);
        // Asked again for every muscle, so one that no axis leads to still has its bone checked.
        const int32_t bone = muscleToBone(muscle);
        EXPECT_GE(bone, 0);
        EXPECT_LT(bone, boneCount);
    }
}

TEST(HumanoidMuscles, BodyTablesAreInverse) {
    ExpectInverse(kBodyMuscleCount, kHumanBodyBoneCount, BodyMuscleToBone, BodyBoneAxisToMuscle);
}

TEST(HumanoidMuscles, HandTablesAreInverse) {
    ExpectInverse(kHandMuscleCount, kHandBoneCount, HandMuscleToBone, HandBoneAxisToMuscle);
}

// The root turns through the whole body, not through muscles of its own; a finger's far phalanges
// only curl.
TEST(HumanoidMuscles, BonesWithoutMusclesOnAnAxisAnswerNone) {
    for (int32_t axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(-1, BodyBoneAxisToMuscle(static_cast<int32_t>(BodyBone::kHips), axis));
    }
    // Bone 2 is the last of the first finger, at three bones to a finger: axis 0 has a muscle,
    // axes 1 and 2 have none.
    EXPECT_NE(-1, HandBoneAxisToMuscle(2, 0));
    EXPECT_EQ(-1, HandBoneAxisToMuscle(2, 1));
    EXPECT_EQ(-1, HandBoneAxisToMuscle(2, 2));
}

TEST(HumanoidMuscles, IndexesOutOfRangeAnswerNone) {
    struct Case {
        const char* name;
        int32_t answer;
    };
    // The lookups run while this table is built; the loop only compares their answers. Each index
    // is tried just below its range and at its first value past the end.
    const Case cases[] = {
        {"body muscle -1", BodyMuscleToBone(-1)},
        {"body muscle 52", BodyMuscleToBone(kBodyMuscleCount)},
        {"hand muscle -1", HandMuscleToBone(-1)},
        {"hand muscle 20", HandMuscleToBone(kHandMuscleCount)},
        {"body bone -1", BodyBoneAxisToMuscle(-1, 0)},
        {"body bone 24", BodyBoneAxisToMuscle(24, 0)},
        {"body axis -1", BodyBoneAxisToMuscle(static_cast<int32_t>(BodyBone::kSpine), -1)},
        {"body axis 3", BodyBoneAxisToMuscle(static_cast<int32_t>(BodyBone::kSpine), 3)},
        {"hand bone -1", HandBoneAxisToMuscle(-1, 0)},
        {"hand bone 15", HandBoneAxisToMuscle(15, 0)},
        {"hand axis -1", HandBoneAxisToMuscle(0, -1)},
        {"hand axis 3", HandBoneAxisToMuscle(0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(-1, c.answer);
    }
}

TEST(HumanoidMuscles, BonesAreNamedAcrossTheWholeNumbering) {
    struct Case {
        int32_t bone;
        const char* name;
    };
    // The entries touch both ends of the numbering and the starts of both hands. With three bones
    // to a finger, offset 4 is the middle bone of the second finger. An index outside answers an
    // empty string, which this comparison tells apart from null.
    const Case cases[] = {
        {0, "Hips"},
        {static_cast<int32_t>(BodyBone::kJaw), "Jaw"},
        {kHumanFirstHandBone, "LeftThumbProximal"},
        {kHumanFirstHandBone + 4, "LeftIndexIntermediate"},
        {kHumanSecondHandBone, "RightThumbProximal"},
        {kHumanBoneCount - 1, "RightLittleDistal"},
        {kHumanBoneCount, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bone);
        EXPECT_STREQ(c.name, HumanBoneName(c.bone));
    }
}

} // namespace
