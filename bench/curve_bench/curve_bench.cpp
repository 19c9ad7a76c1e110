// Curve sampling speed: the clamped sampler with its segment cache against the same evaluation
// done without caches (binary search for the segment, then the Hermite blend), on a 60-key float
// curve and a 60-key quaternion curve, for forward playback (time advancing by 1/60 s) and for
// random times. Each figure is the cached sampler's, in nanoseconds per sample, against the
// uncached evaluation timed in the same run; the sampler's values are checked against the uncached
// ones before its figure is printed. Run by hand: scripts/bench curve_bench.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "animation/keyframe/keyframe_curve.h"
#include "bench/bench_support/bench_random.h"
#include "bench/bench_support/bench_timing.h"
#include "bench/bench_support/bench_verdict.h"

namespace {

constexpr int kKeyCount = 60;
constexpr float kKeySpacing = 0.1f;
constexpr int kTimeCount = 4096;
constexpr int kRounds = 2000;

BenchRandom gRandom(12345u);
float NextRandom() {
    return gRandom.Next();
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
// Inlined wherever it is called, as the sampler's cache hit is: a call in the timed loop would slow
// the anchor and flatter the speed-up.
template <class Key>
__attribute__((always_inline)) inline void SampleUncached(const KeyCurve<Key>& curve, float t, float* out) {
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

// The sampler's values may differ from the Hermite blend by rounding only (the cache holds the
// segment as a cubic in powers of the time).
constexpr float kSampleTolerance = 1e-4f;

// Every time of the row, sampled through the live cache in the order the timed runs take, against
// the uncached evaluation: a sampler that answers stale or wrong values stops the bench.
template <class Key> bool CachedSamplesMatch(KeyCurve<Key>& curve, const std::vector<float>& times) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    typename KeyCurve<Key>::Sample sample;
    float expected[kN];
    for (float t : times) {
        curve.SampleClamped(t, sample);
        SampleUncached(curve, t, expected);
        for (int c = 0; c < kN; ++c) {
            const float difference = Components(sample)[c] - expected[c];
            if (!(difference <= kSampleTolerance && difference >= -kSampleTolerance)) {
                return false;
            }
        }
    }
    return true;
}

double NanosecondsPerSample(double seconds) {
    return seconds * 1e9 / (static_cast<double>(kTimeCount) * kRounds);
}

volatile float gSink;

// Every component of every sample goes into the total, so that neither path may skip work on
// components nobody reads. A sample's components are added up apart from the running total, whose
// chain of dependent additions then grows by one addition per sample whatever the key type.
template <int N> float ComponentSum(const float* components) {
    float sum = components[0];
    for (int c = 1; c < N; ++c) {
        sum += components[c];
    }
    return sum;
}

// One run of each path. Kept out of line so that each loop is compiled on its own, the same way
// for both paths, whatever the timing code around it.
template <class Key>
__attribute__((noinline)) float SumCached(KeyCurve<Key>& curve, const std::vector<float>& times) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    float sum = 0.0f;
    typename KeyCurve<Key>::Sample sample;
    for (int r = 0; r < kRounds; ++r) {
        for (float t : times) {
            curve.SampleClamped(t, sample);
            sum += ComponentSum<kN>(Components(sample));
        }
    }
    return sum;
}

template <class Key>
__attribute__((noinline)) float SumUncached(const KeyCurve<Key>& curve, const std::vector<float>& times) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    float sum = 0.0f;
    float sample[kN];
    for (int r = 0; r < kRounds; ++r) {
        for (float t : times) {
            SampleUncached(curve, t, sample);
            sum += ComponentSum<kN>(sample);
        }
    }
    return sum;
}

template <class Key>
void Report(const char* what, KeyCurve<Key>& curve, const std::vector<float>& times, double targetNs,
            double targetSpeedUp) {
    RequireCorrect(CachedSamplesMatch(curve, times),
                   "%s: the cached sampler's values differ from the uncached evaluation", what);
    const double cached = NanosecondsPerSample(BestOfThree([&] { gSink = SumCached(curve, times); }));
    const double uncached = NanosecondsPerSample(BestOfThree([&] { gSink = SumUncached(curve, times); }));
    ReportAgainstAnchor(what, cached, "uncached", uncached, targetNs, targetSpeedUp);
}

} // namespace

int main() {
    FloatKeyCurve floatCurve = MakeFloatCurve();
    QuatKeyCurve quatCurve = MakeQuatCurve();
    float span = static_cast<float>(kKeyCount - 1) * kKeySpacing;
    std::vector<float> forward = ForwardTimes(span);
    std::vector<float> random = RandomTimes(span);

    std::printf("curve_bench: %d keys, %d times x %d rounds per run, best of 3 runs after a warm-up\n",
                kKeyCount, kTimeCount, kRounds);
    Report("float, forward playback (1/60 s)", floatCurve, forward, 15.0, 1.5);
    Report("float, random times", floatCurve, random, 30.0, 0.0);
    Report("quaternion, forward playback", quatCurve, forward, 15.0, 1.5);
    Report("quaternion, random times", quatCurve, random, 30.0, 0.0);
    return 0;
}
