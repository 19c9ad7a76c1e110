/*
 * Edits keyframe curves by reading and rewriting their sorted key arrays, with most of the
 * arithmetic written once as templates over the key type and exposed through plain overloads.
 * KeyAtTimeImpl evaluates the Hermite segment between two keys and returns the result as a new
 * key; merging and range extraction use it wherever a time falls between keys. InsertKey keeps the
 * order by time, and retiming, loop closing and merging put their keys in through it. Tangent
 * smoothing reads only neighbouring times and values, so it has to run after those are final.
 * Edits that write through key references reset the curve's cache afterwards.
 */
#include "animation/keyframe/keyframe_curve_editing.h"

#include <cmath>

#include "animation/keyframe/stepped_segment.h"
#include "services/log/log_service.h"

namespace {

// Keys stay sorted only by times that compare, and a cut shifted by an infinite start would move
// every key to an infinite time: a time that is not finite is refused with a report on the caller's
// line.
bool CheckFiniteTimes(bool finite, const char* refusal, int line) {
    if (finite) {
        return true;
    }
    LogMessage(refusal, 0, __FILE__, line, kLogModeError, 0, 0);
    return false;
}

// First key whose time is not less than t.
template <class Key> uint32_t KeyLowerBound(const GrowArray<Key>& keys, float t) {
    uint32_t low = 0;
    uint32_t count = keys.size();
    // Keys before low are earlier than t, and keys from low + count on are not. With times 0, 1,
    // 2, 3 and t = 1.5, key 2 is not earlier, so count drops to 2; key 1 is earlier, so low
    // becomes 2 and count 0, and the answer is 2. When every key is earlier the answer is the key
    // count, which callers must test before indexing.
    while (count > 0) {
        uint32_t half = count / 2;
        if (keys[low + half].time < t) {
            low += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return low;
}

// Keeps the key's value and replaces only its time and slopes, so a copied end key becomes a flat
// hold at t.
template <class Key> void SetFlatKeyAt(Key& key, float t) {
    key.time = t;
    key.inSlope = typename KeyTraits<Key>::Value();
    key.outSlope = typename KeyTraits<Key>::Value();
}

// Whether a stepped slope holds every component of the segment at once (quaternions only).
template <class Key> bool StepsAsWhole(const Key&, const Key&) {
    // Float and vector keys step per component inside the loop of KeyAtTimeImpl, so they need no
    // second pass. The quaternion overload below is preferred for QuatKey arguments because it is
    // not a template.
    return false;
}
bool StepsAsWhole(const QuatKey& k0, const QuatKey& k1) {
    return IsSteppedQuatSegment(k0, k1);
}

template <class Key> Key KeyAtTimeImpl(const Key& k0, const Key& k1, float t) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    float dt = k1.time - k0.time;
    if (dt == 0.0f) {
        Key result = t < k0.time ? k0 : k1;
        SetFlatKeyAt(result, t);
        return result;
    }
    // u is the position within the segment: for keys at 2 and 6 and t = 3, dt is 4 and u is 0.25.
    // The bounds below are strict, so a t exactly on k0 or k1 still goes through the Hermite form
    // and does not come out flat.
    float u = (t - k0.time) / dt;
    if (u < kKeyAtTimeLowerBound) {
        Key result = k0;
        SetFlatKeyAt(result, t);
        return result;
    }
    if (u > kKeyAtTimeUpperBound) {
        Key result = k1;
        SetFlatKeyAt(result, t);
        return result;
    }
    Key result;
    result.time = t;
    const float* v0 = Components(k0.value);
    const float* v1 = Components(k1.value);
    const float* out0 = Components(k0.outSlope);
    const float* in1 = Components(k1.inSlope);
    float* value = Components(result.value);
    float* slope = Components(result.inSlope);
    for (int c = 0; c < kN; ++c) {
        // Stored slopes are value per unit of time, while the Hermite form runs over u from 0 to
        // 1. Multiplying by dt converts them, and the derivative is divided by dt below to return
        // to time units.
        float m0 = dt * out0[c];
        float m1 = dt * in1[c];
        value[c] = HermiteBasis(u, v0[c], m0, m1, v1[c]);
        if (dt > kKeyAtTimeSlopeEpsilon) {
            slope[c] = HermiteDerivative(u, v0[c], m0, m1, v1[c]) / dt;
        } else {
            slope[c] = kKeyAtTimeDefaultSlope;
        }
        // The quaternion form steps as a whole, below.
        if (kN != 4 && (IsSteppedSlope(out0[c]) || IsSteppedSlope(in1[c]))) {
            // An infinite slope makes the Hermite result meaningless, so the computed numbers are
            // replaced. Holding the value of k0 with an infinite slope keeps the segments on both
            // sides of the split key stepped for this component.
            value[c] = v0[c];
            slope[c] = kCurveInfinity;
        }
    }
    // This must follow the loop, which fills in Hermite results for quaternions even when the
    // segment is stepped.
    if (StepsAsWhole(k0, k1)) {
        for (int c = 0; c < kN; ++c) {
            value[c] = v0[c];
            slope[c] = kCurveInfinity;
        }
    }
    // Only the in slope was computed above. Copying it gives one tangent through the new key, so
    // the split adds no corner.
    result.outSlope = result.inSlope;
    return result;
}

template <class Key> void SetBothSlopes(Key& key, const float* slope) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    float* in = Components(key.inSlope);
    float* out = Components(key.outSlope);
    for (int c = 0; c < kN; ++c) {
        in[c] = slope[c];
        out[c] = slope[c];
    }
}

// ((1 - bias) next + (1 + bias) previous) / 2, per component.
template <class Key>
void BlendSlopes(const Key& previous, const Key& key, const Key& next, float bias, float* slope) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    const float* vp = Components(previous.value);
    const float* vi = Components(key.value);
    const float* vn = Components(next.value);
    for (int c = 0; c < kN; ++c) {
        float before = SafeDivide(vi[c] - vp[c], key.time - previous.time);
        float after = SafeDivide(vn[c] - vi[c], next.time - key.time);
        // A bias of 1 leaves only the slope before the key and -1 only the slope after it. With
        // before = 2, after = 4 and bias = 0.5 the result is (0.5 * 4 + 1.5 * 2) / 2 = 2.5; bias 0
        // gives the plain average, 3.
        slope[c] = ((1.0f - bias) * after + (1.0f + bias) * before) / 2.0f;
    }
}

