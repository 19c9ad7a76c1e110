// Bounds under an affine transform: the box that holds the transformed box, checked against the
// eight transformed corners and against hand-worked cases.

#include "core/math/transform_matrix.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/math/min_max_bounds.h"

namespace {

constexpr float kEpsilon = 1e-5f;

// Multiplying by pi / 360 converts to radians and halves in one step: 90 degrees gives about
// 0.785. The axis is not normalised here, so callers must pass a unit vector, as (0.6, 0, 0.8) is.
Float4 RotationAbout(const Vector3& axis, float degrees) {
    const float half = degrees * 3.14159265358979f / 360.0f;
    const float s = std::sin(half);
    return Float4(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kEpsilon);
    EXPECT_NEAR(actual.y, expected.y, kEpsilon);
    EXPECT_NEAR(actual.z, expected.z, kEpsilon);
}

// The bounds of the eight corners moved one by one: what the transformed box must equal.
CenterExtentBounds CornerBounds(const Matrix4x4f& m, const CenterExtentBounds& b) {
    MinMaxBounds box;
    // Bits 0, 1 and 2 of the counter choose the side on x, y and z: corner 5 is binary 101 and
    // takes +x, -y, +z. Counting from 0 to 7 therefore visits each corner once.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 sign((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                           (corner & 4) ? 1.0f : -1.0f);
        const Vector3 p(b.centre.x + sign.x * b.extent.x, b.centre.y + sign.y * b.extent.y,
                        b.centre.z + sign.z * b.extent.z);
        box.EncapsulatePoint(m.MultiplyPoint(p));
    }
    return box.ToCenterExtent();
}

TEST(TransformCenterExtentBounds, HoldsExactlyTheTransformedCorners) {
    struct Case {
        const char* name;
        Matrix4x4f matrix;
        CenterExtentBounds bounds;
        CenterExtentBounds expected;
    };
    const Vector3 z(0, 0, 1);
    // Spans x 0 to 2, y -2 to 2 and z -3 to 3. The unequal extents and the off-centre x make
    // swapped axes or a lost centre visible.
    const CenterExtentBounds box(Vector3(1, 0, 0), Vector3(1, 2, 3));
    // At 45 degrees a unit square reaches cos 45 + sin 45 = 1.414 along x and y, which is the
    // square root of 2.
    const float diagonal = std::sqrt(2.0f);
    const Case cases[] = {
        {"identity", Matrix4x4f::Identity(), box, box},
        {"translation moves only the centre",
         Matrix4x4f::FromTRS(Vector3(5, -6, 7), Float4::IdentityRotation(), Vector3(1, 1, 1)), box,
         CenterExtentBounds(Vector3(6, -6, 7), Vector3(1, 2, 3))},
        {"90 degrees about z swaps x and y",
         Matrix4x4f::FromTRS(Vector3(), RotationAbout(z, 90), Vector3(1, 1, 1)), box,
         CenterExtentBounds(Vector3(0, 1, 0), Vector3(2, 1, 3))},
        {"45 degrees about z grows the box",
         Matrix4x4f::FromTRS(Vector3(), RotationAbout(z, 45), Vector3(1, 1, 1)),
         CenterExtentBounds(Vector3(), Vector3(1, 1, 0)),
         CenterExtentBounds(Vector3(), Vector3(diagonal, diagonal, 0))},
        {"a negative scale mirrors the centre and keeps the extent positive",
         Matrix4x4f::FromTRS(Vector3(), Float4::IdentityRotation(), Vector3(-2, 1, -1)), box,
         CenterExtentBounds(Vector3(-2, 0, 0), Vector3(2, 2, 3))},
        {"a flat box stays flat",
         Matrix4x4f::FromTRS(Vector3(1, 1, 1), RotationAbout(z, 90), Vector3(3, 3, 3)),
         CenterExtentBounds(Vector3(), Vector3(1, 0, 0)),
         CenterExtentBounds(Vector3(1, 1, 1), Vector3(0, 3, 0))},
        {"rotation, negative scale and translation together",
         Matrix4x4f::FromTRS(Vector3(-3, 2, 9), RotationAbout(Vector3(0.6f, 0.0f, 0.8f), 70),
                             Vector3(1.5f, -0.5f, 2)),
         box,
         CornerBounds(Matrix4x4f::FromTRS(Vector3(-3, 2, 9), RotationAbout(Vector3(0.6f, 0.0f, 0.8f), 70),
                                          Vector3(1.5f, -0.5f, 2)),
                      box)},
    };
    // Each result is checked twice, against the expected box and against the corners. The last
    // case has no hand-worked answer: its expected box comes from CornerBounds too, so both checks
    // compare with the same values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CenterExtentBounds out;
        TransformCenterExtentBounds(c.matrix, c.bounds, out);
        ExpectNear(out.centre, c.expected.centre);
        ExpectNear(out.extent, c.expected.extent);
        const CenterExtentBounds corners = CornerBounds(c.matrix, c.bounds);
        ExpectNear(out.centre, corners.centre);
        ExpectNear(out.extent, corners.extent);
    }
}

TEST(TransformCenterExtentBounds, MayWriteOverItsInput) {
    const Vector3 z(0, 0, 1);
    const Matrix4x4f m = Matrix4x4f::FromTRS(Vector3(0, 0, 4), RotationAbout(z, 90), Vector3(2, 2, 2));
    CenterExtentBounds b(Vector3(1, 0, 0), Vector3(1, 2, 3));
    // Input and output are the same object, so the centre and extent must be read before they are
    // overwritten. The centre (1, 0, 0) is doubled, turned to (0, 2, 0) and moved to (0, 2, 4);
    // the extent doubles to (2, 4, 6) and the turn swaps x and y.
    TransformCenterExtentBounds(m, b, b);
    ExpectNear(b.centre, Vector3(0, 2, 4));
    ExpectNear(b.extent, Vector3(4, 2, 6));
}

} // namespace
