/*
 * Asks Windows for two folders, normalises each through StoreFolder and keeps it in a
 * function-local static, and builds the path of an optional data file below the path service's
 * root. An empty static means not yet known, so a failed query is simply repeated on the next
 * call.
 */
#include "platform/windows/special_folders.h"

#include "platform/windows/file_paths.h"
#include "platform/windows/utf_conversion.h"
#include "platform/windows/windows_config.h"

#include <objbase.h>
#include <shlobj.h>

#include "services/paths/path_join.h"
#include "services/strings/append_path_extension.h"

namespace {

using KnownFolderPathEntry = HRESULT(WINAPI*)(const GUID& folder, DWORD flags, HANDLE token, PWSTR* path);

// The local application-data folder's known-folder id.
const GUID kLocalAppDataFolder = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr int kLocalAppDataCsidl = 28;
// SHGetFolderPathW takes no buffer length and expects room for MAX_PATH (260) characters.
constexpr DWORD kShellPathCapacity = 260;

const char kUserDataFolder[] = "Profile";
const char kUserDataOverride[] = "/Custom";
const char kUserDataExtension[] = "cfg";

// The wide folder in the cache as UTF-8 ending in '/'.
void StoreFolder(const wchar_t* wide, CoreString& cache) {
    // A failed conversion leaves the cache empty and no slash is added, which keeps the retry in
    // the getters working. C:\Temp becomes C:/Temp/.
    WidePathToUtf8(wide, cache);
    if (!cache.empty() && cache.back() != '/')
        cache.push_back('/');
}

} // namespace

const CoreString& GetSpecialFolderPath() {
    static CoreString folder;
    if (!folder.empty())
        return folder;
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (shell == nullptr)
        return folder;
    // The known-folder entry is newer than the folder query, so it is looked up rather than linked.
    auto knownFolderPath = reinterpret_cast<KnownFolderPathEntry>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetKnownFolderPath")));
    PWSTR wide = nullptr;
    HRESULT status;
    if (knownFolderPath != nullptr) {
        status = knownFolderPath(kLocalAppDataFolder, 0, nullptr, &wide);
    } else {
        wide = static_cast<PWSTR>(CoTaskMemAlloc(kShellPathCapacity * sizeof(wchar_t)));
        status = wide ? SHGetFolderPathW(nullptr, kLocalAppDataCsidl, nullptr, 0, wide) : E_OUTOFMEMORY;
    }
    FreeLibrary(shell);
    if (SUCCEEDED(status) && wide != nullptr)
        StoreFolder(wide, folder);
    // Both branches get their memory from the COM task allocator, so one free covers them; a null
    // pointer is harmless.
    CoTaskMemFree(wide);
    return folder;
}

const CoreString& GetTempFolderPath() {
    static CoreString folder;
    if (!folder.empty())
        return folder;
    wchar_t wide[kShellPathCapacity + 1];
    const DWORD length = GetTempPathW(kShellPathCapacity, wide);
    // A length beyond the buffer is the size the path would need: the buffer holds nothing.
    if (length != 0 && length < kShellPathCapacity)
        StoreFolder(wide, folder);
    return folder;
}

const char* FindUserDataFile(const char* name) {
    static CoreString found;
    CoreString path = PathJoin(GetPathServiceRoot(), kUserDataFolder);
    // Custom replaces the whole folder: once it exists, a file that lies only directly in Profile
    // is not found and name comes back.
    CoreString custom = path + kUserDataOverride;
    if (IsExistingDirectory(custom))
        path = custom;
    path = PathJoin(path, name);
    AppendPathExtension(path, kUserDataExtension);
    if (!IsExistingFile(path))
        return name;
    // Copied into the static so that the returned pointer outlives the local path.
    found = path;
    return found.c_str();
}
