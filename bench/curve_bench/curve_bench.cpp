// Curve sampling speed: the clamped sampler with its segment cache against the same evaluation
// done without caches (binary search for the segment, then the Hermite blend), on a 60-key float
// curve and a 60-key quaternion curve, for forward playback (time advancing by 1/60 s) and for
// random times. Run by hand: scripts/bench curve_bench.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "animation/keyframe/keyframe_curve.h"

namespace {

constexpr int kKeyCount = 60;
constexpr float kKeySpacing = 0.1f;
constexpr int kTimeCount = 4096;
constexpr int kRounds = 2000;

uint32_t gRandom = 12345u;
float NextRandom() { // in [0, 1)
    gRandom = gRandom * 1664525u + 1013904223u;
    return static_cast<float>(gRandom >> 8) * (1.0f / 16777216.0f);
}

float Lerp(float a, float b, float u) {
    return a + (b - a) * u;
}

FloatKeyCurve MakeFloatCurve() {
    FloatKeyCurve curve;
    for (int i = 0; i < kKeyCount; ++i) {
        float slope = Lerp(-2.0f, 2.0f, NextRandom());
        curve.GetKeys().PushBack(
            FloatKey(static_cast<float>(i) * kKeySpacing, Lerp(-1.0f, 1.0f, NextRandom()), slope, slope));
    }
    curve.InvalidateCache();
    return curve;
}

QuatKeyCurve MakeQuatCurve() {
    QuatKeyCurve curve;
    for (int i = 0; i < kKeyCount; ++i) {
        QuatKeyValue value(NextRandom(), NextRandom(), NextRandom(), NextRandom());
        QuatKeyValue slope(Lerp(-1, 1, NextRandom()), Lerp(-1, 1, NextRandom()), Lerp(-1, 1, NextRandom()),
                           Lerp(-1, 1, NextRandom()));
        curve.GetKeys().PushBack(QuatKey(static_cast<float>(i) * kKeySpacing, value, slope, slope));
    }
    curve.InvalidateCache();
    return curve;
}

std::vector<float> ForwardTimes(float span) {
    std::vector<float> times(kTimeCount);
    float t = 0.0f;
    for (float& time : times) {
        time = t;
        t += 1.0f / 60.0f;
        if (t > span) {
            t -= span;
        }
    }
    return times;
}

std::vector<float> RandomTimes(float span) {
    std::vector<float> times(kTimeCount);
    for (float& time : times) {
        time = NextRandom() * span;
    }
    return times;
}

// The uncached evaluation: binary search for the segment, then the Hermite blend of its keys.
template <class Key> void SampleUncached(const KeyCurve<Key>& curve, float t, float* out) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    const Key* keys = curve.GetKeys().data();
    int32_t n = static_cast<int32_t>(curve.GetKeyCount());
    if (t >= keys[n - 1].time) {
        for (int c = 0; c < kN; ++c) {
            out[c] = Components(keys[n - 1].value)[c];
        }
        return;
    }
    if (t <= keys[0].time) {
        for (int c = 0; c < kN; ++c) {
            out[c] = Components(keys[0].value)[c];
        }
        return;
    }
    int32_t low = 0;
    int32_t high = n - 1; // keys[low].time <= t < keys[high].time
    while (high - low > 1) {
        int32_t mid = (low + high) / 2;
        if (t < keys[mid].time) {
            high = mid;
        } else {
            low = mid;
        }
    }
    const Key& k0 = keys[low];
    const Key& k1 = keys[high];
    float dt = k1.time - k0.time;
    float u = (t - k0.time) / dt;
    const float* v0 = Components(k0.value);
    const float* v1 = Components(k1.value);
    const float* s0 = Components(k0.outSlope);
    const float* s1 = Components(k1.inSlope);
    for (int c = 0; c < kN; ++c) {
        out[c] = HermiteBasis(u, v0[c], s0[c] * dt, s1[c] * dt, v1[c]);
    }
}

using Clock = std::chrono::steady_clock;

double NanosecondsPerSample(Clock::time_point start, Clock::time_point stop) {
    double ns = std::chrono::duration<double, std::nano>(stop - start).count();
    return ns / (static_cast<double>(kTimeCount) * kRounds);
}

volatile float gSink;

double TimeFloatCached(FloatKeyCurve& curve, const std::vector<float>& times) {
    float sum = 0.0f;
    Clock::time_point start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (float t : times) {
            sum += curve.SampleClamped(t);
        }
    }
    Clock::time_point stop = Clock::now();
    gSink = sum;
    return NanosecondsPerSample(start, stop);
}

double TimeFloatUncached(const FloatKeyCurve& curve, const std::vector<float>& times) {
    float sum = 0.0f;
    Clock::time_point start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (float t : times) {
            float v;
            SampleUncached(curve, t, &v);
            sum += v;
        }
    }
    Clock::time_point stop = Clock::now();
    gSink = sum;
    return NanosecondsPerSample(start, stop);
}

double TimeQuatCached(QuatKeyCurve& curve, const std::vector<float>& times) {
    float sum = 0.0f;
    Float4 q;
    Clock::time_point start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (float t : times) {
            curve.SampleClamped(t, q);
            sum += q.x + q.w;
        }
    }
    Clock::time_point stop = Clock::now();
    gSink = sum;
    return NanosecondsPerSample(start, stop);
}

double TimeQuatUncached(const QuatKeyCurve& curve, const std::vector<float>& times) {
    float sum = 0.0f;
    float q[4];
    Clock::time_point start = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
        for (float t : times) {
            SampleUncached(curve, t, q);
            sum += q[0] + q[3];
        }
    }
    Clock::time_point stop = Clock::now();
    gSink = sum;
    return NanosecondsPerSample(start, stop);
}

void Report(const char* what, double cached, double uncached, double targetNs, double targetRatio) {
    double ratio = uncached / cached;
    bool met = cached <= targetNs && (targetRatio <= 0.0 || ratio >= targetRatio);
    std::printf("%-34s cached %6.2f ns  uncached %6.2f ns  speed-up %5.2fx  target <= %.0f ns", what, cached,
                uncached, ratio, targetNs);
    if (targetRatio > 0.0) {
        std::printf(" and >= %.1fx", targetRatio);
    }
    std::printf("  %s\n", met ? "met" : "MISSED");
}

} // namespace

int main() {
    FloatKeyCurve floatCurve = MakeFloatCurve();
    QuatKeyCurve quatCurve = MakeQuatCurve();
    float span = static_cast<float>(kKeyCount - 1) * kKeySpacing;
    std::vector<float> forward = ForwardTimes(span);
    std::vector<float> random = RandomTimes(span);

    std::printf("curve_bench: %d keys, %d times x %d rounds per figure\n", kKeyCount, kTimeCount, kRounds);
    // A warm-up pass so that the first figure does not pay for page faults.
    TimeFloatCached(floatCurve, forward);

    Report("float, forward playback (1/60 s)", TimeFloatCached(floatCurve, forward),
           TimeFloatUncached(floatCurve, forward), 15.0, 1.5);
    Report("float, random times", TimeFloatCached(floatCurve, random), TimeFloatUncached(floatCurve, random),
           30.0, 0.0);
    Report("quaternion, forward playback", TimeQuatCached(quatCurve, forward),
           TimeQuatUncached(quatCurve, forward), 15.0, 1.5);
    Report("quaternion, random times", TimeQuatCached(quatCurve, random), TimeQuatUncached(quatCurve, random),
           30.0, 0.0);
    return 0;
}
