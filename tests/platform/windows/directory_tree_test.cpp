#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/directory_tree.h"
#include "platform/windows/file_access.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/utf_conversion.h"
#include "tests/platform/windows/test_folder.h"

namespace {

std::vector<std::string> Sorted(const CoreStringSet& names) {
    std::vector<std::string> out;
    for (const CoreString& name : names)
        out.emplace_back(name.c_str());
    return out;
}

void MakeHidden(const CoreString& path) {
    CoreWideString wide;
    Utf8PathToWindowsPath(path, wide);
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
}

TEST(DirectoryTree, NonAsciiNamesRoundTripThroughCreateListAndRead) {
    TestFolder folder;
    const char* names[] = {"\xC3\xA4\xC3\xB6\xC3\xBC.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.dat",
                           "\xF0\x9F\x98\x80 smile"};
    for (const char* name : names)
        folder.WriteFile(name, std::string("content of ") + name);

    CoreStringSet listed;
    ASSERT_TRUE(ListDirectory(folder.path(), listed));
    std::vector<std::string> expected;
    for (const char* name : names)
        expected.emplace_back(folder.Join(name).c_str());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(listed), expected);

    for (const CoreString& path : listed) {
        CoreString text;
        ASSERT_TRUE(ReadWholeFile(text, path.c_str())) << path;
        EXPECT_EQ(text.find("content of "), 0u);
        EXPECT_NE(path.find(text.substr(11)), CoreString::npos) << "the file holds its own name";
    }
}

TEST(DirectoryTree, ListingSkipsIgnoredEntriesAndUsesForwardSlashes) {
    TestFolder folder;
    folder.WriteFile("keep.txt", "x");
    folder.WriteFile("backup.txt~", "x");
    folder.WriteFile("hidden.txt", "x");
    MakeHidden(folder.Join("hidden.txt"));
    folder.WriteFile(".dotfile", "x");
    folder.WriteFile("scratch.tmp", "x");
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("CVS")));
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("sub")));
    folder.WriteFile("sub/inner.txt", "x");
    folder.WriteFile("sub/inner.txt~", "x");

    CoreStringSet oneLevel;
    ASSERT_TRUE(ListDirectory(folder.path(), oneLevel));
    EXPECT_EQ(Sorted(oneLevel),
              (std::vector<std::string>{folder.Join("keep.txt").c_str(), folder.Join("sub").c_str()}));

    CoreWideString wide;
    Utf8PathToWindowsPath(folder.path() + "/", wide);
    CoreStringSet tree;
    ASSERT_TRUE(ListDirectoryWide(wide.c_str(), tree, true)) << "a trailing separator is accepted";
    EXPECT_EQ(Sorted(tree),
              (std::vector<std::string>{folder.Join("keep.txt").c_str(), folder.Join("sub").c_str(),
                                        folder.Join("sub/inner.txt").c_str()}));
}

TEST(DirectoryTree, ListingFailsForMissingAndEmptyPaths) {
    TestFolder folder;
    CoreStringSet names;
    EXPECT_FALSE(ListDirectory(folder.Join("missing"), names));
    EXPECT_FALSE(ListDirectory(CoreString(), names));
    EXPECT_FALSE(ListDirectoryWide(L"", names, true));
    EXPECT_TRUE(names.empty());
}

TEST(DirectoryTree, RecursiveDeleteRemovesReadOnlyFilesAndNestedFolders) {
    TestFolder folder;
    const CoreString root = folder.Join("tree \xC3\xA9");
    ASSERT_TRUE(CreateDirectoryIfMissing(root));
    ASSERT_TRUE(CreateDirectoryIfMissing(root + "/a"));
    ASSERT_TRUE(CreateDirectoryIfMissing(root + "/a/b"));
    folder.WriteFile("tree \xC3\xA9/top.txt", "x");
    folder.WriteFile("tree \xC3\xA9/a/b/deep.txt", "x");
    folder.WriteFile("tree \xC3\xA9/a/.hidden-by-name", "x");
    const CoreString readOnly = root + "/a/locked.txt";
    folder.WriteFile("tree \xC3\xA9/a/locked.txt", "x");
    CoreWideString wide;
    Utf8PathToWindowsPath(readOnly, wide);
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_TRUE(DeleteDirectoryTree(root));
    EXPECT_FALSE(IsExistingDirectory(root));
    EXPECT_FALSE(DeleteDirectoryTree(root)) << "nothing left to delete";
}

