/*
 * Checks clip sampling against curves whose true values are known. A test writes curves into a
 * TestMotionBlob, creates a ClipMemory and sometimes a ClipBinding from it, samples at a time
 * given in cycles, and reads back curve values, human slots, the root delta or a pose. Memory and
 * binding come from the fixture's counting allocator and must be freed through it before the test
 * ends, because teardown expects no live bytes. The SIMD switch and the report sink outlast a
 * single call, so the fixture and the report counter put them back.
 */
#include "animation/runtime_core/clip_sampling.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/runtime_core/body_root.h"
#include "animation/runtime_core/runtime_reports.h"
#include "animation/runtime_core/simd_mode.h"
#include "core/blob/category_block_allocator.h"
#include "core/blob/counting_block_allocator.h"
#include "tests/animation/runtime_core/motion_blob_test_support.h"

namespace {

using namespace AnimationRuntimeCore;

constexpr float kPi = 3.14159265358979f;

// Linear interpolation between frames h = 1/60 s apart is off a curve by at most |f''| h^2 / 8:
// for sin(2 pi t) that is (2 pi)^2 / (8 x 3600) = 0.00137.
constexpr float kSampleRate = 60.0f;
// Rounded up from 0.00137, which leaves about 0.00003 for float rounding. A lower sample rate or a
// faster curve would need a larger bound.
constexpr float kSineBound = 0.0014f;

float Sine(float t) {
    return std::sin(2.0f * kPi * t);
}

// Counts the core's reports by kind while it lives.
class ReportCounter {
public:
    // The former sink and context are saved through the two out pointers and handed back by the
    // destructor, so counters can nest if they are destroyed in reverse order. The sink is given
    // this object's address, so the object must stay where it is while installed.
    ReportCounter() { SetReportSink(&ReportCounter::Sink, this, &previous_, &previousContext_); }
    ~ReportCounter() { SetReportSink(previous_, previousContext_); }
    int Count(int32_t kind) const { return counts_[kind]; }

private:
    static void Sink(void* context, int32_t kind, const char*) {
        // The mask keeps the index inside the eight counters, so a kind of 9 would be counted as
        // 1. Count() does not mask and must be asked for a kind from 0 to 7.
        ++static_cast<ReportCounter*>(context)->counts_[kind & 7];
    }
    int counts_[8] = {};
    RuntimeReportSink previous_ = nullptr;
    void* previousContext_ = nullptr;
};

class ClipSamplingTest : public ::testing::Test {
protected:
    ClipSamplingTest() : category_(kMemCategoryAnimationRuntime), allocator_(category_) {}
    void TearDown() override {
        // Tests may leave the scalar form switched on, as SseAndScalarFormsAgree does, so the SSE
        // form is restored here for the next test.
        SetSimdEnabled(true);
        // The fixture frees nothing itself: a test that returns without freeing its memory or
        // binding fails here.
        EXPECT_EQ(0u, allocator_.LiveBytes());
    }

    ClipMemory* Memory(const ClipMotionBlob& blob) {
        ClipMemory* memory = CreateClipMemory(&blob, allocator_);
        EXPECT_NE(nullptr, memory);
        return memory;
    }
    // Samples at cycles t (previous time t as well) and answers the memory.
    const ClipMemory& Sample(const ClipMotionBlob& blob, ClipMemory& memory, float t, int32_t loop) {
        // With both times equal the step covers no motion, and the root delta is not asked for.
        // Passing no binding shows that curve values and human slots do not depend on one.
        SampleClipInput input;
        input.time = t;
        input.previousTime = t;
        input.loopMode = loop;
        SampleClip(&blob, input, memory, nullptr);
        return memory;
    }
    // Finds a curve's place in the blob's own entry order, so tests need not assume that it
    // matches the order in which they listed the curves. The same index addresses
    // ClipMemory::values and ClipBinding::pairs. Answers -1 if no entry has this id, attribute and
    // lane.
    int32_t CurveIndex(TestMotionBlob& clip, uint32_t id, uint32_t attribute, uint32_t lane) {
        const uint32_t n = static_cast<uint32_t>(clip.CurveData().CurveCount());
        for (uint32_t k = 0; k < n; ++k) {
            const ValueLayoutEntry& e = clip.Entries()[k];
            if (e.id == id && e.attribute == attribute && e.index == lane) {
                return static_cast<int32_t>(k);
            }
        }
        return -1;
    }

