// Evaluation: both sampling paths with their caches, the segment searches, stepped keys and the
// time-wrapping functions. Values are exact: the keys are chosen so that every step of the
// arithmetic is representable.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_curve.h"
#include "animation/keyframe/stepped_segment.h"
#include "tests/animation/keyframe/curve_test_support.h"

namespace {

// Infinity plays three parts here: a slope of kInf makes a segment hold its first value, a cache
// startTime of kInf means no segment has been cached, and an endTime of kInf marks the open
// stretch after the last key.
constexpr float kInf = kCurveInfinity;

// (0, 0) and (2, 4), flat ends: the cubic -x^3 + 3x^2.
FloatKeyCurve SmoothRamp() {
    // With a length of 2 and both slopes 0 the cubic gives 0.625 at 0.5, 2 at 1 and 3.375 at 1.5,
    // the values expected again below.
    return MakeFloatCurve({FloatKey(0, 0), FloatKey(2, 4)});
}

// Picks both the sampler and the cache it fills. The clamped path ignores the wrap codes: with
// codes 2 and 4 the table still expects 4 at time 7.
enum class Path { kClamped, kWrapped };

// One sample of a newly built curve. Fields are filled by position in kEvalCases, so a field added
// or moved here shifts the meaning of the rows.
struct EvalCase {
    const char* name;
    std::vector<FloatKey> keys;
    // By the expected values, 2 repeats, 4 plays there and back, and 1 and 8 both hold the end
    // value.
    int32_t preCode; // playback wrap codes
    int32_t postCode;
    Path path;
    float t;
    // Compared by bit pattern, so 0 and -0 count as different and a result off by one last place
    // fails.
    float expected;
    // Cache of the path after the sample; checkCache false when the sample builds no cache.
    bool checkCache;
    // keyIndex, start and end are read only when checkCache is true; the rows with false fill them
    // with zeros.
    int32_t keyIndex;
    float start;
    float end;
};

// Keys go in exactly in the given order, equal times included, and no sample is taken, so both
// caches are still unbuilt when the curve is returned.
FloatKeyCurve Build(const EvalCase& c) {
    FloatKeyCurve curve;
    for (const FloatKey& key : c.keys) {
        curve.GetKeys().PushBack(key);
    }
    curve.SetPreWrapMode(c.preCode);
    curve.SetPostWrapMode(c.postCode);
    return curve;
}

const std::vector<FloatKey> kRamp = {FloatKey(0, 0), FloatKey(2, 4)};
// A slope of 1 at both ends equals the rise over the run, so the cubic becomes a straight line and
// 0.5 samples to 0.5.
const std::vector<FloatKey> kLinear = {FloatKey(0, 0, 1, 1), FloatKey(1, 1, 1, 1)};
// The infinite out slope of the first key holds 0 up to time 1, where the second key's value takes
// over at once.
const std::vector<FloatKey> kStepped = {FloatKey(0, 0, 1, kInf), FloatKey(1, 1, 1, 1)};
// Here the infinite slope sits on the arriving side of the second key. One infinite slope on
// either side is enough: the sample at 0.5 stays at 3 and does not blend towards 1.
const std::vector<FloatKey> kSteppedByIn = {FloatKey(0, 3, 0, 0), FloatKey(1, 1, kInf, 0)};
// Two keys at one time: below it the first key's value, at and above it the second key's.
const std::vector<FloatKey> kDuplicate = {FloatKey(1, 5), FloatKey(1, 7)};
// The segment before the double key rises to 5, the first of the two values, so 0.5 samples to
// 2.5; at exactly 1 the result jumps to 7.
const std::vector<FloatKey> kDuplicateAfterRise = {FloatKey(0, 0), FloatKey(1, 5), FloatKey(1, 7)};
// First and last key share a time, so the length is 0 and there is no period to divide by when
// wrapping.
const std::vector<FloatKey> kSameEnds = {FloatKey(1, 3), FloatKey(1, 5)};

// Before the first key the clamped cache starts 1000 before the sampled time: -1 gives -1001 and
// 0.5 gives -999.5. After the last key it runs from that key to infinity. A repeated sample caches
// its segment moved into the sampled cycle: 5 wraps to 1, two lengths of 2 earlier, so the segment
// 0 to 2 is cached as 4 to 6, and -0.5 wraps to 1.5 and caches -2 to 0. Ping-pong runs backward in
// odd cycles, so 3.5 becomes 0.5, and no cache is built for it.
const EvalCase kEvalCases[] = {
    // Clamped path.
    {"clamped inside", kRamp, 8, 8, Path::kClamped, 1.0f, 2.0f, true, 0, 0.0f, 2.0f},
    {"clamped quarter", kRamp, 8, 8, Path::kClamped, 0.5f, 0.625f, true, 0, 0.0f, 2.0f},
    {"clamped three quarters", kRamp, 8, 8, Path::kClamped, 1.5f, 3.375f, true, 0, 0.0f, 2.0f},
    {"clamped linear", kLinear, 8, 8, Path::kClamped, 0.5f, 0.5f, true, 0, 0.0f, 1.0f},
    {"clamped at the first key", kRamp, 8, 8, Path::kClamped, 0.0f, 0.0f, true, 0, 0.0f, 2.0f},
    {"clamped at the last key is not clamped", kRamp, 8, 8, Path::kClamped, 2.0f, 4.0f, true, 1, 2.0f, 2.0f},
    {"clamped after", kRamp, 2, 4, Path::kClamped, 7.0f, 4.0f, true, 0, 2.0f, kInf},
    {"clamped before", kRamp, 2, 4, Path::kClamped, -1.0f, 0.0f, true, 0, -1001.0f, 0.0f},
    {"clamped stepped", kStepped, 8, 8, Path::kClamped, 0.75f, 0.0f, true, 0, 0.0f, 1.0f},
    {"clamped stepped by in slope", kSteppedByIn, 8, 8, Path::kClamped, 0.5f, 3.0f, true, 0, 0.0f, 1.0f},
    {"clamped stepped end", kStepped, 8, 8, Path::kClamped, 1.0f, 1.0f, true, 1, 1.0f, 1.0f},
    {"clamped duplicate below", kDuplicate, 8, 8, Path::kClamped, 0.5f, 5.0f, true, 0, -999.5f, 1.0f},
    {"clamped duplicate rising to it", kDuplicateAfterRise, 8, 8, Path::kClamped, 0.5f, 2.5f, true, 0, 0.0f,
     1.0f},
    {"clamped duplicate at", kDuplicateAfterRise, 8, 8, Path::kClamped, 1.0f, 7.0f, true, 2, 1.0f, 1.0f},
    {"clamped duplicate above", kDuplicate, 8, 8, Path::kClamped, 1.5f, 7.0f, true, 0, 1.0f, kInf},
    {"clamped one key", {FloatKey(3, 9)}, 8, 8, Path::kClamped, 3.0f, 9.0f, true, 0, 3.0f, 3.0f},
    {"clamped one key before", {FloatKey(3, 9)}, 8, 8, Path::kClamped, 0.0f, 9.0f, true, 0, -1000.0f, 3.0f},
    {"clamped empty", {}, 8, 8, Path::kClamped, 1.0f, 0.0f, true, 0, kInf, 0.0f},
    // Wrap-aware path.
    {"wrapped inside", kRamp, 2, 2, Path::kWrapped, 1.0f, 2.0f, true, 0, 0.0f, 2.0f},
    {"wrapped repeat after", kRamp, 8, 2, Path::kWrapped, 5.0f, 2.0f, true, 0, 4.0f, 6.0f},
    {"wrapped repeat at the last key", kRamp, 8, 2, Path::kWrapped, 2.0f, 0.0f, true, 0, 2.0f, 4.0f},
    {"wrapped repeat before", kRamp, 2, 8, Path::kWrapped, -0.5f, 3.375f, true, 0, -2.0f, 0.0f},
    {"wrapped ping-pong after", kRamp, 8, 4, Path::kWrapped, 3.0f, 2.0f, false, 0, 0, 0},
    {"wrapped ping-pong after, way back", kRamp, 8, 4, Path::kWrapped, 3.5f, 0.625f, false, 0, 0, 0},
    {"wrapped ping-pong before", kRamp, 4, 8, Path::kWrapped, -0.5f, 0.625f, false, 0, 0, 0},
    {"wrapped ping-pong stepped", kStepped, 8, 4, Path::kWrapped, 1.5f, 0.0f, false, 0, 0, 0},
    {"wrapped clamp after", kRamp, 2, 8, Path::kWrapped, 3.0f, 4.0f, true, 0, 2.0f, kInf},
    {"wrapped clamp at the last key", kRamp, 2, 1, Path::kWrapped, 2.0f, 4.0f, true, 0, 2.0f, kInf},
    {"wrapped clamp before", kRamp, 1, 2, Path::kWrapped, -1.0f, 0.0f, true, 0, -1001.0f, 0.0f},
    {"wrapped stepped", kStepped, 8, 8, Path::kWrapped, 0.5f, 0.0f, true, 0, 0.0f, 1.0f},
    {"wrapped one key", {FloatKey(3, 9)}, 2, 2, Path::kWrapped, 10.0f, 9.0f, false, 0, 0, 0},
    {"wrapped empty", {}, 2, 2, Path::kWrapped, 1.0f, 0.0f, false, 0, 0, 0},
    // Equal end times leave no period: repeat and ping-pong wrap as clamp.
    {"wrapped no period, repeat after", kSameEnds, 2, 2, Path::kWrapped, 2.0f, 5.0f, true, 0, 1.0f, kInf},
    {"wrapped no period, ping-pong before", kSameEnds, 4, 4, Path::kWrapped, 0.0f, 3.0f, true, 0, -1000.0f,
     1.0f},
};

// Each row gets its own curve, so no cache left by an earlier row can supply the value or hide a
// missing build. Besides the value, the test pins which cache was written and what interval it
// claims to cover.
TEST(CurveEvaluation, TableOfCases) {
    for (const EvalCase& c : kEvalCases) {
        SCOPED_TRACE(c.name);
        FloatKeyCurve curve = Build(c);
        float value = c.path == Path::kClamped ? curve.SampleClamped(c.t) : curve.SampleWrapped(c.t);
        EXPECT_EQ(FloatBits(value), FloatBits(c.expected)) << value << " expected " << c.expected;
        const FloatKeyCurve::Cache& cache =
            c.path == Path::kClamped ? curve.GetClampedCache() : curve.GetWrappedCache();
        const FloatKeyCurve::Cache& other =
            c.path == Path::kClamped ? curve.GetWrappedCache() : curve.GetClampedCache();
        // The two paths treat times outside the keys differently, so a cache shared between them
        // could return a held end value for a time that should repeat.
        EXPECT_EQ(other.startTime, kInf) << "each path writes its own cache only";
        if (c.checkCache) {
            EXPECT_EQ(cache.keyIndex, c.keyIndex);
            EXPECT_EQ(cache.startTime, c.start);
            EXPECT_EQ(cache.endTime, c.end);
        } else {
            EXPECT_EQ(cache.startTime, kInf) << "this sample builds no cache";
        }
    }
}

// The curve is const here, so SampleWrappedIn has to put what it remembers into the cache passed
// in. Rows of the clamped path are skipped because this entry point follows the wrapped path.
TEST(CurveEvaluation, SamplingThroughTheCallersCacheLeavesTheCurveUntouched) {
    // Another thread reads a curve through a cache of its own: the same value, the cache built in
    // the caller's, and neither of the curve's caches read or written.
    for (const EvalCase& c : kEvalCases) {
        if (c.path != Path::kWrapped)
            continue;
        SCOPED_TRACE(c.name);
        const FloatKeyCurve curve = Build(c);
        // A default cache must count as unbuilt, or the first sample would be answered from values
        // that were never computed.
        FloatKeyCurve::Cache cache;
        const float value = curve.SampleWrappedIn(cache, c.t);
        EXPECT_EQ(FloatBits(value), FloatBits(c.expected)) << value << " expected " << c.expected;
        // The same time again must give the same bits, whether the first call left a segment in
        // the cache or, as with ping-pong, built none.
        EXPECT_EQ(FloatBits(curve.SampleWrappedIn(cache, c.t)), FloatBits(c.expected)) << "from the cache";
        EXPECT_EQ(curve.GetWrappedCache().startTime, kInf);
        EXPECT_EQ(curve.GetClampedCache().startTime, kInf);
        if (c.checkCache) {
            EXPECT_EQ(cache.keyIndex, c.keyIndex);
            EXPECT_EQ(cache.startTime, c.start);
            EXPECT_EQ(cache.endTime, c.end);
        }
    }
}

TEST(CurveEvaluation, CachedSamplesEqualFreshSamplesBitForBit) {
    // Irregular keys and slopes: a sample answered from the cache must match a sample that
    // builds the segment from scratch, and forward playback must match random access.
    FloatKeyCurve base =
        MakeFloatCurve({FloatKey(0.0f, 0.3f, 0.0f, 1.7f), FloatKey(0.37f, 1.1f, -0.4f, 2.2f),
                        FloatKey(0.9f, -0.6f, 0.5f, 0.5f), FloatKey(1.41f, 2.5f, 3.0f, -1.0f),
                        FloatKey(2.0f, 0.0f, 0.0f, 0.0f)});
    // This copy keeps its cache from step to step, as in playback, while the fresh one is copied
    // from the unsampled base for each time.
    FloatKeyCurve playing = base;
    // Steps of 1/60 from about -0.17 to 2.32 cross the time before the first key, the four
    // segments and the time after the last key at 2, so the cache rebuilds along the way are
    // compared too.
    for (int i = -10; i < 140; ++i) {
        float t = static_cast<float>(i) / 60.0f;
        FloatKeyCurve fresh = base;
        float cold = fresh.SampleClamped(t);
        float warm = playing.SampleClamped(t);
        ASSERT_EQ(FloatBits(cold), FloatBits(warm)) << "t = " << t;
    }
    // Inside a segment the cached cubic agrees with the Hermite form of the segment.
    for (float t : {0.1f, 0.5f, 1.2f, 1.9f}) {
        int32_t lhs = 0;
        int32_t rhs = 0;
        // A hint of -1 means no hint, which leads to a binary search.
        base.FindSegment(-1, t, lhs, rhs);
        const FloatKey& k0 = base.GetKey(lhs);
        const FloatKey& k1 = base.GetKey(rhs);
        float dt = k1.time - k0.time;
        // HermiteBasis works on a unit interval, so slopes are scaled by the segment length: in
        // the first segment 1.7 over 0.37 becomes a tangent of 0.629. The argument order is start
        // value, start tangent, end tangent, end value.
        float hermite =
            HermiteBasis((t - k0.time) / dt, k0.value, k0.outSlope * dt, k1.inSlope * dt, k1.value);
        // A tolerance is needed because the cached polynomial and the Hermite form round
        // differently. The first of these samples also jumps back from about 2.32 to 0.1, against
        // the direction of playback.
        EXPECT_NEAR(playing.SampleClamped(t), hermite, 1e-5f) << "t = " << t;
    }
}

// Time 5 lies in the third cycle of length 2, which starts at 4, and wraps to 1. The cache holds
// unwrapped times, 4 to 6, so a later sample can be compared with it as it comes in.
TEST(CurveEvaluation, RepeatCacheCoversTheShiftedSegmentOfTheCycle) {
    FloatKeyCurve curve = SmoothRamp();
    curve.SetPostWrapMode(2);
    EXPECT_EQ(curve.SampleWrapped(5.0f), 2.0f);
    ASSERT_EQ(curve.GetWrappedCache().startTime, 4.0f);
    ASSERT_EQ(curve.GetWrappedCache().endTime, 6.0f);
    // Later times of the same cycle hit the cache and agree with the unwrapped curve.
    EXPECT_EQ(curve.SampleWrapped(4.5f), 0.625f);
    // Measured from the cached start of 4, the samples at 4.5 and 5.5 are 0.5 and 1.5 into the
    // ramp.
    EXPECT_EQ(curve.SampleWrapped(5.5f), 3.375f);
    EXPECT_EQ(curve.GetWrappedCache().startTime, 4.0f);
}

TEST(CurveEvaluation, RepeatTimeRoundingBelowTheFirstKeyStaysOnTheFirstSegment) {
    // With keys from 0.1 to 0.7 this time wraps to a hair below 0.1.
    const float t = FloatFromBits(0x3ff33332u);
    // Three periods of 0.6 after 0.1 is 1.9, and the time is given by its bits because the effect
    // depends on the last places. If RepeatTime rounded differently, this assertion would stop the
    // test, since the rest would no longer reach the case it is for.
    ASSERT_LT(RepeatTime(t, 0.1f, 0.7f), 0.1f);
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0.1f, 2.0f), FloatKey(0.4f, 3.0f), FloatKey(0.7f, 2.5f)});
    curve.SetPostWrapMode(2);
    float value = curve.SampleWrapped(t);
    // A time just below the keys must not lead to index -1 or to the last segment. The value near
    // 2, the first key's, confirms it, where the end of the curve would give about 2.5.
    EXPECT_EQ(curve.GetWrappedCache().keyIndex, 0);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value, 2.0f, 1e-4f);

    // Start values that no search returns, so an output left unwritten is noticed.
    int32_t lhs = -5;
    int32_t rhs = -5;
    // The same time goes through the search itself: below the first key it settles on the first
    // segment.
    curve.FindSegment(-1, RepeatTime(t, 0.1f, 0.7f), lhs, rhs);
    EXPECT_EQ(lhs, 0);
    EXPECT_EQ(rhs, 1);
}

