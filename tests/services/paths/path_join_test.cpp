/*
 * Compares PathJoin and PathExtension with tables of inputs and the exact text each must give.
 */
#include <gtest/gtest.h>

#include "services/paths/path_join.h"

namespace {

// A name that starts at a root, such as "/file" or "D:/other", replaces the base. A closing
// backslash counts as the separator and is kept.
TEST(PathJoin, PutsExactlyOneSeparatorBetween) {
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    } cases[] = {
        {"C:/data", "file", "C:/data/file"},
        {"C:/data/", "file", "C:/data/file"},
        {"C:/data/", "/file", "/file"},
        {"C:/data", "", "C:/data"},
        {"", "file", "file"},
        {"C:/data", "D:/other", "D:/other"},
        {"C:\\data\\", "a/b", "C:\\data\\a/b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathJoin(CoreString(c.base), CoreString(c.name)), c.joined) << c.base << " + " << c.name;
}

// Dots in directory names do not count, nor does the leading dot of ".hidden". Letter case is
// kept.
TEST(PathExtension, TakesTheTextAfterTheLastDotOfTheLastElement) {
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"sound.ogg", "ogg"}, {"a/b.c/sound.WAV", "WAV"}, {"a/b.c/noext", ""}, {".hidden", ""},
        {"dir/.hidden", ""},  {"archive.tar.gz", "gz"},   {"trailing.", ""},   {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathExtension(CoreString(c.path)), c.extension) << c.path;
}

} // namespace