    // Declared before allocator_, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the counting allocator does not outlive its source.
    CategoryBlockAllocator category_;
    CountingBlockAllocator allocator_;
};

// Nine sine curves of different phases (two runs of four and a tail) and two constants.
std::vector<TestCurve> MixedCurves() {
    // Curve i has id i + 1, lane i % 3 and a phase of i tenths of a cycle, so neighbouring curves
    // differ at a given time and a mixed-up lane would show. With the two constants there are 11
    // curves.
    std::vector<TestCurve> curves;
    for (uint32_t i = 0; i < 9; ++i) {
        const float phase = 0.1f * static_cast<float>(i);
        curves.push_back(
            {i + 1, kAttributeLocalPosition, i % 3, [phase](float t) { return Sine(t + phase); }});
    }
    curves.push_back({20, kAttributeLocalScale, 0, Constant(1.75f)});
    curves.push_back({21, kAttributeLocalScale, 1, Constant(-0.125f)});
    return curves;
}

TEST_F(ClipSamplingTest, SamplesFollowTheSourceCurvesAndConstantsAreExact) {
    TestMotionBlob clip;
    const std::vector<TestCurve> curves = MixedCurves();
    ASSERT_TRUE(clip.Write(curves, 0.0f, 1.0f, kSampleRate));
    ClipMemory* memory = Memory(clip.Blob());
    ASSERT_EQ(curves.size(), memory->curveCount);
    EXPECT_EQ(1.0f, memory->length);
    for (bool simd : {true, false}) {
        // Both forms write into the same memory, so the second pass also shows that a reused
        // ClipMemory gives right results.
        SetSimdEnabled(simd);
        // The step is 0.0123 x 60 = 0.738 of a frame, so samples mostly fall between frames, where
        // interpolation is at work. The clip lasts 1 s, so t is the same number in cycles and in
        // seconds.
        for (float t = 0.0f; t <= 1.0f; t += 0.0123f) {
            SCOPED_TRACE(std::string(simd ? "sse" : "scalar") + " t " + std::to_string(t));
            Sample(clip.Blob(), *memory, t, kSampleClamp);
            EXPECT_FLOAT_EQ(t, memory->sampledTime);
            for (const TestCurve& c : curves) {
                const int32_t k = CurveIndex(clip, c.id, c.attribute, c.lane);
                ASSERT_GE(k, 0);
                if (c.attribute == kAttributeLocalScale) {
                    // A constant has no interpolation error, so it is compared exactly; the time
                    // passed to value() does not matter for it.
                    EXPECT_EQ(c.value(0.0f), memory->values[k]);
                } else {
                    EXPECT_NEAR(c.value(t), memory->values[k], kSineBound);
                }
            }
        }
    }
    FreeClipMemory(memory, allocator_);
}

TEST_F(ClipSamplingTest, SseAndScalarFormsAgree) {
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write(MixedCurves(), 0.0f, 1.0f, kSampleRate));
    ClipMemory* sse = Memory(clip.Blob());
    ClipMemory* scalar = Memory(clip.Blob());
    // The times cover the first frame, a point between frames, the middle, a point just before the
    // end, and the end itself, which looping takes back to 0.
    for (float t : {0.0f, 0.013f, 0.5f, 0.9999f, 1.0f}) {
        SCOPED_TRACE("t " + std::to_string(t));
        SetSimdEnabled(true);
        Sample(clip.Blob(), *sse, t, kSampleLoop);
        SetSimdEnabled(false);
        Sample(clip.Blob(), *scalar, t, kSampleLoop);
        for (uint32_t k = 0; k < sse->curveCount; ++k) {
            // The two forms may round differently, so they are held to a small tolerance instead
            // of equality.
            EXPECT_NEAR(scalar->values[k], sse->values[k], 1e-6f) << "curve " << k;
        }
    }
    FreeClipMemory(sse, allocator_);
    FreeClipMemory(scalar, allocator_);
}

