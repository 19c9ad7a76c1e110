#pragma once
// The cubic of the last curve segment evaluated on one evaluation path. It covers the time
// interval [start, end) and holds, per component, the coefficients of the cubic in
// x = t - start, evaluated as ((c3 x + c2) x + c1) x + c0. A reset makes every lookup miss through
// its infinite start time alone; the other fields keep whatever they held.

#include <xmmintrin.h>

#include <cstdint>

#include "animation/blob_layouts/keyframe_key.h"

template <int N> struct SegmentCache {
    int32_t keyIndex = 0;             // first key of the cached segment
    float startTime = kCurveInfinity; // inclusive
    float endTime = 0.0f;             // exclusive
    float c3[N] = {};
    float c2[N] = {};
    float c1[N] = {};
    float c0[N] = {};

    void Reset() {
        keyIndex = 0;
        startTime = kCurveInfinity;
    }

    bool Covers(float t) const { return startTime <= t && t < endTime; }

    // A constant cache over [start, end) holding the given value.
    void SetConstant(float start, float end, const float* value) {
        startTime = start;
        endTime = end;
        for (int c = 0; c < N; ++c) {
            c3[c] = 0.0f;
            c2[c] = 0.0f;
            c1[c] = 0.0f;
            c0[c] = value[c];
        }
    }

    void Evaluate(float t, float* out) const {
        float x = t - startTime;
        if constexpr (N == 4) {
            __m128 xv = _mm_set1_ps(x);
            __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c3), xv), _mm_loadu_ps(c2));
            v = _mm_add_ps(_mm_mul_ps(v, xv), _mm_loadu_ps(c1));
            v = _mm_add_ps(_mm_mul_ps(v, xv), _mm_loadu_ps(c0));
            _mm_storeu_ps(out, v);
        } else {
            for (int c = 0; c < N; ++c) {
                out[c] = ((c3[c] * x + c2[c]) * x + c1[c]) * x + c0[c];
            }
        }
    }
};
