/*
 * Tests how WriteMotionCurveData turns plain curves into the contents of a ClipMotionBlob. Most
 * tests go through TestMotionBlob, which samples functions of time at a rate and hands over the
 * arrays, then read back the word group, the sample group, the layout entries, the human index
 * table or the two root transforms. Entries, words and samples share one order, so an entry's
 * position leads to its word or its sample column. The last test calls the writer directly with an
 * allocator that fails on demand and compares the blob with a copy taken beforehand.
 */
#include "animation/runtime_core/motion_curve_data.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/human_pose_values.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"
#include "tests/animation/runtime_core/motion_blob_test_support.h"

namespace {

using namespace AnimationRuntimeCore;

// The value equals the time, so a sample read back tells which frame it came from: at 4 frames per
// second, 0.5 is frame 2.
float Ramp(float t) {
    return t;
}

// The curves are listed out of order on purpose, with ties in attribute and lane, so that the
// sorting has to use all three keys.
TEST(MotionCurveData, ConstantsGoToTheWordGroupAndEachGroupIsOrderedByAttributeLaneId) {
    TestMotionBlob clip;
    const std::vector<TestCurve> curves = {
        {7, kAttributeLocalRotation, 1, Ramp},
        {3, kAttributeLocalPosition, 2, Constant(2.5f)},
        {5, kAttributeLocalPosition, 0, [](float t) { return 2 * t; }},
        {2, kAttributeLocalRotation, 1, [](float t) { return -t; }},
        {9, kAttributeLocalPosition, 0, Constant(-1.0f)},
        {4, kAttributeLocalPosition, 0, [](float t) { return 3 * t; }},
    };
    // The stop time gets a frame of its own: a span of 4 gives 5 frames, and four sampled curves
    // make 20 samples.
    ASSERT_TRUE(clip.Write(curves, 0.0f, 1.0f, 4.0f)); // frames at 0, 0.25, ..., 1
    const ClipCurveData& data = clip.CurveData();
    ASSERT_EQ(2u, data.wordGroup.curveCount);
    ASSERT_EQ(4u, data.sampleGroup.curveCount);
    // The sample group keeps its frame count in value.
    EXPECT_EQ(5, data.sampleGroup.value);
    EXPECT_EQ(4.0f, data.sampleGroup.sampleRate);
    ASSERT_EQ(20u, data.sampleGroup.samples.count);
    ASSERT_EQ(6u, data.layout.Peek()->entries.count);

    // Constants lead: 9 on lane 0, then 3 on lane 2. Among the sampled curves position precedes
    // rotation, and the id settles the ties 4 before 5 and 2 before 7.
    const uint32_t expectedIds[6] = {9, 3, 4, 5, 2, 7};
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        EXPECT_EQ(expectedIds[k], clip.Entries()[k].id);
        EXPECT_EQ(kCurveValueTypeFloat, clip.Entries()[k].valueType);
    }
    float word;
    // The word holds the float's bits, so they are copied out instead of read through a pointer of
    // another type. Word 1 belongs to entry 1, id 3.
    std::memcpy(&word, &data.wordGroup.words.Peek()[1], sizeof(word));
    EXPECT_EQ(2.5f, word);
    // Frame-major: frame 2 (t = 0.5) of the sampled curves 4, 5, 2, 7.
    const float* frame2 = data.sampleGroup.samples.Peek() + 2 * 4;
    EXPECT_EQ(1.5f, frame2[0]);
    EXPECT_EQ(1.0f, frame2[1]);
    EXPECT_EQ(-0.5f, frame2[2]);
    EXPECT_EQ(0.5f, frame2[3]);
}

