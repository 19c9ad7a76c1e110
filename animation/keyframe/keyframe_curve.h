#pragma once
// Keyframe curves: a time-sorted array of Hermite keys, the pre and post wrap modes, and two
// segment caches that hold the cubic of the last segment evaluated on each evaluation path.
// One template serves the three key types:
//   FloatKeyCurve (one float), Vec3KeyCurve (three floats), QuatKeyCurve (a raw quaternion).
//
// Two evaluation paths exist, each with its own cache:
//   SampleWrapped (cache A, float curves) honours the wrap modes and serves distance curves;
//   SampleClamped (cache B, all types) holds the end values outside the key range and serves clip
//   playback, which wraps its time itself.
// Both find the segment around the time with a short search from the cached key index, turn it
// into a cubic, cache it and evaluate it; the next evaluation inside the same interval costs one
// interval test and one cubic. A curve must not be evaluated from two threads at once: evaluation
// writes the caches. SampleWrappedIn is the exception: it evaluates through the caller's cache.
//
// Every operation that changes keys or wrap modes resets both caches. Code that writes keys in
// place through GetKey must call InvalidateCache afterwards.

#include <xmmintrin.h>

#include <cstdint>
#include <utility>

#include "animation/blob_layouts/keyframe_key.h"
#include "animation/keyframe/curve_numeric.h"
#include "animation/keyframe/curve_time_wrap.h"
#include "animation/keyframe/curve_wrap_mode.h"
#include "animation/keyframe/hermite_basis.h"
#include "animation/keyframe/segment_cache.h"
#include "core/containers/grow_array.h"
#include "services/serialization/record_visit_fields.h"

// Subtracted from the query time to start the constant cache that holds the first key's value
// before the first key, so that playback moving about before the first key keeps hitting it.
inline constexpr double kCurveClampLeadIn = 1000.0;
// A segment shorter than this (two keys at one time, or keys out of order) is evaluated as one of
// the minimum length, which keeps the cubic's coefficients finite.
inline constexpr double kCurveMinSegmentThreshold = 1e-5;
inline constexpr float kCurveMinSegmentLength = 1e-5f;

