/*
 * Checks how paths are classified, resolved and converted, and how directories and file attributes
 * are changed, on real files in a TestFolder. Relative names resolve against a base directory
 * shared by the whole process, so the tests that change it use a fixture that puts it back.
 * Attribute changes are verified by asking Windows directly instead of through the functions under
 * test.
 */
#include <gtest/gtest.h>

#include "platform/windows/file_paths.h"
#include "platform/windows/utf_conversion.h"
#include "platform/windows/windows_config.h"
#include "tests/platform/windows/test_folder.h"
#include "tests/support/log_capture.h"

namespace {

TEST(FilePaths, AbsolutePathsAreRecognised) {
    // A drive letter with a colon or a leading slash of either kind is enough. "C:x" and "\dir"
    // therefore count as absolute, although Windows itself completes them from the current
    // directory or drive; a lone colon has no drive letter and does not.
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"", false},      {"a", false},    {"data/file.txt", false},    {"C:x", true},
        {"C:/dir", true}, {"/root", true}, {"\\\\server\\share", true}, {"\\dir", true},
        {":", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAbsolutePath(CoreString(c.path)), c.absolute) << c.path;
}

// Saves the process-wide base directory and restores it even when an assertion ends the test
// early, so later tests do not resolve against a deleted folder.
class BaseDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetBaseDirectory(); }
    void TearDown() override { SetBaseDirectory(saved_); }
    CoreString saved_;
};

TEST_F(BaseDirectoryTest, RelativePathsResolveAgainstTheBaseDirectory) {
    TestFolder folder;
    folder.WriteFile("inside.txt", "x");
    SetBaseDirectory(folder.path());

    CoreString absolute;
    MakeAbsolutePath(absolute, CoreString("inside.txt"));
    EXPECT_EQ(absolute, folder.Join("inside.txt"));
    // An empty path stands for the base directory itself, which is why the empty string passes as
    // an existing directory below.
    MakeAbsolutePath(absolute, CoreString());
    EXPECT_EQ(absolute, folder.path());
    // An absolute path comes back unchanged and does not have to exist.
    MakeAbsolutePath(absolute, CoreString("C:/elsewhere"));
    EXPECT_EQ(absolute, "C:/elsewhere");

    // These queries resolve relative names too: the file exists only inside the base directory set
    // above.
    EXPECT_TRUE(IsExistingFile(CoreString("inside.txt")));
    EXPECT_FALSE(IsExistingDirectory(CoreString("inside.txt")));
    EXPECT_TRUE(IsExistingDirectory(CoreString("")));
    EXPECT_FALSE(IsExistingFile(CoreString("missing.txt")));
}

TEST(FilePaths, CreateDirectoryIfMissing) {
    TestFolder folder;
    // U+20AC and spaces in the name exercise the conversion from UTF-8.
    const CoreString directory = folder.Join("new \xE2\x82\xAC dir");
    EXPECT_TRUE(CreateDirectoryIfMissing(directory));
    EXPECT_TRUE(IsExistingDirectory(directory));
    EXPECT_TRUE(CreateDirectoryIfMissing(directory)) << "an existing directory is fine";

    folder.WriteFile("plain", "x");
    // A plain file of that name is a failure, not an existing directory, and must be left in
    // place.
    EXPECT_FALSE(CreateDirectoryIfMissing(folder.Join("plain")));
    EXPECT_TRUE(IsExistingFile(folder.Join("plain")));

    // The parent is missing, so the operating system refuses.
    EXPECT_FALSE(CreateDirectoryIfMissing(folder.Join("no/such/parent")));
    // Only the last path component is ever created, so a refused call leaves no partial chain
    // behind.
    EXPECT_FALSE(IsExistingDirectory(folder.Join("no")));
}

TEST(FilePaths, OverlongPathsAreRefused) {
    // 3 + 1100 = 1103 characters; each function must report failure instead of working on a
    // shortened path.
    const CoreString longPath = "C:/" + CoreString(1100, 'a');
    EXPECT_FALSE(IsExistingFile(longPath));
    EXPECT_FALSE(IsExistingDirectory(longPath));
    EXPECT_FALSE(CreateDirectoryIfMissing(longPath));
    EXPECT_FALSE(SetFileFlags(longPath, 0, kFileFlagNotIndexed));
}

// For a missing path this returns INVALID_FILE_ATTRIBUTES, which has all bits set, so single-bit
// checks mean something only for paths that exist.
DWORD Attributes(const CoreString& path) {
    CoreWideString wide;
    Utf8PathToWindowsPath(path, wide);
    return GetFileAttributesW(wide.c_str());
}

TEST(FilePaths, SetFileFlagsOnADirectoryNeverSetsTheTemporaryBit) {
    TestFolder folder;
    const CoreString directory = folder.Join("flags");
    ASSERT_TRUE(CreateDirectoryIfMissing(directory));
    const DWORD before = Attributes(directory);

    // The second argument names the flags to clear, the third those to set. The call succeeds
    // although the temporary flag is left out for a directory.
    EXPECT_TRUE(SetFileFlags(directory, 0, kFileFlagTemporary | kFileFlagNotIndexed));
    const DWORD after = Attributes(directory);
    EXPECT_EQ(after & FILE_ATTRIBUTE_TEMPORARY, 0u);
    EXPECT_EQ(after & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    // Bits other than the mapped ones are kept as they were (Wine may not store 0x2000 itself).
    EXPECT_EQ(after & ~static_cast<DWORD>(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED),
              before & ~static_cast<DWORD>(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));

    EXPECT_TRUE(SetFileFlags(directory, kFileFlagNotIndexed, 0));
    EXPECT_EQ(Attributes(directory) & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, 0u);
    EXPECT_FALSE(SetFileFlags(folder.Join("missing"), 0, kFileFlagTemporary));
}

TEST(FilePaths, SetFileFlagsKeepsOtherAttributesOfAFile) {
    TestFolder folder;
    folder.WriteFile("f.bin", "data");
    const CoreString file = folder.Join("f.bin");
    CoreWideString wide;
    Utf8PathToWindowsPath(file, wide);
    // Set through Windows directly, as an attribute that SetFileFlags must carry over when it sets
    // and clears its own.
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(SetFileFlags(file, 0, kFileFlagTemporary));
    EXPECT_TRUE(Attributes(file) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileFlags(file, kFileFlagTemporary, 0));
    EXPECT_EQ(Attributes(file) & FILE_ATTRIBUTE_TEMPORARY, 0u);
    EXPECT_TRUE(Attributes(file) & FILE_ATTRIBUTE_READONLY);
    // Windows refuses to delete a read-only file, so the attribute is dropped before the folder
    // object ends.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FilePaths, ExecutablePathNamesThisProgramWithForwardSlashes) {
    const CoreString path = GetExecutablePath();
    // Depends on the name of the test executable; renaming the build target means changing this
    // text.
    EXPECT_NE(path.find("platform_windows_tests.exe"), CoreString::npos) << path;
    EXPECT_EQ(path.find('\\'), CoreString::npos) << path;
    EXPECT_TRUE(IsExistingFile(path));
    std::string plain;
    // The std::string overload must give the same text as the returned CoreString.
    GetExecutablePath(plain);
    EXPECT_EQ(plain, std::string(path.c_str()));
}

} // namespace
