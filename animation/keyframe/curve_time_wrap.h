#pragma once
// Wrapping a time into a range [t0, t1]: repeat and ping-pong. Used by the curves' wrap-aware
// sampler and by clip playback. A range of length 0 has no period: both functions then answer the
// range start instead of dividing by zero.

#include "animation/keyframe/curve_numeric.h"

// t0 + ((t - t0) - L floor((t - t0) / L)), L = t1 - t0.
inline float RepeatTime(float t, float t0, float t1) {
    float length = t1 - t0;
    if (length == 0.0f) {
        return t0;
    }
    float offset = t - t0;
    float cycles = FloatFloor(offset / length);
    return t0 + (offset - length * cycles);
}

// L - |t - 2L floor(t / 2L) - L|: time runs forward over [0, L], then back.
inline float PingPongTime(float t, float length) {
    if (length == 0.0f) {
        return 0.0f;
    }
    float period = 2.0f * length;
    float cycles = FloatFloor(t / period);
    return length - FloatAbs(t - period * cycles - length);
}

inline float PingPongTime(float t, float t0, float t1) {
    return t0 + PingPongTime(t - t0, t1 - t0);
}