template <class Key> class KeyCurve {
public:
    using KeyType = Key;
    using Traits = KeyTraits<Key>;
    static constexpr int kComponents = Traits::kComponents;
    using Value = typename Traits::Value;
    using Sample = typename Traits::Sample;
    using Cache = SegmentCache<kComponents>;
    using KeyArray = GrowArray<Key>;

    // Empty, both caches reset, both wrap modes clamp.
    KeyCurve()
        : keys_(kMemCategoryGrowArray), preWrapMode_(kCurveWrapClamp), postWrapMode_(kCurveWrapClamp) {}
    // Copies both caches, the keys (into a block of their own) and both wrap modes.
    KeyCurve(const KeyCurve& other) = default;
    KeyCurve& operator=(const KeyCurve& other) = default;

    void InvalidateCache() {
        cacheA_.Reset();
        cacheB_.Reset();
    }

    // Wrap modes are set and read as playback codes and stored as CurveWrapMode.
    int32_t SetPreWrapMode(int32_t playbackCode) {
        preWrapMode_ = CurveWrapModeFromPlaybackCode(playbackCode);
        InvalidateCache();
        return preWrapMode_;
    }
    void SetPostWrapMode(int32_t playbackCode) {
        postWrapMode_ = CurveWrapModeFromPlaybackCode(playbackCode);
        InvalidateCache();
    }
    int32_t GetPreWrapMode() const { return PlaybackCodeFromCurveWrapMode(preWrapMode_); }
    int32_t GetPostWrapMode() const { return PlaybackCodeFromCurveWrapMode(postWrapMode_); }
    int32_t GetStoredPreWrapMode() const { return preWrapMode_; }
    int32_t GetStoredPostWrapMode() const { return postWrapMode_; }

    // Removes the keys [first, last).
    void EraseKeys(uint32_t first, uint32_t last) {
        InvalidateCache();
        uint32_t n = keys_.size();
        if (last > n) {
            last = n;
        }
        if (first >= last) {
            return;
        }
        OwnKeys();
        Key* data = keys_.data();
        for (uint32_t i = last; i < n; ++i) {
            data[first + (i - last)] = data[i];
        }
        keys_.Resize(n - (last - first));
    }

    uint32_t GetKeyCount() const { return keys_.size(); }
    // Writable access first takes borrowed keys (a view of a read stream's bytes) into a block of
    // the curve's own: the curve never writes into storage it does not own.
    Key& GetKey(uint32_t index) {
        OwnKeys();
        return keys_[index];
    }
    const Key& GetKey(uint32_t index) const { return keys_[index]; }
    KeyArray& GetKeys() {
        OwnKeys();
        return keys_;
    }
    const KeyArray& GetKeys() const { return keys_; }
    const Cache& GetWrappedCache() const { return cacheA_; }
    const Cache& GetClampedCache() const { return cacheB_; }

    // --- Evaluation -----------------------------------------------------------------------------

    // The value at t, holding the end keys' values outside the key range (cache B). An empty
    // curve gives zeros.
    void SampleClamped(float t, Sample& out) {
        float* result = Components(out);
        if (cacheB_.Covers(t)) {
            cacheB_.Evaluate(t, result);
            return;
        }
        SampleClampedMiss(t, result);
    }
    Sample SampleClamped(float t) {
        Sample out;
        SampleClamped(t, out);
        return out;
    }

    // The value at t with both wrap modes honoured (cache A). Float curves only.
    float SampleWrapped(float t) { return SampleWrappedIn(cacheA_, t); }
    // The same evaluation through a cache of the caller's. It writes nothing of the curve and reads
    // neither of its caches, so a reader on another thread than the one that samples the curve may
    // call it with a cache of its own; a fresh cache costs one segment search.
    float SampleWrappedIn(Cache& cache, float t) const;

    // Uncached Hermite evaluation at the wrapped time; the cache is used only as a search hint.
    void SamplePingPong(float t, float& out) const { out = SamplePingPongFrom(cacheA_.keyIndex, t); }
    float SamplePingPongFrom(int32_t hint, float t) const;

    // t mapped into the key range by the pre and post modes.
    float WrapTime(float t) const;

    // The key pair around t: a look at most three keys either side of the hint (-1 for none), then
    // a binary search. lhs is never below 0, even for a t a hair before the first key.
    void FindSegment(int32_t hint, float t, int32_t& lhs, int32_t& rhs) const {
        const Key* k = keys_.data();
        int32_t n = static_cast<int32_t>(keys_.size());
        if (static_cast<uint32_t>(hint) < static_cast<uint32_t>(n)) {
            if (k[hint].time < t) {
                for (int32_t i = 0; i < 3; ++i) {
                    if (hint + i + 1 < n && t < k[hint + i + 1].time) {
                        lhs = hint + i;
                        rhs = lhs + 1;
                        return;
                    }
                }
            } else {
                for (int32_t j = 0; j < 3; ++j) {
                    int32_t i = hint - j;
                    if (i >= 0 && k[i].time <= t) {
                        lhs = i;
                        rhs = i + 1 < n ? i + 1 : n - 1;
                        return;
                    }
                }
            }
        }
        int32_t found = UpperBound(t) - 1;
        lhs = found < 0 ? 0 : found;
        rhs = lhs + 1 < n ? lhs + 1 : n - 1;
    }

    // Fills the cache with the cubic of the segment lhs..rhs, its interval shifted by offset.
    void BuildSegment(Cache& cache, int32_t lhs, int32_t rhs, float offset) const {
        const Key& k0 = keys_[lhs];
        const Key& k1 = keys_[rhs];
        cache.keyIndex = lhs;
        cache.startTime = k0.time + offset;
        cache.endTime = k1.time + offset;
        float dt = k1.time - k0.time;
        if (static_cast<double>(dt) < kCurveMinSegmentThreshold) {
            dt = kCurveMinSegmentLength;
        }
        const float* v0 = Components(k0.value);
        const float* v1 = Components(k1.value);
        const float* out0 = Components(k0.outSlope);
        const float* in1 = Components(k1.inSlope);
        float r = 1.0f / (dt * dt);
        if constexpr (kComponents == 4) {
            // The same single-precision operations on four lanes at once: identical results.
            __m128 value0 = _mm_loadu_ps(v0);
            __m128 outSlope0 = _mm_loadu_ps(out0);
            __m128 inSlope1 = _mm_loadu_ps(in1);
            __m128 dtv = _mm_set1_ps(dt);
            __m128 rv = _mm_set1_ps(r);
            __m128 dv = _mm_sub_ps(_mm_loadu_ps(v1), value0);
            __m128 m0 = _mm_mul_ps(outSlope0, dtv);
            __m128 m1 = _mm_mul_ps(inSlope1, dtv);
            __m128 c3 = _mm_div_ps(_mm_mul_ps(_mm_sub_ps(_mm_sub_ps(_mm_add_ps(m1, m0), dv), dv), rv), dtv);
            __m128 c2 = _mm_mul_ps(
                rv, _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_add_ps(dv, _mm_add_ps(dv, dv)), m0), m0), m1));
            __m128 c1 = outSlope0;
            __m128 infinity = _mm_set1_ps(kCurveInfinity);
            __m128 stepped = _mm_or_ps(_mm_cmpeq_ps(outSlope0, infinity), _mm_cmpeq_ps(inSlope1, infinity));
            // A quaternion steps as a whole: partly held components would not be a rotation.
            if (_mm_movemask_ps(stepped) != 0) {
                c3 = _mm_setzero_ps();
                c2 = _mm_setzero_ps();
                c1 = _mm_setzero_ps();
            }
            _mm_storeu_ps(cache.c3, c3);
            _mm_storeu_ps(cache.c2, c2);
            _mm_storeu_ps(cache.c1, c1);
            _mm_storeu_ps(cache.c0, value0);
        } else {
            for (int c = 0; c < kComponents; ++c) {
                float dv = v1[c] - v0[c];
                float m0 = out0[c] * dt;
                float m1 = in1[c] * dt;
                cache.c3[c] = (((m1 + m0) - dv) - dv) * r / dt;
                cache.c2[c] = r * ((((dv + (dv + dv)) - m0) - m0) - m1);
                cache.c1[c] = out0[c];
                cache.c0[c] = v0[c];
                // Vectors step per component.
                if (out0[c] == kCurveInfinity || in1[c] == kCurveInfinity) {
                    cache.c3[c] = 0.0f;
                    cache.c2[c] = 0.0f;
                    cache.c1[c] = 0.0f;
                }
            }
        }
    }

    // (first key time, last key time), or (+inf, -inf) for an empty curve.
    std::pair<float, float> GetTimeRange() const {
        uint32_t n = keys_.size();
        if (n == 0) {
            return std::pair<float, float>(kCurveInfinity, -kCurveInfinity);
        }
        return std::pair<float, float>(keys_[0].time, keys_[n - 1].time);
    }

    // The segment holding t, for t strictly inside the key range; -1 otherwise.
    int32_t FindSegmentIndex(float t) const {
        std::pair<float, float> range = GetTimeRange();
        if (range.first >= t || t >= range.second) {
            return -1;
        }
        return ClampSegmentIndex(LowerBound(t) - 1);
    }

    // The segment holding t, searched from a hint with three keys of room on the searched side,
    // then by binary search; clamped to the segments that exist (-1 when there is none).
    int32_t FindSegmentIndexFrom(int32_t hint, float t) const {
        const Key* k = keys_.data();
        int32_t n = static_cast<int32_t>(keys_.size());
        if (static_cast<uint32_t>(hint) < static_cast<uint32_t>(n)) {
            if (k[hint].time < t) {
                if (hint + 3 < n) {
                    for (int32_t i = 0; i < 3; ++i) {
                        if (t < k[hint + i + 1].time) {
                            return hint + i;
                        }
                    }
                }
            } else if (hint - 3 >= 0) {
                for (int32_t i = 0; i < 3; ++i) {
                    if (k[hint - i - 1].time < t) {
                        return hint - i - 1;
                    }
                }
            }
        }
        return ClampSegmentIndex(LowerBound(t) - 1);
    }

    // --- Editing (keyframe_curve_editing.cpp) ---------------------------------------------------

    // Inserts the key in time order and answers its index; a key at exactly the time of an
    // existing key is refused (-1, nothing changes), and so is a time that is not finite (with a
    // report).
    int32_t InsertKey(const Key& key);
    // Float curves: inserts a flat key and smooths it and its neighbours.
    int32_t InsertKeySmoothed(float time, float value);
    // Float curves: moves a key to the key's time unless it would land on a neighbour. A time that
    // is not finite is refused (-1 with a report, nothing changes).
    int32_t RetimeKey(int32_t index, const Key& key);
    // Float curves: times multiplied, slopes divided by the factor. A factor of 0 or below (or
    // not a number) would fold or reverse the curve and is refused (false).
    bool ScaleTime(float factor);

    // --- Stored form (keyframe_curve_serialization.cpp) -----------------------------------------

    LODESTAR_DECLARE_RECORD_VISIT_FIELDS()

