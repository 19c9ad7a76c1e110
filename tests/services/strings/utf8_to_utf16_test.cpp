#include "services/strings/utf8_to_utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/memory/category_stl_allocator.h"

namespace {

using Units = std::u16string;
using EngineU16String =
    std::basic_string<char16_t, std::char_traits<char16_t>, CategoryStlAllocator<char16_t>>;

struct Case {
    const char* name;
    std::string utf8;
    Units units;
};

TEST(Utf8ToUtf16, ConvertsAndReplacesMalformedSequences) {
    const Case cases[] = {
        {"ASCII", "abc", u"abc"},
        {"empty", "", u""},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"last of two bytes", "\xDF\xBF", u"\u07FF"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"last of three bytes", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four bytes, a pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"first of four bytes", "\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"a zero byte is a character", std::string("a\0b", 3), Units(u"a\0b", 3)},
        // One replacement for a whole sequence that is well built but not allowed.
        {"an encoded high surrogate", "\xED\xA0\x80", u"\xFFFD"},
        {"an encoded low surrogate", "x\xED\xBF\xBFy", u"x\xFFFDy"},
        {"an overlong slash", "\xC0\xAF", u"\xFFFD"},
        {"an overlong three-byte", "\xE0\x80\xAF", u"\xFFFD"},
        {"an overlong four-byte", "\xF0\x80\x80\xAF", u"\xFFFD"},
        {"above the last code point", "\xF4\x90\x80\x80", u"\xFFFD"},
        // One replacement per byte where the sequence itself is broken.
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"a lone continuation", "\x80z", u"\xFFFDz"},
        {"a bad byte", "\xFFx", u"\xFFFDx"},
        {"cut by the end", "a\xE2\x82", u"a\xFFFD\xFFFD"},
        {"a four-byte cut by the end", "\xF0\x9F\x98", u"\xFFFD\xFFFD\xFFFD"},
        {"interrupted by ASCII",
         "\xC3"
         "A",
         u"\xFFFD"
         "A"},
        {"interrupted by a new lead", "\xE2\x82\xC3\xA9", u"\xFFFD\xFFFD\u00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Storage of exactly the text's size: reading past it trips the host's sanitizer.
        const std::vector<char> exact(c.utf8.begin(), c.utf8.end());
        const char* text = exact.empty() ? "" : exact.data();
        EXPECT_EQ(Utf8ToUtf16Length(text, exact.size()), c.units.size());

        EngineU16String grown(u"stale");
        Utf8ToUtf16(text, exact.size(), grown);
        EXPECT_EQ(Units(grown.begin(), grown.end()), c.units);

        std::vector<char16_t> buffer(c.units.size() + 1, u'#');
        EXPECT_EQ(Utf8ToUtf16Fixed(text, exact.size(), buffer.data(), buffer.size()),
                  static_cast<int>(c.units.size()));
        EXPECT_EQ(Units(buffer.data(), c.units.size()), c.units);
        EXPECT_EQ(buffer.back(), u'\0');
    }
}

TEST(Utf8ToUtf16, NeverReadsPastTheGivenBytes) {
    // The euro sign's last byte lies just beyond the range: the two bytes inside are a cut sequence.
    const char text[] = "\xE2\x82\xAC";
    EXPECT_EQ(Utf8ToUtf16Length(text, 2), 2u);
    char16_t buffer[4];
    EXPECT_EQ(Utf8ToUtf16Fixed(text, 2, buffer, 4), 2);
    EXPECT_EQ(Units(buffer, 2), Units(u"\xFFFD\xFFFD"));
    EXPECT_EQ(Utf8ToUtf16Fixed(nullptr, 5, buffer, 4), 0);
    EXPECT_EQ(buffer[0], u'\0');
}

// Capacity counts the terminator; a surrogate pair is written whole or not at all, and no unit
// lands past the capacity.
TEST(Utf8ToUtf16, FillsACallerBufferOnlyWithWhatFits) {
    const std::string text = "a\xF0\x9F\x98\x80"
                             "b"; // a, a pair, b: four units
    struct Capacity {
        size_t capacity;
        int result;
        Units contents; // the first units of the buffer
    };
    const Capacity capacities[] = {
        {5, 4,
         Units(u"a\xD83D\xDE00"
               "b\0",
               5)},
        {4, -1, Units(u"\0", 1)},
        {2, -1, Units(u"\0", 1)},
        {1, -1, Units(u"\0", 1)},
    };
    for (const Capacity& c : capacities) {
        SCOPED_TRACE(c.capacity);
        char16_t buffer[8];
        std::fill(buffer, buffer + 8, u'#');
        EXPECT_EQ(Utf8ToUtf16Fixed(text.data(), text.size(), buffer, c.capacity), c.result);
        EXPECT_EQ(Units(buffer, c.contents.size()), c.contents);
        for (size_t i = c.capacity; i < 8; ++i)
            EXPECT_EQ(buffer[i], u'#') << "unit " << i << " is past the capacity";
    }
    char16_t buffer[2] = {u'#', u'#'};
    EXPECT_EQ(Utf8ToUtf16Fixed(text.data(), text.size(), buffer, 0), -1);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(Utf8ToUtf16Fixed(text.data(), text.size(), nullptr, 4), -1);

    // The counting conversion writes the prefix that fits, stops before a pair it would split,
    // and still answers the units the whole text needs.
    std::fill(buffer, buffer + 2, u'#');
    EXPECT_EQ(ConvertUtf8ToUnits(text.data(), text.size(), buffer, 2), 4u);
    EXPECT_EQ(buffer[0], u'a');
    EXPECT_EQ(buffer[1], u'#');
}

} // namespace
