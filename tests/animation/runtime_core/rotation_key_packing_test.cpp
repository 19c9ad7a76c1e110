/*
 * Tests the packing of rotation curves into three bit-packed arrays, for times, rotations and
 * slopes, and the way back. The Pack and Unpack helpers follow the order a caller needs: ask for
 * the key count, size the output from it, then unpack into it. A count of -1 means the arrays do
 * not fit together, while 0 is a valid empty curve. The tests cover the error bounds on irregular
 * keys, values that must return exactly, curves that need little or no storage, and damaged
 * arrays.
 */
#include "animation/runtime_core/rotation_key_packing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The length is the divisor, so the four inputs must not all be zero.
QuatKeyValue Normalized(float x, float y, float z, float w) {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return QuatKeyValue(x / n, y / n, z / n, w / n);
}

QuatKey Key(float t, QuatKeyValue v, QuatKeyValue in, QuatKeyValue out) {
    return QuatKey(t, v, in, out);
}

struct Packed {
    BitPackedArray times, rotations, slopes;
};

Packed Pack(const std::vector<QuatKey>& keys) {
    Packed p;
    PackRotationKeys(keys.data(), static_cast<uint32_t>(keys.size()), p.times, p.rotations, p.slopes);
    return p;
}

std::vector<QuatKey> Unpack(const Packed& p) {
    const int64_t n = PackedRotationKeyCount(p.times, p.rotations, p.slopes);
    EXPECT_GE(n, 0);
    // EXPECT_GE records a count of -1 but does not stop the function. Without the clamp the cast
    // to size_t would turn -1 into an enormous size.
    std::vector<QuatKey> out(static_cast<size_t>(n < 0 ? 0 : n));
    EXPECT_TRUE(UnpackRotationKeys(p.times, p.rotations, p.slopes, out.data()));
    return out;
}

uint32_t Bits(float f) {
    uint32_t b;
    // Copying the bytes gives the exact bit pattern without an invalid pointer cast, and it tells
    // 0 from -0, which == does not.
    std::memcpy(&b, &f, 4);
    return b;
}

// A deterministic spread of rotations, times and slopes, none on any grid.
std::vector<QuatKey> IrregularKeys() {
    std::vector<QuatKey> keys;
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence on
        // each run and a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. They map 0 to -1 and the largest value, 16777215,
        // to just under 1.
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    float t = -0.37f;
    for (int i = 0; i < 200; ++i) {
        // Each step lies between 0.013 and 0.063, so the times rise strictly, and the negative
        // start covers times below zero too.
        t += 0.013f + 0.05f * std::fabs(next());
        // The compiler may run these four calls in any order, so components can differ between
        // builds. That does no harm, as the results are compared with these same keys and not with
        // fixed numbers.
        QuatKeyValue v = Normalized(next(), next(), next(), next());
        QuatKeyValue in(next() * 7.0f, next() * 7.0f, next() * 7.0f, next() * 7.0f);
        QuatKeyValue out(next() * 3.0f, next() * 3.0f, next() * 3.0f, next() * 3.0f);
        keys.push_back(Key(t, v, in, out));
    }
    return keys;
}

TEST(RotationKeyPacking, RoundTripStaysWithinTheStatedBounds) {
    const std::vector<QuatKey> keys = IrregularKeys();
    const Packed packed = Pack(keys);
    // The packing really is compact: well under the 52 bytes of a full key.
    const size_t bytes =
        packed.times.bytes.size() + packed.rotations.bytes.size() + packed.slopes.bytes.size();
    // 26 is half of a full key, so the 200 keys must fit in fewer than 5200 bytes.
    EXPECT_LT(bytes, keys.size() * 26);
    const std::vector<QuatKey> back = Unpack(packed);
    ASSERT_EQ(back.size(), keys.size());
    float lowSlope = 1e30f, highSlope = -1e30f;
    // All slopes, in and out and for all four components, share one array with one range, so the
    // bound has to come from the extremes of the whole curve and not of a single component.
    for (const QuatKey& k : keys) {
        for (int c = 0; c < 4; ++c) {
            for (float s : {Components(k.inSlope)[c], Components(k.outSlope)[c]}) {
                lowSlope = std::min(lowSlope, s);
                highSlope = std::max(highSlope, s);
            }
        }
    }
    // One step is the range divided by 65534. Slopes here stay within -7 and 7, so a step is at
    // most 14 / 65534, about 0.00021. Subtracting in double keeps float rounding out of the bound.
    const double slopeBound = (static_cast<double>(highSlope) - lowSlope) / 65534.0 + 1e-5;
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NEAR(back[i].time, keys[i].time, kRotationTimeErrorBound + 1e-6) << i;
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(Components(back[i].value)[c], Components(keys[i].value)[c],
                        kRotationComponentErrorBound)
                << i << " " << c;
            EXPECT_NEAR(Components(back[i].inSlope)[c], Components(keys[i].inSlope)[c], slopeBound) << i;
            EXPECT_NEAR(Components(back[i].outSlope)[c], Components(keys[i].outSlope)[c], slopeBound) << i;
        }
    }
}

