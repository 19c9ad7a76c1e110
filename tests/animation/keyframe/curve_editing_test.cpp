// Editing operations and their documented results.

#include "animation/keyframe/keyframe_curve_editing.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "services/log/log_service.h"
#include "tests/animation/keyframe/curve_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Infinity has two roles in these tests: as a slope it marks a stepped segment, which holds its
// value, and as a cache's start time it marks a cache that holds no segment.
constexpr float kInf = kCurveInfinity;

std::vector<float> Times(const FloatKeyCurve& curve) {
    std::vector<float> times;
    for (const FloatKey& key : curve.GetKeys()) {
        times.push_back(key.time);
    }
    return times;
}

// Samples once in each mode so that both caches hold a segment. Without this, a later CachesReset
// check would pass even if the edit had left the caches alone. The curve must have at least one
// key.
void Dirty(FloatKeyCurve& curve) {
    curve.SampleClamped(curve.GetKey(0).time);
    curve.SampleWrapped(curve.GetKey(0).time);
}

// The clamped and wrapped caches are filled separately, so an edit has to reset both, or sampling
// in one mode could still use the old keys.
bool CachesReset(const FloatKeyCurve& curve) {
    return curve.GetClampedCache().startTime == kInf && curve.GetWrappedCache().startTime == kInf;
}

TEST(CurveEditing, InsertKeyKeepsTimeOrderAndRefusesAnExistingTime) {
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 0), FloatKey(2, 2)});
    Dirty(curve);
    // The result is the index where the key landed: 1 between two keys, then 3 at the end and 0 at
    // the front.
    EXPECT_EQ(curve.InsertKey(FloatKey(1, 1)), 1);
    EXPECT_TRUE(CachesReset(curve));
    EXPECT_EQ(curve.InsertKey(FloatKey(3, 3)), 3);
    EXPECT_EQ(curve.InsertKey(FloatKey(-1, 3)), 0);
    EXPECT_EQ(Times(curve), (std::vector<float>{-1, 0, 1, 2, 3}));

    Dirty(curve);
    // Time 2 is taken, so the insert gives -1 and the stored value stays 2 instead of becoming 99.
    EXPECT_EQ(curve.InsertKey(FloatKey(2, 99)), -1);
    EXPECT_EQ(curve.GetKeyCount(), 5u);
    EXPECT_EQ(curve.GetKey(3).value, 2.0f);
    // The caches are reset even though the insert was refused.
    EXPECT_TRUE(CachesReset(curve));
    // Any difference at all is a new time.
    EXPECT_EQ(curve.InsertKey(FloatKey(std::nextafter(2.0f, 3.0f), 7)), 4);
    // A key of the curve itself, read while the insert runs.
    EXPECT_EQ(curve.InsertKey(curve.GetKey(0)), -1);
    // Five keys plus the one just after time 2; the two refused inserts added nothing.
    EXPECT_EQ(curve.GetKeyCount(), 6u);
}

TEST(CurveEditing, InsertKeySmoothedSmoothsTheKeyAndItsNeighbours) {
    // With (1, 1) inserted, the segments have slopes 1 and 3. Each end key takes its one segment's
    // slope and the middle key takes their mean, 2.
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 0), FloatKey(2, 4)});
    EXPECT_EQ(curve.InsertKeySmoothed(1, 1), 1);
    ASSERT_EQ(curve.GetKeyCount(), 3u);
    const float expected[] = {1.0f, 2.0f, 3.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(curve.GetKey(i).inSlope, expected[i]) << i;
        EXPECT_EQ(curve.GetKey(i).outSlope, expected[i]) << i;
    }
    // A smoothed insert at a taken time is refused like a plain one, and the old value 4 stays.
    EXPECT_EQ(curve.InsertKeySmoothed(2, 5), -1);
    EXPECT_EQ(curve.GetKey(2).value, 4.0f);
}

