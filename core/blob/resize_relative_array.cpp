/*
 * Takes storage for the elements of a relative array from a blob allocator, in a general form and
 * in one for 16-byte records. Both check that the byte size fits in 32 bits, announce it with
 * NoteAllocation, then allocate and optionally zero it.
 */
#include "core/blob/resize_relative_array.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr const char* kResizeRelativeArraySourceName = "core/blob/resize_relative_array.cpp";
} // namespace

void* AllocateRelativeArrayStorage(BlobAllocator& allocator, bool zeroFill, uint32_t n, uint32_t elementSize,
                                   uint32_t alignment, const char* typeName) {
    if (n == 0 || elementSize == 0) {
        return nullptr;
    }
    // Dividing avoids a wrapped product: at 16 bytes each, 268435455 elements pass and one more,
    // exactly 2^32 bytes, is refused.
    if (n > UINT32_MAX / elementSize) {
        ReportBlobRequestTooLarge(n, elementSize, kResizeRelativeArraySourceName, __LINE__);
        return nullptr;
    }
    const uint32_t bytes = n * elementSize;
    allocator.NoteAllocation(bytes, n, alignment, typeName, 0, 0);
    void* storage = allocator.Allocate(bytes, alignment);
    if (storage != nullptr && zeroFill) {
        std::memset(storage, 0, bytes);
    }
    return storage;
}

void* AllocateRelativeIntRecordStorage(BlobAllocator& allocator, bool zeroFill, uint32_t n,
                                       const char* typeName) {
    if (n == 0) {
        return nullptr;
    }
    if (n > UINT32_MAX / 16u) {
        ReportBlobRequestTooLarge(n, 16, kResizeRelativeArraySourceName, __LINE__);
        return nullptr;
    }
    allocator.NoteAllocation(n * 16u, n, 4, typeName, 0, 0);
    void* storage = allocator.AllocateIntRecords(n);
    // Zeroing covers all four words of each record, so the 6 in the third word becomes 0 as well.
    if (storage != nullptr && zeroFill) {
        std::memset(storage, 0, n * 16u);
    }
    return storage;
}
