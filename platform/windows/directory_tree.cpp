#include "platform/windows/directory_tree.h"

#include <cwchar>

#include "platform/windows/file_paths.h"
#include "platform/windows/utf_conversion.h"

namespace {

DirectoryListingCalls gListingCalls = {FindFirstFileW, FindNextFileW, FindClose};

bool IsDotEntry(const wchar_t* name) {
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// Calls visit (directory name with its trailing '\\', entry) for every entry but "." and "..";
// visit answers false to mark the walk failed, which does not stop it. True only when the
// enumeration ran to its normal end and nothing failed; endedNormally tells the first of the two
// apart. Every entry is examined, the first one that FindFirstFile returns included: at a drive
// root it is a real file, not "." as elsewhere.
template <class Visit>
bool EnumerateDirectory(const wchar_t* path, Visit visit, bool* endedNormally = nullptr) {
    if (endedNormally)
        *endedNormally = false;
    if (!path || !*path)
        return false;
    const size_t length = wcslen(path);
    const bool hasSlash = path[length - 1] == L'\\';
    // Name, the separator it may need and the '*' of the pattern, plus the terminator.
    if (length + 3 > kWidePathCapacity)
        return false;
    wchar_t directory[kWidePathCapacity];
    wcscpy(directory, path);
    if (!hasSlash)
        wcscat(directory, L"\\");
    wchar_t pattern[kWidePathCapacity];
    wcscpy(pattern, directory);
    wcscat(pattern, L"*");

    WIN32_FIND_DATAW entry;
    HANDLE find = gListingCalls.findFirst(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool failed = false;
    do {
        if (!IsDotEntry(entry.cFileName) && !visit(directory, entry))
            failed = true;
    } while (gListingCalls.findNext(find, &entry));
    const DWORD error = GetLastError();
    gListingCalls.findClose(find);
    if (endedNormally)
        *endedNormally = error == ERROR_NO_MORE_FILES;
    return error == ERROR_NO_MORE_FILES && !failed;
}

// directory + name into full; false when it does not fit.
bool FullName(const wchar_t* directory, const wchar_t* name, wchar_t (&full)[kWidePathCapacity]) {
    if (wcslen(directory) + wcslen(name) + 1 > kWidePathCapacity)
        return false;
    wcscpy(full, directory);
    wcscat(full, name);
    return true;
}

bool EndsWith(const wchar_t* name, const wchar_t* suffix) {
    const size_t n = wcslen(name);
    const size_t s = wcslen(suffix);
    return n >= s && wcscmp(name + n - s, suffix) == 0;
}

} // namespace

bool DeleteDirectoryTreeWide(const wchar_t* path) {
    bool endedNormally = false;
    const bool walked = EnumerateDirectory(
        path,
        [](const wchar_t* directory, const WIN32_FIND_DATAW& entry) {
            wchar_t full[kWidePathCapacity];
            if (!FullName(directory, entry.cFileName, full))
                return false;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A junction or link is removed itself; its target is not ours to empty.
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                    return RemoveDirectoryW(full) != FALSE;
                const bool removed = DeleteDirectoryTreeWide(full);
                RemoveDirectoryW(full);
                return removed;
            }
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(full, FILE_ATTRIBUTE_NORMAL);
            return DeleteFileW(full) != FALSE;
        },
        &endedNormally);
    // The top directory is removed whenever the walk ran to its end, even after a failed entry:
    // whatever could be deleted is gone, and the answer still reports the failure.
    if (!endedNormally)
        return false;
    const bool removed = RemoveDirectoryW(path) != FALSE;
    return removed && walked;
}

bool DeleteDirectoryTree(const CoreString& path) {
    wchar_t wide[kWidePathCapacity];
    if (!Utf8PathToWideFixed(path.c_str(), wide, kWidePathCapacity))
        return false;
    return DeleteDirectoryTreeWide(wide);
}

bool DeletePath(const CoreString& path) {
    CoreString absolute;
    MakeAbsolutePath(absolute, path);
    if (IsExistingDirectory(absolute))
        return DeleteDirectoryTree(absolute);
    wchar_t wide[kWidePathCapacity];
    if (!Utf8PathToWideFixed(absolute.c_str(), wide, kWidePathCapacity))
        return false;
    return DeleteFileW(wide) != FALSE;
}

bool ListDirectoryWide(const wchar_t* path, CoreStringSet& names, bool recursive) {
    return EnumerateDirectory(path,
                              [&names, recursive](const wchar_t* directory, const WIN32_FIND_DATAW& entry) {
                                  if (IsIgnoredDirectoryEntry(entry))
                                      return true;
                                  wchar_t full[kWidePathCapacity];
                                  if (!FullName(directory, entry.cFileName, full))
                                      return false;
                                  bool ok = true;
                                  if (recursive && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                                      ok = ListDirectoryWide(full, names, true);
                                  CoreString name;
                                  WidePathToUtf8(full, name);
                                  names.insert(name);
                                  return ok;
                              });
}

bool ListDirectory(const CoreString& path, CoreStringSet& names) {
    wchar_t wide[kWidePathCapacity];
    if (!Utf8PathToWideFixed(path.c_str(), wide, kWidePathCapacity))
        return false;
    return ListDirectoryWide(wide, names, false);
}

DirectoryListingCalls SetDirectoryListingCalls(const DirectoryListingCalls& calls) {
    const DirectoryListingCalls previous = gListingCalls;
    gListingCalls = calls;
    return previous;
}

bool IsIgnoredDirectoryEntry(const WIN32_FIND_DATAW& entry) {
    const wchar_t* name = entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
        return true;
    if (name[0] == L'.')
        return true;
    if (wcscmp(name, kIgnoredEntryName) == 0)
        return true;
    if (EndsWith(name, L"~"))
        return true;
    return EndsWith(name, kIgnoredEntrySuffix);
}

bool IsAnyFileInUse(const CoreString& path) {
    CoreString absolute;
    MakeAbsolutePath(absolute, path);
    if (IsExistingDirectory(absolute)) {
        CoreStringSet names;
        if (!ListDirectory(absolute, names))
            return false;
        for (const CoreString& name : names) {
            if (IsAnyFileInUse(name))
                return true;
        }
        return false;
    }
    if (IsExistingFile(absolute)) {
        wchar_t wide[kWidePathCapacity];
        if (!Utf8PathToWideFixed(absolute.c_str(), wide, kWidePathCapacity))
            return false;
        HANDLE file = CreateFileW(wide, 0x12019F, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return true;
        CloseHandle(file);
        return false;
    }
    return false;
}