// A retimed key may pass its neighbours, and the result is its new index: moving key 1 to 2.5 puts
// it after the key at 2, at index 2. If the new time meets another key, the key keeps its old time
// and index. Unlike InsertKey, which accepts the next float up, this treats 2.000001 as equal to
// 2.
TEST(CurveEditing, RetimeKey) {
    struct Case {
        const char* name;
        int32_t index;
        float newTime;
        int32_t result;
        std::vector<float> times;
    };
    const Case cases[] = {
        {"between neighbours", 1, 1.5f, 1, {0, 1.5f, 2, 3}},
        {"past a neighbour", 1, 2.5f, 2, {0, 2, 2.5f, 3}},
        {"onto a neighbour keeps the old time", 1, 2.000001f, 1, {0, 1, 2, 3}},
        {"near the previous key keeps the old time", 2, 0.000001f, 2, {0, 1, 2, 3}},
        {"before the first key", 2, -1.0f, 0, {-1, 0, 1, 3}},
        {"after the last key", 1, 5.0f, 3, {0, 2, 3, 5}},
        {"onto the last key's time keeps the key", 1, 3.0f, 1, {0, 1, 2, 3}},
        {"onto the first key's time keeps the key", 2, 0.0f, 2, {0, 1, 2, 3}},
        {"the last key to the first key's time", 3, 0.0f, 3, {0, 1, 2, 3}},
        {"out of range", 4, 1.5f, -1, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatKeyCurve curve =
            MakeFloatCurve({FloatKey(0, 10), FloatKey(1, 11), FloatKey(2, 12), FloatKey(3, 13)});
        // The out-of-range case has no key to read, so it uses a placeholder value.
        float movedValue = c.index < 4 ? curve.GetKey(static_cast<uint32_t>(c.index)).value : 0.0f;
        Dirty(curve);
        FloatKey key(c.newTime, movedValue, 0.5f, 0.25f);
        int32_t result = curve.RetimeKey(c.index, key);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Times(curve), c.times);
        if (result >= 0) {
            EXPECT_EQ(curve.GetKey(static_cast<uint32_t>(result)).value, movedValue);
            // The new slope is stored even in the cases where the time was refused: such a call
            // still replaces the rest of the key.
            EXPECT_EQ(curve.GetKey(static_cast<uint32_t>(result)).outSlope, 0.25f);
            EXPECT_TRUE(CachesReset(curve));
        }
    }
}

// Doubling the times halves the slopes, since a slope is value over time: 2 becomes 1, 4 becomes 2
// and -8 becomes -4. Values do not change.
TEST(CurveEditing, ScaleTimeScalesTimesAndSlopesAndRefusesNonPositiveFactors) {
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(1, 1, 2, 4), FloatKey(3, 2, -8, 1)});
    Dirty(curve);
    EXPECT_TRUE(curve.ScaleTime(2.0f));
    EXPECT_TRUE(CachesReset(curve));
    EXPECT_EQ(curve.GetKey(0).time, 2.0f);
    EXPECT_EQ(curve.GetKey(0).inSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(1).time, 6.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, -4.0f);
    EXPECT_EQ(curve.GetKey(1).value, 2.0f);

    // NaN belongs in this list because a plain "factor <= 0" test is false for it and would let it
    // through.
    for (float factor : {0.0f, -1.0f, std::nanf("")}) {
        // A new capture for each factor, so the count of one means one report per call.
        LogCapture capture;
        EXPECT_FALSE(curve.ScaleTime(factor));
        EXPECT_EQ(capture.CountContaining("time scale"), 1u);
        EXPECT_EQ(curve.GetKey(1).time, 6.0f);
        EXPECT_EQ(curve.GetKey(1).inSlope, -4.0f);
    }
}

