#pragma once
// Quaternion and vector operations on four floats at once (SSE), with the scalar twins that code
// off the hot path and the tests compare against. Quaternions are Float4 (x, y, z vector part, w
// scalar part).

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>

#include "core/math/float4.h"
#include "core/math/quaternion.h"

inline __m128 LoadFloat4(const Float4& v) {
    return _mm_load_ps(&v.x);
}
inline Float4 StoreFloat4(__m128 v) {
    Float4 out;
    _mm_store_ps(&out.x, v);
    return out;
}

// Reciprocal square root refined by one Newton step: r = r0 (1.5 - 0.5 x r0 r0).
inline __m128 ReciprocalSqrtNewton(__m128 x) {
    const __m128 r0 = _mm_rsqrt_ps(x);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 threeHalves = _mm_set1_ps(1.5f);
    return _mm_mul_ps(r0, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, x), _mm_mul_ps(r0, r0))));
}

// q / |q| through the refined reciprocal square root (a zero quaternion stays zero-length garbage:
// callers normalise only rotations).
inline Float4 NormalizeQuaternionSse(const Float4& q) {
    const __m128 v = LoadFloat4(q);
    __m128 d = _mm_mul_ps(v, v);
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)));
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 0, 3, 2)));
    return StoreFloat4(_mm_mul_ps(v, ReciprocalSqrtNewton(d)));
}

// The Hamilton product a x b, term for term as QuaternionMultiply.
inline Float4 QuaternionMultiplySse(const Float4& a, const Float4& b) {
    const __m128 va = LoadFloat4(a);
    const __m128 vb = LoadFloat4(b);
    const __m128 aw = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 ax = _mm_shuffle_ps(va, va, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ay = _mm_shuffle_ps(va, va, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 az = _mm_shuffle_ps(va, va, _MM_SHUFFLE(2, 2, 2, 2));
    // w: aw bw - ax bx - ay by - az bz; x: ax bw + aw bx + ay bz - az by; ...
    const __m128 signX = _mm_set_ps(-1.0f, 1.0f, -1.0f, 1.0f);
    const __m128 signY = _mm_set_ps(-1.0f, -1.0f, 1.0f, 1.0f);
    const __m128 signZ = _mm_set_ps(-1.0f, 1.0f, 1.0f, -1.0f);
    __m128 r = _mm_mul_ps(aw, vb);
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(ax, _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(0, 1, 2, 3))), signX));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(ay, _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(1, 0, 3, 2))), signY));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(az, _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1))), signZ));
    return StoreFloat4(r);
}

// Rotates v (w ignored, answered 0) by the unit quaternion q: v + 2w (u x v) + 2 u x (u x v).
inline Float4 RotateVectorByQuaternion(const Float4& v, const Float4& q) {
    const __m128 vv = _mm_and_ps(LoadFloat4(v), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const __m128 vq = LoadFloat4(q);
    const __m128 u = _mm_and_ps(vq, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const __m128 w = _mm_shuffle_ps(vq, vq, _MM_SHUFFLE(3, 3, 3, 3));
    auto cross = [](__m128 a, __m128 b) {
        const __m128 aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 c = _mm_sub_ps(_mm_mul_ps(a, bYzx), _mm_mul_ps(aYzx, b));
        return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
    };
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 t = _mm_mul_ps(two, cross(u, vv));
    return StoreFloat4(_mm_add_ps(_mm_add_ps(vv, _mm_mul_ps(w, t)), cross(u, t)));
}

// The same rotation through the terms of the rotation matrix of q, in plain floating point.
inline Float4 RotateVectorByQuaternionScalar(const Float4& v, const Float4& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return Float4((1.0f - 2.0f * (yy + zz)) * v.x + 2.0f * (xy - wz) * v.y + 2.0f * (xz + wy) * v.z,
                  2.0f * (xy + wz) * v.x + (1.0f - 2.0f * (xx + zz)) * v.y + 2.0f * (yz - wx) * v.z,
                  2.0f * (xz - wy) * v.x + 2.0f * (yz + wx) * v.y + (1.0f - 2.0f * (xx + yy)) * v.z, 0.0f);
}

// a + (s b - a) t lane-wise, s = +1 or -1 with the sign of dot(a, b) (the short arc), normalised.
inline Float4 NlerpShortest(const Float4& a, const Float4& b, float t) {
    const __m128 va = LoadFloat4(a);
    __m128 vb = LoadFloat4(b);
    __m128 d = _mm_mul_ps(va, vb);
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)));
    d = _mm_add_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 negative = _mm_and_ps(_mm_cmplt_ps(d, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
    vb = _mm_xor_ps(vb, negative);
    const __m128 r = _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(vb, va), _mm_set1_ps(t)));
    return NormalizeQuaternionSse(StoreFloat4(r));
}