template <class Key> void SmoothTangentImpl(KeyCurve<Key>& curve, int32_t index, float bias) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    int32_t n = static_cast<int32_t>(curve.GetKeyCount());
    if (n < 2 || index < 0 || index >= n) {
        return;
    }
    float slope[kN];
    // An end key has a single neighbour, so it takes the slope of that segment and the bias has no
    // effect.
    if (index == 0 || index == n - 1) {
        const Key& a = curve.GetKey(index == 0 ? 0 : index - 1);
        const Key& b = curve.GetKey(index == 0 ? 1 : index);
        const float* va = Components(a.value);
        const float* vb = Components(b.value);
        for (int c = 0; c < kN; ++c) {
            slope[c] = (vb[c] - va[c]) / (b.time - a.time);
        }
    } else {
        BlendSlopes(curve.GetKey(index - 1), curve.GetKey(index), curve.GetKey(index + 1), bias, slope);
    }
    SetBothSlopes(curve.GetKey(index), slope);
    // The slopes were written through a key reference, which the curve does not notice, so its
    // cached segment data has to be dropped here.
    curve.InvalidateCache();
}

template <class Key> void SmoothTangentLoopingImpl(KeyCurve<Key>& curve, int32_t index, float bias) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    int32_t n = static_cast<int32_t>(curve.GetKeyCount());
    if (n < 2 || index < 0 || index >= n) {
        return;
    }
    // In a closed loop the first and last keys hold the same value, so the neighbour across the
    // seam is one key further in: n - 2 or 1. With only two keys one neighbour is the key itself,
    // and that side becomes a zero difference over zero time, which goes through SafeDivide.
    int32_t previous = index == 0 ? n - 2 : index - 1;
    int32_t next = index == n - 1 ? 1 : index + 1;
    float slope[kN];
    BlendSlopes(curve.GetKey(previous), curve.GetKey(index), curve.GetKey(next), bias, slope);
    SetBothSlopes(curve.GetKey(index), slope);
    curve.InvalidateCache();
}