TEST(CurveEditing, TimesAndBoundsThatAreNotFiniteAreRefusedWithOneReport) {
    const FloatKeyCurve original =
        MakeFloatCurve({FloatKey(0, 0, 1, 1), FloatKey(1, 1, 1, 1), FloatKey(2, 2, 1, 1)});
    struct Operation {
        const char* what;
        const char* report;
        // Runs the operation with a bad time and returns true if it refused in its own way, which
        // is -1 or false. The lambdas capture nothing, so they convert to this plain function
        // pointer.
        bool (*refused)(FloatKeyCurve& curve, float t);
    };
    const Operation operations[] = {
        {"InsertKey", "the key is not inserted",
         [](FloatKeyCurve& c, float t) { return c.InsertKey(FloatKey(t, 5)) == -1; }},
        {"InsertKey of a quaternion curve", "the key is not inserted",
         [](FloatKeyCurve&, float t) {
             // This case uses a curve of its own and ignores the one passed in, so it checks its
             // key count itself.
             QuatKeyCurve q = MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1))});
             return q.InsertKey(QuatKey(t, QuatKeyValue(0, 0, 0, 1))) == -1 && q.GetKeyCount() == 1;
         }},
        {"InsertKeySmoothed", "the key is not inserted",
         [](FloatKeyCurve& c, float t) { return c.InsertKeySmoothed(t, 5) == -1; }},
        {"RetimeKey", "the key is not moved",
         [](FloatKeyCurve& c, float t) { return c.RetimeKey(1, FloatKey(t, 1, 1, 1)) == -1; }},
        {"ExtractRange start", "nothing is extracted",
         [](FloatKeyCurve& c, float t) {
             // The key at 7 shows that the destination is neither cleared nor filled. The other
             // end, 1.5, is valid, so the refusal comes from t alone.
             FloatKeyCurve cut = MakeFloatCurve({FloatKey(7, 7)});
             return !ExtractRange(c, cut, t, 1.5f) && Times(cut) == std::vector<float>{7};
         }},
        {"ExtractRange end", "nothing is extracted",
         [](FloatKeyCurve& c, float t) {
             FloatKeyCurve cut = MakeFloatCurve({FloatKey(7, 7)});
             return !ExtractRange(c, cut, 0.5f, t) && Times(cut) == std::vector<float>{7};
         }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        for (float t : {std::nanf(""), kInf, -kInf}) {
            SCOPED_TRACE(t);
            // Each run works on a fresh copy, so one operation's changes cannot hide or cause
            // another's failure.
            FloatKeyCurve curve = original;
            LogCapture capture;
            EXPECT_TRUE(op.refused(curve, t));
            // One report in total and one with the expected text: the operation must not log a
            // second message of another kind.
            EXPECT_EQ(capture.Count(), 1u);
            EXPECT_EQ(capture.CountContaining(op.report), 1u);
            // Stops the test before the first entry is read if nothing was logged.
            ASSERT_FALSE(capture.Entries().empty());
            EXPECT_EQ(capture.Entries()[0].mode, kLogModeError);
            EXPECT_EQ(Times(curve), Times(original));
            EXPECT_EQ(curve.GetKey(1).outSlope, 1.0f);
        }
    }
}

TEST(CurveEditing, KeyAtTimeSplitsASegment) {
    const FloatKey k0(0, 0, 0, 0);
    const FloatKey k1(2, 4, 0, 0);
    // With flat ends the segment is halfway up at its middle, 2 out of 4. Its slope there is 1.5
    // times the average slope: 1.5 * 4 / 2 = 3. Both slopes of the new key take this value, so the
    // split keeps the curve's shape.
    FloatKey mid = KeyAtTime(k0, k1, 1.0f);
    EXPECT_EQ(mid.time, 1.0f);
    EXPECT_EQ(mid.value, 2.0f);
    EXPECT_EQ(mid.inSlope, 3.0f);
    EXPECT_EQ(mid.outSlope, 3.0f);

    // Outside the segment: the end key, flat, at the asked time.
    FloatKey before = KeyAtTime(FloatKey(0, 1, 5, 5), FloatKey(2, 4, 6, 6), -1.0f);
    EXPECT_EQ(before.time, -1.0f);
    EXPECT_EQ(before.value, 1.0f);
    EXPECT_EQ(before.inSlope, 0.0f);
    FloatKey after = KeyAtTime(FloatKey(0, 1, 5, 5), FloatKey(2, 4, 6, 6), 3.0f);
    EXPECT_EQ(after.time, 3.0f);
    EXPECT_EQ(after.value, 4.0f);
    EXPECT_EQ(after.outSlope, 0.0f);

    // Two keys at one time: no division by zero.
    FloatKey same = KeyAtTime(FloatKey(1, 5, 1, 1), FloatKey(1, 7, 1, 1), 1.0f);
    EXPECT_EQ(same.value, 7.0f);
    EXPECT_EQ(same.inSlope, 0.0f);
    EXPECT_EQ(KeyAtTime(FloatKey(1, 5, 1, 1), FloatKey(1, 7, 1, 1), 0.5f).value, 5.0f);

    // The infinite out slope makes the segment stepped, so the middle still has the first key's
    // value. The new key is stepped on both sides, or splitting would turn a hold into a ramp.
    FloatKey stepped = KeyAtTime(FloatKey(0, 1, 0, kInf), FloatKey(2, 4, 0, 0), 1.0f);
    EXPECT_EQ(stepped.value, 1.0f);
    EXPECT_EQ(stepped.inSlope, kInf);
    EXPECT_EQ(stepped.outSlope, kInf);
}

