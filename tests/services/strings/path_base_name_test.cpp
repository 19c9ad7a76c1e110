#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/strings/path_base_name.h"

namespace {

// The class macros take the name of __FILE__ when they are compiled.
constexpr const char* kCompiledName = PathBaseName("C:\\build/core\\objects/base_object.cpp");
static_assert(kCompiledName[0] == 'b' && kCompiledName[11] == '.', "the name is found at compile time");

TEST(PathBaseName, TakesWhatFollowsTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"core/objects/base_object.cpp", "base_object.cpp"},
        {"C:\\lodestar\\core\\scene_entity.cpp", "scene_entity.cpp"},
        {"C:\\lodestar/core\\objects/mixed.h", "mixed.h"},
        {"plain.cpp", "plain.cpp"},
        {"/rooted", "rooted"},
        {"folder/", ""},
        {"folder\\", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const char* name = PathBaseName(c.path);
        EXPECT_EQ(std::string(c.name), name);
        // The answer points into the path itself: no copy, valid as long as the path is.
        EXPECT_EQ(c.path + std::strlen(c.path) - std::strlen(c.name), name);
    }
}

TEST(PathBaseName, NullGivesAnEmptyName) {
    EXPECT_STREQ("", PathBaseName(nullptr));
}

} // namespace
