/*
 * Holds three packed floats with the component-wise arithmetic, minimum, maximum and cross product
 * that the matrix and bounds code builds on.
 */
#pragma once
// Three-float vector of positions, extents and scales.

struct Vector3 {
    float x;
    float y;
    float z;

    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    // Compares exactly, with no tolerance: 0 equals -0, and a vector with a NaN component differs
    // even from itself.
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }
};

static_assert(sizeof(Vector3) == 12, "Vector3 is three packed floats");

inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3 operator-(const Vector3& a) {
    return Vector3(-a.x, -a.y, -a.z);
}
inline Vector3 operator*(const Vector3& a, float s) {
    return Vector3(a.x * s, a.y * s, a.z * s);
}

// Component-wise minimum; on equality the first argument's component is kept.
inline Vector3 Vector3Min(const Vector3& a, const Vector3& b) {
    // A comparison with NaN is false, so a's component is also kept when either one is NaN.
    return Vector3(b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z);
}

// Component-wise maximum; on equality the first argument's component is kept.
inline Vector3 Vector3Max(const Vector3& a, const Vector3& b) {
    return Vector3(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z);
}

// The order matters: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1), and swapping the arguments negates the
// result.
inline Vector3 Vector3Cross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
