/*
 * Checks listing, deleting, in-use detection and the ignore rules for directory trees. Most tests
 * build real files in a temporary folder and compare full paths with forward slashes. The last two
 * look at walks whose first entry is not ".": one maps a drive letter onto a folder, the other
 * swaps the system's find calls for a scripted listing. Both change state outside the test, a
 * drive mapping or the installed calls, and have to put it back.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include "platform/windows/directory_tree.h"
#include "platform/windows/file_access.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/utf_conversion.h"
#include "tests/platform/windows/test_folder.h"

namespace {

// Copies the names in the set's own iteration order and does no sorting itself, so the expected
// lists below have to be written in that order.
std::vector<std::string> Sorted(const CoreStringSet& names) {
    std::vector<std::string> out;
    for (const CoreString& name : names)
        out.emplace_back(name.c_str());
    return out;
}

// A failed ASSERT here returns from this helper alone; the calling test carries on.
void MakeHidden(const CoreString& path) {
    CoreWideString wide;
    Utf8PathToWindowsPath(path, wide);
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
}

TEST(DirectoryTree, NonAsciiNamesRoundTripThroughCreateListAndRead) {
    TestFolder folder;
    // The names use UTF-8 sequences of two, three and four bytes; the four-byte one becomes a
    // surrogate pair in the wide name.
    const char* names[] = {"\xC3\xA4\xC3\xB6\xC3\xBC.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.dat",
                           "\xF0\x9F\x98\x80 smile"};
    for (const char* name : names)
        folder.WriteFile(name, std::string("content of ") + name);

    CoreStringSet listed;
    ASSERT_TRUE(ListDirectory(folder.path(), listed));
    // The listing returns full paths, so the expected names are joined to the folder and sorted
    // bytewise before the comparison.
    std::vector<std::string> expected;
    for (const char* name : names)
        expected.emplace_back(folder.Join(name).c_str());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(listed), expected);

    for (const CoreString& path : listed) {
        CoreString text;
        ASSERT_TRUE(ReadWholeFile(text, path.c_str())) << path;
        EXPECT_EQ(text.find("content of "), 0u);
        // "content of " is 11 characters long, so substr(11) is the name the file was written
        // under. Finding it in the listed path ties each path to its own content, not just to some
        // readable file.
        EXPECT_NE(path.find(text.substr(11)), CoreString::npos) << "the file holds its own name";
    }
}

TEST(DirectoryTree, ListingSkipsIgnoredEntriesAndUsesForwardSlashes) {
    TestFolder folder;
    // Of the entries made here just keep.txt and sub may appear; the others are each ignored for a
    // reason of their own: a trailing ~, the hidden attribute, a leading dot, the .tmp ending and
    // the name CVS.
    folder.WriteFile("keep.txt", "x");
    folder.WriteFile("backup.txt~", "x");
    folder.WriteFile("hidden.txt", "x");
    MakeHidden(folder.Join("hidden.txt"));
    folder.WriteFile(".dotfile", "x");
    folder.WriteFile("scratch.tmp", "x");
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("CVS")));
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("sub")));
    folder.WriteFile("sub/inner.txt", "x");
    // Shows that the ignore rules also hold below the top level.
    folder.WriteFile("sub/inner.txt~", "x");

    // Without recursion the folder sub is listed itself, but nothing inside it.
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
    // The three failing calls share one set, so a name added by any of them would show here.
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
    // A listing would skip this name, but the delete must not: a folder that still holds a file
    // cannot be removed.
    folder.WriteFile("tree \xC3\xA9/a/.hidden-by-name", "x");
    const CoreString readOnly = root + "/a/locked.txt";
    folder.WriteFile("tree \xC3\xA9/a/locked.txt", "x");
    CoreWideString wide;
    Utf8PathToWindowsPath(readOnly, wide);
    // DeleteFileW refuses a read-only file, so the delete succeeds only if it deals with the
    // attribute.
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
    // While this handle is open the file cannot be removed, and so neither can the folder around
    // it.
    ASSERT_TRUE(holder.Open((root + "/open.txt").c_str(), kFileOpenReadWrite, 0));
    EXPECT_FALSE(DeleteDirectoryTree(root));
    EXPECT_FALSE(IsExistingFile(root + "/other.txt")) << "the walk goes on past the failure";
    holder.Close();
    // With the handle closed, a second call finishes what the first one left: open.txt and the
    // folder itself.
    EXPECT_TRUE(DeleteDirectoryTree(root));
}

TEST(DirectoryTree, DeletePathTakesFilesAndTrees) {
    TestFolder folder;
    folder.WriteFile("single", "x");
    ASSERT_TRUE(CreateDirectoryIfMissing(folder.Join("dir")));
    // The folder is not empty, so removing it takes a walk of the tree and not just a
    // RemoveDirectoryW.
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
    // Nothing is open yet, which shows that the later true answers come from the holder alone.
    EXPECT_FALSE(IsAnyFileInUse(folder.path()));

    FileHandle holder;
    // The open file lies two levels down. The question is then put to the root, to the file itself
    // and to a free neighbour, which must not be reported.
    ASSERT_TRUE(holder.Open(folder.Join("a/b/file.txt").c_str(), kFileOpenRead, 0));
    EXPECT_TRUE(IsAnyFileInUse(folder.path()));
    EXPECT_TRUE(IsAnyFileInUse(folder.Join("a/b/file.txt")));
    EXPECT_FALSE(IsAnyFileInUse(folder.Join("a/free.txt")));
    holder.Close();
    EXPECT_FALSE(IsAnyFileInUse(folder.path()));
    // A path that does not exist counts as not in use.
    EXPECT_FALSE(IsAnyFileInUse(folder.Join("missing")));
}

TEST(DirectoryTree, IgnoredEntries) {
    // The cases come with near misses: CVSROOT is kept because CVS has to be the whole name,
    // x.tmpl and tmp because .tmp has to be the ending, and a~b because ~ counts only at the end.
    // The two plain.txt rows differ in attributes alone, so there the hidden bit decides.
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
    // Flags and target outlive the loop because the removal with DDD_EXACT_MATCH_ON_REMOVE has to
    // name the same target as the definition.
    DWORD flags = 0;
    const wchar_t* mapped = target.c_str();
    bool usable = false;
    for (int attempt = 0; attempt < 2 && !usable; ++attempt) {
        flags = attempt == 0 ? 0 : DDD_RAW_TARGET_PATH;
        mapped = attempt == 0 ? target.c_str() : raw.c_str();
        if (!DefineDosDeviceW(flags, drive, mapped))
            continue;
        // A successful definition does not prove that the target resolves, so a known file is
        // looked up through the drive.
        usable = GetFileAttributesW(L"Q:\\alpha.txt") != INVALID_FILE_ATTRIBUTES;
        // Takes the useless mapping away before the second form is tried, or before the test is
        // skipped.
        if (!usable)
            DefineDosDeviceW(flags | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, mapped);
    }
    if (!usable)
        GTEST_SKIP() << "no drive letter could be mapped onto the folder";
    CoreStringSet names;
    // Both results are kept in variables so that the mapping is gone before anything is checked.
    const bool listed = ListDirectoryWide(L"Q:\\", names, false);
    const bool inUse = IsAnyFileInUse(CoreString("Q:/"));
    DefineDosDeviceW(flags | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, drive, mapped);
    EXPECT_TRUE(listed);
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"Q:/alpha.txt", "Q:/beta.txt"}));
    EXPECT_FALSE(inUse);
}

// Puts a listing of its own in place of the file system's for as long as it lives: each pattern's
// entries in the order FindFirstFileW and FindNextFileW would hand them out. Unlike a drive root,
// it can hand a walk a first entry that is not "." on any system.
class ListingStandIn {
public:
    struct Entry {
        const wchar_t* name;
        DWORD attributes;
    };
    struct Directory {
        // Compared as exact text with what the walk asks for, so it is spelled with backslashes
        // and the closing \*.
        const wchar_t* pattern;
        std::vector<Entry> entries;
    };

    explicit ListingStandIn(std::vector<Directory> directories) : directories_(std::move(directories)) {
        active_ = this;
        previous_ = SetDirectoryListingCalls({FindFirst, FindNext, CloseFind});
    }
    ~ListingStandIn() {
        SetDirectoryListingCalls(previous_);
        active_ = nullptr;
    }
    // A copy would put the previous calls back a second time when destroyed.
    ListingStandIn(const ListingStandIn&) = delete;
    ListingStandIn& operator=(const ListingStandIn&) = delete;

    // Zero once as many finds were closed as were opened.
    int OpenFinds() const { return opened_ - closed_; }

private:
    struct Find {
        const Directory* directory;
        size_t next;
    };

    // Hands out the entry at next and moves on. With two entries, the calls at next 0 and 1
    // succeed, and the third fails with ERROR_NO_MORE_FILES, the code by which FindNextFileW marks
    // the normal end of a listing.
    static BOOL Hand(Find* find, LPWIN32_FIND_DATAW entry) {
        if (find->next == find->directory->entries.size()) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        const Entry& listed = find->directory->entries[find->next++];
        *entry = {};
        entry->dwFileAttributes = listed.attributes;
        wcscpy(entry->cFileName, listed.name);
        return TRUE;
    }
    static HANDLE WINAPI FindFirst(LPCWSTR pattern, LPWIN32_FIND_DATAW entry) {
        for (const Directory& directory : active_->directories_) {
            if (wcscmp(directory.pattern, pattern) != 0)
                continue;
            // The address of the Find serves as the handle. Each one has its own allocation, so it
            // stays put when finds_ grows during a nested walk.
            active_->finds_.push_back(std::make_unique<Find>(Find{&directory, 0}));
            ++active_->opened_;
            // The result is not looked at, so every scripted directory needs at least one entry.
            Hand(active_->finds_.back().get(), entry);
            return active_->finds_.back().get();
        }
        // A pattern that is not in the script behaves like a folder that does not exist.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    static BOOL WINAPI FindNext(HANDLE find, LPWIN32_FIND_DATAW entry) {
        return Hand(static_cast<Find*>(find), entry);
    }
    static BOOL WINAPI CloseFind(HANDLE) {
        ++active_->closed_;
        return TRUE;
    }

    // Static because the find calls are plain functions whose arguments have no room for an
    // instance.
    static ListingStandIn* active_;
    std::vector<Directory> directories_;
    std::vector<std::unique_ptr<Find>> finds_;
    int opened_ = 0;
    int closed_ = 0;
    DirectoryListingCalls previous_;
};

ListingStandIn* ListingStandIn::active_ = nullptr;

// "." and ".." are skipped by name wherever they come; every other entry is visited, the first one
// the listing hands out included.
TEST(DirectoryTree, EveryEntryButTheDotEntriesIsVisitedTheFirstIncluded) {
    constexpr DWORD kFile = FILE_ATTRIBUTE_NORMAL;
    constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
    // No drive R: is needed, as the finds are answered from the script. The visited paths are
    // written in ascending order, not in the order of the listing.
    struct Case {
        const char* name;
        std::vector<ListingStandIn::Directory> listing;
        bool recursive;
        std::vector<std::string> visited;
    } cases[] = {
        {"a drive root: the first entry is a file",
         {{L"R:\\*", {{L"first.txt", kFile}, {L"second.txt", kFile}}}},
         false,
         {"R:/first.txt", "R:/second.txt"}},
        {"a folder: the dot entries come first",
         {{L"R:\\*", {{L".", kFolder}, {L"..", kFolder}, {L"only.txt", kFile}}}},
         false,
         {"R:/only.txt"}},
        {"dot entries between the others",
         {{L"R:\\*", {{L"a.txt", kFile}, {L".", kFolder}, {L"b.txt", kFile}, {L"..", kFolder}}}},
         false,
         {"R:/a.txt", "R:/b.txt"}},
        {"the first entry is a folder walked in turn",
         {{L"R:\\*", {{L"sub", kFolder}, {L"top.txt", kFile}}},
          {L"R:\\sub\\*", {{L".", kFolder}, {L"..", kFolder}, {L"inner.txt", kFile}}}},
         true,
         {"R:/sub", "R:/sub/inner.txt", "R:/top.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingStandIn listing(c.listing);
        CoreStringSet names;
        EXPECT_TRUE(ListDirectoryWide(L"R:\\", names, c.recursive));
        EXPECT_EQ(Sorted(names), c.visited);
        EXPECT_EQ(listing.OpenFinds(), 0) << "every find is closed";
    }
}

} // namespace