TEST_F(ClipSamplingTest, LoopingWrapsTimeAndClampingHoldsTheEnds) {
    TestMotionBlob clip;
    // A 2 s clip starting at 0.5 s: the curve is a ramp over the clip.
    ASSERT_TRUE(clip.Write({{1, kAttributeLocalPosition, 0, [](float t) { return t; }}}, 0.5f, 2.5f, 30.0f));
    ClipMemory* memory = Memory(clip.Blob());
    // The length is the stop time less the start time, 2.5 - 0.5 = 2, and not the stop time
    // itself.
    EXPECT_EQ(2.0f, memory->length);
    EXPECT_EQ(0.5f, memory->startTime);
    struct Case {
        float cycles;
        int32_t loop;
        float seconds; // within the clip
    };
    // Cycles are wrapped or clamped first and then multiplied by the 2 s length. Looping -0.25
    // wraps up to 0.75 and gives 1.5 s; clamping 1.25 holds 1 and gives 2 s. A whole number of
    // cycles, such as 3, lands on the start. Times that are not finite go to 0 in both modes, so
    // clamped infinity does not hold the end.
    const Case cases[] = {{0.25f, kSampleLoop, 0.5f},  {1.25f, kSampleLoop, 0.5f},
                          {-0.25f, kSampleLoop, 1.5f}, {3.0f, kSampleLoop, 0.0f},
                          {1.25f, kSampleClamp, 2.0f}, {-0.5f, kSampleClamp, 0.0f},
                          {NAN, kSampleLoop, 0.0f},    {INFINITY, kSampleClamp, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cycles " + std::to_string(c.cycles) + " loop " + std::to_string(c.loop));
        Sample(clip.Blob(), *memory, c.cycles, c.loop);
        EXPECT_NEAR(c.seconds, memory->sampledTime, 1e-5f);
        // The ramp's value equals the time within the clip, without the 0.5 s start added, so this
        // checks that sampling counts from the clip's start.
        EXPECT_NEAR(c.seconds, memory->values[0], 1e-5f);
    }
    FreeClipMemory(memory, allocator_);
}

TEST_F(ClipSamplingTest, HumanSlotsComeThroughTheIndexTableOverTheBlobPose) {
    TestMotionBlob clip;
    // These defaults are set before Write and must still be there afterwards, since the checks
    // below expect them in the slots that no curve drives.
    clip.Blob().pose.values[5] = 0.75f;               // body muscle 5, no curve
    clip.Blob().pose.transformSet1.values[2] = -0.5f; // second hand muscle 2, no curve
    ASSERT_TRUE(clip.Write({{0, kAttributeBodyMuscle, 7, [](float t) { return t / 2; }},
                            {0, kAttributeHandMuscle, 21, Constant(0.3f)},
                            {0, kAttributeGoalPosition, 4, Constant(1.5f)},
                            {9, kAttributeLocalRotation, 3, Constant(1.0f)}},
                           0.0f, 1.0f, kSampleRate));
    // An index past the curves (a damaged table) leaves its slot on the pose.
    clip.Blob().pose.values[9] = 0.125f;
    // Only four curves were written, so 1000 is out of range. Sampling must check the index before
    // reading a value through it. The change comes after Write, so that the table is damaged in
    // its final state.
    clip.Blob().indexTable[kHumanSlotBodyMuscle + 9] = 1000;
    ClipMemory* memory = Memory(clip.Blob());
    Sample(clip.Blob(), *memory, 0.5f, kSampleClamp);
    const HumanPose& human = *memory->human;
    EXPECT_EQ(0.125f, human.slots[kHumanSlotBodyMuscle + 9]);
    // The curve is t / 2 and the clip lasts 1 s, so 0.5 cycles give 0.25.
    EXPECT_NEAR(0.25f, human.slots[kHumanSlotBodyMuscle + 7], 1e-6f);
    EXPECT_EQ(0.3f, human.slots[kHumanSlotHandMuscle + 21]);
    EXPECT_EQ(1.5f, human.slots[kHumanSlotGoalPosition + 4]);
    EXPECT_EQ(0.75f, human.slots[kHumanSlotBodyMuscle + 5]);
    // Both hands share one run of slots: the second hand's muscle 2 is slot 22, so that hand
    // starts at slot 20.
    EXPECT_EQ(-0.5f, human.slots[kHumanSlotHandMuscle + 22]);
    EXPECT_EQ(1.0f, human.slots[kHumanSlotBodyRotation + 3]); // the pose's identity body
    EXPECT_EQ(0.0f, human.slots[kHumanSlotBodyMuscle + 8]);
    FreeClipMemory(memory, allocator_);
}

// The body walks along x at 1 unit per second and turns about y; root deltas in the previous
// root's frame.
std::vector<TestCurve> WalkingBody(float turn) {
    // A turn by an angle about y is the quaternion (0, sin(angle / 2), 0, cos(angle / 2)), hence
    // turn * t / 2. Lanes without a curve, such as x and z of the rotation, come from the blob's
    // pose. The lambdas capture turn by value, because they outlive this call.
    return {{0, kAttributeBodyPosition, 0, [](float t) { return t; }},
            {0, kAttributeBodyPosition, 1, Constant(0.9f)},
            {0, kAttributeBodyRotation, 1, [turn](float t) { return std::sin(turn * t / 2); }},
            {0, kAttributeBodyRotation, 3, [turn](float t) { return std::cos(turn * t / 2); }}};
}

// Asks for the root motion from t0 to t1, both in cycles. The result is returned by value, since
// the next sampling overwrites memory.rootDelta and the tests compare several deltas taken with
// one memory.
TransformTRS DeltaOver(const ClipMotionBlob& blob, ClipMemory& memory, float t0, float t1, int32_t loop,
                       float weight = 1.0f) {
    SampleClipInput input;
    input.previousTime = t0;
    input.time = t1;
    input.loopMode = loop;
    input.weight = weight;
    input.rootDelta = true;
    SampleClip(&blob, input, memory, nullptr);
    return memory.rootDelta;
}

TEST_F(ClipSamplingTest, RootDeltaAcrossALoopEndIsTheSumOfItsTwoParts) {
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write(WalkingBody(0.0f), 0.0f, 2.0f, kSampleRate));
    ClipMemory* memory = Memory(clip.Blob());
    // A tenth of a cycle of this 2 s clip is 0.2 s, so at 1 unit per second each part moves 0.2.
    const TransformTRS before = DeltaOver(clip.Blob(), *memory, 0.9f, 1.0f, kSampleClamp);
    const TransformTRS after = DeltaOver(clip.Blob(), *memory, 0.0f, 0.1f, kSampleClamp);
    // Expected is 0.2 + 0.2 = 0.4. Subtracting the two wrapped positions alone would give 0.2 -
    // 1.8 = -1.6, a jump back to the start.
    const TransformTRS across = DeltaOver(clip.Blob(), *memory, 0.9f, 1.1f, kSampleLoop);
    EXPECT_NEAR(0.2f, before.translation.x, 1e-5f);
    EXPECT_NEAR(before.translation.x + after.translation.x, across.translation.x, 1e-5f);
    EXPECT_NEAR(0.0f, across.translation.y, 1e-6f);
    // Two loop ends and one whole cycle between: 0.1 + 2 + 0.1 cycles of 2 units each... in seconds.
    const TransformTRS twice = DeltaOver(clip.Blob(), *memory, 0.95f, 3.05f, kSampleLoop);
    // From 0.95 to 1 is 0.05 cycles or 0.1 units, from 1 to 3 is 4 units, and from 3 to 3.05 is
    // 0.1 again: 4.2 in all.
    EXPECT_NEAR(0.1f + 4.0f + 0.1f, twice.translation.x, 1e-4f);
    // Backwards over the loop end.
    const TransformTRS back = DeltaOver(clip.Blob(), *memory, 1.1f, 0.9f, kSampleLoop);
    // Plain negation holds because this body does not turn; with a turn, the reverse step would be
    // measured in a differently turned frame.
    EXPECT_NEAR(-across.translation.x, back.translation.x, 1e-5f);
    // Clamped, the step stops at the end; weighted, the delta shrinks.
    EXPECT_NEAR(before.translation.x, DeltaOver(clip.Blob(), *memory, 0.9f, 1.1f, kSampleClamp).translation.x,
                1e-5f);
    // A quarter of 0.4 is 0.1.
    EXPECT_NEAR(0.25f * across.translation.x,
                DeltaOver(clip.Blob(), *memory, 0.9f, 1.1f, kSampleLoop, 0.25f).translation.x, 1e-5f);
    FreeClipMemory(memory, allocator_);
}

