#pragma once
// Editing the keyframe curves: splitting a segment into a key, smoothing tangents (open and
// looping, with a bias), closing a loop, keeping quaternion keys in one hemisphere, merging a float
// curve into one component of a vector or quaternion curve, finding the nearest key and cutting a
// time range out of a curve. Keys stay sorted by time with distinct times, and every operation that
// changes keys resets both caches of the curve it changes. The insert, retime and time-scale
// operations are members of the curve (keyframe_curve.h).

#include <cstdint>

#include "animation/keyframe/keyframe_curve.h"

// Parameter bounds outside which a split key is just the segment's end key (flat).
inline constexpr float kKeyAtTimeLowerBound = 0.0f;
inline constexpr float kKeyAtTimeUpperBound = 1.0f;
// A split key's slope on a segment no longer than this is the default slope.
inline constexpr float kKeyAtTimeSlopeEpsilon = 1e-5f;
inline constexpr float kKeyAtTimeDefaultSlope = 0.0f;
// Within this distance a merged key's time counts as an existing key's time.
inline constexpr float kMergeKeyTimeEpsilon = 1e-5f;
// Ranges shorter than this are not cut; cut ends this close to a key take that key. The same value
// serves clip playback as its fade threshold.
inline constexpr float kCurveRangeThreshold = 0.001f;

// The key on the segment k0..k1 at time t, its in and out slopes equal. Times before or after the
// segment give the end key, flat. A segment of length 0 gives k0 for t before it and k1 otherwise,
// flat, instead of dividing by zero.
FloatKey KeyAtTime(const FloatKey& k0, const FloatKey& k1, float t);
Vec3Key KeyAtTime(const Vec3Key& k0, const Vec3Key& k1, float t);
QuatKey KeyAtTime(const QuatKey& k0, const QuatKey& k1, float t);

// Sets the key's in and out slopes from its neighbours; the ends take the slope of their only
// segment. bias > 0 leans on the segment before, bias < 0 on the segment after.
void SmoothTangent(FloatKeyCurve& curve, int32_t index, float bias);
void SmoothTangent(QuatKeyCurve& curve, int32_t index, float bias);

// As SmoothTangent for an inner key, with the curve's ends as neighbours of each other: the key
// before key 0 is key count - 2, the key after the last key is key 1.
void SmoothTangentLooping(FloatKeyCurve& curve, int32_t index, float bias);
void SmoothTangentLooping(Vec3KeyCurve& curve, int32_t index, float bias);
void SmoothTangentLooping(QuatKeyCurve& curve, int32_t index, float bias);

// Appends a copy of the first key at endTime and smooths both ends as a loop.
void CloseLoop(FloatKeyCurve& curve, float endTime);
void CloseLoop(Vec3KeyCurve& curve, float endTime);
void CloseLoop(QuatKeyCurve& curve, float endTime);

// Negates every key that lies in the other hemisphere from the key before it (key 0 is compared
// with the last key as stored), then smooths every tangent.
void AlignQuaternionSigns(QuatKeyCurve& curve);
// The same for the last key only, smoothing it as a loop.
void AlignLastQuaternionSign(QuatKeyCurve& curve);

// Writes the float curve into one component of the target (0 to 2, or 0 to 3), adding keys so that
// both curves' key times are present in the target. Component 0 also takes the float curve's wrap
// modes. An out-of-range component changes nothing.
void MergeComponentCurve(const FloatKeyCurve& source, int32_t component, Vec3KeyCurve& target);
void MergeComponentCurve(const FloatKeyCurve& source, int32_t component, QuatKeyCurve& target);

// The index of the key nearest to t (a tie goes to the earlier key); -1 for an empty curve.
int32_t NearestKey(const FloatKeyCurve& curve, float t);
int32_t NearestKey(const Vec3KeyCurve& curve, float t);
int32_t NearestKey(const QuatKeyCurve& curve, float t);

// Replaces the destination's keys with the source's keys over [start, end] (clamped to the source's
// key range), split keys at cut ends, times shifted by -start. Answers false and changes nothing
// when the source has fewer than 2 keys or the clamped range is too short, and, with a report, when
// a bound is not finite.
bool ExtractRange(const FloatKeyCurve& source, FloatKeyCurve& destination, float start, float end);
bool ExtractRange(const Vec3KeyCurve& source, Vec3KeyCurve& destination, float start, float end);
bool ExtractRange(const QuatKeyCurve& source, QuatKeyCurve& destination, float start, float end);
