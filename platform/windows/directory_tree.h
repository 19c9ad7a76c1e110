#pragma once
// Listing and deleting directory trees, and testing whether any file of a tree is in use.

#include <set>

#include "core/memory/category_stl_allocator.h"
#include "platform/windows/windows_config.h"

using CoreStringSet = std::set<CoreString, std::less<CoreString>, CategoryStlAllocator<CoreString>>;

// Entries that listings leave out: hidden ones, names that begin with '.' or end with '~', the
// version-control folder kIgnoredEntryName and names ending in kIgnoredEntrySuffix.
constexpr const wchar_t* kIgnoredEntryName = L"CVS";
constexpr const wchar_t* kIgnoredEntrySuffix = L".tmp";

bool DeleteDirectoryTreeWide(const wchar_t* path);
bool DeleteDirectoryTree(const CoreString& path);
// A directory goes with its whole tree, anything else is deleted as a file.
bool DeletePath(const CoreString& path);

// Inserts the full name of every entry (directories too), with '/' separators.
bool ListDirectoryWide(const wchar_t* path, CoreStringSet& names, bool recursive);
bool ListDirectory(const CoreString& path, CoreStringSet& names);

bool IsIgnoredDirectoryEntry(const WIN32_FIND_DATAW& entry);

bool IsAnyFileInUse(const CoreString& path);

// The calls every directory walk above lists entries with: FindFirstFileW, FindNextFileW and
// FindClose unless a test puts a listing of its own in their place (a walk reads GetLastError
// after findNext fails, so a stand-in sets it as the real calls do). Not for use while another
// thread walks a directory.
struct DirectoryListingCalls {
    HANDLE(WINAPI* findFirst)(LPCWSTR pattern, LPWIN32_FIND_DATAW entry);
    BOOL(WINAPI* findNext)(HANDLE find, LPWIN32_FIND_DATAW entry);
    BOOL(WINAPI* findClose)(HANDLE find);
};
// Puts calls in place and answers the ones they replace.
DirectoryListingCalls SetDirectoryListingCalls(const DirectoryListingCalls& calls);
