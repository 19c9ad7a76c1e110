/*
 * Checks the SSE quaternion routines against their scalar twins and against values known by hand.
 * The rotation test runs each rotation with each vector, and the product test pairs the rotations
 * with each other, so a new entry in the shared arrays widens the coverage by itself. Normalising
 * and the shortest-arc blend have no twin here and are compared with expected results. The
 * comparison helpers take the expected value first and the tolerance last.
 */
#include "core/math/quaternion_sse.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/core/math/rotation_expectations.h"

using namespace math_test;

namespace {

// Covers no turn, a half turn where w is close to 0, and negative angles. The length check below
// needs unit quaternions, also for axes like (1, 2, 3) that are not unit length themselves.
const Float4 kRotations[] = {
    Float4::IdentityRotation(),     AxisAngle(1, 0, 0, 1.5707963f), AxisAngle(0, 1, 0, -0.7f),
    AxisAngle(0, 0, 1, 3.1415926f), AxisAngle(1, 2, 3, 2.2f),       AxisAngle(-0.3f, 0.9f, 0.1f, -2.9f),
};
// Two of the vectors carry a w other than 0. Rotating has to ignore it and return 0 there.
const Float4 kVectors[] = {Float4(1, 0, 0, 0), Float4(0, 2, 0, 5), Float4(-1.5f, 0.25f, 3, 0),
                           Float4(100, -50, 25, 1)};

} // namespace

TEST(QuaternionSse, RotationMatchesTheScalarTwin) {
    for (const Float4& q : kRotations) {
        for (const Float4& v : kVectors) {
            SCOPED_TRACE(testing::Message() << "q " << q.x << " " << q.y << " " << q.z << " " << q.w << ", v "
                                            << v.x << " " << v.y << " " << v.z);
            const Float4 sse = RotateVectorByQuaternion(v, q);
            const Float4 scalar = RotateVectorByQuaternionScalar(v, q);
            // Float error grows with the size of the input, so the tolerance does too: for (100,
            // -50, 25) it is 1e-5 * 176, about 0.0018.
            const float scale = 1e-5f * (1.0f + std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z));
            ExpectNear(scalar, sse, scale);
            EXPECT_EQ(0.0f, sse.w);
            EXPECT_EQ(0.0f, scalar.w);
            // Rotation keeps lengths.
            const float before = v.x * v.x + v.y * v.y + v.z * v.z;
            const float after = sse.x * sse.x + sse.y * sse.y + sse.z * sse.z;
            // Squared lengths are compared, which saves the roots but makes the numbers large, so
            // this tolerance is relative as well.
            EXPECT_NEAR(before, after, 1e-4f * (1.0f + before));
        }
    }
    // A quarter turn about z takes x to y.
    ExpectNear(Float4(0, 1, 0, 0),
               RotateVectorByQuaternion(Float4(1, 0, 0, 0), AxisAngle(0, 0, 1, 1.5707963f)), 1e-6f);
}

TEST(QuaternionSse, MultiplyMatchesTheScalarProduct) {
    for (const Float4& a : kRotations) {
        for (const Float4& b : kRotations) {
            ExpectNear(QuaternionMultiply(a, b), QuaternionMultiplySse(a, b), 1e-6f);
        }
    }
    // Not unit, not commutative: the terms and their signs.
    EXPECT_EQ(Float4(24, 48, 48, -6), QuaternionMultiplySse(Float4(1, 2, 3, 4), Float4(5, 6, 7, 8)));
    // Swapping the factors gives (32, 32, 56, -6) instead of (24, 48, 48, -6), so mixed-up
    // arguments cannot pass both checks.
    EXPECT_EQ(QuaternionMultiply(Float4(5, 6, 7, 8), Float4(1, 2, 3, 4)),
              QuaternionMultiplySse(Float4(5, 6, 7, 8), Float4(1, 2, 3, 4)));
}

TEST(QuaternionSse, NormalizeGivesUnitLengthInTheSameDirection) {
    const Float4 q(1, -2, 3, 4);
    const Float4 n = NormalizeQuaternionSse(q);
    // 1 + 4 + 9 + 16 = 30 is the squared length of q.
    const float length = std::sqrt(30.0f);
    ExpectNear(Float4(1 / length, -2 / length, 3 / length, 4 / length), n, 1e-6f);
}

TEST(QuaternionSse, NlerpTakesTheShortArc) {
    const Float4 a = Float4::IdentityRotation();
    const Float4 b = AxisAngle(0, 1, 0, 1.5707963f);
    const Float4 negatedB(-b.x, -b.y, -b.z, -b.w); // the same rotation, on the far side
    struct Case {
        const char* name;
        float t;
        Float4 expected;
    };
    const Case cases[] = {
        {"start", 0.0f, a},
        {"end", 1.0f, b},
        {"half way is the half angle", 0.5f, AxisAngle(0, 1, 0, 0.7853982f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNear(c.expected, NlerpShortest(a, b, c.t), 1e-5f);
        // The expected value is the same as for b, sign included: the blend stays on the side of
        // a, and at t = 1 it ends at b rather than at negatedB.
        ExpectNear(c.expected, NlerpShortest(a, negatedB, c.t), 1e-5f);
    }
    // Between two rotations 300 degrees apart the short way is 60 degrees the other way.
    const Float4 far = AxisAngle(0, 0, 1, 5.2359878f);
    ExpectSameRotation(AxisAngle(0, 0, 1, -0.5235988f), NlerpShortest(a, far, 0.5f), 1e-5f);
}
