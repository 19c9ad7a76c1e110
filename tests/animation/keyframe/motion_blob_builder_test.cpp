/*
 * Checks that BuildMotionBlob turns a clip's keyframe curves into evenly spaced frames that the
 * animation runtime samples back to nearly the same values. The blob tests add curves to the
 * fixture's clip, build, and find a curve's position with FindEntry; that position also indexes
 * the floats returned by SampleAt. SampleAt creates its clip memory on first use, so the blob must
 * be built before the first sample. The last test stands apart and checks only how a clip's wrap
 * mode becomes its runtime value.
 */
#include "animation/keyframe/motion_blob_builder.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/clip_sampling.h"
#include "core/blob/category_block_allocator.h"
#include "core/entities/transform_component.h"
#include "tests/animation/keyframe/curve_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using namespace AnimationRuntimeCore;

// Hermite keys with zero slopes between values 0 and 1 one second apart make 3t^2 - 2t^3, whose
// second derivative stays within 6: interpolating frames 1/60 s apart is off by at most
// 6 / (8 x 3600) = 0.00021.
constexpr float kCurveBound = 0.00025f;

FloatKeyCurve Bump(float v0, float v1) {
    return MakeFloatCurve({FloatKey(0.0f, v0), FloatKey(1.0f, v1)});
}

void SetAnimationStateCurve(KeyframeClip& clip, const char* path, const char* attribute,
                            const FloatKeyCurve& curve) {
    clip.SetCurveByProperty(path, kAnimationStateTypeId, ObjectRef(), attribute, &curve);
}

// Scans the layout for the entry matching id, attribute and lane. The position found is also the
// curve's index among the sampled values; -1 means no such entry, so callers check the result
// before indexing with it.
int32_t FindEntry(const ClipMotionBlob& blob, uint32_t id, uint32_t attribute, uint32_t lane) {
    const ClipCurveData* data = blob.curveData.Peek();
    const ValueLayoutEntry* entries = data->layout.Peek()->entries.Peek();
    for (uint32_t k = 0; k < data->CurveCount(); ++k) {
        if (entries[k].id == id && entries[k].attribute == attribute && entries[k].index == lane) {
            return static_cast<int32_t>(k);
        }
    }
    return -1;
}

class MotionBlobBuilderTest : public ::testing::Test {
protected:
    MotionBlobBuilderTest() : clip(kMemCategoryGlobalNew, 0), allocator(kMemCategoryAnimationRuntime) {}

    // Samples the built blob at seconds within the clip.
    const float* SampleAt(float seconds) {
        // The memory is made once, from the blob as it stands at that moment, and reused by later
        // calls. A test that builds twice must therefore take its first sample after the second
        // build.
        if (memory == nullptr) {
            memory = CreateClipMemory(clip.MotionBlob(), allocator);
        }
        SampleClipInput input;
        // The runtime takes time as a fraction of the clip: in a clip 2 s long, 1 s becomes 0.5.
        // Zero is the clip's first key, not time zero of the curves.
        input.time = seconds / memory->length;
        SampleClip(clip.MotionBlob(), input, *memory, nullptr);
        return memory->values;
    }
    // Runs before the members are destroyed, so the allocator that supplied the memory is still
    // alive to take it back.
    void TearDown() override { FreeClipMemory(memory, allocator); }

    KeyframeClip clip;
    CategoryBlockAllocator allocator;
    ClipMemory* memory = nullptr;
};