TEST_F(ClipSamplingTest, RootDeltaTurnsWithTheBodyYaw) {
    TestMotionBlob clip;
    const float turn = 0.5f; // radians per second
    ASSERT_TRUE(clip.Write(WalkingBody(turn), 0.0f, 2.0f, kSampleRate));
    ClipMemory* memory = Memory(clip.Blob());
    // Over 0.2 s after 1 s: the root turned 0.1 rad; it moved 0.2 along world x, which in the
    // earlier root's frame (turned 0.5 rad) is rotated back by 0.5 rad.
    const TransformTRS d = DeltaOver(clip.Blob(), *memory, 0.5f, 0.6f, kSampleLoop);
    // A quaternion holds half the angle, so a turn of 0.1 rad appears as the sine and cosine of
    // 0.05.
    EXPECT_NEAR(std::sin(0.05f), d.rotation.y, 1e-4f);
    EXPECT_NEAR(std::cos(0.05f), d.rotation.w, 1e-4f);
    EXPECT_NEAR(0.2f * std::cos(0.5f), d.translation.x, 1e-4f);
    // Turning (0.2, 0, 0) back by 0.5 rad about y gives x = 0.2 cos 0.5 = 0.176 and z = +0.2 sin
    // 0.5 = 0.096. The sign of z pins down the direction of the rotation.
    EXPECT_NEAR(0.2f * std::sin(0.5f), d.translation.z, 1e-4f);
    // Across the loop end the turns add up: 0.1 rad before it and 0.1 rad after it.
    const TransformTRS across = DeltaOver(clip.Blob(), *memory, 0.9f, 1.1f, kSampleLoop);
    EXPECT_NEAR(std::sin(0.1f), across.rotation.y, 1e-4f);
    // Half the weight: half the turn.
    const TransformTRS half = DeltaOver(clip.Blob(), *memory, 0.9f, 1.1f, kSampleLoop, 0.5f);
    EXPECT_NEAR(std::sin(0.05f), half.rotation.y, 1e-3f);
    FreeClipMemory(memory, allocator_);
}