template <class Key> void CloseLoopImpl(KeyCurve<Key>& curve, float endTime) {
    if (curve.GetKeyCount() < 2) {
        return;
    }
    // Taken by value, because its time and in slope are changed before the insert and key 0 must
    // keep its own.
    Key closing = curve.GetKey(0);
    closing.time = endTime;
    closing.inSlope = closing.outSlope;
    // The insert places the copy by time, so endTime has to lie after the last key for the copy to
    // become the closing key. If a key already sits at exactly endTime, nothing is added and that
    // key keeps its value, but both ends are still smoothed.
    curve.InsertKey(closing);
    SmoothTangentLoopingImpl(curve, 0, 0.0f);
    // The count is read again because the insert may have added a key. The order of the two calls
    // does not matter, since smoothing reads times and values but not slopes.
    SmoothTangentLoopingImpl(curve, static_cast<int32_t>(curve.GetKeyCount()) - 1, 0.0f);
}

// A negative result means the two quaternions lie in opposite hemispheres, so blending their
// components would take the long way round.
float QuatDot(const QuatKeyValue& a, const QuatKeyValue& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// A unit quaternion and its negation stand for the same rotation, so flipping the sign changes how
// keys blend but not the pose at the key.
QuatKeyValue QuatNegate(const QuatKeyValue& q) {
    return QuatKeyValue(-q.x, -q.y, -q.z, -q.w);
}

// F's value and slopes at t: a key of F when t is within the epsilon of one, else the split key.
void SampleSourceKey(const FloatKeyCurve& source, float t, int32_t& hint, float& value, float& in,
                     float& out) {
    // No segment exists with fewer than two keys, so the source counts as a constant: its single
    // value, or 0 when it is empty, with flat slopes.
    uint32_t n = source.GetKeyCount();
    if (n < 2) {
        value = n == 1 ? source.GetKey(0).value : 0.0f;
        in = 0.0f;
        out = 0.0f;
        return;
    }
    int32_t s = source.FindSegmentIndexFrom(hint, t);
    hint = s;
    const FloatKey& f0 = source.GetKey(s);
    const FloatKey& f1 = source.GetKey(s + 1);
    FloatKey picked;
    // Taking the stored key preserves in and out slopes that differ, such as at a corner. A split
    // key would make them equal.
    if (NearlyEqual(t, f0.time, kMergeKeyTimeEpsilon)) {
        picked = f0;
    } else if (NearlyEqual(t, f1.time, kMergeKeyTimeEpsilon)) {
        picked = f1;
    } else {
        picked = KeyAtTimeImpl(f0, f1, t);
    }
    value = picked.value;
    in = picked.inSlope;
    out = picked.outSlope;
}

// Works in two passes. The first adds a target key at each source time the target lacks, and the
// second overwrites the chosen component on every target key. With source times 0, 0.25, 1 and
// target times 0, 0.5, 1, the first pass adds 0.25 and the second splits the source at 0.5.
template <class Key>
void MergeComponentCurveImpl(const FloatKeyCurve& source, int32_t component, KeyCurve<Key>& target) {
    constexpr int kN = KeyTraits<Key>::kComponents;
    if (component < 0 || component >= kN) {
        return;
    }
    if (component == 0) {
        target.SetPreWrapMode(source.GetPreWrapMode());
        target.SetPostWrapMode(source.GetPostWrapMode());
    }
    uint32_t sourceCount = source.GetKeyCount();
    // The first component merged into an empty target creates the keys. They are appended without
    // a search, which relies on the source being sorted, and the other components keep what the
    // key's constructor gives them until they are merged too.
    if (target.GetKeyCount() == 0) {
        for (uint32_t i = 0; i < sourceCount; ++i) {
            const FloatKey& f = source.GetKey(i);
            Key key;
            key.time = f.time;
            Components(key.value)[component] = f.value;
            Components(key.inSlope)[component] = f.inSlope;
            Components(key.outSlope)[component] = f.outSlope;
            target.GetKeys().PushBack(key);
        }
        target.InvalidateCache();
        return;
    }
    int32_t targetHint = -1;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        float t = source.GetKey(i).time;
        // A single key has no segment to split, so its copy is inserted at t, which holds the
        // other components constant. If t equals that key's time the insert is refused and nothing
        // needs adding.
        if (target.GetKeyCount() < 2) {
            Key copy = target.GetKey(0);
            copy.time = t;
            target.InsertKey(copy);
            continue;
        }
        int32_t s = target.FindSegmentIndexFrom(targetHint, t);
        targetHint = s;
        Key k0 = target.GetKey(s);
        Key k1 = target.GetKey(s + 1);
        if (!NearlyEqual(t, k0.time, kMergeKeyTimeEpsilon) &&
            !NearlyEqual(t, k1.time, kMergeKeyTimeEpsilon)) {
            // The split gives the target's other components their interpolated value and slope at
            // t, so their shape survives the added key.
            target.InsertKey(KeyAtTimeImpl(k0, k1, t));
        }
    }
    int32_t sourceHint = -1;
    // This pass has to wait until no more keys are added. It also covers target keys that have no
    // counterpart in the source, whose component would otherwise keep its old value.
    for (uint32_t i = 0; i < target.GetKeyCount(); ++i) {
        Key& key = target.GetKey(i);
        float value = 0.0f;
        float in = 0.0f;
        float out = 0.0f;
        SampleSourceKey(source, key.time, sourceHint, value, in, out);
        Components(key.value)[component] = value;
        Components(key.inSlope)[component] = in;
        Components(key.outSlope)[component] = out;
    }
    target.InvalidateCache();
}

