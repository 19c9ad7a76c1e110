/*
 * Pins down the numbering that ties attribute ids, their texts, pose parts and human pose slots
 * together, and the copying between a flat HumanPose and the structured ClipMotionPose. An
 * attribute id leads to a part code and a lane count, and part and lane together lead to a slot.
 * The later tests then follow those slots into the record's fields and back.
 */
#include "animation/runtime_core/pose_attributes.h"

#include <string>

#include <gtest/gtest.h>

#include "animation/runtime_core/human_pose_values.h"

using namespace AnimationRuntimeCore;

TEST(BuiltinAttributes, IdsTextsLanesAndPartCodesAgree) {
    struct Case {
        uint32_t id;
        const char* text;
        uint32_t lanes;
        int32_t part;
    };
    // The part codes skip 3, and parameter has no pose part, hence -1. The goal attributes pack
    // four goals: 4 * 3 = 12 position lanes and 4 * 4 = 16 rotation lanes.
    const Case cases[] = {
        {92, "localPosition", 3, 0}, {93, "localRotation", 4, 1}, {94, "localScale", 3, 2},
        {95, "bodyPosition", 3, 4},  {96, "bodyRotation", 4, 5},  {97, "goalPosition", 12, 6},
        {98, "goalRotation", 16, 7}, {99, "gaze", 7, 8},          {100, "bodyMuscle", 52, 9},
        {101, "handMuscle", 40, 10}, {102, "parameter", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.id, BuiltinAttributeId(c.text));
        EXPECT_STREQ(c.text, BuiltinAttributeText(c.id));
        EXPECT_EQ(c.lanes, BuiltinAttributeLaneCount(c.id));
        EXPECT_EQ(c.part, PosePartOfAttribute(c.id));
    }
    // Zero, the neighbours just outside 92..102 and the largest id must all be refused, so the
    // lookup has to check both ends of its range.
    for (uint32_t none : {0u, 91u, 103u, 0xFFFFFFFFu}) {
        EXPECT_STREQ("", BuiltinAttributeText(none));
        EXPECT_EQ(0u, BuiltinAttributeLaneCount(none));
    }
    // Texts are matched with case, and a null text gives 0, which is no attribute's id.
    EXPECT_EQ(0u, BuiltinAttributeId("LocalPosition"));
    EXPECT_EQ(0u, BuiltinAttributeId(""));
    EXPECT_EQ(0u, BuiltinAttributeId(nullptr));
}

TEST(NameId, IsTheCrc32OfTheName) {
    EXPECT_EQ(0u, NameId(""));
    // The nine digits are the customary check input for CRC-32, with this well-known result.
    EXPECT_EQ(0xCBF43926u, NameId("123456789"));
}