TEST_F(ClipSamplingTest, GenericClipsAndUnaskedDeltasGiveTheIdentity) {
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write(MixedCurves(), 0.0f, 1.0f, kSampleRate));
    ClipMemory* memory = Memory(clip.Blob());
    // The step is asked for and crosses a loop end, but the clip has no body curves, so there is
    // no root to move.
    const TransformTRS d = DeltaOver(clip.Blob(), *memory, 0.2f, 1.7f, kSampleLoop);
    EXPECT_EQ(Float4(0, 0, 0, 0), d.translation);
    EXPECT_NEAR(1.0f, d.rotation.w, 1e-6f);
    FreeClipMemory(memory, allocator_);

    TestMotionBlob walking;
    ASSERT_TRUE(walking.Write(WalkingBody(0.0f), 0.0f, 2.0f, kSampleRate));
    memory = Memory(walking.Blob());
    // A stale value is planted so that the check fails if sampling merely leaves the old delta
    // alone when none is asked for.
    memory->rootDelta.translation = Float4(9, 9, 9, 0);
    Sample(walking.Blob(), *memory, 0.5f, kSampleLoop);
    EXPECT_EQ(Float4(0, 0, 0, 0), memory->rootDelta.translation);
    FreeClipMemory(memory, allocator_);
}

