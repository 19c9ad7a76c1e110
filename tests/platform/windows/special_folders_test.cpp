/*
 * Checks the lookups of system folders and the search for a user's data file below the base
 * directory. The search tries the profile folder, or only its custom folder once that exists, and
 * answers the name it was given when it finds no file. The base directory is shared by the whole
 * process, so the fixture points it at a temporary folder and puts it back.
 */
#include <gtest/gtest.h>

#include "platform/windows/file_paths.h"
#include "platform/windows/special_folders.h"
#include "services/paths/path_join.h"
#include "tests/platform/windows/test_folder.h"

namespace {

TEST(SpecialFolders, AreExistingFoldersWithForwardSeparatorsEndingInOne) {
    struct Case {
        const char* name;
        const CoreString& (*get)();
    } cases[] = {
        {"local application data", &GetSpecialFolderPath},
        {"temporary", &GetTempFolderPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoreString& folder = c.get();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), '/');
        EXPECT_EQ(folder.find('\\'), CoreString::npos) << folder;
        EXPECT_TRUE(IsAbsolutePath(folder)) << folder;
        EXPECT_TRUE(IsExistingDirectory(folder)) << folder;
        EXPECT_EQ(&c.get(), &folder) << "the cached string is answered again";
        EXPECT_EQ(c.get(), folder);
    }
}

class UserDataFileTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetBaseDirectory(); }
    // Runs before folder_ is destroyed, so the base directory no longer names the temporary folder
    // when that is deleted.
    void TearDown() override { SetBaseDirectory(saved_); }
    CoreString saved_;
    TestFolder folder_;
};

TEST_F(UserDataFileTest, AnswersTheNameUnchangedWhenNoFileExists) {
    SetBaseDirectory(folder_.path());
    // One variable serves as argument and as expected answer, so both are the same pointer.
    const char* name = "keys";
    EXPECT_EQ(FindUserDataFile(name), name);
    // The folder alone, or a file without the extension, is not the data file.
    ASSERT_TRUE(CreateDirectoryIfMissing(folder_.Join("Profile")));
    folder_.WriteFile("Profile/keys", "x");
    EXPECT_EQ(FindUserDataFile(name), name);
}

TEST_F(UserDataFileTest, FindsTheFileInTheProfileFolderOrItsCustomFolder) {
    SetBaseDirectory(folder_.path());
    ASSERT_TRUE(CreateDirectoryIfMissing(folder_.Join("Profile")));
    folder_.WriteFile("Profile/keys.cfg", "x");
    EXPECT_EQ(CoreString(FindUserDataFile("keys")), folder_.Join("Profile/keys.cfg"));

    // Once the custom folder exists it is the only place looked in.
    ASSERT_TRUE(CreateDirectoryIfMissing(folder_.Join("Profile/Custom")));
    const char* name = "keys";
    // Profile/keys.cfg still exists here, yet it must not be used as a fallback.
    EXPECT_EQ(FindUserDataFile(name), name);
    folder_.WriteFile("Profile/Custom/keys.cfg", "y");
    EXPECT_EQ(CoreString(FindUserDataFile("keys")), folder_.Join("Profile/Custom/keys.cfg"));
}

} // namespace
