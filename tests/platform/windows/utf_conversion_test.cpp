/*
 * Checks the conversions between UTF-8 and UTF-16, both for plain text and for paths, where '/'
 * and '\\' are exchanged as well. Results left over from earlier use must be replaced, and text
 * that does not fit a fixed buffer must leave it empty.
 */
#include <gtest/gtest.h>

#include "platform/windows/utf_conversion.h"

namespace {

// "Grüße/日本/😀": two-byte, three-byte and four-byte (surrogate pair) characters.
const char kMixed[] = "Gr\xC3\xBC\xC3\x9F"
                      "e/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80";
const wchar_t kMixedWide[] = L"Gr\u00FC\u00DFe/\u65E5\u672C/\xD83D\xDE00";

TEST(UtfConversion, RoundTripsNonAsciiText) {
    CoreWideString wide;
    // The length leaves out the terminating zero, which would otherwise become part of the string.
    Utf8ToWideString(kMixed, static_cast<int>(sizeof kMixed - 1), wide);
    EXPECT_EQ(wide, CoreWideString(kMixedWide));
    CoreString back;
    WideTextToUtf8(wide.c_str(), back);
    EXPECT_EQ(back, kMixed);

    CoreWideString windows;
    Utf8PathToWindowsPath(CoreString(kMixed), windows);
    EXPECT_EQ(windows, CoreWideString(L"Gr\u00FC\u00DFe\\\u65E5\u672C\\\xD83D\xDE00"));
    CoreString path;
    WidePathToUtf8(windows, path);
    EXPECT_EQ(path, kMixed);
    WidePathToUtf8(windows.c_str(), path);
    EXPECT_EQ(path, kMixed);
}

TEST(UtfConversion, EmptyInputsGiveEmptyStrings) {
    CoreWideString wide = L"stale";
    Utf8ToWideString("abc", 0, wide);
    EXPECT_TRUE(wide.empty());
    CoreString narrow = "stale";
    // 65001 is the Windows code page number of UTF-8. The length of 0 must win over the text that
    // the pointer leads to.
    WideToMultiByte(L"abc", 0, narrow, 65001);
    EXPECT_TRUE(narrow.empty());
    WideTextToUtf8(L"", narrow);
    EXPECT_TRUE(narrow.empty());
}

TEST(UtfConversion, WideBufferConversionEmptiesOnOverflow) {
    wchar_t buffer[4];
    // The answer counts the terminator, so "ab" gives 3.
    EXPECT_EQ(Utf8ToWideBuffer("ab", buffer, 4), 3);
    EXPECT_STREQ(buffer, L"ab");
    buffer[0] = L'x';
    // Six characters and a terminator need 7 places. The answer is 0, and the x set above must be
    // gone, so no partial text is left.
    EXPECT_EQ(Utf8ToWideBuffer("abcdef", buffer, 4), 0);
    EXPECT_EQ(buffer[0], L'\0');
}

TEST(UtfConversion, FixedPathBufferRefusesWhatDoesNotFit) {
    wchar_t buffer[kWidePathCapacity];
    EXPECT_TRUE(Utf8PathToWideFixed("a/b/c", buffer, kWidePathCapacity));
    EXPECT_STREQ(buffer, L"a\\b\\c");
    // With its terminator this text fills the buffer exactly; one character more must be refused.
    const CoreString exact(kWidePathCapacity - 1, 'x');
    EXPECT_TRUE(Utf8PathToWideFixed(exact.c_str(), buffer, kWidePathCapacity));
    const CoreString tooLong(kWidePathCapacity, 'x');
    EXPECT_FALSE(Utf8PathToWideFixed(tooLong.c_str(), buffer, kWidePathCapacity));
    EXPECT_EQ(buffer[0], L'\0');
}

} // namespace
