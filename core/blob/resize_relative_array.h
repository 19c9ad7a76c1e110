#pragma once
// ResizeRelativeArray: gives a relative array new storage of n elements from a blob allocator.
// Earlier storage stays where it was (an arena frees it with everything else), so a blob read
// twice into one arena keeps the first read's arrays until the arena is released.
//
// When storage cannot be had (the allocator answers null, or n x element size does not fit in 32
// bits) the array is left empty: count 0 and a null pointer, so nothing reads or writes through a
// count that has no storage behind it. The failure is reported by the allocator or here.

#include <cstdint>

#include "core/blob/blob_allocator.h"
#include "core/blob/relative_pointer.h"

inline constexpr const char* kRelativeArrayDefaultTypeName = "element";

// Announces and takes storage for n elements; null for n = 0 and on failure.
void* AllocateRelativeArrayStorage(BlobAllocator& allocator, bool zeroFill, uint32_t n, uint32_t elementSize,
                                   uint32_t alignment, const char* typeName);
// The 16-byte value-layout form: n records {0, 0, 6, 0} (zeroed when zeroFill is set).
void* AllocateRelativeIntRecordStorage(BlobAllocator& allocator, bool zeroFill, uint32_t n,
                                       const char* typeName);

// Sets count to n and links new storage of n elements (alignment 4 unless given); n = 0 leaves a
// null pointer. Answers the elements, or null when the array was left empty.
template <class T>
T* ResizeRelativeArray(RelativePointer<T>& pointer, uint32_t& count, BlobAllocator& allocator, bool zeroFill,
                       uint32_t n, const char* typeName = kRelativeArrayDefaultTypeName,
                       uint32_t alignment = 4) {
    T* storage = nullptr;
    if (n != 0) {
        storage = static_cast<T*>(AllocateRelativeArrayStorage(
            allocator, zeroFill, n, static_cast<uint32_t>(sizeof(T)), alignment, typeName));
    }
    count = storage != nullptr ? n : 0;
    pointer.Set(storage);
    return storage;
}

// The form for 16-byte value-layout records, whose new elements are {0, 0, 6, 0}.
template <class T>
T* ResizeRelativeIntRecordArray(RelativePointer<T>& pointer, uint32_t& count, BlobAllocator& allocator,
                                bool zeroFill, uint32_t n,
                                const char* typeName = kRelativeArrayDefaultTypeName) {
    static_assert(sizeof(T) == 16, "value-layout records are four 32-bit words");
    T* storage = nullptr;
    if (n != 0) {
        storage = static_cast<T*>(AllocateRelativeIntRecordStorage(allocator, zeroFill, n, typeName));
    }
    count = storage != nullptr ? n : 0;
    pointer.Set(storage);
    return storage;
}
