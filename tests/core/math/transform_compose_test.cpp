/*
 * Checks ComposeTRS with one case worked by hand, then checks that InverseComposeTRS undoes it for
 * each pairing of three parents and two children. Rotations are compared regardless of quaternion
 * sign, since composing may yield either one.
 */
#include "core/math/transform_compose.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/core/math/rotation_expectations.h"

using namespace math_test;

TEST(TransformCompose, ComposingAChildPlacesItInTheParentsFrame) {
    const TransformTRS parent(Float4(1, 2, 3, 0), AxisAngle(0, 0, 1, 1.5707963f), Float4(2, 2, 2, 0));
    const TransformTRS child(Float4(1, 0, 0, 0), AxisAngle(0, 0, 1, 1.5707963f), Float4(0.5f, 1, 3, 0));
    const TransformTRS model = ComposeTRS(parent, child);
    // x scaled by 2 and turned a quarter about z lands on +y.
    ExpectNear(Float4(1, 4, 3, 0), model.translation, 1e-5f);
    ExpectSameRotation(AxisAngle(0, 0, 1, 3.1415926f), model.rotation, 1e-5f);
    // Scales multiply per axis: 2 * 0.5 = 1, 2 * 1 = 2, 2 * 3 = 6.
    ExpectNear(Float4(1, 2, 6, 0), model.scale, 1e-6f);
}

TEST(TransformCompose, TheInverseGivesTheChildBack) {
    const TransformTRS parents[] = {
        TransformTRS(),
        TransformTRS(Float4(1, 2, 3, 0), AxisAngle(1, 1, 0, 0.8f), Float4(1, 1, 1, 0)),
        TransformTRS(Float4(-4, 0.5f, 9, 0), AxisAngle(0.2f, -1, 0.4f, 2.5f), Float4(2, 0.5f, 3, 0)),
    };
    const TransformTRS children[] = {
        TransformTRS(Float4(0, 1, 0, 0), Float4::IdentityRotation(), Float4(1, 1, 1, 0)),
        TransformTRS(Float4(0.3f, -2, 5, 0), AxisAngle(0, 1, 0, -1.2f), Float4(1.5f, 1, 0.25f, 0)),
    };
    for (const TransformTRS& parent : parents) {
        for (const TransformTRS& child : children) {
            // Each parent scale is nonzero on all axes, so it can be divided out again. The third
            // parent is non-uniform, which shows up an inverse that scales and rotates in the
            // wrong order.
            const TransformTRS back = InverseComposeTRS(parent, ComposeTRS(parent, child));
            ExpectNear(child.translation, back.translation, 1e-4f);
            ExpectSameRotation(child.rotation, back.rotation, 1e-5f);
            ExpectNear(child.scale, back.scale, 1e-5f);
        }
    }
}
