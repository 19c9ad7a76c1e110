#pragma once
// The library's DSP clock comes and goes as two 32-bit words (high, low) of one 64-bit frame count.
// A delayed start is "now + delay" in those words, the low word's carry going into the high word.

#include <cstdint>

struct DspClockWords {
    uint32_t high;
    uint32_t low;
};

// now + delay; the sum wraps at 2^64 as the clock itself would.
inline DspClockWords AddDspClockDelay(DspClockWords now, uint32_t delayHigh, uint32_t delayLow) {
    const uint64_t sum = ((static_cast<uint64_t>(now.high) << 32) | now.low) +
                         ((static_cast<uint64_t>(delayHigh) << 32) | delayLow);
    return {static_cast<uint32_t>(sum >> 32), static_cast<uint32_t>(sum)};
}