TEST(CurveEditing, KeyAtTimeVectorStepsPerComponentAndQuaternionAsAWhole) {
    // Only y is stepped, so it stays at 0 while x and z are interpolated. For z, going from 1 to 3
    // over 2 seconds, the middle is 2 and the slope 1.5 * 2 / 2 = 1.5.
    Vec3Key v = KeyAtTime(Vec3Key(0, Vector3(0, 0, 1), Vector3(), Vector3(0, kInf, 0)),
                          Vec3Key(2, Vector3(4, 4, 3), Vector3(0, 0, 0), Vector3()), 1.0f);
    EXPECT_EQ(v.value, Vector3(2, 0, 2));
    EXPECT_EQ(v.inSlope, Vector3(3, kInf, 1.5f));
    EXPECT_EQ(v.outSlope, v.inSlope);

    // One infinite component, here w of the second key's in slope, makes the whole quaternion
    // hold: x stays 0 where interpolation would give 2. Stepping a single component would mix
    // parts of two rotations.
    QuatKey q =
        KeyAtTime(QuatKey(0, QuatKeyValue(0, 0, 0, 1), QuatKeyValue(), QuatKeyValue()),
                  QuatKey(2, QuatKeyValue(4, 4, 4, 1), QuatKeyValue(0, 0, 0, kInf), QuatKeyValue()), 1.0f);
    EXPECT_EQ(q.value.x, 0.0f);
    EXPECT_EQ(q.value.w, 1.0f);
    EXPECT_EQ(q.inSlope.x, kInf);
    EXPECT_EQ(q.outSlope.y, kInf);

    // Without a step, each component is split like a float curve: x matches the 2 and 3 of the
    // float case, and w, equal at both ends, stays flat.
    QuatKey smooth =
        KeyAtTime(QuatKey(0, QuatKeyValue(0, 0, 0, 1)), QuatKey(2, QuatKeyValue(4, 0, 0, 1)), 1.0f);
    EXPECT_EQ(smooth.value.x, 2.0f);
    EXPECT_EQ(smooth.inSlope.x, 3.0f);
    EXPECT_EQ(smooth.inSlope.w, 0.0f);
}

TEST(CurveEditing, SmoothTangentOpenEndsAndBias) {
    struct Case {
        int32_t index;
        // The bias shares the weight between the two segments: (1 + bias) / 2 for the one before
        // and (1 - bias) / 2 for the one after. At 0.5 this is 0.75 * 2 + 0.25 * 0.5 = 1.625.
        float bias;
        float slope;
    };
    const Case cases[] = {
        {0, 0.0f, 2.0f},   // first key: its only segment
        {2, 0.0f, 0.5f},   // last key: its only segment
        {1, 0.0f, 1.25f},  // mean of 2 (before) and 0.5 (after)
        {1, 0.5f, 1.625f}, // leaning on the segment before
        {1, -1.0f, 0.5f},  // only the segment after
        {1, 1.0f, 2.0f},   // only the segment before
    };
    for (const Case& c : cases) {
        // Uneven spacing gives the two segments different slopes: (2 - 0) / 1 = 2 and (3 - 2) / 2
        // = 0.5.
        FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 0), FloatKey(1, 2), FloatKey(3, 3)});
        Dirty(curve);
        SmoothTangent(curve, c.index, c.bias);
        const FloatKey& key = curve.GetKey(static_cast<uint32_t>(c.index));
        EXPECT_EQ(key.inSlope, c.slope) << c.index << " bias " << c.bias;
        EXPECT_EQ(key.outSlope, c.slope) << c.index << " bias " << c.bias;
        EXPECT_TRUE(CachesReset(curve));
    }
    // An inner key next to a key at the same time: the zero-length side counts as flat.
    FloatKeyCurve dup = MakeFloatCurve({FloatKey(0, 0), FloatKey(1, 2), FloatKey(1, 6)});
    // The side before has slope 2 and the zero-length side counts as 0, so the mean is 1.
    SmoothTangent(dup, 1, 0.0f);
    EXPECT_EQ(dup.GetKey(1).inSlope, 1.0f);

    // A single key has no segment to take a slope from, so its stored slope of 7 stays.
    FloatKeyCurve one = MakeFloatCurve({FloatKey(0, 3, 7, 7)});
    SmoothTangent(one, 0, 0.0f);
    EXPECT_EQ(one.GetKey(0).inSlope, 7.0f);

    QuatKeyCurve quat =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1)), QuatKey(2, QuatKeyValue(1, 2, 3, 5))});
    // Each component is smoothed by itself, w included: (5 - 1) / 2 = 2.
    SmoothTangent(quat, 1, 0.0f);
    EXPECT_EQ(quat.GetKey(1).inSlope.x, 0.5f);
    EXPECT_EQ(quat.GetKey(1).inSlope.w, 2.0f);
    EXPECT_EQ(quat.GetKey(1).outSlope.z, 1.5f);
}

