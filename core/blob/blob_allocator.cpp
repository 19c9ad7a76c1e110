/*
 * Holds the storage-independent part of blob allocation: rounding helpers, and a record builder
 * that takes its memory from the derived class's Allocate and reports a count too large to size.
 */
#include "core/blob/blob_allocator.h"

#include <cstdint>
#include <cstring>

#include "services/log/log_service.h"

namespace {
constexpr const char* kBlobAllocatorSourceName = "core/blob/blob_allocator.cpp";
} // namespace

bool BlobAlignUp(uint32_t value, uint32_t alignment, uint32_t* result) {
    if (alignment <= 1) {
        *result = value;
        return true;
    }
    // Widened to 64 bits so the sum cannot wrap: 0xFFFFFFFD at alignment 4 gives 0x100000000,
    // refused below with *result left untouched.
    const uint64_t rounded = (static_cast<uint64_t>(value) + alignment - 1) / alignment * alignment;
    if (rounded > UINT32_MAX) {
        return false;
    }
    *result = static_cast<uint32_t>(rounded);
    return true;
}

void* BlobAllocator::AlignPointer(void* address, uint32_t alignment) {
    if (alignment <= 1) {
        return address;
    }
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    // Dividing instead of masking allows alignments that are not powers of two: 13 at 12 gives 24
    // / 12 * 12 = 24.
    const uintptr_t rounded = (value + alignment - 1) / alignment * alignment;
    return reinterpret_cast<void*>(rounded);
}

uint32_t BlobAllocator::NoteAllocation(uint32_t byteSize, uint32_t, uint32_t, const char*, uint32_t,
                                       uint32_t) {
    return byteSize;
}

void* BlobAllocator::AllocateIntRecords(uint32_t n) {
    if (n == 0) {
        return nullptr;
    }
    // Tested before multiplying: a wrapped n * 16 would yield a block too small for the loop
    // below. The largest n accepted is 268,435,455.
    if (n > UINT32_MAX / 16u) {
        ReportBlobRequestTooLarge(n, 16, kBlobAllocatorSourceName, __LINE__);
        return nullptr;
    }
    uint32_t* words = static_cast<uint32_t*>(Allocate(n * 16u, 4));
    if (words == nullptr) {
        return nullptr;
    }
    std::memset(words, 0, n * 16u);
    for (uint32_t i = 0; i < n; ++i) {
        // Must follow the memset, which would erase it; record 1 gets its 6 at words[6].
        words[i * 4 + 2] = 6;
    }
    return words;
}

void ReportBlobRequestTooLarge(uint32_t count, uint32_t elementSize, const char* file, int line) {
    char text[160];
    FormatBoundedArgs(text, sizeof(text), "Blob storage for %u elements of %u bytes is too large to allocate",
                      count, elementSize);
    LogMessage(text, 0, file, line, kLogModeError, 0, 0);
}

BlobAllocator::~BlobAllocator() = default;
