/*
 * Opens files in one of four modes and moves whole files or regions through them. The reading
 * functions take a raw handle from OpenFileByMode and close it themselves on every path after a
 * successful open. WriteWholeFile goes through FileHandle, which opens with OpenFileByMode too. A
 * transfer counts as successful only when the full number of bytes moved.
 */
#include "platform/windows/file_access.h"

#include "platform/windows/file_handle.h"
#include "platform/windows/utf_conversion.h"
#include "platform/windows/windows_config.h"

namespace {

struct OpenModeValues {
    DWORD access;
    DWORD share;
    DWORD creation;
};

// Indexed by FileOpenMode, so the rows must keep the order of its values. The three writing modes
// share nothing: their open fails while another handle to the file is open, and other opens fail
// until theirs is closed.
constexpr OpenModeValues kOpenModes[] = {
    {0x120089, 7, OPEN_EXISTING}, // read: generic read, read/write/delete sharing
    {0x120116, 0, CREATE_ALWAYS}, // write: generic write
    {0x12019F, 0, OPEN_ALWAYS},   // read and write
    {0x120116, 0, OPEN_ALWAYS},   // append, then to the end
};

// The whole file's size; false when unknown or beyond what one read can hold.
bool QuerySize(HANDLE file, DWORD& size) {
    DWORD high = 0;
    size = GetFileSize(file, &high);
    // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides. A 5
    // GiB file gives high = 1 and is refused below, since the size must fit one DWORD.
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    return high == 0;
}

} // namespace

intptr_t OpenFileByMode(const char* path, int mode) {
    // This check also keeps the index into kOpenModes within the table.
    if (mode < kFileOpenRead || mode > kFileOpenAppend)
        return -1;
    wchar_t wide[kWidePathCapacity];
    if (!path || !Utf8PathToWideFixed(path, wide, kWidePathCapacity))
        return -1;
    const OpenModeValues& values = kOpenModes[mode];
    HANDLE file = CreateFileW(wide, values.access, values.share, nullptr, values.creation, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (mode == kFileOpenAppend)
        SetFilePointer(file, 0, nullptr, FILE_END);
    return reinterpret_cast<intptr_t>(file);
}

bool ReadWholeFile(CoreString& out, const char* path) {
    const intptr_t handle = OpenFileByMode(path, kFileOpenRead);
    if (handle == -1)
        return false;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    DWORD size = 0;
    bool ok = QuerySize(file, size);
    if (ok) {
        // An empty file reads zero bytes and succeeds with an empty string. When the file cannot
        // be opened or measured, out keeps its earlier contents; when the read falls short, it is
        // emptied.
        out.resize(size);
        DWORD read = 0;
        ok = ReadFile(file, &out[0], size, &read, nullptr) && read == size;
        if (!ok)
            out.clear();
    }
    CloseHandle(file);
    return ok;
}

bool ReadFileRegion(const FileRegionRead& region) {
    const intptr_t handle = OpenFileByMode(region.path, kFileOpenRead);
    if (handle == -1)
        return false;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    DWORD size = 0;
    // Only the count is compared here; a region that runs past the end is caught by the read
    // below. With 100 bytes, offset 80 and count 40, this test passes, but the read delivers 20
    // and the result is false.
    bool ok = QuerySize(file, size) && size >= region.count;
    if (ok) {
        const DWORD moved = SetFilePointer(file, static_cast<LONG>(region.offset), nullptr, FILE_BEGIN);
        ok = !(moved == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    }
    if (ok) {
        DWORD read = 0;
        ok = ReadFile(file, region.buffer, region.count, &read, nullptr) && read == region.count;
    }
    CloseHandle(file);
    return ok;
}

uint32_t GetFileSizeOfPath(const char* path) {
    const intptr_t handle = OpenFileByMode(path, kFileOpenRead);
    if (handle == -1)
        return 0;
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    DWORD size = 0;
    if (!QuerySize(file, size))
        size = 0;
    CloseHandle(file);
    return size;
}

bool WriteWholeFile(const void* buffer, uint32_t size, const char* path) {
    FileHandle handle;
    // Opening for write already discards the old contents, so they are gone even when the write
    // then fails.
    if (!handle.Open(path, kFileOpenWrite, 0))
        return false;
    const bool written = handle.Write(buffer, size);
    handle.Close();
    return written;
}