TEST(HumanPoseSlot, EachPartsLanesRunFromItsFirstSlot) {
    struct Case {
        int32_t part;
        uint32_t first;
        uint32_t lanes;
    };
    const Case cases[] = {
        {kPosePartBodyPosition, kHumanSlotBodyPosition, 3},
        {kPosePartBodyRotation, kHumanSlotBodyRotation, 4},
        {kPosePartGoalPosition, kHumanSlotGoalPosition, 12},
        {kPosePartGoalRotation, kHumanSlotGoalRotation, 16},
        {kPosePartGaze, kHumanSlotGaze, 7},
        {kPosePartBodyMuscle, kHumanSlotBodyMuscle, 52},
        {kPosePartHandMuscle, kHumanSlotHandMuscle, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        for (uint32_t lane = 0; lane < c.lanes; ++lane) {
            EXPECT_EQ(static_cast<int32_t>(c.first + lane), HumanPoseSlot(c.part, lane));
        }
        // One lane past the end must give -1, not the first slot of the following part.
        EXPECT_EQ(-1, HumanPoseSlot(c.part, c.lanes));
    }
    // Hand muscles end the table: 40 lanes, so lane 39 is the last slot in use.
    EXPECT_EQ(static_cast<int32_t>(kHumanSlotCount - 1), HumanPoseSlot(kPosePartHandMuscle, 39));
    // Joint parts have no human slot, nor do the gap at 3, the code after the last part, and -1.
    for (int32_t none : {kPosePartPosition, kPosePartRotation, kPosePartScale, 3, 11, -1}) {
        EXPECT_EQ(-1, HumanPoseSlot(none, 0)) << none;
    }
}

TEST(HumanPoseValues, AClipMotionPoseRoundTripsSlotBySlot) {
    alignas(16) unsigned char storage[sizeof(ClipMotionPose)];
    ClipMotionPose& record = *ConstructClipMotionPose(storage);
    HumanPose pose;
    ResetHumanPose(pose);
    for (uint32_t s = 0; s < kHumanSlotCount; ++s) {
        // Each slot gets a value of its own, exact in a float, so two swapped slots cannot pass.
        pose.slots[s] = 0.5f + static_cast<float>(s);
    }
    WriteClipMotionPose(pose, record);
    EXPECT_EQ(pose.slots[kHumanSlotBodyPosition + 2], record.rootTransform.translation.z);
    EXPECT_EQ(0.0f, record.rootTransform.translation.w);
    EXPECT_EQ(pose.slots[kHumanSlotBodyRotation + 3], record.rootTransform.rotation.w);
    // Goal slots run goal by goal: 3 * 2 + 1 is y of goal 2, and 4 * 3 below is x of goal 3's
    // rotation.
    EXPECT_EQ(pose.slots[kHumanSlotGoalPosition + 3 * 2 + 1],
              record.weightedTransforms[2].transform.translation.y);
    EXPECT_EQ(pose.slots[kHumanSlotGoalRotation + 4 * 3], record.weightedTransforms[3].transform.rotation.x);
    EXPECT_EQ(pose.slots[kHumanSlotGaze + 2], record.vectorA.z);
    EXPECT_EQ(pose.slots[kHumanSlotGaze + 3], record.vectorB.x);
    EXPECT_EQ(pose.slots[kHumanSlotBodyMuscle + 51], record.values[51]);
    // The hand muscles split into two sets of 20: offset 19 ends the first and offset 20 starts
    // the second.
    EXPECT_EQ(pose.slots[kHumanSlotHandMuscle + 19], record.transformSet0.values[19]);
    EXPECT_EQ(pose.slots[kHumanSlotHandMuscle + 20], record.transformSet1.values[0]);
    HumanPose back;
    ReadClipMotionPose(record, back);
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        // Slots from kHumanSlotCount up are padding and must read back as zero.
        EXPECT_EQ(s < kHumanSlotCount ? pose.slots[s] : 0.0f, back.slots[s]) << s;
    }
}

TEST(HumanPoseValues, TheReferencePoseHasIdentityRotationsAndZeroElsewhere) {
    HumanPose pose;
    for (float& slot : pose.slots) {
        // Filled with a value the reference pose never holds, so a slot that the reset skips,
        // padding included, is noticed.
        slot = 7.0f;
    }
    ResetHumanPose(pose);
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        // The w lanes are body rotation lane 3 and every fourth goal rotation lane: offsets 3, 7,
        // 11 and 15.
        const bool w =
            s == kHumanSlotBodyRotation + 3 ||
            (s >= kHumanSlotGoalRotation && s < kHumanSlotGaze && (s - kHumanSlotGoalRotation) % 4 == 3);
        EXPECT_EQ(w ? 1.0f : 0.0f, pose.slots[s]) << s;
    }
    // The default record reads as the reference pose.
    alignas(16) unsigned char storage[sizeof(ClipMotionPose)];
    HumanPose read;
    ReadClipMotionPose(*ConstructClipMotionPose(storage), read);
    for (uint32_t s = 0; s < kHumanSlotStorage; ++s) {
        EXPECT_EQ(pose.slots[s], read.slots[s]) << s;
    }
}
