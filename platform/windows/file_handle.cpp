/*
 * Keeps an operating-system handle together with the file position it is believed to have. Read
 * and Write continue from the current position and advance it by the bytes moved, while ReadAt and
 * WriteAt go through SeekTo, which skips the system call when the file is already there. A failed
 * positioned transfer leaves the position at -1, so that the next one seeks afresh. Open has to
 * succeed before any transfer; on a closed file the transfers log an error and report nothing
 * moved.
 */
#include "platform/windows/file_handle.h"

#include "platform/windows/file_access.h"
#include "platform/windows/windows_config.h"
#include "services/log/log_service.h"
#include "services/sleep/sleep_seconds.h"

namespace {

constexpr int kOpenAttempts = 5;
constexpr uint32_t kSecondsBetweenAttempts = 1;

HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

FileHandle::FileHandle() : position_(0), osHandle_(-1) {}

bool FileHandle::Open(const char* path, int mode, uint32_t options) {
    // Releases the file of an earlier Open. Close also empties path_, so the path argument must
    // not point into this object's own path().
    Close();
    path_ = path ? path : "";
    // With the retry option there are up to five attempts with four pauses between them, so a
    // failing call blocks for at least about four seconds.
    const int attempts = (options & kFileOpenOptionRetry) ? kOpenAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            SleepSeconds(kSecondsBetweenAttempts);
        osHandle_ = OpenFileByMode(path_.c_str(), mode);
        if (osHandle_ != -1)
            break;
    }
    position_ = 0;
    if (osHandle_ == -1)
        return false;
    if (mode == kFileOpenAppend) {
        // OpenFileByMode has already moved to the end. Moving there again yields the offset: for
        // an existing file of 300 bytes position_ becomes 300.
        const DWORD end = SetFilePointer(AsHandle(osHandle_), 0, nullptr, FILE_END);
        if (end == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
            Close();
            return false;
        }
        position_ = static_cast<int32_t>(end);
    }
    return true;
}

bool FileHandle::Close() {
    // A failed close is only logged: the handle is forgotten either way and the result is true.
    if (osHandle_ != -1 && !CloseHandle(AsHandle(osHandle_))) {
        const CoreString text = "Closing the file " + path_ + " failed";
        LogMessageForObject(text.c_str(), 0, __FILE__, 288, kLogModeError, 0);
    }
    osHandle_ = -1;
    path_.clear();
    return true;
}

uint32_t FileHandle::Read(void* buffer, uint32_t count) {
    if (osHandle_ == -1) {
        LogMessage("Reading from a file that is not open", 0, __FILE__, 325, kLogModeError, 0, 0);
        return 0;
    }
    DWORD read = 0;
    // A short read is a success here: with 10 bytes left and a count of 64, the result is 10. An
    // answer of 0 can mean the end of the file or a failure.
    if (ReadFile(AsHandle(osHandle_), buffer, count, &read, nullptr) || read == count) {
        position_ += static_cast<int32_t>(read);
        return read;
    }
    return 0;
}

bool FileHandle::Write(const void* buffer, uint32_t count) {
    if (osHandle_ == -1) {
        LogMessage("Writing to a file that is not open", 0, __FILE__, 406, kLogModeError, 0, 0);
        return false;
    }
    DWORD written = 0;
    if (WriteFile(AsHandle(osHandle_), buffer, count, &written, nullptr) && written == count) {
        position_ += static_cast<int32_t>(count);
        return true;
    }
    return false;
}

bool FileHandle::SeekTo(int32_t position) {
    // Saves a system call for consecutive transfers. It relies on position_ matching the real file
    // pointer.
    if (position == position_)
        return true;
    // The last error is cleared first because the test below uses it to tell a failure from a real
    // offset equal to INVALID_SET_FILE_POINTER.
    SetLastError(NO_ERROR);
    const DWORD moved = SetFilePointer(AsHandle(osHandle_), position, nullptr, FILE_BEGIN);
    if (moved != static_cast<DWORD>(position) ||
        (moved == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)) {
        position_ = -1;
        return false;
    }
    position_ = position;
    return true;
}

uint32_t FileHandle::ReadAt(int32_t position, void* buffer, uint32_t count) {
    if (osHandle_ == -1) {
        LogMessage("Reading at a position of a file that is not open", 0, __FILE__, 374, kLogModeError, 0, 0);
        return 0;
    }
    if (!SeekTo(position))
        return 0;
    DWORD read = 0;
    // Unlike Read, this is all or nothing: 20 bytes asked at position 90 of a 100-byte file give
    // 0, although 10 may have reached the buffer.
    if (ReadFile(AsHandle(osHandle_), buffer, count, &read, nullptr) && read == count) {
        position_ += static_cast<int32_t>(count);
        return count;
    }
    position_ = -1;
    return 0;
}

bool FileHandle::WriteAt(int32_t position, const void* buffer, uint32_t count) {
    if (osHandle_ == -1) {
        LogMessage("Writing at a position of a file that is not open", 0, __FILE__, 455, kLogModeError, 0, 0);
        return false;
    }
    if (!SeekTo(position))
        return false;
    DWORD written = 0;
    // A position beyond the end is allowed; Windows extends the file when the write happens.
    if (WriteFile(AsHandle(osHandle_), buffer, count, &written, nullptr) && written == count) {
        position_ += static_cast<int32_t>(count);
        return true;
    }
    position_ = -1;
    return false;
}