// Keys stand at 0 to 9, so a key's index equals its time. A time exactly on a key starts the
// segment there: 3 gives the pair 3 and 4.
TEST(CurveEvaluation, FindSegmentFromAnyHint) {
    FloatKeyCurve curve;
    for (int i = 0; i < 10; ++i) {
        curve.GetKeys().PushBack(FloatKey(static_cast<float>(i), 0));
    }
    struct Case {
        int32_t hint;
        float t;
        int32_t lhs;
        int32_t rhs;
    };
    // The hint may change how the answer is found but not the answer: 5.5 gives the pair 5 and 6
    // from five different hints.
    const Case cases[] = {
        {0, 5.5f, 5, 6},                     // too far ahead of the hint: binary search
        {4, 5.5f, 5, 6},                     // one key ahead
        {5, 5.5f, 5, 6},                     // on the hint
        {7, 5.5f, 5, 6},                     // two keys back
        {9, 5.5f, 5, 6},                     // too far behind: binary search
        {3, 3.0f, 3, 4},                     // exactly on a key, searching back
        {-1, 3.0f, 3, 4},                    // exactly on a key, binary search
        {-1, 9.0f, 9, 9},                    // the last key pairs with itself
        {8, 9.0f, 9, 9},  {-1, -1.0f, 0, 1}, // before the first key: the first segment, never -1
        {2, -1.0f, 0, 1}, {42, 2.5f, 2, 3},  // a hint past the keys is ignored
    };
    for (const Case& c : cases) {
        int32_t lhs = -7;
        int32_t rhs = -7;
        curve.FindSegment(c.hint, c.t, lhs, rhs);
        EXPECT_EQ(lhs, c.lhs) << "hint " << c.hint << " t " << c.t;
        EXPECT_EQ(rhs, c.rhs) << "hint " << c.hint << " t " << c.t;
    }
}