TEST_F(MotionBlobBuilderTest, EveryCurveKindLandsOnItsAttributeLaneAndId) {
    FloatKeyCurve curve = Bump(0.0f, 1.0f);
    for (const char* component : {"x", "y", "z", "w"}) {
        clip.SetCurveByProperty("Hips/Spine", kTransformTypeId, ObjectRef(),
                                (std::string(kRotationPropertyNames[1]) + "." + component).c_str(), &curve);
    }
    clip.SetCurveByProperty("", kTransformTypeId, ObjectRef(), "localPosition.y", &curve);
    clip.SetCurveByProperty("Arm", kTransformTypeId, ObjectRef(), "localScale.z", &curve);
    SetAnimationStateCurve(clip, "", "bodyPosition[1]", curve);
    SetAnimationStateCurve(clip, "", "handMuscle[39]", curve);
    SetAnimationStateCurve(clip, "", "Speed", curve);
    SetAnimationStateCurve(clip, "", "bodyPosition[3]", curve);                  // no such lane: a parameter
    SetAnimationStateCurve(clip, "Hips", "bodyPosition[0]", curve);              // not the core's
    clip.SetCurveByProperty("", kTransformTypeId, ObjectRef(), "blend", &curve); // not the core's
    ASSERT_EQ(nullptr, clip.MotionBlob());
    ASSERT_TRUE(BuildMotionBlob(clip));
    ASSERT_NE(nullptr, clip.GetFilledMotionBlob());
    const ClipMotionBlob& blob = *clip.MotionBlob();
    const ClipCurveData& data = *blob.curveData.Peek();
    // Rotation takes 4 lanes, and position and scale take 3 each although only one lane of either
    // has a curve. The last 4 are body position, hand muscle, Speed and bodyPosition[3]; the two
    // curves marked as not the core's add nothing.
    EXPECT_EQ(4u + 3u + 3u + 4u, data.CurveCount());
    // One second in steps of 1/60 s has 60 intervals, and so 61 frames with both ends counted.
    EXPECT_EQ(61, data.sampleGroup.value);
    EXPECT_EQ(kDefaultClipSampleRate, data.sampleGroup.sampleRate);
    // The first two values of the blob are its start and stop times in seconds.
    EXPECT_EQ(0.0f, blob.values[0]);
    EXPECT_EQ(1.0f, blob.values[1]);

    struct Case {
        const char* name;
        uint32_t id;
        uint32_t attribute;
        uint32_t lane;
    };
    // Transform entries are identified by the last part of the path, so "Hips/Spine" is found as
    // Spine, and the root has id 0. Body and hand entries also use id 0, while a parameter goes by
    // its attribute name.
    const Case cases[] = {
        {"rotation w", NameId("Spine"), kAttributeLocalRotation, 3},
        {"root position", 0, kAttributeLocalPosition, 1},
        {"scale", NameId("Arm"), kAttributeLocalScale, 2},
        {"body position", 0, kAttributeBodyPosition, 1},
        {"hand muscle", 0, kAttributeHandMuscle, 39},
        {"parameter", NameId("Speed"), kAttributeParameter, 0},
        {"lane out of range", NameId("bodyPosition[3]"), kAttributeParameter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t k = FindEntry(blob, c.id, c.attribute, c.lane);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(curve.SampleClamped(0.3f), SampleAt(0.3f)[k], kCurveBound);
    }
    // The index table leads from a human slot straight to the curve's position, with the lanes of
    // an attribute in consecutive slots.
    EXPECT_EQ(FindEntry(blob, 0, kAttributeBodyPosition, 1), blob.indexTable[kHumanSlotBodyPosition + 1]);
}

TEST_F(MotionBlobBuilderTest, SamplesStayWithinTheBoundOfTheCurvesOverTheRange) {
    // Keys from 0.5 s to 2.5 s: frames from 0.5 s, the last at 2.5 s.
    const FloatKeyCurve curve =
        MakeFloatCurve({FloatKey(0.5f, 0.0f), FloatKey(1.5f, 1.0f), FloatKey(2.5f, -1.0f)});
    SetAnimationStateCurve(clip, "", "bodyMuscle[7]", curve);
    ASSERT_TRUE(BuildMotionBlob(clip));
    const ClipMotionBlob& blob = *clip.MotionBlob();
    // Two seconds at 60 frames a second, plus the closing frame, make 121.
    EXPECT_EQ(121, blob.curveData.Peek()->sampleGroup.value);
    EXPECT_EQ(0.5f, blob.values[0]);
    EXPECT_EQ(2.5f, blob.values[1]);
    const int32_t k = FindEntry(blob, 0, kAttributeBodyMuscle, 7);
    ASSERT_GE(k, 0);
    // Sampling updates the caches inside a curve, so a copy that is not const is needed.
    FloatKeyCurve reference = curve;
    // Twice the one-second bound: the middle key turns from rising to falling.
    for (float s = 0.0f; s <= 2.0f; s += 0.0173f) {
        SCOPED_TRACE("seconds " + std::to_string(s));
        // The step of 0.0173 s is slightly longer than a frame, so the samples drift across the
        // gaps between frames, where interpolation error shows.
        EXPECT_NEAR(reference.SampleClamped(0.5f + s), SampleAt(s)[k], 2 * kCurveBound);
    }
}

TEST_F(MotionBlobBuilderTest, RotationFramesStayInOneHemisphere) {
    // The same rotation stored with both signs, switched by a stepped key half way.
    const float inf = std::numeric_limits<float>::infinity();
    const float q[4] = {0.0f, 0.6f, 0.0f, 0.8f};
    for (uint32_t c = 0; c < 4; ++c) {
        // The infinite slopes on both sides of the first segment hold q until 0.5 s, where the
        // value jumps to -q.
        const FloatKeyCurve component =
            MakeFloatCurve({FloatKey(0.0f, q[c], 0.0f, inf), FloatKey(0.5f, -q[c], inf, 0.0f),
                            FloatKey(1.0f, -q[c], 0.0f, 0.0f)});
        const std::string property = std::string(kRotationPropertyNames[1]) + "." + "xyzw"[c];
        clip.SetCurveByProperty("Head", kTransformTypeId, ObjectRef(), property.c_str(), &component);
    }
    ASSERT_TRUE(BuildMotionBlob(clip));
    // From 0.5 s on the curves themselves give -q, yet q is expected throughout: the builder must
    // flip later frames to match earlier ones. Otherwise, blending across the jump would pass
    // through zero, which is no rotation.
    for (float s : {0.25f, 0.5f, 0.75f, 1.0f}) {
        SCOPED_TRACE("seconds " + std::to_string(s));
        const float* values = SampleAt(s);
        for (uint32_t c = 0; c < 4; ++c) {
            const int32_t k = FindEntry(*clip.MotionBlob(), NameId("Head"), kAttributeLocalRotation, c);
            ASSERT_GE(k, 0);
            EXPECT_NEAR(q[c], values[k], 1e-6f) << "component " << c;
        }
    }
}

TEST_F(MotionBlobBuilderTest, ABadSampleRateBuildsNothing) {
    const FloatKeyCurve curve = Bump(0.0f, 1.0f);
    SetAnimationStateCurve(clip, "", "Speed", curve);
    // NaN is tried as well because it fails ordered comparisons, so a plain check for rates of
    // zero or less would let it through.
    for (float rate : {0.0f, -30.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        clip.SetSampleRate(rate);
        // A fresh capture in each pass makes the count below cover that one build.
        LogCapture log;
        EXPECT_FALSE(BuildMotionBlob(clip));
        EXPECT_EQ(1u, log.Count());
        EXPECT_EQ(nullptr, clip.MotionBlob());
    }
}

TEST_F(MotionBlobBuilderTest, ABuiltAgainBlobHoldsOnlyTheNewCurves) {
    FloatKeyCurve first = Bump(0.0f, 1.0f);
    SetAnimationStateCurve(clip, "", "Speed", first);
    SetAnimationStateCurve(clip, "", "Turn", first);
    ASSERT_TRUE(BuildMotionBlob(clip));
    const ClipMotionBlob* blob = clip.MotionBlob();
    clip.RemoveAllCurves();
    SetAnimationStateCurve(clip, "", "bodyMuscle[2]", Bump(2.0f, 2.0f));
    ASSERT_TRUE(BuildMotionBlob(clip));
    // The second build refills the same blob object, so the pointer taken earlier stays valid and
    // sees the new contents.
    EXPECT_EQ(blob, clip.MotionBlob());
    EXPECT_EQ(1u, blob->curveData.Peek()->CurveCount());
    EXPECT_EQ(-1, FindEntry(*blob, NameId("Speed"), kAttributeParameter, 0));
    const int32_t k = FindEntry(*blob, 0, kAttributeBodyMuscle, 2);
    ASSERT_EQ(0, k);
    // Both keys are 2, so the curve is constant and the sample can be compared exactly.
    EXPECT_EQ(2.0f, SampleAt(0.5f)[k]);
    EXPECT_EQ(k, blob->indexTable[kHumanSlotBodyMuscle + 2]);
}

// Only the two wrap modes that play on past the end set the loop flag; both clamp modes and no
// wrap at all give 0.
TEST(KeyframeClipRuntimeValue, LoopsForRepeatAndPingPong) {
    const struct {
        int32_t wrap;
        uint32_t value;
    } cases[] = {{kPlaybackWrapNone, 0},
                 {kPlaybackWrapClampStop, 0},
                 {kPlaybackWrapRepeat, kClipRuntimeLoops},
                 {kPlaybackWrapPingPong, kClipRuntimeLoops},
                 {kPlaybackWrapClampHold, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("wrap " + std::to_string(c.wrap));
        KeyframeClip clip(kMemCategoryGlobalNew, 0);
        clip.SetWrapMode(c.wrap);
        EXPECT_EQ(c.value, KeyframeClipRuntimeValue(clip));
    }
}

} // namespace