// Damages a written blob one way each.
struct BrokenBlob {
    const char* name;
    // Captureless lambdas convert to this plain function pointer. It is called on the curve data
    // after a valid Write, so a case breaks one thing in an otherwise good blob.
    void (*damage)(ClipCurveData&);
};

TEST_F(ClipSamplingTest, RefusedBlobsSampleNothingAndReportOnce) {
    // The cases shorten one array, drop the layout, or make a count or rate disagree with the
    // data. The huge curve count wraps a 32-bit product as soon as it is multiplied by 2, so a
    // size check done in 32 bits could wrongly pass.
    const BrokenBlob cases[] = {
        {"short layout", [](ClipCurveData& d) { d.layout.Peek()->entries.count -= 1; }},
        {"no layout", [](ClipCurveData& d) { d.layout.Set(nullptr); }},
        {"short words", [](ClipCurveData& d) { d.wordGroup.words.count -= 1; }},
        {"short samples", [](ClipCurveData& d) { d.sampleGroup.samples.count -= 1; }},
        {"more frames than samples", [](ClipCurveData& d) { d.sampleGroup.value += 1; }},
        {"no frame", [](ClipCurveData& d) { d.sampleGroup.value = 0; }},
        {"zero rate", [](ClipCurveData& d) { d.sampleGroup.sampleRate = 0.0f; }},
        {"infinite rate", [](ClipCurveData& d) { d.sampleGroup.sampleRate = INFINITY; }},
        {"huge curve count", [](ClipCurveData& d) { d.sampleGroup.curveCount = 0xFFFFFFF0u; }},
    };
    for (const BrokenBlob& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh blob is written for each case, because the damage is permanent.
        TestMotionBlob clip;
        clip.Blob().pose.values[1] = 0.5f;
        ASSERT_TRUE(
            clip.Write({{0, kAttributeBodyMuscle, 1, Sine}, {0, kAttributeBodyMuscle, 2, Constant(1.0f)}},
                       0.0f, 1.0f, kSampleRate));
        c.damage(clip.CurveData());
        ReportCounter reports;
        ClipMemory* memory = CreateClipMemory(&clip.Blob(), allocator_);
        ClipBinding* binding = CreateClipBinding(&clip.Blob(), false, nullptr, allocator_);
        // Refusal still yields usable objects with no curves or pairs, so callers need to tell it
        // apart from running out of memory, where the create functions answer null.
        ASSERT_NE(nullptr, memory);
        ASSERT_NE(nullptr, binding);
        // Both create calls have met the bad blob by now, yet together they may report it just
        // once.
        EXPECT_EQ(1, reports.Count(kRuntimeReportClipRefused));
        EXPECT_EQ(0u, memory->curveCount);
        EXPECT_EQ(0u, binding->pairCount);
        SampleClipInput input;
        input.time = 0.3f;
        input.rootDelta = true;
        SampleClip(&clip.Blob(), input, *memory, binding);
        // Muscle 1 shows the pose's 0.5 and not the sine, and muscle 2 shows 0 and not the
        // constant 1, so neither curve reached the human pose.
        EXPECT_EQ(0.5f, memory->human->slots[kHumanSlotBodyMuscle + 1]);
        EXPECT_EQ(0.0f, memory->human->slots[kHumanSlotBodyMuscle + 2]);
        FreeClipBinding(binding, allocator_);
        FreeClipMemory(memory, allocator_);
    }
}