TEST(CurveEditing, SmoothTangentLoopingWrapsToTheOtherEnd) {
    // The key before key 0 is key count - 2, the key after the last is key 1; no loop length is
    // added to the time differences.
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 0), FloatKey(1, 2), FloatKey(2, 0)});
    // Key 0 has key 1 on both sides here. The side before is (0 - 2) / (0 - 1) = 2, with a
    // negative time difference, and the side after is (2 - 0) / 1 = 2. Key 2 gives -2 in the same
    // way, so the two ends of this loop get opposite slopes.
    SmoothTangentLooping(curve, 0, 0.0f);
    SmoothTangentLooping(curve, 2, 0.0f);
    // The inner key has ordinary neighbours: the mean of 2 and -2 is 0.
    SmoothTangentLooping(curve, 1, 0.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(2).inSlope, -2.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.0f);

    Vec3KeyCurve vec = MakeCurve<Vec3Key>({Vec3Key(0, Vector3(0, 1, 0)), Vec3Key(1, Vector3(2, 1, 4))});
    // The side after has slope (2, 0, 4); averaged with the flat side it gives half of that.
    SmoothTangentLooping(vec, 0, 0.0f);
    // Two keys: key 0 is its own predecessor (a flat zero-length side), key 1 its successor.
    EXPECT_EQ(vec.GetKey(0).inSlope, Vector3(1, 0, 2));
}

TEST(CurveEditing, CloseLoopAppendsTheFirstKeyAndSmoothsBothEnds) {
    FloatKeyCurve one = MakeFloatCurve({FloatKey(0, 1)});
    // A curve with one key is left as it is, with no closing key added.
    CloseLoop(one, 2.0f);
    EXPECT_EQ(one.GetKeyCount(), 1u);

    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 1, 0, 0.5f), FloatKey(1, 3)});
    Dirty(curve);
    // The keys become (0, 1), (1, 3) and (2, 1). Both ends are then smoothed as a loop, which
    // replaces the stored out slope of 0.5 by 2.
    CloseLoop(curve, 2.0f);
    ASSERT_EQ(curve.GetKeyCount(), 3u);
    EXPECT_EQ(curve.GetKey(2).time, 2.0f);
    EXPECT_EQ(curve.GetKey(2).value, 1.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 2.0f);
    EXPECT_EQ(curve.GetKey(2).inSlope, -2.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.0f);
    EXPECT_TRUE(CachesReset(curve));

    QuatKeyCurve quat =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1)), QuatKey(1, QuatKeyValue(0, 1, 0, 0))});
    CloseLoop(quat, 2.0f);
    ASSERT_EQ(quat.GetKeyCount(), 3u);
    // The closing key copies all of the first rotation, so w is 1 again after the 0 of the middle
    // key.
    EXPECT_EQ(quat.GetKey(2).value.w, 1.0f);
}

TEST(CurveEditing, AlignQuaternionSignsStartsFromTheLastKeyAsStored) {
    QuatKeyCurve curve =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1)), QuatKey(1, QuatKeyValue(0, 0, 0, 1)),
                            QuatKey(2, QuatKeyValue(0, 0, 0, -1))});
    // Fills the clamped cache, so that the reset checked below can be seen.
    Float4 sample;
    curve.SampleClamped(0.5f, sample);
    // Key 0 is compared with the last key and negated to w = -1, then key 1 with the new key 0 and
    // negated too. The last key already agrees with key 1. A quaternion and its negative are the
    // same rotation, so the signs matter just for interpolating between keys.
    AlignQuaternionSigns(curve);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(curve.GetKey(i).value.w, -1.0f) << i;
        EXPECT_EQ(curve.GetKey(i).inSlope.w, 0.0f) << i;
    }
    EXPECT_EQ(curve.GetClampedCache().startTime, kInf);

    // Each key follows the possibly negated key before it.
    QuatKeyCurve chain =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(1, 0, 0, 0)), QuatKey(1, QuatKeyValue(-1, 0, 0, 0)),
                            QuatKey(2, QuatKeyValue(0.5f, 0, 0, 0.75f))});
    // Key 0 agrees with the last key, since the dot product is 0.5, and keeps its sign; key 1 is
    // opposite to key 0 and is negated.
    AlignQuaternionSigns(chain);
    EXPECT_EQ(chain.GetKey(0).value.x, 1.0f);
    EXPECT_EQ(chain.GetKey(1).value.x, 1.0f);
    EXPECT_EQ(chain.GetKey(2).value.x, 0.5f);
    // The slopes are worked out after the signs: 0 on the side before and (0.5 - 1) / 1 = -0.5 on
    // the side after, with a mean of -0.25. The old x of -1 would have given another result.
    EXPECT_EQ(chain.GetKey(1).inSlope.x, -0.25f);

    QuatKeyCurve one = MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, -1))});
    // A lone key has no neighbour to agree with, so even a negative w stays.
    AlignQuaternionSigns(one);
    EXPECT_EQ(one.GetKey(0).value.w, -1.0f);
}

