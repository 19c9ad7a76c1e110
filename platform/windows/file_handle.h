#pragma once
// An open file with the position the engine believes it is at: -1 after a failed positioned
// transfer, so the next positioned call seeks again.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

// Options of FileHandle::Open.
constexpr uint32_t kFileOpenOptionRetry = 2; // retry a failed open a few times, a second apart

class FileHandle {
public:
    FileHandle();
    // Frees the path; an open handle is left open (callers close it).
    ~FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool Open(const char* path, int mode, uint32_t options);
    bool Close();
    uint32_t Read(void* buffer, uint32_t count);
    bool Write(const void* buffer, uint32_t count);
    uint32_t ReadAt(int32_t position, void* buffer, uint32_t count);
    bool WriteAt(int32_t position, const void* buffer, uint32_t count);

    bool IsOpen() const { return osHandle_ != -1; }
    int32_t position() const { return position_; }
    const CoreString& path() const { return path_; }

private:
    bool SeekTo(int32_t position);

    int32_t position_;
    CoreString path_;
    intptr_t osHandle_;
};
