/*
 * Resolves UTF-8 paths against one process-wide base directory and puts the results to Windows.
 * The existence tests, directory creation and flag changes share ToAbsoluteWide, which joins a
 * relative path to the base and converts it into a fixed buffer; a path that does not fit makes
 * the operation fail or the file count as missing. The base starts out empty, so SetBaseDirectory
 * has to come before relative paths are used.
 */
#include "platform/windows/file_paths.h"

#include "platform/windows/log_lines.h"
#include "platform/windows/utf_conversion.h"
#include "platform/windows/windows_config.h"

#include <shlwapi.h>

#include "services/log/log_service.h"
#include "services/paths/path_join.h"

namespace {

// A local static is built on first use, so the base directory is also ready for code that runs
// during static initialisation.
CoreString& BaseDirectory() {
    static CoreString base;
    return base;
}

// The path made absolute, in an operating-system buffer; false when it does not fit.
bool ToAbsoluteWide(const CoreString& path, wchar_t (&wide)[kWidePathCapacity],
                    CoreString* absoluteOut = nullptr) {
    CoreString absolute;
    MakeAbsolutePath(absolute, path);
    const bool fits = Utf8PathToWideFixed(absolute.c_str(), wide, kWidePathCapacity);
    // Handed out even when the path does not fit, because CreateDirectoryIfMissing names it in its
    // error line.
    if (absoluteOut)
        *absoluteOut = absolute;
    return fits;
}

// The shell's path-exists and is-directory tests on the absolute path.
void TestPath(const CoreString& path, bool& exists, bool& directory) {
    wchar_t wide[kWidePathCapacity];
    exists = false;
    directory = false;
    if (!ToAbsoluteWide(path, wide))
        return;
    exists = PathFileExistsW(wide) != FALSE;
    directory = PathIsDirectoryW(wide) != FALSE;
}

// Flags other than the two known ones are dropped, so callers of SetFileFlags cannot change
// attributes such as read-only or hidden.
uint32_t MapFlags(uint32_t flags) {
    uint32_t attributes = 0;
    if (flags & kFileFlagTemporary)
        attributes |= FILE_ATTRIBUTE_TEMPORARY;
    if (flags & kFileFlagNotIndexed)
        attributes |= FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    return attributes;
}

} // namespace

bool IsAbsolutePath(const CoreString& path) {
    if (path.empty())
        return false;
    // One leading separator is enough, and so is a colon in second place: "C:data" is taken as
    // absolute and not joined to the base.
    return path[0] == '\\' || path[0] == '/' || (path.size() >= 2 && path[1] == ':');
}

void MakeAbsolutePath(CoreString& out, const CoreString& path) {
    if (IsAbsolutePath(path))
        out = path;
    else
        out = PathJoin(BaseDirectory(), path);
}

void SetBaseDirectory(const CoreString& path) {
    BaseDirectory() = path;
    // The path service is given the same root, so both resolve from one directory; changing the
    // base anywhere but here would let them drift apart.
    SetPathServiceRoot(BaseDirectory());
}

const CoreString& GetBaseDirectory() {
    return BaseDirectory();
}

CoreString GetExecutablePath() {
    wchar_t wide[kWidePathCapacity];
    const DWORD length = GetModuleFileNameW(nullptr, wide, kWidePathCapacity);
    CoreString out;
    // A full buffer means the name was cut; a cut path names some other file.
    if (length == 0 || length >= kWidePathCapacity)
        return out;
    WidePathToUtf8(wide, out);
    return out;
}

void GetExecutablePath(std::string& out) {
    const CoreString path = GetExecutablePath();
    // The two string types have different allocators, so the characters are copied across.
    out.assign(path.data(), path.size());
}

bool IsExistingFile(const CoreString& path) {
    bool exists, directory;
    TestPath(path, exists, directory);
    return exists && !directory;
}

bool IsExistingDirectory(const CoreString& path) {
    bool exists, directory;
    TestPath(path, exists, directory);
    return exists && directory;
}

bool CreateDirectoryIfMissing(const CoreString& path) {
    // A file of that name blocks the directory and is a failure, while a directory already there
    // is a success without any call to create it.
    if (IsExistingFile(path))
        return false;
    if (IsExistingDirectory(path))
        return true;
    wchar_t wide[kWidePathCapacity];
    CoreString absolute;
    if (!ToAbsoluteWide(path, wide, &absolute)) {
        char line[kLogPrintfCapacity];
        FormatBoundedArgs(line, sizeof line, "Cannot create the directory %s: the path is too long",
                          absolute.c_str());
        LogSink(line);
        return false;
    }
    // Creates the last component only; a missing parent makes the call fail and the system's
    // reason is logged.
    if (CreateDirectoryW(wide, nullptr))
        return true;
    CoreString error;
    // The error code is fetched as an argument, before GetSystemErrorText makes system calls that
    // could overwrite it.
    GetSystemErrorText(error, GetLastError());
    char line[kLogPrintfCapacity];
    FormatBoundedArgs(line, sizeof line, "Cannot create the directory %s: %s", absolute.c_str(),
                      error.c_str());
    LogSink(line);
    return false;
}

bool SetFileFlags(const CoreString& path, uint32_t flagsToClear, uint32_t flagsToSet) {
    wchar_t wide[kWidePathCapacity];
    if (!ToAbsoluteWide(path, wide))
        return false;
    // SetFileAttributesW replaces the whole attribute set, so the current one is read first to
    // carry the other bits over.
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    uint32_t clear = MapFlags(flagsToClear);
    uint32_t set = MapFlags(flagsToSet);
    // Directories cannot be temporary.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        clear &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_TEMPORARY);
        set &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_TEMPORARY);
    }
    // Clearing comes before setting, so a flag named in both ends up set. With attributes 0x2020,
    // clearing not-indexed (0x2000) and setting temporary (0x100) gives 0x0120.
    const DWORD updated = (attributes & ~clear) | set;
    return SetFileAttributesW(wide, updated) != 0;
}