TEST(CurveEditing, AlignLastQuaternionSignTouchesOnlyTheLastKey) {
    QuatKeyCurve curve =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, -1)), QuatKey(1, QuatKeyValue(0, 0, 0, 1)),
                            QuatKey(2, QuatKeyValue(0, 0, 0, -1))});
    // The last key is compared with key 1 and negated to match it. Key 0 has the opposite sign to
    // both and stays that way.
    AlignLastQuaternionSign(curve);
    EXPECT_EQ(curve.GetKey(0).value.w, -1.0f);
    EXPECT_EQ(curve.GetKey(1).value.w, 1.0f);
    EXPECT_EQ(curve.GetKey(2).value.w, 1.0f);
    // Smoothed as a loop: before it key 1, after it key 1 again.
    EXPECT_EQ(curve.GetKey(2).inSlope.w, 0.0f);
    // Smoothing key 0 as a loop would give a slope of 2 in w, so 0 shows that it was not touched.
    EXPECT_EQ(curve.GetKey(0).inSlope.w, 0.0f);
}

TEST(CurveEditing, MergeIntoAnEmptyVectorCurve) {
    FloatKeyCurve source = MakeFloatCurve({FloatKey(0, 1, 2, 3), FloatKey(1, 4, 5, 6)});
    source.SetPreWrapMode(2);
    source.SetPostWrapMode(4);
    Vec3KeyCurve target;
    // An empty target takes the source's key times, with values and slopes written to component 2
    // and zeros in the others.
    MergeComponentCurve(source, 2, target);
    ASSERT_EQ(target.GetKeyCount(), 2u);
    EXPECT_EQ(target.GetKey(0).value, Vector3(0, 0, 1));
    EXPECT_EQ(target.GetKey(0).inSlope, Vector3(0, 0, 2));
    EXPECT_EQ(target.GetKey(1).outSlope, Vector3(0, 0, 6));
    EXPECT_EQ(target.GetKey(1).time, 1.0f);
    // Only component 0 carries the wrap modes across.
    EXPECT_EQ(target.GetPreWrapMode(), 8);
    // The key times match by now, so this merge adds no keys. It fills x and leaves the z from the
    // first merge in place.
    MergeComponentCurve(source, 0, target);
    EXPECT_EQ(target.GetPreWrapMode(), 2);
    EXPECT_EQ(target.GetPostWrapMode(), 4);
    EXPECT_EQ(target.GetKey(1).value, Vector3(4, 0, 4));
}

