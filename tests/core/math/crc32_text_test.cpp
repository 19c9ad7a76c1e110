/*
 * Checks the CRC-32 of text against known values and the byte version, with null treated like
 * empty text.
 */
#include "core/math/crc32_table.h"

#include <gtest/gtest.h>

TEST(Crc32OfText, KnownValues) {
    EXPECT_EQ(0u, Crc32OfText(""));
    EXPECT_EQ(0u, Crc32OfText(nullptr));
    EXPECT_EQ(0xCBF43926u, Crc32OfText("123456789"));
    EXPECT_EQ(Crc32OfBytes("Hips", 4), Crc32OfText("Hips"));
}
