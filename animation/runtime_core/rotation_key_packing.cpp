/*
 * Packs rotation keys into three bit streams (times, rotations and slopes) and unpacks them again,
 * with a small rounding loss. PackRotationKeys fills the streams independently, while
 * UnpackRotationKeys first has PackedRotationKeyCount check that their counts and sizes agree and
 * then reads them one after another. Values lie back to back without byte alignment, so the reader
 * must ask for the same widths in the same order as the writer put them. A change to either side's
 * layout has to be made on both, and in the size checks.
 */
#include "animation/runtime_core/rotation_key_packing.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kHalfSqrt2 = 0.70710678118654752440; // largest magnitude of a non-largest component
// The grid runs symmetrically from -32767 to 32767, so a component of 0 comes back as exactly 0
// and opposite values have opposite steps.
constexpr int32_t kComponentSteps = (1 << (kRotationComponentBits - 1)) - 1; // 32767: 0 is on the grid
constexpr int64_t kTickLimit = 0x7FFFFFFF;

// Appends values of up to 32 bits, lowest bit first.
class BitWriter {
public:
    explicit BitWriter(CoreVector<uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; ++i) {
            // A byte is added only when its first bit is due, and its unused high bits stay 0.
            // Put(5, 3) then Put(3, 2) fills bits 0 to 4 of a single byte, which becomes 5 + 24 =
            // 29.
            if ((bitCount_ & 7u) == 0) {
                bytes_.push_back(0);
            }
            if ((value >> i) & 1u) {
                bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (bitCount_ & 7u)));
            }
            ++bitCount_;
        }
    }

private:
    CoreVector<uint8_t>& bytes_;
    uint64_t bitCount_ = 0;
};

// Reads what BitWriter wrote; the caller has checked that the bytes hold every value.
class BitReader {
public:
    explicit BitReader(const CoreVector<uint8_t>& bytes) : bytes_(bytes) {}
    // A width of 0 returns 0 without touching the bytes, which is how a stream of all-zero times
    // is read from an empty array.
    uint32_t Get(uint32_t bits) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            const uint8_t byte = bytes_[static_cast<size_t>(bitCount_ >> 3)];
            value |= static_cast<uint32_t>((byte >> (bitCount_ & 7u)) & 1u) << i;
            ++bitCount_;
        }
        return value;
    }

private:
    const CoreVector<uint8_t>& bytes_;
    uint64_t bitCount_ = 0;
};

// 0 needs 0 bits, 5 needs 3 and 8 needs 4.
uint32_t BitLength(uint32_t value) {
    uint32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Rounds to the nearest tick, halves upwards: 2.5 gives 3 and -2.5 gives -2. NaN becomes 0, and
// times out of range, infinities included, are held at the limits before the cast, which would be
// undefined for them.
int32_t TimeToTicks(float time) {
    if (std::isnan(time)) {
        return 0;
    }
    const double ticks = std::floor(static_cast<double>(time) * kRotationTimeTicksPerSecond + 0.5);
    if (ticks >= static_cast<double>(kTickLimit)) {
        return static_cast<int32_t>(kTickLimit);
    }
    if (ticks <= -static_cast<double>(kTickLimit)) {
        return static_cast<int32_t>(-kTickLimit);
    }
    return static_cast<int32_t>(ticks);
}

// Interleaves the signs so that small magnitudes stay small codes: 0, -1, 1, -2 become 0, 1, 2, 3.
// A plain cast would make any negative tick need all 32 bits.
uint32_t ZigZag(int32_t value) {
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}

int32_t UnZigZag(uint32_t value) {
    return static_cast<int32_t>((value >> 1) ^ (0u - (value & 1u)));
}

// The first pass finds the width of the widest code and the second writes every time with it.
// Ticks 0, 5 and -3 become codes 0, 10 and 5, so the width is 4 and the three keys take 12 bits,
// or 2 bytes.
void PackTimes(const QuatKey* keys, uint32_t count, BitPackedArray& times) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = BitLength(ZigZag(TimeToTicks(keys[i].time)));
        bits = length > bits ? length : bits;
    }
    times = BitPackedArray();
    times.elementCount = count;
    times.bitSize = static_cast<uint8_t>(bits);
    BitWriter writer(times.bytes);
    for (uint32_t i = 0; i < count; ++i) {
        writer.Put(ZigZag(TimeToTicks(keys[i].time)), bits);
    }
}