TEST_F(ClipSamplingTest, CreateAndFreeLeaveTheLiveBytesAndAFailedCreateTakesNothing) {
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write(MixedCurves(), 0.0f, 1.0f, kSampleRate));
    JointHierarchy skeleton;
    skeleton.jointCount = 6;
    ClipMemory* memory = CreateClipMemory(&clip.Blob(), allocator_);
    ClipBinding* binding = CreateClipBinding(&clip.Blob(), true, &skeleton, allocator_);
    ASSERT_NE(nullptr, memory);
    ASSERT_NE(nullptr, binding);
    // One block for the memory and one for the binding: the reference pose and human reference
    // asked for here must fit inside the binding's own block.
    EXPECT_EQ(2u, allocator_.LiveBlocks());
    EXPECT_EQ(11u, binding->pairCount);
    EXPECT_EQ(6u, binding->reference.jointCount);
    ASSERT_NE(nullptr, binding->human);
    for (uint32_t k = 0; k < binding->pairCount; ++k) {
        // Pairs start unbound; whoever uses the binding fills in joint and code afterwards, as the
        // next test does by hand.
        EXPECT_EQ(-1, binding->pairs[k].joint);
        EXPECT_EQ(-1, binding->pairs[k].code);
    }
    FreeClipBinding(binding, allocator_);
    FreeClipMemory(memory, allocator_);
    EXPECT_EQ(0u, allocator_.LiveBytes());

    ReportCounter reports;
    allocator_.FailAllocation(1);
    EXPECT_EQ(nullptr, CreateClipMemory(&clip.Blob(), allocator_));
    // The failure is armed again for the second create, and each failed create must add its own
    // report.
    allocator_.FailAllocation(1);
    EXPECT_EQ(nullptr, CreateClipBinding(&clip.Blob(), false, nullptr, allocator_));
    EXPECT_EQ(2, reports.Count(kRuntimeReportOutOfMemory));
    EXPECT_EQ(0u, allocator_.LiveBytes());
}

TEST_F(ClipSamplingTest, ApplyWritesBoundJointCurvesAndTheirMaskBits) {
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write({{1, kAttributeLocalPosition, 1, Constant(2.0f)},
                            {1, kAttributeLocalRotation, 3, Constant(0.5f)},
                            {2, kAttributeLocalScale, 2, Constant(3.0f)},
                            {3, kAttributeLocalRotation, 5, Constant(9.0f)}, // no such lane
                            {0, kAttributeBodyMuscle, 0, Constant(9.0f)},
                            {4, kAttributeLocalPosition, 0, Constant(9.0f)}},
                           0.0f, 1.0f, kSampleRate));
    ClipMemory* memory = Memory(clip.Blob());
    ClipBinding* binding = CreateClipBinding(&clip.Blob(), false, nullptr, allocator_);
    ASSERT_NE(nullptr, binding);
    const struct {
        uint32_t id;
        uint32_t attribute;
        uint32_t lane;
        ClipBindingPair pair;
    } pairs[] = {{1, kAttributeLocalPosition, 1, {5, kPosePartPosition}},
                 {1, kAttributeLocalRotation, 3, {5, kPosePartRotation}},
                 {2, kAttributeLocalScale, 2, {0, kPosePartScale}},
                 {3, kAttributeLocalRotation, 5, {1, kPosePartRotation}},
                 {0, kAttributeBodyMuscle, 0, {0, kPosePartBodyMuscle}},
                 {4, kAttributeLocalPosition, 0, {6, kPosePartPosition}}}; // past the pose's joints
    for (const auto& p : pairs) {
        // Pairs lie in the blob's curve order, so each one is placed through CurveIndex and not by
        // its row in the table above.
        binding->pairs[CurveIndex(clip, p.id, p.attribute, p.lane)] = p.pair;
    }
    Sample(clip.Blob(), *memory, 0.0f, kSampleClamp);
    // Joints are stored four to a group, so six joints need two groups, while masks hold one word
    // per joint.
    std::vector<JointGroup> groups(2);
    std::vector<uint32_t> masks(6, 0);
    PoseBuffer pose{6, groups.data(), masks.data()};
    // Applying curves leaves unbound lanes alone, so the pose has to start from known values.
    ResetPose(pose);
    ApplyClipCurves(*binding, *memory, pose);
    // Joint 5 is group 1, place 1, since 5 = 4 x 1 + 1.
    EXPECT_EQ(2.0f, groups[1].c[kJointComponentTranslation + 1][1]);
    EXPECT_EQ(0.5f, groups[1].c[kJointComponentRotation + 3][1]);
    EXPECT_EQ(3.0f, groups[0].c[kJointComponentScale + 2][0]);
    // Position lanes start at bit 12 and rotation lanes at bit 16: position lane 1 is bit 13
    // (0x2000) and rotation lane 3 is bit 19 (0x80000).
    EXPECT_EQ(0x2000u | 0x80000u, masks[5]);
    // Scale lanes start at bit 20, so lane 2 is bit 22. No other bit is set, although the body
    // muscle's pair also names joint 0.
    EXPECT_EQ(0x400000u, masks[0]);
    for (uint32_t j : {1u, 2u, 3u, 4u}) {
        EXPECT_EQ(0u, masks[j]) << "joint " << j;
    }
    // Joint 1 keeps the rotation w of 1 from the reset, as its curve names a lane that a rotation
    // does not have.
    EXPECT_EQ(1.0f, groups[0].c[kJointComponentRotation + 3][1]);
    FreeClipBinding(binding, allocator_);
    FreeClipMemory(memory, allocator_);
}