private:
    void SampleClampedMiss(float t, float* result);

    void OwnKeys() {
        if (keys_.IsBorrowed()) {
            KeyArray owned(keys_.category());
            owned = keys_;
            if (owned.size() == keys_.size()) {
                keys_.Swap(owned);
            }
        }
    }

    // First key whose time is greater than t.
    int32_t UpperBound(float t) const {
        const Key* k = keys_.data();
        int32_t low = 0;
        int32_t count = static_cast<int32_t>(keys_.size());
        while (count > 0) {
            int32_t half = count >> 1;
            if (t < k[low + half].time) {
                count = half;
            } else {
                low += half + 1;
                count -= half + 1;
            }
        }
        return low;
    }

    // First key whose time is not less than t.
    int32_t LowerBound(float t) const {
        const Key* base = keys_.data();
        uint32_t n = keys_.size();
        if (n == 0) {
            return 0;
        }
        while (n > 1) {
            uint32_t half = n / 2;
            base = (base[half].time < t) ? base + half : base;
            n -= half;
        }
        return static_cast<int32_t>(base - keys_.data()) + ((base->time < t) ? 1 : 0);
    }

    int32_t ClampSegmentIndex(int32_t s) const {
        int32_t n = static_cast<int32_t>(keys_.size());
        if (n < 2) {
            return -1;
        }
        if (s < 0) {
            return 0;
        }
        return s > n - 2 ? n - 2 : s;
    }

    Cache cacheA_; // wrap-aware path
    Cache cacheB_; // clamped path
    KeyArray keys_;
    int32_t preWrapMode_;  // stored CurveWrapMode
    int32_t postWrapMode_; // stored CurveWrapMode
};

