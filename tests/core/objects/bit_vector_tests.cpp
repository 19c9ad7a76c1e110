/*
 * Checks a bit vector stored in 32-bit words, mainly what Resize does at word boundaries: old bits
 * keep their values, new ones take the fill, and unused bits of the last word stay clear.
 */
#include "core/objects/bit_vector.h"

#include <gtest/gtest.h>

namespace {

TEST(BitVector, GrowingFillsNewBitsAndTheRestOfTheOldLastWord) {
    struct Case {
        uint32_t first;
        uint32_t second;
        bool fill;
    };
    // In the first case bits 0 to 4 stay 0 and bits 5 to 39 become 1, in (40 + 31) / 32 = 2 words.
    // The others start at a full word, one bit, or nothing.
    const Case cases[] = {{5, 40, true}, {5, 40, false}, {32, 70, true}, {1, 33, true}, {0, 10, true}};
    for (const Case& c : cases) {
        BitVector bits;
        bits.Resize(c.first, !c.fill);
        bits.Resize(c.second, c.fill);
        EXPECT_EQ(bits.BitCount(), c.second);
        EXPECT_EQ(bits.WordCount(), (c.second + 31) / 32);
        for (uint32_t i = 0; i < c.second; ++i)
            EXPECT_EQ(bits.Test(i), i < c.first ? !c.fill : c.fill)
                << "bit " << i << " of " << c.first << "->" << c.second;
    }
}

TEST(BitVector, BitsPastTheCountInTheLastWordAreClear) {
    BitVector bits;
    bits.Resize(40, true);
    EXPECT_EQ(bits.Words()[1], 0xFFu); // 8 of the last word's bits are in the vector
    bits.Resize(36, true);
    EXPECT_EQ(bits.Words()[1], 0xFu);
    bits.Resize(3, true);
    EXPECT_EQ(bits.WordCount(), 1u);
    EXPECT_EQ(bits.Words()[0], 0x7u);
}

TEST(BitVector, SetClearAndZeroSizeFreesTheWords) {
    BitVector bits;
    bits.Resize(100, false);
    // 63 and 64 lie on either side of a word boundary.
    bits.Set(63);
    bits.Set(64);
    bits.Clear(63);
    EXPECT_FALSE(bits.Test(63));
    EXPECT_TRUE(bits.Test(64));
    bits.Resize(0, true);
    EXPECT_EQ(bits.Words(), nullptr);
    EXPECT_EQ(bits.BitCount(), 0u);
    EXPECT_EQ(bits.WordCount(), 0u);
}

} // namespace