template <class Key> int32_t NearestKeyImpl(const KeyCurve<Key>& curve, float t) {
    const GrowArray<Key>& keys = curve.GetKeys();
    uint32_t n = keys.size();
    if (n == 0) {
        return -1;
    }
    uint32_t i = KeyLowerBound(keys, t);
    if (i == n) {
        return static_cast<int32_t>(n - 1);
    }
    // The nearest key is either the first one not before t or the one just before it. For times 0,
    // 1, 3 and t = 2, i is 2 and p is 1, both 1 away, and the strict comparison answers the
    // earlier key, 1.
    uint32_t p = i > 0 ? i - 1 : 0;
    if (FloatAbs(keys[i].time - t) < FloatAbs(keys[p].time - t)) {
        return static_cast<int32_t>(i);
    }
    return static_cast<int32_t>(p);
}

template <class Key>
bool ExtractRangeImpl(const KeyCurve<Key>& source, KeyCurve<Key>& destination, float a, float b) {
    if (!CheckFiniteTimes(std::isfinite(a) && std::isfinite(b),
                          "A curve range must have finite bounds; nothing is extracted", __LINE__)) {
        return false;
    }
    const GrowArray<Key>& keys = source.GetKeys();
    if (keys.size() < 2) {
        return false;
    }
    std::pair<float, float> range = source.GetTimeRange();
    float start = ClampFloat(a, range.first, range.second);
    float end = ClampFloat(b, range.first, range.second);
    if (FloatAbs(start - end) < kCurveRangeThreshold) {
        return false;
    }
    int32_t first = NearestKeyImpl(source, start);
    int32_t last = NearestKeyImpl(source, end);
    Key startKey;
    // A start close to a key takes that key with its own slopes, and first moves past it so that
    // it is not copied again as an inner key.
    if (FloatAbs(start - keys[first].time) < kCurveRangeThreshold) {
        startKey = keys[first];
        ++first;
    } else {
        int32_t s = source.FindSegmentIndexFrom(-1, start);
        startKey = KeyAtTimeImpl(keys[s], keys[s + 1], start);
        // The nearest key may lie on either side of the cut. One before start is outside the range
        // and is skipped, while one after it is already the first inner key.
        if (keys[first].time < start) {
            ++first;
        }
    }
    Key endKey;
    // last is the exclusive end of the inner keys. For times 0, 1, 2, 3 cut from 0.4 to 2.6, first
    // becomes 1 and last is 3, so keys 1 and 2 are copied between split keys at 0.4 and 2.6.
    if (FloatAbs(end - keys[last].time) < kCurveRangeThreshold) {
        endKey = keys[last];
    } else {
        int32_t s = source.FindSegmentIndexFrom(-1, end);
        endKey = KeyAtTimeImpl(keys[s], keys[s + 1], end);
        if (keys[last].time < end) {
            ++last;
        }
    }
    GrowArray<Key> cut(kMemCategoryGrowArray);
    // Both ends can take the same key, which leaves last below first. The difference is therefore
    // tested before it is converted to unsigned.
    uint32_t inner = last > first ? static_cast<uint32_t>(last - first) : 0;
    // Storage is reserved before the destination is touched, so a failed allocation leaves the
    // destination as it was.
    if (!cut.Reserve(inner + 2)) {
        return false;
    }
    cut.PushBack(startKey);
    for (int32_t i = first; i < last; ++i) {
        cut.PushBack(keys[i]);
    }
    cut.PushBack(endKey);
    for (Key& key : cut) {
        // The shift uses the requested start, not the clamped one, so a gap before the first key
        // is kept. Cutting 0 to 2 from a curve that begins at 1 gives keys from 1 to 2, not from 0
        // to 1.
        key.time -= a;
    }
    // The cut is complete before this assignment, so source and destination may be the same curve.
    destination.GetKeys() = cut;
    destination.InvalidateCache();
    return true;
}

} // namespace