using FloatKeyCurve = KeyCurve<FloatKey>;
using Vec3KeyCurve = KeyCurve<Vec3Key>;
using QuatKeyCurve = KeyCurve<QuatKey>;

template <class Key> void KeyCurve<Key>::SampleClampedMiss(float t, float* result) {
    uint32_t n = keys_.size();
    if (n == 0) {
        for (int c = 0; c < kComponents; ++c) {
            result[c] = 0.0f;
        }
        return;
    }
    const Key& first = keys_[0];
    const Key& last = keys_[n - 1];
    if (t > last.time) {
        cacheB_.SetConstant(last.time, kCurveInfinity, Components(last.value));
    } else if (t < first.time) {
        float start = static_cast<float>(static_cast<double>(t) - kCurveClampLeadIn);
        cacheB_.SetConstant(start, first.time, Components(first.value));
    } else {
        int32_t lhs = 0;
        int32_t rhs = 0;
        FindSegment(cacheB_.keyIndex, t, lhs, rhs);
        BuildSegment(cacheB_, lhs, rhs, 0.0f);
    }
    cacheB_.Evaluate(t, result);
}

template <class Key> float KeyCurve<Key>::SampleWrappedIn(Cache& cache, float t) const {
    static_assert(kComponents == 1, "the wrap-aware sampler serves float curves");
    float result = 0.0f;
    if (cache.Covers(t)) {
        cache.Evaluate(t, &result);
        return result;
    }
    uint32_t n = keys_.size();
    if (n == 0) {
        return 0.0f;
    }
    if (n == 1) {
        return keys_[0].value;
    }
    const Key& first = keys_[0];
    const Key& last = keys_[n - 1];
    // Equal end times leave no period to repeat or ping-pong over: such a curve wraps as clamp.
    bool noPeriod = first.time == last.time;
    bool repeat = false;
    if (t >= last.time) {
        int32_t mode = noPeriod ? kCurveWrapClamp : postWrapMode_;
        if (mode == kCurveWrapClamp) {
            cache.SetConstant(last.time, kCurveInfinity, &last.value);
        } else if (mode == kCurveWrapRepeat) {
            repeat = true;
        } else {
            return SamplePingPongFrom(cache.keyIndex, t);
        }
    } else if (t < first.time) {
        int32_t mode = noPeriod ? kCurveWrapClamp : preWrapMode_;
        if (mode == kCurveWrapClamp) {
            float start = static_cast<float>(static_cast<double>(t) - kCurveClampLeadIn);
            cache.SetConstant(start, first.time, &first.value);
        } else if (mode == kCurveWrapRepeat) {
            repeat = true;
        } else {
            return SamplePingPongFrom(cache.keyIndex, t);
        }
    } else {
        int32_t lhs = 0;
        int32_t rhs = 0;
        FindSegment(cache.keyIndex, t, lhs, rhs);
        BuildSegment(cache, lhs, rhs, 0.0f);
    }
    if (repeat) {
        float w = RepeatTime(t, first.time, last.time);
        int32_t lhs = 0;
        int32_t rhs = 0;
        FindSegment(cache.keyIndex, w, lhs, rhs);
        BuildSegment(cache, lhs, rhs, t - w);
    }
    cache.Evaluate(t, &result);
    return result;
}

