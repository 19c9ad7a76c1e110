#pragma once
// Four-float value, used both as a vector and as a rotation quaternion ((x, y, z) the vector part,
// w the scalar part). Aligned to 16 bytes so that members load with aligned SSE loads.

struct alignas(16) Float4 {
    float x;
    float y;
    float z;
    float w;

    Float4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Float4(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}

    static Float4 IdentityRotation() { return Float4(0.0f, 0.0f, 0.0f, 1.0f); }

    bool operator==(const Float4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Float4& o) const { return !(*this == o); }
};

static_assert(sizeof(Float4) == 16 && alignof(Float4) == 16, "Float4 is four floats, SSE aligned");

inline Float4 operator+(const Float4& a, const Float4& b) {
    return Float4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Float4 operator-(const Float4& a, const Float4& b) {
    return Float4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Float4 operator-(const Float4& a) {
    return Float4(-a.x, -a.y, -a.z, -a.w);
}

inline Float4 Float4Scale(const Float4& v, float s) {
    return Float4(v.x * s, v.y * s, v.z * s, v.w * s);
}

// A true division per component (not a multiply by the reciprocal), so results match exactly.
inline Float4 Float4Divide(const Float4& v, float s) {
    return Float4(v.x / s, v.y / s, v.z / s, v.w / s);
}

inline float Float4Dot(const Float4& a, const Float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