// --- Curve members ------------------------------------------------------------------------------

template <class Key> int32_t KeyCurve<Key>::InsertKey(const Key& key) {
    if (!CheckFiniteTimes(std::isfinite(key.time), "A key time must be finite; the key is not inserted",
                          __LINE__)) {
        return -1;
    }
    InvalidateCache();
    Key inserted = key; // the key may be one of ours, and the insert may move the storage
    uint32_t i = KeyLowerBound(keys_, inserted.time);
    // Only an exactly equal time is refused here. Callers that want a tolerance, such as
    // RetimeKey, have to test for it themselves.
    if (i < keys_.size() && keys_[i].time == inserted.time) {
        return -1;
    }
    if (keys_.InsertRange(keys_.data() + i, &inserted, &inserted + 1) == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(i);
}

// Adding a key changes the slope its neighbours should have, so up to three keys are smoothed: the
// one before, the new one and the one after. The neighbours lose any slopes they had been given by
// hand.
template <> int32_t KeyCurve<FloatKey>::InsertKeySmoothed(float time, float value) {
    int32_t index = InsertKey(FloatKey(time, value));
    if (index == -1) {
        return -1;
    }
    if (index > 0) {
        SmoothTangent(*this, index - 1, 0.0f);
    }
    SmoothTangent(*this, index, 0.0f);
    if (index + 1 < static_cast<int32_t>(keys_.size())) {
        SmoothTangent(*this, index + 1, 0.0f);
    }
    return index;
}

// Removes the key and inserts it again in time order, so the answer can differ from index: moving
// key 0 of times 0, 1, 2 to 1.5 answers 1. When the new time is taken the key returns to its old
// time but still carries the new value and slopes.
template <class Key> int32_t KeyCurve<Key>::RetimeKey(int32_t index, const Key& key) {
    if (index < 0 || index >= static_cast<int32_t>(keys_.size())) {
        return -1;
    }
    if (!CheckFiniteTimes(std::isfinite(key.time), "A key time must be finite; the key is not moved",
                          __LINE__)) {
        return -1;
    }
    Key moved = key;
    float oldTime = keys_[index].time;
    // The key is removed first so that neither the neighbour test nor the insert can collide with
    // its own old entry.
    EraseKeys(static_cast<uint32_t>(index), static_cast<uint32_t>(index) + 1);
    int32_t s = FindSegmentIndex(moved.time);
    if (s != -1) {
        int32_t n = static_cast<int32_t>(keys_.size());
        float t = moved.time;
        // Keys nearly on top of each other would leave a segment too short to divide by, so the
        // new time is compared with the keys around the segment found and with the last key. When
        // no segment is found, only the exact test in InsertKey applies.
        bool onNeighbour = (s > 0 && NearlyEqual(t, keys_[s - 1].time, kCurveDivisionEpsilon)) ||
                           NearlyEqual(t, keys_[s].time, kCurveDivisionEpsilon) ||
                           (s + 1 < n && NearlyEqual(t, keys_[s + 1].time, kCurveDivisionEpsilon)) ||
                           NearlyEqual(t, keys_[n - 1].time, kCurveDivisionEpsilon);
        if (onNeighbour) {
            moved.time = oldTime;
        }
    }
    int32_t result = InsertKey(moved);
    if (result == -1 && moved.time != oldTime) {
        // The new time is taken by an end key: keep the key where it was rather than lose it.
        moved.time = oldTime;
        result = InsertKey(moved);
    }
    if (result == -1) {
        // Stored data with two keys at the old time: put the key back at its old place.
        if (keys_.InsertRange(keys_.data() + index, &moved, &moved + 1) == nullptr) {
            return -1;
        }
        result = index;
    }
    return result;
}

template <class Key> bool KeyCurve<Key>::ScaleTime(float factor) {
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f)) {
        LogMessage("A curve's time scale must be above 0; the curve is left unchanged", 0, __FILE__, __LINE__,
                   kLogModeError, 0, 0);
        return false;
    }
    constexpr int kN = kComponents;
    // The keys may be borrowed from storage the curve does not own, so they are made its own
    // before being written to.
    OwnKeys();
    for (Key& key : keys_) {
        key.time *= factor;
        float* in = Components(key.inSlope);
        float* out = Components(key.outSlope);
        for (int c = 0; c < kN; ++c) {
            // A slope is value over time, so stretching time divides it: with factor 2, a key at
            // time 3 with slope 4 moves to time 6 with slope 2. Infinite slopes stay infinite
            // under a finite factor, so stepped segments remain stepped.
            in[c] /= factor;
            out[c] /= factor;
        }
    }
    InvalidateCache();
    return true;
}