TEST_F(ClipSamplingTest, AdditiveReferenceIsTheFirstFrameOverTheDefaultPose) {
    TestMotionBlob clip;
    ASSERT_TRUE(clip.Write({{1, kAttributeLocalPosition, 0, [](float t) { return 4 + t; }},
                            {0, kAttributeBodyMuscle, 0, [](float t) { return t - 0.5f; }}},
                           0.0f, 1.0f, kSampleRate));
    JointHierarchy skeleton;
    skeleton.jointCount = 3;
    ClipMemory* memory = Memory(clip.Blob());
    ClipBinding* binding = CreateClipBinding(&clip.Blob(), true, &skeleton, allocator_);
    ASSERT_NE(nullptr, binding);
    // Only this pair is bound by hand. The muscle curve reaches the reference through the sampled
    // human pose instead.
    binding->pairs[CurveIndex(clip, 1, kAttributeLocalPosition, 0)] = {2, kPosePartPosition};

    // The rig's pose lives in one arena with its transforms, as in a rig blob.
    BlobArena arena;
    TransformTRS* defaults = new (arena.Allocate(3 * sizeof(TransformTRS), 16)) TransformTRS[3];
    defaults[2].translation = Float4(7, 8, 9, 0);
    defaults[1].scale = Float4(2, 2, 2, 0);
    RigPose* pose = new (arena.Allocate(sizeof(RigPose), 16)) RigPose;
    std::vector<JointGroup> groups(1);
    std::vector<uint32_t> masks(3, 0);
    PoseBuffer parts{3, groups.data(), masks.data()};
    pose->transforms.count = 3;
    pose->transforms.data.Set(defaults);
    RigData rig;

    SampleClipInput first; // time 0, clamped, weight 1, no root delta
    // This must come before the human reference is built, because that step reads the pose which
    // sampling leaves in memory->human.
    SampleClip(&clip.Blob(), first, *memory, binding);
    BuildAdditiveReference(rig, *binding, parts, pose, &clip.Blob(), *memory, binding->pairs);
    BuildHumanAdditiveReference(binding->human, memory->human, 0);

    alignas(16) TransformTRS stored[3];
    StorePose(binding->reference, stored);
    // The curve 4 + t gives x = 4 at the first frame and replaces the default 7; y and z have no
    // curve and keep 8 and 9.
    EXPECT_EQ(Float4(4, 8, 9, 0), stored[2].translation);
    EXPECT_EQ(Float4(2, 2, 2, 0), stored[1].scale);
    // Only position lane 0 was driven by a curve, so bit 12 alone is set and the lanes filled from
    // the defaults are not marked.
    EXPECT_EQ(0x1000u, binding->reference.masks[2]);
    EXPECT_EQ(-0.5f, binding->human->slots[kHumanSlotBodyMuscle]);
    FreeClipBinding(binding, allocator_);
    FreeClipMemory(memory, allocator_);
}

} // namespace
