// Curve records: construction, wrap-mode mapping, copying and key erasure.

#include "animation/keyframe/keyframe_curve.h"

#include <gtest/gtest.h>

#include "tests/animation/keyframe/curve_test_support.h"

namespace {

// A new curve's modes are checked twice: as stored, and through the getters that turn them back
// into playback codes, where clamp reads as 8.
TEST(KeyframeCurve, NewCurveIsEmptyClampedAndReset) {
    FloatKeyCurve curve;
    EXPECT_EQ(curve.GetKeyCount(), 0u);
    EXPECT_EQ(curve.GetKeys().category(), kMemCategoryGrowArray);
    EXPECT_EQ(curve.GetStoredPreWrapMode(), kCurveWrapClamp);
    EXPECT_EQ(curve.GetStoredPostWrapMode(), kCurveWrapClamp);
    EXPECT_EQ(curve.GetPreWrapMode(), 8);
    EXPECT_EQ(curve.GetPostWrapMode(), 8);
    for (const auto* cache : {&curve.GetWrappedCache(), &curve.GetClampedCache()}) {
        EXPECT_EQ(cache->keyIndex, 0);
        EXPECT_EQ(cache->startTime, kCurveInfinity);
        EXPECT_EQ(cache->endTime, 0.0f);
        EXPECT_EQ(cache->c0[0], 0.0f);
        EXPECT_EQ(cache->c3[0], 0.0f);
    }
}

// Codes 2 and 4 have a stored mode of their own; the other codes tried here, -1 included, fall
// back to clamp. The mapping loses information: 1 goes in, clamp is stored and 8 comes back.
TEST(KeyframeCurve, WrapModesMapBetweenPlaybackCodesAndStoredModes) {
    struct Case {
        int32_t playback;
        int32_t stored;
        int32_t readBack;
    };
    const Case cases[] = {
        {2, kCurveWrapRepeat, 2}, {4, kCurveWrapPingPong, 4}, {1, kCurveWrapClamp, 8},
        {8, kCurveWrapClamp, 8},  {0, kCurveWrapClamp, 8},    {3, kCurveWrapClamp, 8},
        {-1, kCurveWrapClamp, 8},
    };
    for (const Case& c : cases) {
        FloatKeyCurve curve;
        EXPECT_EQ(curve.SetPreWrapMode(c.playback), c.stored) << c.playback;
        curve.SetPostWrapMode(c.playback);
        EXPECT_EQ(curve.GetStoredPreWrapMode(), c.stored) << c.playback;
        EXPECT_EQ(curve.GetStoredPostWrapMode(), c.stored) << c.playback;
        EXPECT_EQ(curve.GetPreWrapMode(), c.readBack) << c.playback;
        EXPECT_EQ(curve.GetPostWrapMode(), c.readBack) << c.playback;
    }
}

TEST(KeyframeCurve, SettingAWrapModeResetsBothCachesEvenWhenUnchanged) {
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(0, 0), FloatKey(1, 1), FloatKey(2, 0)});
    // One pass per setter. Each pass samples again first, since the previous one left both caches
    // reset and a setter that did nothing would otherwise pass.
    for (int which = 0; which < 2; ++which) {
        curve.SampleClamped(1.5f);
        curve.SampleWrapped(1.5f);
        // Keys sit at 0, 1 and 2 s, so 1.5 s falls in the segment that starts at key 1 and ends at
        // 2 s.
        ASSERT_EQ(curve.GetClampedCache().keyIndex, 1);
        ASSERT_EQ(curve.GetWrappedCache().keyIndex, 1);
        if (which == 0) {
            curve.SetPreWrapMode(8);
        } else {
            curve.SetPostWrapMode(8);
        }
        EXPECT_EQ(curve.GetClampedCache().startTime, kCurveInfinity);
        EXPECT_EQ(curve.GetClampedCache().keyIndex, 0);
        EXPECT_EQ(curve.GetWrappedCache().startTime, kCurveInfinity);
        EXPECT_EQ(curve.GetWrappedCache().keyIndex, 0);
        // The rest of a reset cache stays as it was; the infinite start alone makes it miss.
        EXPECT_EQ(curve.GetClampedCache().endTime, 2.0f);
    }
}

TEST(KeyframeCurve, CopyOwnsItsKeysAndKeepsCachesAndModes) {
    QuatKeyCurve source =
        MakeCurve<QuatKey>({QuatKey(0, QuatKeyValue(0, 0, 0, 1)), QuatKey(1, QuatKeyValue(0, 1, 0, 0)),
                            QuatKey(2, QuatKeyValue(1, 0, 0, 0))});
    // Different modes on the two sides would expose a copy that swaps them.
    source.SetPreWrapMode(2);
    source.SetPostWrapMode(4);
    Float4 sample;
    // Fills the clamped cache with the segment from key 1 before copying, so the copy has
    // something other than reset values to carry over.
    source.SampleClamped(1.5f, sample);

    QuatKeyCurve copy(source);
    ASSERT_EQ(copy.GetKeyCount(), 3u);
    EXPECT_NE(copy.GetKeys().data(), source.GetKeys().data());
    EXPECT_FALSE(copy.GetKeys().IsBorrowed());
    EXPECT_EQ(copy.GetStoredPreWrapMode(), kCurveWrapRepeat);
    EXPECT_EQ(copy.GetStoredPostWrapMode(), kCurveWrapPingPong);
    EXPECT_EQ(copy.GetClampedCache().keyIndex, 1);
    EXPECT_EQ(copy.GetClampedCache().startTime, 1.0f);
    EXPECT_EQ(std::memcmp(copy.GetKeys().data(), source.GetKeys().data(), 3 * sizeof(QuatKey)), 0);

    // The x of key 1 is 0 in the source, so a 9 showing up there would mean shared storage.
    copy.GetKey(1).value.x = 9.0f;
    EXPECT_EQ(source.GetKey(1).value.x, 0.0f);

    // Assignment onto an existing curve must give separate storage, just as copy construction
    // does.
    QuatKeyCurve assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetKeyCount(), 3u);
    EXPECT_NE(assigned.GetKeys().data(), source.GetKeys().data());
    EXPECT_EQ(assigned.GetStoredPostWrapMode(), kCurveWrapPingPong);
}

TEST(KeyframeCurve, EraseKeysMovesTheTailDownAndResetsCaches) {
    FloatKeyCurve curve =
        MakeFloatCurve({FloatKey(0, 10), FloatKey(1, 11), FloatKey(2, 12), FloatKey(3, 13), FloatKey(4, 14)});
    // Leaves both caches on key 3, an index that no longer exists once only three keys remain.
    curve.SampleClamped(3.5f);
    curve.SampleWrapped(3.5f);
    // The range is half open: keys 1 and 2 go, and key 3 with value 13 slides to index 1.
    curve.EraseKeys(1, 3);
    ASSERT_EQ(curve.GetKeyCount(), 3u);
    EXPECT_EQ(curve.GetKey(0).value, 10.0f);
    EXPECT_EQ(curve.GetKey(1).value, 13.0f);
    EXPECT_EQ(curve.GetKey(2).value, 14.0f);
    EXPECT_EQ(curve.GetClampedCache().startTime, kCurveInfinity);
    EXPECT_EQ(curve.GetWrappedCache().startTime, kCurveInfinity);
    // A stale hint cannot survive the erase: the next sample is of the new keys.
    EXPECT_EQ(curve.SampleClamped(3.0f), 13.0f);
}

} // namespace
