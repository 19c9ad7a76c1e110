#include <gtest/gtest.h>

#include "core/memory/category_stl_allocator.h"
#include "services/strings/string_erase.h"
#include "services/strings/utf8_to_wide_fixed.h"

namespace {

TEST(StringErase, ClampsTheRange) {
    CoreString text = "abcdef";
    StringErase(text, 1, 2);
    EXPECT_EQ(text, "adef");
    StringErase(text, 2, 100);
    EXPECT_EQ(text, "ad");
    StringErase(text, 5, 1);
    EXPECT_EQ(text, "ad");
}

TEST(Utf8ToWideFixed, ConvertsAndRefusesWhatDoesNotFit) {
    wchar_t buffer[8];
    EXPECT_EQ(Utf8ToWideFixed("a\xC3\xA9\xE2\x82\xAC", buffer, 8), 3);
    EXPECT_EQ(buffer[0], L'a');
    EXPECT_EQ(buffer[1], static_cast<wchar_t>(0xE9));
    EXPECT_EQ(buffer[2], static_cast<wchar_t>(0x20AC));
    EXPECT_EQ(buffer[3], L'\0');

    // Seven units and the terminator fill the buffer exactly; eight do not fit.
    EXPECT_EQ(Utf8ToWideFixed("1234567", buffer, 8), 7);
    EXPECT_EQ(Utf8ToWideFixed("12345678", buffer, 8), -1);
    EXPECT_EQ(buffer[0], L'\0');

    // Malformed input becomes the replacement character, one per bad byte.
    EXPECT_EQ(Utf8ToWideFixed("\xFFx\xC3", buffer, 8), 3);
    EXPECT_EQ(buffer[0], static_cast<wchar_t>(0xFFFD));
    EXPECT_EQ(buffer[1], L'x');
    EXPECT_EQ(buffer[2], static_cast<wchar_t>(0xFFFD));
    // An overlong encoding of '/' must not turn into a separator.
    EXPECT_EQ(Utf8ToWideFixed("\xC0\xAF", buffer, 8), 1);
    EXPECT_NE(buffer[0], L'/');
}

TEST(Utf8ToWideFixed, FourByteCharactersTakeTwoUnitsOnWindows) {
    if (sizeof(wchar_t) != 2)
        GTEST_SKIP() << "wide characters hold code points here";
    wchar_t buffer[3];
    EXPECT_EQ(Utf8ToWideFixed("\xF0\x9F\x98\x80", buffer, 3), 2);
    EXPECT_EQ(buffer[0], static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(buffer[1], static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(Utf8ToWideFixed("\xF0\x9F\x98\x80", buffer, 2), -1) << "a pair is never split";
}

} // namespace