void PackRotations(const QuatKey* keys, uint32_t count, BitPackedArray& rotations) {
    rotations = BitPackedArray();
    rotations.elementCount = count;
    BitWriter writer(rotations.bytes);
    for (uint32_t k = 0; k < count; ++k) {
        const float* v = Components(keys[k].value);
        double q[4] = {v[0], v[1], v[2], v[3]};
        const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        // A rotation too short to normalise, or one with NaN or infinite components, is stored as
        // the identity. The negated comparison is what catches a NaN length.
        if (!(length > 1e-12) || !std::isfinite(length)) {
            q[0] = q[1] = q[2] = 0.0;
            q[3] = 1.0;
        } else {
            for (double& c : q) {
                c /= length;
            }
        }
        uint32_t largest = 0;
        for (uint32_t c = 1; c < 4; ++c) {
            // On a tie the lower index stays. Leaving out the largest component bounds the other
            // three by half the square root of 2, and rebuilding it from them loses the least
            // precision.
            if (std::fabs(q[c]) > std::fabs(q[largest])) {
                largest = c;
            }
        }
        writer.Put(largest, 2);
        // The sign is kept so that a key does not come back as its negated quaternion. That is the
        // same rotation, but the neighbouring keys would blend differently with it.
        writer.Put(q[largest] < 0.0 ? 1u : 0u, 1);
        for (uint32_t c = 0; c < 4; ++c) {
            if (c == largest) {
                continue;
            }
            // A component of 0.5 gives step 23170, stored as 23170 + 32767 = 55937, and unpacks as
            // about 0.500005. The clamp holds rounding at the ends of the range to the grid.
            double step = std::floor(q[c] / kHalfSqrt2 * kComponentSteps + 0.5);
            step = step > kComponentSteps ? kComponentSteps
                                          : (step < -kComponentSteps ? -kComponentSteps : step);
            writer.Put(static_cast<uint32_t>(static_cast<int32_t>(step) + kComponentSteps),
                       kRotationComponentBits);
        }
    }
}

// Indexes 0 to 3 are the in slope and 4 to 7 the out slope; packing and unpacking both go through
// here, so their order cannot drift apart.
const float* SlopeComponents(const QuatKey& key, uint32_t index) {
    return index < 4 ? Components(key.inSlope) + index : Components(key.outSlope) + (index - 4);
}

void PackSlopes(const QuatKey* keys, uint32_t count, BitPackedArray& slopes) {
    const uint32_t levels = (1u << kRotationSlopeBits) - 2; // codes 0..levels; all ones is infinity
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool anyInfinite = false;
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t s = 0; s < kRotationSlopesPerKey; ++s) {
            const float v = *SlopeComponents(keys[k], s);
            if (std::isfinite(v)) {
                low = v < low ? v : low;
                high = v > high ? v : high;
            } else if (v == kCurveInfinity) {
                anyInfinite = true;
            }
        }
    }
    // Still infinite bounds mean no slope was finite, or there were no keys; the range then falls
    // back to 0.
    if (!(low <= high)) {
        low = high = 0.0;
    }
    slopes = BitPackedArray();
    slopes.elementCount = count * kRotationSlopesPerKey;
    slopes.start = static_cast<float>(low);
    slopes.range = static_cast<float>(high - static_cast<double>(slopes.start));
    // Equal finite slopes need no bits, since start alone gives them back. One infinite slope
    // rules this out, because it needs a code of its own.
    const bool constant = slopes.range == 0.0f && !anyInfinite;
    slopes.bitSize = constant ? 0 : static_cast<uint8_t>(kRotationSlopeBits);
    if (constant) {
        return;
    }
    BitWriter writer(slopes.bytes);
    const double start = slopes.start;
    const double range = slopes.range;
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t s = 0; s < kRotationSlopesPerKey; ++s) {
            const float v = *SlopeComponents(keys[k], s);
            uint32_t code = 0;
            if (v == kCurveInfinity) {
                code = levels + 1;
            } else if (std::isfinite(v) && range > 0.0) {
                // With slopes from -1 to 3, a slope of 1 lies at (1 + 1) / 4, half of levels, and
                // unpacks as -1 + 4 x 0.5 = 1. A NaN or negative infinity keeps code 0 and unpacks
                // as start.
                double step = std::floor((static_cast<double>(v) - start) / range * levels + 0.5);
                step = step < 0.0 ? 0.0 : (step > levels ? levels : step);
                code = static_cast<uint32_t>(step);
            }
            writer.Put(code, kRotationSlopeBits);
        }
    }
}