// These member templates are defined in a source file, so other sources can link only to the
// instances listed here. Retiming and time scaling are instantiated for float curves alone.
template int32_t KeyCurve<FloatKey>::InsertKey(const FloatKey& key);
template int32_t KeyCurve<Vec3Key>::InsertKey(const Vec3Key& key);
template int32_t KeyCurve<QuatKey>::InsertKey(const QuatKey& key);
template int32_t KeyCurve<FloatKey>::RetimeKey(int32_t index, const FloatKey& key);
template bool KeyCurve<FloatKey>::ScaleTime(float factor);

// --- Free operations ----------------------------------------------------------------------------

FloatKey KeyAtTime(const FloatKey& k0, const FloatKey& k1, float t) {
    return KeyAtTimeImpl(k0, k1, t);
}
Vec3Key KeyAtTime(const Vec3Key& k0, const Vec3Key& k1, float t) {
    return KeyAtTimeImpl(k0, k1, t);
}
QuatKey KeyAtTime(const QuatKey& k0, const QuatKey& k1, float t) {
    return KeyAtTimeImpl(k0, k1, t);
}

void SmoothTangent(FloatKeyCurve& curve, int32_t index, float bias) {
    SmoothTangentImpl(curve, index, bias);
}
void SmoothTangent(QuatKeyCurve& curve, int32_t index, float bias) {
    SmoothTangentImpl(curve, index, bias);
}