TEST(DirectoryTree, DeleteReportsAFileItCannotRemove) {
    TestFolder folder;
    const CoreString root = folder.Join("held");
    ASSERT_TRUE(CreateDirectoryIfMissing(root));
    folder.WriteFile("held/open.txt", "x");
    folder.WriteFile("held/other.txt", "x");
    FileHandle holder;
    ASSERT_TRUE(holder.Open((root + "/open.txt").c_str(), kFileOpenReadWrite, 0));
    EXPECT_FALSE(DeleteDirectoryTree(root));
    EXPECT_FALSE(IsExistingFile(root + "/other.txt")) << "the walk goes on past the failure";
    holder.Close();
    EXPECT_TRUE(DeleteDirectoryTree(root));
}

TEST(DirectoryTree, DeletePathTakesFilesAndTrees) {
    TestFolder folder;
    folder.WriteFile("single", "x");
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("dir")));
    folder.WriteFile("dir/in", "x");
    EXPECT_TRUE(DeletePath(folder.Join("single")));
    EXPECT_FALSE(IsExistingFile(folder.Join("single")));
    EXPECT_TRUE(DeletePath(folder.Join("dir")));
    EXPECT_FALSE(IsExistingDirectory(folder.Join("dir")));
    EXPECT_FALSE(DeletePath(folder.Join("missing")));
}

TEST(DirectoryTree, FilesInUseAreFoundThroughTheTree) {
    TestFolder folder;
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("a")));
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("a/b")));
    folder.WriteFile("a/b/file.txt", "x");
    folder.WriteFile("a/free.txt", "x");
    EXPECT_FALSE(IsAnyFileInUse(folder.path()));

    FileHandle holder;
    ASSERT_TRUE(holder.Open(folder.Join("a/b/file.txt").c_str(), kFileOpenRead, 0));
    EXPECT_TRUE(IsAnyFileInUse(folder.path()));
    EXPECT_TRUE(IsAnyFileInUse(folder.Join("a/b/file.txt")));
    EXPECT_FALSE(IsAnyFileInUse(folder.Join("a/free.txt")));
    holder.Close();
    EXPECT_FALSE(IsAnyFileInUse(folder.path()));
    EXPECT_FALSE(IsAnyFileInUse(folder.Join("missing")));
}

TEST(DirectoryTree, IgnoredEntries) {
    struct Case {
        const wchar_t* name;
        DWORD attributes;
        bool ignored;
    } cases[] = {
        {L"plain.txt", FILE_ATTRIBUTE_NORMAL, false},
        {L"plain.txt", FILE_ATTRIBUTE_HIDDEN, true},
        {L".git", FILE_ATTRIBUTE_DIRECTORY, true},
        {L"notes~", 0, true},
        {L"CVS", FILE_ATTRIBUTE_DIRECTORY, true},
        {L"CVSROOT", FILE_ATTRIBUTE_DIRECTORY, false},
        {L"x.tmp", 0, true},
        {L"x.tmpl", 0, false},
        {L"tmp", 0, false},
        {L"a~b", 0, false},
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW entry = {};
        entry.dwFileAttributes = c.attributes;
        wcscpy(entry.cFileName, c.name);
        EXPECT_EQ(IsIgnoredDirectoryEntry(entry), c.ignored) << static_cast<int>(c.attributes);
    }
}

} // namespace

namespace {

// At a drive root the first entry the enumeration returns is a real file, not ".".
TEST(DirectoryTree, DriveRootsListEveryEntry) {
    TestFolder folder;
    folder.WriteFile("alpha.txt", "x");
    folder.WriteFile("beta.txt", "x");
    CoreWideString target;
    Utf8PathToWindowsPath(folder.path(), target);
    const wchar_t* drive = L"Q:";
    // Mapped as a DOS path first, then as a raw object path (the form some systems need).
    const CoreWideString raw = L"\\??\\" + target;
    DWORD flags = 0;
    const wchar_t* mapped = target.c_str();
    bool usable = false;
    for (int attempt = 0; attempt < 2 && !usable; ++attempt) {
        flags = attempt == 0 ? 0 : DDD_RAW_TARGET_PATH;
        mapped = attempt == 0 ? target.c_str() : raw.c_str();
        if (!DefineDosDeviceW(flags, drive, mapped))
            continue;
        usable = GetFileAttributesW(L"Q:\\alpha.txt") != INVALID_FILE_ATTRIBUTES;
        if (!usable)
            DefineDosDeviceW(flags | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, mapped);
    }
    if (!usable)
        GTEST_SKIP() << "no drive letter could be mapped onto the folder";
    CoreStringSet names;
    const bool listed = ListDirectoryWide(L"Q:\\", names, false);
    const bool inUse = IsAnyFileInUse(CoreString("Q:/"));
    DefineDosDeviceW(flags | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, mapped);
    EXPECT_TRUE(listed);
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"Q:/alpha.txt", "Q:/beta.txt"}));
    EXPECT_FALSE(inUse);
}

} // namespace