TEST(CurveEditing, MergeAddsTheKeyTimesOfBothCurves) {
    // The target has keys at 0 and 2, the source at 1 and 3, so no time is shared. Both curves
    // have to be split at the other's times to line up.
    Vec3KeyCurve target = MakeCurve<Vec3Key>({Vec3Key(0, Vector3(0, 7, 0)), Vec3Key(2, Vector3(4, 7, 0))});
    FloatKeyCurve source = MakeFloatCurve({FloatKey(1, 10), FloatKey(3, 20)});
    MergeComponentCurve(source, 2, target);
    ASSERT_EQ(target.GetKeyCount(), 4u);
    const float times[] = {0, 1, 2, 3};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(target.GetKey(i).time, times[i]) << i;
    }
    // Split key at 1: the other components follow the old segment.
    EXPECT_EQ(target.GetKey(1).value.x, 2.0f);
    EXPECT_EQ(target.GetKey(1).inSlope.x, 3.0f);
    EXPECT_EQ(target.GetKey(1).value.y, 7.0f);
    // Beyond the target's range the target's end key holds.
    EXPECT_EQ(target.GetKey(3).value.x, 4.0f);
    // Component 2 from the float curve: its keys where they are, split values elsewhere, its end
    // key's value before its first key.
    EXPECT_EQ(target.GetKey(0).value.z, 10.0f);
    EXPECT_EQ(target.GetKey(1).value.z, 10.0f);
    // The source runs from 10 at time 1 to 20 at time 3, so the split at time 2 is halfway.
    EXPECT_EQ(target.GetKey(2).value.z, 15.0f);
    EXPECT_EQ(target.GetKey(3).value.z, 20.0f);

    QuatKeyCurve quat = MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1))});
    // Component 3 of a quaternion is w. The key at time 0 is shared and has its w replaced, and
    // the key at time 1 is added.
    MergeComponentCurve(MakeFloatCurve({FloatKey(0, 0.5f), FloatKey(1, 0.25f)}), 3, quat);
    ASSERT_EQ(quat.GetKeyCount(), 2u);
    EXPECT_EQ(quat.GetKey(1).time, 1.0f);
    EXPECT_EQ(quat.GetKey(0).value.w, 0.5f);
    EXPECT_EQ(quat.GetKey(1).value.w, 0.25f);

    Vec3KeyCurve untouched = MakeCurve<Vec3Key>({Vec3Key(0, Vector3(1, 2, 3))});
    // A vector has components 0 to 2, so 3 is out of range and the target stays as it was, with no
    // keys added.
    MergeComponentCurve(source, 3, untouched);
    EXPECT_EQ(untouched.GetKeyCount(), 1u);
    EXPECT_EQ(untouched.GetKey(0).value, Vector3(1, 2, 3));
}

TEST(CurveEditing, NearestKey) {
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 0), FloatKey(1, 0), FloatKey(3, 0)});
    struct Case {
        float t;
        int32_t index;
    };
    // A time midway between two keys goes to the earlier one: 0.5 gives key 0, and 2.0, midway
    // between 1 and 3, gives key 1. Times beyond the ends give the end keys.
    const Case cases[] = {{-5, 0}, {0, 0}, {0.4f, 0}, {0.5f, 0}, {0.6f, 1}, {2.0f, 1}, {2.5f, 2}, {9, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(NearestKey(curve, c.t), c.index) << c.t;
    }
    // An empty curve has no nearest key, so callers must check for -1 before using the index.
    EXPECT_EQ(NearestKey(FloatKeyCurve(), 1.0f), -1);
}

TEST(CurveEditing, ExtractRange) {
    FloatKeyCurve source = MakeFloatCurve({FloatKey(0, 0), FloatKey(1, 4)});
    FloatKeyCurve cut;
    // The cut keys are moved back by the start, from 0.25 and 0.75 to 0 and 0.5. With flat ends
    // the value at 0.25 is 4 * (3 * 0.0625 - 2 * 0.015625) = 0.625.
    ASSERT_TRUE(ExtractRange(source, cut, 0.25f, 0.75f));
    ASSERT_EQ(cut.GetKeyCount(), 2u);
    EXPECT_EQ(cut.GetKey(0).time, 0.0f);
    EXPECT_EQ(cut.GetKey(1).time, 0.5f);
    EXPECT_EQ(cut.GetKey(0).value, KeyAtTime(source.GetKey(0), source.GetKey(1), 0.25f).value);
    EXPECT_EQ(cut.GetKey(1).value, KeyAtTime(source.GetKey(0), source.GetKey(1), 0.75f).value);
    EXPECT_EQ(cut.GetKey(0).value, 0.625f);

    // A start before the first key shifts by the unclamped start.
    FloatKeyCurve shifted;
    // Nothing is added before the first key. That key just moves from 0 to 0.5, which keeps its
    // distance from the requested start.
    ASSERT_TRUE(ExtractRange(source, shifted, -0.5f, 1.0f));
    ASSERT_EQ(shifted.GetKeyCount(), 2u);
    EXPECT_EQ(shifted.GetKey(0).time, 0.5f);
    EXPECT_EQ(shifted.GetKey(1).time, 1.5f);
    EXPECT_EQ(shifted.GetKey(1).value, 4.0f);

    // Inner keys are kept; cut ends on keys take those keys.
    FloatKeyCurve longer = MakeFloatCurve(
        {FloatKey(0, 0), FloatKey(1, 1, 3, 3), FloatKey(2, 2), FloatKey(3, 3), FloatKey(4, 4)});
    FloatKeyCurve middle = MakeFloatCurve({FloatKey(7, 7)});
    // The destination starts with a key and a filled cache, so the checks show that both are
    // replaced and not added to.
    middle.SampleClamped(7.0f);
    ASSERT_TRUE(ExtractRange(longer, middle, 1.0f, 2.5f));
    // The keys at 1 and 2 stay, a split key is made at 2.5, and taking off the start of 1 gives 0,
    // 1 and 1.5.
    EXPECT_EQ(Times(middle), (std::vector<float>{0, 1, 1.5f}));
    EXPECT_EQ(middle.GetKey(0).inSlope, 3.0f);
    EXPECT_EQ(middle.GetClampedCache().startTime, kInf);

    // Refusals leave the destination as it was.
    FloatKeyCurve kept = MakeFloatCurve({FloatKey(5, 5)});
    // A range of no length is refused even though it lies inside the curve. The one-key source
    // below is refused because it has no segment to cut.
    EXPECT_FALSE(ExtractRange(source, kept, 0.5f, 0.5f));
    EXPECT_FALSE(ExtractRange(source, kept, 3.0f, 4.0f)); // both ends clamp to the last key
    EXPECT_FALSE(ExtractRange(MakeFloatCurve({FloatKey(0, 1)}), kept, 0.0f, 1.0f));
    EXPECT_EQ(Times(kept), (std::vector<float>{5}));

    QuatKeyCurve quat =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1)), QuatKey(2, QuatKeyValue(4, 0, 0, 1))});
    QuatKeyCurve quatCut;
    // The start falls inside the segment and is split there, giving x = 2, while the end falls on
    // the last key and takes it.
    ASSERT_TRUE(ExtractRange(quat, quatCut, 1.0f, 2.0f));
    ASSERT_EQ(quatCut.GetKeyCount(), 2u);
    EXPECT_EQ(quatCut.GetKey(0).value.x, 2.0f);
    EXPECT_EQ(quatCut.GetKey(1).time, 1.0f);
}

