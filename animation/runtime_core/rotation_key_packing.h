#pragma once
// The packing of quaternion keys into three bit-packed arrays: the animation runtime core's form of
// a compressed rotation curve.
//
//   times (sized form): each key time quantised to ticks of 1/1200 s (a grid every common frame
//       rate, 24, 25, 30, 48, 50, 60 and 120 per second, falls on), stored zig-zag encoded in the
//       fewest bits that hold the largest; error at most half a tick. Times beyond about 20 days
//       are clamped; a time that is not a number is stored as 0.
//   rotations (plain form): per key "smallest three": 2 bits for the index of the largest
//       component, 1 bit for its sign, and the other three in 16 bits each, quantised over
//       [-1/sqrt 2, 1/sqrt 2] with 0 on the grid. Values are normalised first (a zero quaternion
//       becomes the identity); for unit quaternions every component comes back within
//       kRotationComponentErrorBound.
//   slopes (quantised form): the eight slopes of every key (in x y z w, then out x y z w) over
//       [start, start + range] of the finite slopes in 65535 levels; the all-ones code marks the
//       stepped slope (positive infinity), which comes back exactly. The error is at most
//       range / 65534 (one step) plus float rounding. When every slope is the same finite value
//       the bit size is 0 and no bytes are stored. Negative infinity and not-a-number slopes are
//       stored as start.
//
// Values that lie on these grids (tick times, zero components, slopes at start, start + range and
// the grid points between) come back exactly.

#include <cstdint>

#include "animation/blob_layouts/keyframe_key.h"
#include "animation/runtime_core/bit_packed_array.h"

inline constexpr double kRotationTimeTicksPerSecond = 1200.0;
inline constexpr uint32_t kRotationComponentBits = 16;
inline constexpr uint32_t kRotationBitsPerKey = 2 + 1 + 3 * kRotationComponentBits;
inline constexpr uint32_t kRotationSlopeBits = 16;
inline constexpr uint32_t kRotationSlopesPerKey = 8;
// Error bounds the packing guarantees (times in seconds; rotation components of unit quaternions).
inline constexpr double kRotationTimeErrorBound = 0.5 / kRotationTimeTicksPerSecond;
inline constexpr double kRotationComponentErrorBound = 1e-4;

// Fills the three arrays from count keys (any earlier contents are replaced).
void PackRotationKeys(const QuatKey* keys, uint32_t count, BitPackedArray& times, BitPackedArray& rotations,
                      BitPackedArray& slopes);

// The number of keys the three arrays hold, or -1 when they do not agree with each other or their
// bytes are too few for their counts (such data is refused, not read past).
int64_t PackedRotationKeyCount(const BitPackedArray& times, const BitPackedArray& rotations,
                               const BitPackedArray& slopes);

// Rebuilds the keys into out, which holds PackedRotationKeyCount(...) keys; false (out untouched)
// when the arrays are inconsistent.
bool UnpackRotationKeys(const BitPackedArray& times, const BitPackedArray& rotations,
                        const BitPackedArray& slopes, QuatKey* out);