template <class Key> float KeyCurve<Key>::SamplePingPongFrom(int32_t hint, float t) const {
    static_assert(kComponents == 1, "the ping-pong sampler serves float curves");
    if (keys_.size() == 0) {
        return 0.0f;
    }
    float w = WrapTime(t);
    int32_t lhs = 0;
    int32_t rhs = 0;
    FindSegment(hint, w, lhs, rhs);
    const Key& k0 = keys_[lhs];
    const Key& k1 = keys_[rhs];
    float dt = k1.time - k0.time;
    float u = 0.0f;
    float m0 = 0.0f;
    float m1 = 0.0f;
    if (dt != 0.0f) {
        u = (w - k0.time) / dt;
        m0 = k0.outSlope * dt;
        m1 = dt * k1.inSlope;
    }
    float value = HermiteBasis(u, k0.value, m0, m1, k1.value);
    if (k0.outSlope == kCurveInfinity || k1.inSlope == kCurveInfinity) {
        value = k0.value;
    }
    return value;
}

template <class Key> float KeyCurve<Key>::WrapTime(float t) const {
    uint32_t n = keys_.size();
    if (n == 0) {
        return t; // no range to wrap into
    }
    float first = keys_[0].time;
    float last = keys_[n - 1].time;
    bool noPeriod = first == last;
    if (t < first) {
        int32_t mode = noPeriod ? kCurveWrapClamp : preWrapMode_;
        if (mode == kCurveWrapClamp) {
            return first;
        }
        if (mode == kCurveWrapPingPong) {
            return first + PingPongTime(t - first, last - first);
        }
        return RepeatTime(t, first, last);
    }
    if (t > last) {
        int32_t mode = noPeriod ? kCurveWrapClamp : postWrapMode_;
        if (mode == kCurveWrapClamp) {
            return last;
        }
        if (mode == kCurveWrapPingPong) {
            return PingPongTime(t, first, last);
        }
        return RepeatTime(t, first, last);
    }
    return t;
}