TEST(CurveEditing, NumericHelpers) {
    EXPECT_TRUE(NearlyEqual(1.0f, 1.05f, 0.1f));
    // As floats, 1.1 - 1.0 comes out slightly above 0.1, so this fails by rounding. The next check
    // uses 0.5, which is exact, to test the limit itself.
    EXPECT_FALSE(NearlyEqual(1.0f, 1.1f, 0.1f));
    EXPECT_FALSE(NearlyEqual(1.0f, 1.5f, 0.5f)); // strictly below
    EXPECT_EQ(ClampFloat(5, 0, 1), 1.0f);
    EXPECT_EQ(ClampFloat(-5, 0, 1), 0.0f);
    EXPECT_EQ(ClampFloat(0.5f, 0, 1), 0.5f);
    EXPECT_EQ(ClampFloat(0.5f, 1, 0), 1.0f); // low wins when the bounds cross
    EXPECT_EQ(SafeDivide(3.0f, 2.0f), 1.5f);
    EXPECT_EQ(SafeDivide(3.0f, 0.0f), 0.0f);
    // A divisor equal to the epsilon still counts as zero; it has to be larger for a real
    // division.
    EXPECT_EQ(SafeDivide(3.0f, kCurveDivisionEpsilon), 0.0f);
    EXPECT_EQ(SafeDivide(Vector3(2, 4, 6), 2.0f), Vector3(1, 2, 3));
    EXPECT_EQ(SafeDivide(Vector3(2, 4, 6), 0.0f), Vector3());
    EXPECT_EQ(SafeDivide(QuatKeyValue(2, 4, 6, 8), 2.0f).w, 4.0f);
    EXPECT_EQ(FloatAbs(-2.5f), 2.5f);
    // Derivative of the Hermite segment at its ends is its tangents; mid-way the standard blend.
    EXPECT_EQ(HermiteDerivative(0.0f, 1.0f, 5.0f, 7.0f, 2.0f), 5.0f);
    EXPECT_EQ(HermiteDerivative(1.0f, 1.0f, 5.0f, 7.0f, 2.0f), 7.0f);
    // With flat ends the middle slope is 1.5 times the rise, 1.5 * 4 = 6, for a segment of length
    // 1. Splitting a key over 2 seconds divides this by 2, which gives the 3 seen in those tests.
    EXPECT_EQ(HermiteDerivative(0.5f, 0.0f, 0.0f, 0.0f, 4.0f), 6.0f);
}

} // namespace