// FindSegmentIndex answers -1 for a time at or beyond either end, while FindSegmentIndexFrom
// clamps a time beyond the ends to the first or last segment. Both return -1 with fewer than two
// keys, as no segment exists. Unlike FindSegment, a time on an inner key gives the segment before
// that key.
TEST(CurveEvaluation, SegmentIndexLookups) {
    FloatKeyCurve curve;
    EXPECT_EQ(curve.FindSegmentIndex(0.0f), -1);
    EXPECT_EQ(curve.FindSegmentIndexFrom(-1, 0.0f), -1);
    curve.GetKeys().PushBack(FloatKey(1, 0));
    EXPECT_EQ(curve.FindSegmentIndex(1.0f), -1);
    EXPECT_EQ(curve.FindSegmentIndexFrom(0, 1.0f), -1);
    // Here index and time differ by one: the key at time i has index i - 1, so 4.5 lies in segment
    // 3, between the keys at 4 and 5.
    for (int i = 2; i <= 10; ++i) {
        curve.GetKeys().PushBack(FloatKey(static_cast<float>(i), 0));
    }
    // Keys at 1, 2, ..., 10.
    struct Case {
        int32_t hint; // -2: FindSegmentIndex
        float t;
        int32_t expected;
    };
    const Case cases[] = {
        {-2, 1.0f, -1}, {-2, 10.0f, -1}, {-2, 0.0f, -1}, {-2, 11.0f, -1},
        {-2, 4.5f, 3},  {-2, 5.0f, 3}, // a time on a key belongs to the segment that ends there
        {2, 5.5f, 4},                  // forward look from the hint
        {8, 8.5f, 7},                  // backward look from the hint
        {8, 8.0f, 6},                  // strict comparison looking back
        {1, 1.5f, 0},                  // no three keys of room behind the hint: binary search
        {7, 9.5f, 8},                  // no three keys of room ahead: binary search
        {9, 4.0f, 2},                  // nothing within three keys: binary search
        {-1, -5.0f, 0},                // clamped to the first segment
        {-1, 20.0f, 8},                // clamped to the last segment
    };
    for (const Case& c : cases) {
        // The value -2 selects the function without a hint, because -1 is itself a hint the other
        // function must accept.
        int32_t got = c.hint == -2 ? curve.FindSegmentIndex(c.t) : curve.FindSegmentIndexFrom(c.hint, c.t);
        EXPECT_EQ(got, c.expected) << "hint " << c.hint << " t " << c.t;
    }
}

