/*
 * Pins down the values and conventions of the basic math code: quaternion product, normalising,
 * blending and rotating, the two forms of bounds, the CRC table, the integer hash and a few scalar
 * helpers. The tests are independent of each other, and several run a table of inputs with their
 * expected results. Many checks compare floats exactly, so reordering the arithmetic in one of
 * these functions can fail a test even when the result is just as accurate. Where square roots or
 * angles are involved, a tolerance is used instead.
 */
#include <cmath>
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "core/math/center_extent_bounds.h"
#include "core/math/crc32_table.h"
#include "core/math/float4.h"
#include "core/math/hash_int32.h"
#include "core/math/min_max_bounds.h"
#include "core/math/quaternion.h"
#include "core/math/scalar_math.h"
#include "core/math/transform_trs.h"
#include "core/math/vector3.h"

namespace {

// Compares component by component, so q and -q count as different here and the expected value
// needs the right sign.
void ExpectFloat4Near(const Float4& actual, const Float4& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// The single char in front pushes value to the next aligned offset: 16 for a 16-byte aligned type,
// but 4 for four floats without special alignment.
struct PaddedHolder {
    char tag;
    Float4 value;
};

} // namespace

TEST(MathLayout, Float4MembersAreSseAligned) {
    EXPECT_EQ(offsetof(PaddedHolder, value), 16u);
    // rotation fills bytes 16 to 31 and scale follows directly at 32, so both start on a 16-byte
    // boundary.
    EXPECT_EQ(offsetof(TransformTRS, rotation), 16u);
    EXPECT_EQ(offsetof(TransformTRS, scale), 32u);
    TransformTRS identity;
    EXPECT_EQ(identity.rotation, Float4(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST(HashInt32, KnownValues) {
    struct Case {
        uint32_t key;
        uint32_t hash;
    };
    const Case cases[] = {
        {0u, 0x6b4ed927u}, {1u, 0xb48681b6u}, {0xffffffffu, 0xfe64c182u}, {12345u, 0xb6523c53u}};
    for (const Case& c : cases) {
        EXPECT_EQ(HashInt32(c.key), c.hash) << "key " << c.key;
    }
    // Negative ids (objects count down) hash as their 32-bit pattern.
    EXPECT_EQ(HashInt32Hasher()(-1), 0xfe64c182u);
}

TEST(Crc32Table, BuildsTheReflectedIeeeTable) {
    // The table is filled at run time, so it has to be built before an entry is read.
    BuildCrc32Table();
    EXPECT_EQ(gCrc32TableReady, 1);
    EXPECT_EQ(gCrc32Table[0], 0x00000000u);
    EXPECT_EQ(gCrc32Table[1], 0x77073096u);
    // Entry 128 is the reflected polynomial itself: 0x80 shifts right seven times to 1, and the
    // eighth step shifts that bit out and applies the polynomial once.
    EXPECT_EQ(gCrc32Table[128], 0xEDB88320u);
    EXPECT_EQ(gCrc32Table[255], 0x2D02EF8Du);

    // The usual table-driven CRC over the check string gives the standard check value, which
    // exercises every entry the string touches.
    const char* check = "123456789";
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < std::strlen(check); ++i) {
        // In the reflected form the low byte picks the entry and the register shifts right. The
        // register starts with all bits set and is inverted at the end.
        crc = gCrc32Table[(crc ^ static_cast<uint8_t>(check[i])) & 0xFFu] ^ (crc >> 8);
    }
    EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(Quaternion, MultiplyIsTheHamiltonProduct) {
    Float4 i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
    EXPECT_EQ(QuaternionMultiply(i, j), k);
    EXPECT_EQ(QuaternionMultiply(j, i), Float4(0, 0, -1, 0));
    EXPECT_EQ(QuaternionMultiply(k, k), Float4(0, 0, 0, -1));
    // With w last, w is 4*8 - 1*5 - 2*6 - 3*7 = -6 and x is 4*5 + 1*8 + 2*7 - 3*6 = 24. Four
    // different components on each side expose a swapped term or sign.
    EXPECT_EQ(QuaternionMultiply(Float4(1, 2, 3, 4), Float4(5, 6, 7, 8)), Float4(24, 48, 48, -6));

    Float4 q = i;
    QuaternionMultiplyInPlace(q, j); // q = q x r, not r x q
    EXPECT_EQ(q, k);
}

TEST(Quaternion, NormalizeDividesByLength) {
    EXPECT_EQ(QuaternionNormalize(Float4(0, 0, 3, 4)), Float4(0, 0, 3.0f / 5.0f, 4.0f / 5.0f));
    // Normalising keeps the sign: the result is not turned to a positive w, although that would be
    // the same rotation.
    EXPECT_EQ(QuaternionNormalize(Float4(0, 0, 0, -2)), Float4(0, 0, 0, -1));
    EXPECT_EQ(Float4Divide(Float4(1, 2, 3, 4), 3.0f), Float4(1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 4.0f / 3.0f));
    EXPECT_EQ(Float4Scale(Float4(1, -2, 3, 0.5f), 2.0f), Float4(2, -4, 6, 1));
}

TEST(Quaternion, NormalizeSafeReplacesDegenerateByIdentity) {
    EXPECT_EQ(QuaternionNormalizeSafe(Float4(0, 0, 0, 0)), Float4(0, 0, 0, 1));
    // Not zero, but too short to give a reliable direction, so it is replaced as well instead of
    // being stretched to (1, 0, 0, 0).
    EXPECT_EQ(QuaternionNormalizeSafe(Float4(1e-7f, 0, 0, 0)), Float4(0, 0, 0, 1));
    EXPECT_EQ(QuaternionNormalizeSafe(Float4(0, 4, 0, 0)), Float4(0, 1, 0, 0));
}

TEST(Quaternion, NlerpTakesTheShortArc) {
    Float4 q(0, 0, 0.6f, 0.8f);
    // q and -q are the same rotation: the blend flips -q and stays at q.
    ExpectFloat4Near(QuaternionNlerp(q, -q, 0.5f), QuaternionNormalize(q));
    // Without the flip the blend would be 0.5 * 1 + 0.5 * -1 = 0, which has no direction to
    // normalise.
    EXPECT_EQ(QuaternionNlerp(Float4(0, 0, 0, 1), Float4(0, 0, 0, -1), 0.5f), Float4(0, 0, 0, 1));

    // Halfway between the identity and 90 degrees about z is 45 degrees about z.
    const float s = std::sqrt(0.5f);
    // The plain average is about (0, 0, 0.3536, 0.8536) with length 0.9239; dividing by it gives
    // the sine and cosine of 22.5 degrees, the half angle of 45.
    Float4 half = QuaternionNlerp(Float4(0, 0, 0, 1), Float4(0, 0, s, s), 0.5f);
    ExpectFloat4Near(half, Float4(0, 0, 0.38268343f, 0.92387953f));
    // With b flipped to the other hemisphere the same rotation results.
    ExpectFloat4Near(QuaternionNlerp(Float4(0, 0, 0, 1), Float4(0, 0, -s, -s), 0.5f), half);
    ExpectFloat4Near(QuaternionNlerp(Float4(0, 0, 0, 1), Float4(0, 0, s, s), 1.0f), Float4(0, 0, s, s));
}

TEST(Quaternion, RotateAndConjugate) {
    const float s = std::sqrt(0.5f);
    Float4 quarterZ(0, 0, s, s);
    Vector3 r = QuaternionRotate(quarterZ, Vector3(1, 0, 0));
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_NEAR(r.z, 0.0f, 1e-6f);
    // The conjugate undoes a rotation because quarterZ has unit length; for other lengths it is
    // not the inverse.
    Vector3 back = QuaternionRotate(QuaternionConjugate(quarterZ), r);
    EXPECT_NEAR(back.x, 1.0f, 1e-6f);
    EXPECT_NEAR(back.y, 0.0f, 1e-6f);
    ExpectFloat4Near(QuaternionMultiply(quarterZ, QuaternionConjugate(quarterZ)), Float4(0, 0, 0, 1));
}

TEST(Quaternion, RotateForwardAxisGivesTheFacingDirection) {
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        Float4 rotation;
        Vector3 forward;
    };
    // Forward is +z. The signs fix the handedness: a quarter turn about y takes z to x, and one
    // about x takes z to -y. Turning about z itself changes nothing.
    const Case cases[] = {
        {"identity", Float4(0, 0, 0, 1), Vector3(0, 0, 1)},
        {"quarter about y", Float4(0, s, 0, s), Vector3(1, 0, 0)},
        {"quarter about x", Float4(s, 0, 0, s), Vector3(0, -1, 0)},
        {"half about y", Float4(0, 1, 0, 0), Vector3(0, 0, -1)},
        {"about z keeps it", Float4(0, 0, s, s), Vector3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3 forward = RotateForwardAxis(c.rotation);
        EXPECT_NEAR(forward.x, c.forward.x, 1e-6f);
        EXPECT_NEAR(forward.y, c.forward.y, 1e-6f);
        EXPECT_NEAR(forward.z, c.forward.z, 1e-6f);
    }
}

TEST(MinMaxBounds, EmptyBoxBecomesValidOnFirstPoint) {
    MinMaxBounds b;
    EXPECT_FALSE(b.IsValid());
    // The first point becomes both corners. A box that started at the origin instead would keep
    // (0, 0, 0) inside.
    b.EncapsulatePoint(Vector3(1, -2, 3));
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.min, Vector3(1, -2, 3));
    EXPECT_EQ(b.max, Vector3(1, -2, 3));
    b.SetEmpty();
    EXPECT_FALSE(b.IsValid());
}

TEST(MinMaxBounds, ValidityNeedsEitherCornerFullySentinel) {
    const float big = kMinMaxBoundsSentinel;
    struct Case {
        Vector3 min;
        Vector3 max;
        bool valid;
    };
    // A box is empty when all three components of min are at the sentinel, or all three of max at
    // its negative; one such corner is enough. The third case has two of three on both sides and
    // still counts as valid, as does the box of size zero at the origin.
    const Case cases[] = {
        {Vector3(big, big, big), Vector3(5, 5, 5), false},
        {Vector3(0, 0, 0), Vector3(-big, -big, -big), false},
        {Vector3(big, big, 0), Vector3(-big, 1, -big), true},
        {Vector3(0, 0, 0), Vector3(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MinMaxBounds(c.min, c.max).IsValid(), c.valid);
    }
}

TEST(MinMaxBounds, CenterExtentConversions) {
    MinMaxBounds b;
    // The extent is half the size: (1, 2, 3) minus and plus (1, 1, 2) gives (0, 1, 1) and (2, 3,
    // 5). The box was empty, so it takes exactly these corners.
    b.EncapsulateCenterExtent(CenterExtentBounds(Vector3(1, 2, 3), Vector3(1, 1, 2)));
    EXPECT_EQ(b.min, Vector3(0, 1, 1));
    EXPECT_EQ(b.max, Vector3(2, 3, 5));
    b.EncapsulatePoint(Vector3(-4, 2, 9));
    // The point has stretched the box to (-4, 1, 1) and (2, 3, 9). The centre is half the sum,
    // (-1, 2, 5), and the extent half the difference, (3, 1, 4).
    CenterExtentBounds ce = b.ToCenterExtent();
    EXPECT_EQ(ce.centre, Vector3(-1, 2, 5));
    EXPECT_EQ(ce.extent, Vector3(3, 1, 4));
}

TEST(Vector3MinMax, TiesKeepTheFirstArgument) {
    // -0 and 0 compare equal, so the sign bit is the one thing that shows which argument was
    // returned.
    Vector3 negZero(-0.0f, -0.0f, -0.0f), posZero(0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(std::signbit(Vector3Min(negZero, posZero).x));
    EXPECT_FALSE(std::signbit(Vector3Min(posZero, negZero).y));
    EXPECT_TRUE(std::signbit(Vector3Max(negZero, posZero).z));
    EXPECT_FALSE(std::signbit(Vector3Max(posZero, negZero).x));
    // The choice is made for each component, so the result can mix both arguments.
    EXPECT_EQ(Vector3Min(Vector3(1, 5, -3), Vector3(2, 4, -3)), Vector3(1, 4, -3));
    EXPECT_EQ(Vector3Max(Vector3(1, 5, -3), Vector3(2, 4, -7)), Vector3(2, 5, -3));
}

TEST(ScalarMath, ClampAlignAndMin) {
    const float clampCases[][2] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {7.0f, 1.0f}};
    for (const auto& c : clampCases) {
        EXPECT_EQ(Clamp01(c[0]), c[1]);
    }
    // Columns are value, alignment and result. A multiple stays as it is, 0 included, while one
    // above it goes up a whole step: 4097 becomes 8192.
    const uint32_t alignCases[][3] = {{13, 4, 16}, {16, 4, 16}, {0, 16, 0}, {1, 16, 16}, {4097, 4096, 8192}};
    for (const auto& c : alignCases) {
        EXPECT_EQ(AlignUp(c[0], c[1]), c[2]) << c[0] << " to " << c[1];
    }
    // a and b are equal but separate variables, so comparing addresses tells which one the
    // returned reference names.
    int a = 3, b = 3, c = 2;
    EXPECT_EQ(&MinByReference(a, b), &a); // ties answer the first
    EXPECT_EQ(&MinByReference(a, c), &c);
    EXPECT_EQ(&MinByReference(c, a), &c);
}
