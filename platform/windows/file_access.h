#pragma once
// Opening files in the four fixed modes and reading or writing whole files and regions. Paths are
// UTF-8 and used as given (not joined to the base directory).

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

enum FileOpenMode : int {
    kFileOpenRead = 0,
    kFileOpenWrite = 1,     // created anew, truncating an existing file
    kFileOpenReadWrite = 2, // opened, or created when missing
    kFileOpenAppend = 3,    // opened or created, positioned at the end
};

// The operating-system handle for the file, or -1 (unknown mode, path too long or open failed).
intptr_t OpenFileByMode(const char* path, int mode);

bool ReadWholeFile(CoreString& out, const char* path);

struct FileRegionRead {
    const char* path;
    void* buffer;
    uint32_t offset;
    uint32_t count;
};
bool ReadFileRegion(const FileRegionRead& region);

// 0 when the file cannot be opened or its size is unknown.
uint32_t GetFileSizeOfPath(const char* path);

bool WriteWholeFile(const void* buffer, uint32_t size, const char* path);