TEST(CurveEvaluation, TimeRangeAndWrapTime) {
    FloatKeyCurve empty;
    // The empty range is turned inside out, from infinity to minus infinity, so taking the minimum
    // and maximum with another range gives that range unchanged.
    EXPECT_EQ(empty.GetTimeRange().first, kInf);
    EXPECT_EQ(empty.GetTimeRange().second, -kInf);
    // Without keys there is nothing to wrap into, and the time comes back as it went in.
    EXPECT_EQ(empty.WrapTime(3.0f), 3.0f);

    FloatKeyCurve curve = MakeFloatCurve({FloatKey(1, 0), FloatKey(3, 1)});
    EXPECT_EQ(curve.GetTimeRange().first, 1.0f);
    EXPECT_EQ(curve.GetTimeRange().second, 3.0f);
    struct Case {
        int32_t pre;
        int32_t post;
        float t;
        float expected;
    };
    // The keys span 1 to 3. Repeating, 0.5 moves up one length of 2 to 2.5. With ping-pong, 0.5 is
    // mirrored at 1 to 1.5, 3.5 is mirrored at 3 to 2.5, and 5.5, being 4.5 past the start, is 0.5
    // into a new double cycle of 4, giving 1.5.
    const Case cases[] = {
        {8, 8, 0.0f, 1.0f}, {8, 8, 5.0f, 3.0f}, {8, 8, 2.5f, 2.5f}, {2, 2, 0.5f, 2.5f},
        {2, 2, 3.5f, 1.5f}, {4, 4, 0.5f, 1.5f}, {4, 4, 3.5f, 2.5f}, {4, 4, 5.5f, 1.5f},
    };
    for (const Case& c : cases) {
        curve.SetPreWrapMode(c.pre);
        curve.SetPostWrapMode(c.post);
        EXPECT_EQ(curve.WrapTime(c.t), c.expected) << c.pre << "/" << c.post << " t " << c.t;
    }
    // With both keys at 1 the length is 0, so repeat and ping-pong give 1 on either side.
    FloatKeyCurve sameEnds = MakeFloatCurve({FloatKey(1, 3), FloatKey(1, 5)});
    sameEnds.SetPreWrapMode(2);
    sameEnds.SetPostWrapMode(4);
    EXPECT_EQ(sameEnds.WrapTime(-4.0f), 1.0f);
    EXPECT_EQ(sameEnds.WrapTime(4.0f), 1.0f);
}