bool BytesHold(const BitPackedArray& array, uint64_t values, uint64_t bitsPerValue) {
    // The product is taken in 64 bits so that large counts do not wrap, then rounded up to whole
    // bytes: 12 bits need 2.
    const uint64_t bits = values * bitsPerValue;
    return (bits + 7) / 8 <= static_cast<uint64_t>(array.bytes.size());
}

} // namespace

void PackRotationKeys(const QuatKey* keys, uint32_t count, BitPackedArray& times, BitPackedArray& rotations,
                      BitPackedArray& slopes) {
    if (keys == nullptr) {
        count = 0;
    }
    PackTimes(keys, count, times);
    PackRotations(keys, count, rotations);
    PackSlopes(keys, count, slopes);
}

int64_t PackedRotationKeyCount(const BitPackedArray& times, const BitPackedArray& rotations,
                               const BitPackedArray& slopes) {
    const uint64_t n = times.elementCount;
    if (rotations.elementCount != n ||
        static_cast<uint64_t>(slopes.elementCount) != n * kRotationSlopesPerKey) {
        return -1;
    }
    if (times.bitSize > 32 || !BytesHold(times, n, times.bitSize)) {
        return -1;
    }
    if (!BytesHold(rotations, n, kRotationBitsPerKey)) {
        return -1;
    }
    // One bit per slope would make levels 0, and unpacking divides by levels. Zero bits is allowed
    // and means a constant slope.
    if (slopes.bitSize == 1 || slopes.bitSize > 31 ||
        !BytesHold(slopes, slopes.elementCount, slopes.bitSize)) {
        return -1;
    }
    if (!std::isfinite(slopes.start) || !std::isfinite(slopes.range) || slopes.range < 0.0f) {
        return -1;
    }
    return static_cast<int64_t>(n);
}

bool UnpackRotationKeys(const BitPackedArray& times, const BitPackedArray& rotations,
                        const BitPackedArray& slopes, QuatKey* out) {
    // Everything is checked before the first write, so out is untouched when the answer is false.
    // Otherwise out must have room for the returned key count; the readers themselves do no bounds
    // checks.
    const int64_t count = PackedRotationKeyCount(times, rotations, slopes);
    if (count < 0) {
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    BitReader timeReader(times.bytes);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t ticks = UnZigZag(timeReader.Get(times.bitSize));
        out[k].time = static_cast<float>(static_cast<double>(ticks) / kRotationTimeTicksPerSecond);
    }
    BitReader rotationReader(rotations.bytes);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t largest = rotationReader.Get(2);
        const bool negative = rotationReader.Get(1) != 0;
        double q[4] = {0.0, 0.0, 0.0, 0.0};
        double sum = 0.0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (c == largest) {
                continue;
            }
            const int32_t step =
                static_cast<int32_t>(rotationReader.Get(kRotationComponentBits)) - kComponentSteps;
            q[c] = static_cast<double>(step) * kHalfSqrt2 / kComponentSteps;
            sum += q[c] * q[c];
        }
        const double rest = 1.0 - sum;
        // The squares of a unit quaternion sum to 1, which gives the missing component. Rounding,
        // or stored steps that fit no unit quaternion, can push the sum past 1, and the root of a
        // negative number would be NaN.
        q[largest] = rest > 0.0 ? std::sqrt(rest) : 0.0;
        if (negative) {
            q[largest] = -q[largest];
        }
        float* v = Components(out[k].value);
        for (uint32_t c = 0; c < 4; ++c) {
            v[c] = static_cast<float>(q[c]);
        }
    }
    BitReader slopeReader(slopes.bytes);
    const uint32_t bits = slopes.bitSize;
    const uint32_t levels = bits == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << bits) - 2);
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t s = 0; s < kRotationSlopesPerKey; ++s) {
            float value = slopes.start;
            if (bits != 0) {
                const uint32_t code = slopeReader.Get(bits);
                // Only the all-ones code lies above levels, as levels is two below the number of
                // codes.
                if (code > levels) {
                    value = kCurveInfinity;
                } else {
                    value = static_cast<float>(static_cast<double>(slopes.start) +
                                               static_cast<double>(slopes.range) * code / levels);
                }
            }
            *const_cast<float*>(SlopeComponents(out[k], s)) = value;
        }
    }
    return true;
}
