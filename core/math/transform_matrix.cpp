/*
 * Builds affine matrices from translation, rotation and scale, inverts that composition from its
 * parts without a general matrix inverse, and applies or multiplies the results. Both builders
 * start from the identity and fill only the upper three rows, so the bottom row stays 0 0 0 1,
 * which the point transform relies on. Rotation terms come from one helper that expects a unit
 * quaternion and does not normalise it.
 */
#include "core/math/transform_matrix.h"

#include <cmath>

namespace {

// Rotation part of a unit quaternion as a column-major 3x3 inside a 4x4.
void WriteRotation(Matrix4x4f& r, const Float4& q) {
    // Doubling first puts the factor 2 into every product below. For 90 degrees about z, q = (0,
    // 0, 0.7071, 0.7071) gives zz = 1 and wz = 1, so column 0 becomes (0, 1, 0) and column 1
    // becomes (-1, 0, 0).
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    r.At(0, 0) = 1.0f - (yy + zz);
    r.At(1, 0) = xy + wz;
    r.At(2, 0) = xz - wy;
    r.At(0, 1) = xy - wz;
    r.At(1, 1) = 1.0f - (xx + zz);
    r.At(2, 1) = yz + wx;
    r.At(0, 2) = xz + wy;
    r.At(1, 2) = yz - wx;
    r.At(2, 2) = 1.0f - (xx + yy);
}

// The comparison is exact, and negative zero also counts as zero and gives 0.
float SafeReciprocal(float s) {
    return s != 0.0f ? 1.0f / s : 0.0f;
}

} // namespace

Matrix4x4f Matrix4x4f::Identity() {
    Matrix4x4f r;
    // The diagonal sits at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        r.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return r;
}

Matrix4x4f Matrix4x4f::FromTRS(const Vector3& translation, const Float4& rotation, const Vector3& scale) {
    Matrix4x4f r = Identity();
    WriteRotation(r, rotation);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Scaling whole columns forms R x S, so the scale acts along the axes before rotation; scaling
    // rows would apply it afterwards.
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            r.At(row, column) *= s[column];
    }
    r.At(0, 3) = translation.x;
    r.At(1, 3) = translation.y;
    r.At(2, 3) = translation.z;
    return r;
}

Matrix4x4f Matrix4x4f::InverseFromTRS(const Vector3& translation, const Float4& rotation,
                                      const Vector3& scale) {
    // (T R S)^-1 = S^-1 R^T T^-1.
    Matrix4x4f rotationOnly = Identity();
    WriteRotation(rotationOnly, rotation);
    Matrix4x4f r = Identity();
    const float inverse[3] = {SafeReciprocal(scale.x), SafeReciprocal(scale.y), SafeReciprocal(scale.z)};
    for (int row = 0; row < 3; ++row) {
        // Swapped indices read the transpose, which inverts a pure rotation. The reciprocal goes
        // by row because S^-1 stands on the left.
        for (int column = 0; column < 3; ++column)
            r.At(row, column) = rotationOnly.Get(column, row) * inverse[row];
    }
    // The translation must pass through the finished 3x3 part before it is negated. With no
    // rotation, scale 2 and translation 6, moved is 3 and the column gets -3, so 8 maps to 4 - 3 =
    // 1, and FromTRS takes 1 back to 8.
    const Vector3 moved = r.MultiplyVector(translation);
    r.At(0, 3) = -moved.x;
    r.At(1, 3) = -moved.y;
    r.At(2, 3) = -moved.z;
    return r;
}

// There is no divide by w, so this suits affine matrices only.
Vector3 Matrix4x4f::MultiplyPoint(const Vector3& p) const {
    return Vector3(Get(0, 0) * p.x + Get(0, 1) * p.y + Get(0, 2) * p.z + Get(0, 3),
                   Get(1, 0) * p.x + Get(1, 1) * p.y + Get(1, 2) * p.z + Get(1, 3),
                   Get(2, 0) * p.x + Get(2, 1) * p.y + Get(2, 2) * p.z + Get(2, 3));
}

// Leaves out the translation column, as directions and offsets need.
Vector3 Matrix4x4f::MultiplyVector(const Vector3& v) const {
    return Vector3(Get(0, 0) * v.x + Get(0, 1) * v.y + Get(0, 2) * v.z,
                   Get(1, 0) * v.x + Get(1, 1) * v.y + Get(1, 2) * v.z,
                   Get(2, 0) * v.x + Get(2, 1) * v.y + Get(2, 2) * v.z);
}

Matrix4x4f MatrixMultiply(const Matrix4x4f& a, const Matrix4x4f& b) {
    // The product is built in a local, so a caller may assign it over either operand.
    Matrix4x4f r;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.Get(row, k) * b.Get(k, column);
            r.At(row, column) = sum;
        }
    }
    return r;
}

void TransformCenterExtentBounds(const Matrix4x4f& matrix, const CenterExtentBounds& bounds,
                                 CenterExtentBounds& out) {
    // Centre and extent are both held in locals until the end, because e still refers to bounds
    // while out may be the same object.
    const Vector3 centre = matrix.MultiplyPoint(bounds.centre);
    const Vector3& e = bounds.extent;
    float extent[3];
    for (int row = 0; row < 3; ++row) {
        // A box with extents (1, 1, 0) turned 45 degrees about z gets 0.7071 + 0.7071 = 1.414 in x
        // and y.
        extent[row] = std::fabs(matrix.Get(row, 0)) * e.x + std::fabs(matrix.Get(row, 1)) * e.y +
                      std::fabs(matrix.Get(row, 2)) * e.z;
    }
    out.centre = centre;
    out.extent = Vector3(extent[0], extent[1], extent[2]);
}
