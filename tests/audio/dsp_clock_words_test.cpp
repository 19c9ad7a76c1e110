/*
 * Checks the addition of a delay to a 64-bit clock held as two 32-bit words, including the carry
 * between the words and the wrap at the top.
 */
#include "audio/dsp_clock_words.h"

#include <gtest/gtest.h>

namespace {

TEST(DspClockWords, TheLowWordCarriesIntoTheHighWord) {
    struct Case {
        const char* label;
        DspClockWords now;
        uint32_t delayHigh;
        uint32_t delayLow;
        DspClockWords sum;
    };
    // In the third row the low words add up to 0x100000001, which leaves 1 and carries 1, so the
    // high word is 3 + 2 + 1 = 6.
    const Case cases[] = {
        {"no carry", {0, 1000}, 0, 24, {0, 1024}},
        {"a carry of one", {0, 0xffffff00u}, 0, 0x100, {1, 0}},
        {"a carry beside the high words", {3, 0x80000000u}, 2, 0x80000001u, {6, 1}},
        {"zero delay", {7, 9}, 0, 0, {7, 9}},
        {"wraps at 2^64", {0xffffffffu, 0xffffffffu}, 0, 2, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DspClockWords sum = AddDspClockDelay(c.now, c.delayHigh, c.delayLow);
        EXPECT_EQ(sum.high, c.sum.high);
        EXPECT_EQ(sum.low, c.sum.low);
    }
}

} // namespace
