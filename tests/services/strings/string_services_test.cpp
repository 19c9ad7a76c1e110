/*
 * Checks small string helpers at their limits: erasing a range, appending an extension, converting
 * UTF-8 into a fixed wide buffer, hashing and reading a leading integer. Each test calls its
 * helper directly and shares no state with the others. Several use a table of inputs and expected
 * results, so a new case is one more row, and the trace names the row that failed.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "core/memory/category_stl_allocator.h"
#include "services/strings/append_path_extension.h"
#include "services/strings/elf_hash.h"
#include "services/strings/parse_int.h"
#include "services/strings/string_erase.h"
#include "services/strings/utf8_to_wide_fixed.h"

namespace {

// Each call works on the result of the one before. Erasing 2 from index 1 drops "bc"; a count of
// 100 from index 2 is cut to the two characters left; index 5 lies past the end of "ad", so
// nothing goes.
TEST(StringErase, ClampsTheRange) {
    CoreString text = "abcdef";
    StringErase(text, 1, 2);
    EXPECT_EQ(text, "adef");
    StringErase(text, 2, 100);
    EXPECT_EQ(text, "ad");
    StringErase(text, 5, 1);
    EXPECT_EQ(text, "ad");
}

TEST(AppendPathExtension, AddsOneDotAndLeavesAnEmptyExtensionAlone) {
    struct Case {
        const char* name;
        const char* path;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"plain stem", "folder/name", "cfg", "folder/name.cfg"},
        {"stem with an extension keeps it", "name.tar", "cfg", "name.tar.cfg"},
        {"trailing dot is not doubled", "name.", "cfg", "name.cfg"},
        {"empty extension", "name", "", "name"},
        {"null extension", "name", nullptr, "name"},
        {"empty path", "", "cfg", ".cfg"},
        {"non-ASCII stem", "n\xC3\xA9", "cfg", "n\xC3\xA9.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreString path = c.path;
        AppendPathExtension(path, c.extension);
        EXPECT_EQ(path, c.expected);
    }
}

// The result counts units without the terminator: six bytes holding one-, two- and three-byte
// characters give 3. Text that does not fit gives -1 and an empty string, not a shortened one.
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
    // The four bytes encode U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and lower ten bits 0x200 give 0xDE00. Capacity 3 holds the pair and the terminator,
    // while capacity 2 has room for only one unit beside the terminator.
    EXPECT_EQ(Utf8ToWideFixed("\xF0\x9F\x98\x80", buffer, 3), 2);
    EXPECT_EQ(buffer[0], static_cast<wchar_t>(0xD83D));
    EXPECT_EQ(buffer[1], static_cast<wchar_t>(0xDE00));
    EXPECT_EQ(Utf8ToWideFixed("\xF0\x9F\x98\x80", buffer, 2), -1) << "a pair is never split";
}

} // namespace

TEST(ElfHash, MatchesValuesWorkedByHand) {
    EXPECT_EQ(ElfHash(nullptr), 0u);
    EXPECT_EQ(ElfHash(""), 0u);
    EXPECT_EQ(ElfHash("a"), 0x61u);
    // (0x61 << 4) + 0x62.
    EXPECT_EQ(ElfHash("ab"), 0x672u);
    // Eight bytes shift 'a' into the top four bits: 0x6 is folded into bits 4 to 7 and cleared.
    EXPECT_EQ(ElfHash("abcdefgh"), 0x89abaa8u);
    // One step on from the value above: shifted left by 4 plus 0x69 gives 0x89abaae9. The top 0x8
    // is folded in as 0x80, turning 0xe9 into 0x69, and is then cleared.
    EXPECT_EQ(ElfHash("abcdefghi"), 0x9abaa69u);
    // Bytes above 0x7f count as unsigned.
    EXPECT_EQ(ElfHash("\xff"), 0xffu);
}

// Leading spaces and one sign are accepted, and reading stops at the first character that is not a
// digit. No digits, or null, gives 0. Values out of range stick at the nearest limit instead of
// wrapping: one past the maximum stays 2147483647.
TEST(ParseInt, ReadsTheLeadingNumberWithoutOverflow) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"12]", 12},
        {"  -7.", -7},
        {"+3", 3},
        {"x1", 0},
        {"", 0},
        {nullptr, 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(ParseInt(c.text), c.value);
    }
}