TEST(MotionCurveData, HumanCurvesFillTheIndexTableAndTheRootEnds) {
    TestMotionBlob clip;
    const float turn = 0.5f; // radians of yaw per second
    // A yaw of a radians is the quaternion (0, sin(a/2), 0, cos(a/2)), so lanes 0 and 2 of the
    // rotation get no curve.
    const std::vector<TestCurve> curves = {
        {0, kAttributeBodyMuscle, 3, Constant(0.25f)},
        {0, kAttributeBodyPosition, 0, [](float t) { return 1 + t; }},
        {0, kAttributeBodyPosition, 1, Constant(0.9f)},
        {0, kAttributeBodyPosition, 2, [](float t) { return -t; }},
        {0, kAttributeBodyRotation, 1, [turn](float t) { return std::sin(turn * t / 2); }},
        {0, kAttributeBodyRotation, 3, [turn](float t) { return std::cos(turn * t / 2); }},
        {11, kAttributeLocalPosition, 0, Ramp},
    };
    ASSERT_TRUE(clip.Write(curves, 0.0f, 2.0f, 10.0f));
    const ClipMotionBlob& blob = clip.Blob();
    EXPECT_EQ(0.0f, blob.values[0]);
    EXPECT_EQ(2.0f, blob.values[1]);
    struct SlotCase {
        uint32_t slot;
        uint32_t attribute;
        uint32_t lane;
    };
    const SlotCase cases[] = {{kHumanSlotBodyPosition + 0, kAttributeBodyPosition, 0},
                              {kHumanSlotBodyPosition + 2, kAttributeBodyPosition, 2},
                              {kHumanSlotBodyRotation + 3, kAttributeBodyRotation, 3},
                              {kHumanSlotBodyMuscle + 3, kAttributeBodyMuscle, 3}};
    for (const SlotCase& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        // The table leads from a human slot to a position in the layout entries; -1 means that no
        // curve drives the slot.
        const int32_t k = blob.indexTable[c.slot];
        ASSERT_GE(k, 0);
        EXPECT_EQ(c.attribute, clip.Entries()[k].attribute);
        EXPECT_EQ(c.lane, clip.Entries()[k].index);
    }
    EXPECT_EQ(-1, blob.indexTable[kHumanSlotBodyRotation + 0]);
    EXPECT_EQ(-1, blob.indexTable[kHumanSlotHandMuscle]);
    int32_t driven = 0;
    // Counting over the whole table also catches a stray index in a slot not named above: three
    // position lanes, two rotation lanes and one muscle make 6.
    for (int32_t k : blob.indexTable.elements) {
        driven += k >= 0 ? 1 : 0;
    }
    EXPECT_EQ(6, driven); // the joint curve has no slot

    // Roots: the body on the ground, turned by its yaw.
    const TransformTRS& start = blob.transforms[0];
    // At 2 seconds the yaw is 1 radian, whose half equals turn, hence sin(turn) and cos(turn)
    // below. The height of 0.9 is dropped, while x = 1 + 2 and z = -2 are kept.
    const TransformTRS& stop = blob.transforms[1];
    EXPECT_NEAR(1.0f, start.translation.x, 1e-6f);
    EXPECT_EQ(0.0f, start.translation.y);
    EXPECT_NEAR(0.0f, start.translation.z, 1e-6f);
    EXPECT_NEAR(1.0f, start.rotation.w, 1e-6f);
    EXPECT_NEAR(3.0f, stop.translation.x, 1e-5f);
    EXPECT_EQ(0.0f, stop.translation.y);
    EXPECT_NEAR(-2.0f, stop.translation.z, 1e-5f);
    EXPECT_NEAR(std::sin(turn), stop.rotation.y, 1e-5f);
    EXPECT_NEAR(std::cos(turn), stop.rotation.w, 1e-5f);
}

TEST(MotionCurveData, RootsAreTheIdentityWithoutBodyCurves) {
    TestMotionBlob clip;
    // A leftover value in the stop root shows that the write itself sets the identity, rather than
    // leaving what was there.
    clip.Blob().transforms[1].translation = Float4(5, 5, 5, 0);
    ASSERT_TRUE(clip.Write({{1, kAttributeLocalPosition, 0, Ramp}}, 0.0f, 1.0f, 30.0f));
    for (const TransformTRS& root : {clip.Blob().transforms[0], clip.Blob().transforms[1]}) {
        EXPECT_EQ(Float4(0, 0, 0, 0), root.translation);
        EXPECT_EQ(Float4::IdentityRotation(), root.rotation);
    }
}

TEST(MotionCurveData, RefusedWritesLeaveTheBlobAsItWas) {
    CategoryBlockAllocator category(kMemCategoryAnimationRuntime);
    CountingBlockAllocator counting(category);
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write({{1, kAttributeLocalPosition, 0, Ramp}}, 0.0f, 1.0f, 30.0f));
    const ClipCurveData before = clip.CurveData();
    // A constant and a sampled curve: words, samples and layout entries, three arrays to take.
    const float ramp[3] = {1, 2, 3};
    const float flat[3] = {4, 4, 4};
    const MotionCurveSource sources[2] = {{2, kAttributeLocalRotation, 0, ramp},
                                          {2, kAttributeLocalRotation, 1, flat}};

    struct Case {
        const char* name;
        float rate;
        uint32_t frameCount;
        // Picks which array request fails: with 2 the first array has already been taken when the
        // second is refused.
        uint32_t failAllocation; // 0: none
    };
    const Case cases[] = {{"zero rate", 0.0f, 3, 0},           {"infinite rate", INFINITY, 3, 0},
                          {"no frame", 30.0f, 0, 0},           {"first array fails", 30.0f, 3, 1},
                          {"second array fails", 30.0f, 3, 2}, {"third array fails", 30.0f, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t bytes = counting.LiveBytes();
        counting.FailAllocation(c.failAllocation);
        EXPECT_FALSE(
            WriteMotionCurveData(clip.Blob(), counting, sources, 2, c.frameCount, c.rate, 0.0f, 1.0f));
        // Disarmed here so that a pending failure cannot reach the next case.
        counting.FailAllocation(0);
        // Arrays taken before the failing one must have been given back.
        EXPECT_EQ(bytes, counting.LiveBytes());
        // A byte compare covers every field of the curve data at once, so even a half-finished
        // update of one group would show.
        EXPECT_EQ(0, std::memcmp(&before, &clip.CurveData(), sizeof(before)));
        EXPECT_EQ(1.0f, clip.Blob().values[1]);
    }
}

} // namespace