TEST(RotationKeyPacking, KeysOnTheGridsComeBackExactly) {
    const float inf = kCurveInfinity;
    // The times are 0, 7/30, -1.5 and 1/24, neither sorted nor from one frame rate, so the packing
    // must take keys in the order given.
    std::vector<QuatKey> keys = {
        // Frame times of 30 per second, identity and its negation, slopes at the ends and middle
        // of the slope range and the stepped marker.
        Key(static_cast<float>(0 / 30.0), QuatKeyValue(0, 0, 0, 1), QuatKeyValue(-1, 0, 1, 0),
            QuatKeyValue(0, 0, 0, inf)),
        Key(static_cast<float>(7 / 30.0), QuatKeyValue(0, 0, 0, -1), QuatKeyValue(1, 1, -1, 0),
            QuatKeyValue(inf, 0, 0, 0)),
        Key(static_cast<float>(-45 / 30.0), QuatKeyValue(0, 1, 0, 0), QuatKeyValue(0, 0, 0, 0),
            QuatKeyValue(1, -1, 0, 1)),
        Key(static_cast<float>(1 / 24.0), QuatKeyValue(-1, 0, 0, 0), QuatKeyValue(0, 0, 0, 0),
            QuatKeyValue(0, 0, 0, 0)),
    };
    const std::vector<QuatKey> back = Unpack(Pack(keys));
    ASSERT_EQ(back.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // Times must match bit for bit. The components below are compared with ==, under which a
        // zero may change its sign and an infinite slope equals itself.
        EXPECT_EQ(Bits(back[i].time), Bits(keys[i].time)) << i;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(Components(back[i].value)[c], Components(keys[i].value)[c]) << i << " " << c;
            EXPECT_EQ(Components(back[i].inSlope)[c], Components(keys[i].inSlope)[c]) << i << " " << c;
            EXPECT_EQ(Components(back[i].outSlope)[c], Components(keys[i].outSlope)[c]) << i << " " << c;
        }
    }
}

TEST(RotationKeyPacking, ConstantSlopesTakeNoBytesAndAnEmptyCurvePacksToNothing) {
    std::vector<QuatKey> keys = {Key(0.5f, QuatKeyValue(0, 0, 0, 1), QuatKeyValue(), QuatKeyValue()),
                                 Key(1.0f, QuatKeyValue(0, 0, 0, 1), QuatKeyValue(), QuatKeyValue())};
    const Packed flat = Pack(keys);
    EXPECT_EQ(flat.slopes.bitSize, 0);
    EXPECT_TRUE(flat.slopes.bytes.empty());
    // Two keys with eight slopes each. The count stays at 16 though no bytes are stored, because
    // the check of slopes against keys still needs it.
    EXPECT_EQ(flat.slopes.elementCount, 16u);
    EXPECT_EQ(Unpack(flat).size(), 2u);

    const Packed empty = Pack({});
    EXPECT_EQ(PackedRotationKeyCount(empty.times, empty.rotations, empty.slopes), 0);
    EXPECT_TRUE(empty.times.bytes.empty() && empty.rotations.bytes.empty() && empty.slopes.bytes.empty());
}

TEST(RotationKeyPacking, InconsistentArraysAreRefusedWithoutReading) {
    std::vector<QuatKey> keys = IrregularKeys();
    // Matches the five-key output array further down.
    keys.resize(5);
    struct Damage {
        const char* what;
        void (*apply)(Packed&);
    };
    const Damage damages[] = {
        {"more times than rotations", [](Packed& p) { p.times.elementCount += 1; }},
        {"slope count not eight per key", [](Packed& p) { p.slopes.elementCount -= 1; }},
        {"rotation bytes cut short", [](Packed& p) { p.rotations.bytes.pop_back(); }},
        {"time bit size beyond 32", [](Packed& p) { p.times.bitSize = 40; }},
        {"huge counts on tiny bytes",
         [](Packed& p) {
             // 0x20000000 keys times eight slopes is 0x100000000, which wraps to 0 in 32 bits and
             // would then agree with the slope count of 0. The product has to be formed in 64 bits
             // for this to be refused.
             p.times.elementCount = p.rotations.elementCount = 0x20000000u;
             p.slopes.elementCount = 0;
         }},
        {"slope range not finite", [](Packed& p) { p.slopes.range = kCurveInfinity; }},
    };
    for (const Damage& d : damages) {
        Packed p = Pack(keys);
        d.apply(p);
        EXPECT_EQ(PackedRotationKeyCount(p.times, p.rotations, p.slopes), -1) << d.what;
        QuatKey out[5];
        // Called in spite of the -1 above, so unpacking must do its own check and not rely on the
        // caller having asked for the count.
        EXPECT_FALSE(UnpackRotationKeys(p.times, p.rotations, p.slopes, out)) << d.what;
    }
}

} // namespace
