#pragma once
// A 4x4 float matrix for affine transforms, column-major (element (row, column) at
// m[column * 4 + row]), so that points are column vectors: p' = M p.

#include "core/math/center_extent_bounds.h"
#include "core/math/float4.h"
#include "core/math/vector3.h"

struct Matrix4x4f {
    float m[16];

    static Matrix4x4f Identity();
    // Translation x rotation x scale: scales first, then rotates by the unit quaternion, then moves.
    static Matrix4x4f FromTRS(const Vector3& translation, const Float4& rotation, const Vector3& scale);
    // The inverse of FromTRS: moves back, rotates back, then divides by the scale (a zero scale
    // component gives 0 instead of infinity).
    static Matrix4x4f InverseFromTRS(const Vector3& translation, const Float4& rotation,
                                     const Vector3& scale);

    float Get(int row, int column) const { return m[column * 4 + row]; }
    float& At(int row, int column) { return m[column * 4 + row]; }

    Vector3 MultiplyPoint(const Vector3& p) const;
    Vector3 MultiplyVector(const Vector3& v) const;
    Vector3 GetTranslation() const { return Vector3(m[12], m[13], m[14]); }
};

// a x b: the transform that applies b first, then a.
Matrix4x4f MatrixMultiply(const Matrix4x4f& a, const Matrix4x4f& b);

// The axis-aligned box that holds the box `bounds` after the affine transform `matrix`: the centre
// moves as a point; each extent component is the extents weighted by the absolute values of the
// matching row of the 3x3 part, so rotations, shears and negative scales never shrink the box. out may
// be bounds itself.
void TransformCenterExtentBounds(const Matrix4x4f& matrix, const CenterExtentBounds& bounds,
                                 CenterExtentBounds& out);