void SmoothTangentLooping(FloatKeyCurve& curve, int32_t index, float bias) {
    SmoothTangentLoopingImpl(curve, index, bias);
}
void SmoothTangentLooping(Vec3KeyCurve& curve, int32_t index, float bias) {
    SmoothTangentLoopingImpl(curve, index, bias);
}
void SmoothTangentLooping(QuatKeyCurve& curve, int32_t index, float bias) {
    SmoothTangentLoopingImpl(curve, index, bias);
}

void CloseLoop(FloatKeyCurve& curve, float endTime) {
    CloseLoopImpl(curve, endTime);
}
void CloseLoop(Vec3KeyCurve& curve, float endTime) {
    CloseLoopImpl(curve, endTime);
}
void CloseLoop(QuatKeyCurve& curve, float endTime) {
    CloseLoopImpl(curve, endTime);
}

void AlignQuaternionSigns(QuatKeyCurve& curve) {
    uint32_t n = curve.GetKeyCount();
    if (n < 2) {
        return;
    }
    // Copied by value, because the loop may negate the last key when it reaches it, and key 0 is
    // to be compared with that key as stored.
    QuatKeyValue previous = curve.GetKey(n - 1).value;
    for (uint32_t i = 0; i < n; ++i) {
        QuatKey& key = curve.GetKey(i);
        if (QuatDot(previous, key.value) < 0.0f) {
            key.value = QuatNegate(key.value);
        }
        // Takes the value after any flip, so the chosen sign carries along the curve. If keys 1
        // and 2 both oppose key 0, key 1 is flipped, and key 2 is then compared with the flipped
        // key and flipped as well.
        previous = key.value;
    }
    // Slopes are differences between neighbouring values, so they are computed only once every
    // sign is settled. Smoothing inside the loop above would mix flipped and unflipped keys.
    for (uint32_t i = 0; i < n; ++i) {
        SmoothTangentImpl(curve, static_cast<int32_t>(i), 0.0f);
    }
    curve.InvalidateCache();
}

void AlignLastQuaternionSign(QuatKeyCurve& curve) {
    uint32_t n = curve.GetKeyCount();
    if (n < 2) {
        return;
    }
    QuatKey& last = curve.GetKey(n - 1);
    if (QuatDot(last.value, curve.GetKey(n - 2).value) < 0.0f) {
        last.value = QuatNegate(last.value);
    }
    // The loop form also reads key 1, whose sign is left as it is; only the last key is changed
    // here.
    SmoothTangentLoopingImpl(curve, static_cast<int32_t>(n - 1), 0.0f);
    curve.InvalidateCache();
}

void MergeComponentCurve(const FloatKeyCurve& source, int32_t component, Vec3KeyCurve& target) {
    MergeComponentCurveImpl(source, component, target);
}
void MergeComponentCurve(const FloatKeyCurve& source, int32_t component, QuatKeyCurve& target) {
    MergeComponentCurveImpl(source, component, target);
}

int32_t NearestKey(const FloatKeyCurve& curve, float t) {
    return NearestKeyImpl(curve, t);
}
int32_t NearestKey(const Vec3KeyCurve& curve, float t) {
    return NearestKeyImpl(curve, t);
}
int32_t NearestKey(const QuatKeyCurve& curve, float t) {
    return NearestKeyImpl(curve, t);
}

bool ExtractRange(const FloatKeyCurve& source, FloatKeyCurve& destination, float start, float end) {
    return ExtractRangeImpl(source, destination, start, end);
}
bool ExtractRange(const Vec3KeyCurve& source, Vec3KeyCurve& destination, float start, float end) {
    return ExtractRangeImpl(source, destination, start, end);
}
bool ExtractRange(const QuatKeyCurve& source, QuatKeyCurve& destination, float start, float end) {
    return ExtractRangeImpl(source, destination, start, end);
}