TEST(CurveEvaluation, RepeatAndPingPongTime) {
    EXPECT_EQ(PingPongTime(3.0f, 2.0f), 1.0f);
    EXPECT_EQ(PingPongTime(5.0f, 2.0f), 1.0f);
    EXPECT_EQ(PingPongTime(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(PingPongTime(-0.5f, 2.0f), 0.5f);
    EXPECT_EQ(PingPongTime(4.5f, 1.0f, 3.0f), 1.5f);
    EXPECT_EQ(RepeatTime(-0.5f, 0.0f, 2.0f), 1.5f);
    EXPECT_EQ(RepeatTime(5.0f, 1.0f, 3.0f), 1.0f);
    EXPECT_EQ(RepeatTime(2.5f, 1.0f, 3.0f), 2.5f);
    // A range of length 0 has no period.
    EXPECT_EQ(RepeatTime(5.0f, 2.0f, 2.0f), 2.0f);
    EXPECT_EQ(PingPongTime(5.0f, 2.0f, 2.0f), 2.0f);
}

// At 0 and 1 the tangents drop out and the end values must come back exactly.
TEST(CurveEvaluation, HermiteBasisBlendsValuesAndTangents) {
    EXPECT_EQ(HermiteBasis(0.0f, 3.0f, 5.0f, 7.0f, 11.0f), 3.0f);
    EXPECT_EQ(HermiteBasis(1.0f, 3.0f, 5.0f, 7.0f, 11.0f), 11.0f);
    // h00 = h01 = 1/2, h10 = 1/8, h11 = -1/8 at u = 1/2.
    EXPECT_EQ(HermiteBasis(0.5f, 2.0f, 8.0f, 16.0f, 4.0f), 2.0f);
    // In x the sum is 1 + 1 - 2 + 2 = 2, as for the plain floats. y and z have no tangents and
    // reduce to the mean of their end values.
    Vector3 v = HermiteBasis(0.5f, Vector3(2, 0, 1), Vector3(8, 0, 0), Vector3(16, 0, 0), Vector3(4, 2, 1));
    EXPECT_EQ(v, Vector3(2.0f, 1.0f, 1.0f));
    // At 0.25 the weight of the end value is 3/16 - 2/64 = 0.15625, and four times that is 0.625.
    QuatKeyValue q = HermiteBasis(0.25f, QuatKeyValue(0, 0, 0, 0), QuatKeyValue(), QuatKeyValue(),
                                  QuatKeyValue(4, 4, 4, 4));
    EXPECT_EQ(q.w, 0.625f);
}

TEST(CurveEvaluation, VectorCurvesStepPerComponent) {
    // Component x holds, y and z run on.
    Vec3KeyCurve curve = MakeCurve<Vec3Key>({Vec3Key(0, Vector3(0, 0, 0), Vector3(), Vector3(kInf, 1, 0)),
                                             Vec3Key(1, Vector3(1, 1, 2), Vector3(1, 1, kInf), Vector3())});
    // Each component looks at its own slopes. The infinite out slope in x and the infinite in
    // slope in z hold those two at 0, while y, with slope 1 at both ends, runs along the straight
    // line to 0.5.
    Vector3 v = curve.SampleClamped(0.5f);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_EQ(v.z, 0.0f); // stepped by the second key's in slope
    // On the second key the hold is over and its full value appears.
    EXPECT_EQ(curve.SampleClamped(1.0f), Vector3(1, 1, 2));
}

TEST(CurveEvaluation, QuaternionCurvesStepAsAWhole) {
    // One infinite component, here z of the second key's in slope, holds all four. Stepping a
    // quaternion part by part would mix two rotations.
    QuatKeyCurve curve = MakeCurve<QuatKey>(
        {QuatKey(0, QuatKeyValue(0, 0, 0, 1), QuatKeyValue(), QuatKeyValue(1, 1, 1, 1)),
         QuatKey(1, QuatKeyValue(1, 1, 1, 2), QuatKeyValue(1, 1, kInf, 1), QuatKeyValue())});
    Float4 q;
    curve.SampleClamped(0.5f, q);
    EXPECT_EQ(q, Float4(0, 0, 0, 1));
    // Times beyond the ends return the end keys' values as stored, without normalizing: (1, 1, 1,
    // 2) is not a unit quaternion.
    curve.SampleClamped(3.0f, q);
    EXPECT_EQ(q, Float4(1, 1, 1, 2));
    curve.SampleClamped(-3.0f, q);
    EXPECT_EQ(q, Float4(0, 0, 0, 1));
    // An empty curve samples zeros without reading a key.
    QuatKeyCurve empty;
    // Filled with nines so that a sample which left the output alone would be noticed.
    Float4 zero(9, 9, 9, 9);
    empty.SampleClamped(0.0f, zero);
    EXPECT_EQ(zero, Float4(0, 0, 0, 0));
}

TEST(CurveEvaluation, VectorAndQuaternionComponentsMatchFloatCurvesBitForBit) {
    const float times[] = {0.0f, 0.3f, 1.1f, 1.6f};
    const float values[4][4] = {{0.2f, -1.0f, 3.3f, 0.9f},
                                {1.5f, 0.1f, -0.7f, 0.4f},
                                {-2.0f, 0.6f, 0.8f, 0.25f},
                                {0.0f, 1.0f, 1.3f, -0.5f}};
    const float slopes[4][4] = {{0.0f, 0.4f, -2.0f, 1.1f},
                                {2.5f, -0.3f, 0.0f, 0.7f},
                                {1.0f, 1.0f, 0.2f, -0.9f},
                                {0.0f, 0.0f, 0.5f, 0.0f}};
    Vec3KeyCurve vec;
    QuatKeyCurve quat;
    FloatKeyCurve components[4];
    for (int k = 0; k < 4; ++k) {
        const float* v = values[k];
        const float* s = slopes[k];
        // The out slopes are the row of in slopes moved along by one component, so the two differ
        // without a second table. The three curve types must use the same shift or the comparison
        // fails. The slopes are finite, which keeps out stepping, where quaternions and vectors
        // follow different rules.
        vec.GetKeys().PushBack(Vec3Key(times[k], Vector3(v[0], v[1], v[2]), Vector3(s[0], s[1], s[2]),
                                       Vector3(s[1], s[2], s[3])));
        quat.GetKeys().PushBack(QuatKey(times[k], QuatKeyValue(v[0], v[1], v[2], v[3]),
                                        QuatKeyValue(s[0], s[1], s[2], s[3]),
                                        QuatKeyValue(s[1], s[2], s[3], s[0])));
        for (int c = 0; c < 4; ++c) {
            components[c].GetKeys().PushBack(FloatKey(times[k], v[c], s[c], s[(c + 1) % 4]));
        }
    }
    // Runs from about -0.08 to 1.98, so times before 0 and after the last key at 1.6 are compared
    // as well.
    for (int i = -5; i < 120; ++i) {
        float t = static_cast<float>(i) / 60.0f;
        Vector3 v = vec.SampleClamped(t);
        Float4 q;
        quat.SampleClamped(t, q);
        const float* vc = Components(v);
        const float* qc = Components(q);
        for (int c = 0; c < 4; ++c) {
            float expected = components[c].SampleClamped(t);
            ASSERT_EQ(FloatBits(qc[c]), FloatBits(expected)) << "t " << t << " component " << c;
            if (c < 3) {
                ASSERT_EQ(FloatBits(vc[c]), FloatBits(expected)) << "t " << t << " component " << c;
            }
        }
    }
}

TEST(CurveEvaluation, SteppedSegmentHelpers) {
    // Only a's out slope is infinite, so the segment from a to b is stepped and the one from b to
    // a is not: that one uses b's out slope and a's in slope, both 0.
    FloatKey a(0, 1, 0, kInf);
    FloatKey b(1, 2, 0, 0);
    float value = 5.0f;
    float slope = 5.0f;
    // The helpers overwrite a result that is already there: the value becomes the first key's and
    // the slope becomes infinite.
    SteppedSegmentValue(a, b, value);
    SteppedSegmentSlope(a, b, slope);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(slope, kInf);
    value = 5.0f;
    slope = 5.0f;
    // On a segment that is not stepped both leave their argument as it was, so the surviving 5 is
    // the result being tested.
    SteppedSegmentValue(b, a, value);
    SteppedSegmentSlope(b, a, slope);
    EXPECT_EQ(value, 5.0f);
    EXPECT_EQ(slope, 5.0f);

    QuatKey qa(0, QuatKeyValue(1, 2, 3, 4), QuatKeyValue(), QuatKeyValue(0, kInf, 0, 0));
    QuatKey qb(1, QuatKeyValue(5, 6, 7, 8));
    QuatKeyValue qv(9, 9, 9, 9);
    QuatKeyValue qs(9, 9, 9, 9);
    SteppedSegmentValue(qa, qb, qv);
    SteppedSegmentSlope(qa, qb, qs);
    // The infinite slope in y replaces the whole quaternion value, but the slope output changes
    // just where it is infinite: x keeps its 9.
    EXPECT_EQ(qv.x, 1.0f);
    EXPECT_EQ(qv.w, 4.0f);
    EXPECT_EQ(qs.x, 9.0f);
    EXPECT_EQ(qs.y, kInf);

    Vec3Key va(0, Vector3(1, 2, 3), Vector3(), Vector3(0, 0, kInf));
    Vec3Key vb(1, Vector3(5, 6, 7));
    Vector3 vv(9, 9, 9);
    // For vectors the value is replaced per component: x and y keep their 9, and z takes 3 from
    // the first key.
    SteppedSegmentValue(va, vb, vv);
    EXPECT_EQ(vv, Vector3(9, 9, 3));
}

} // namespace
