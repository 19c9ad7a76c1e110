#pragma once
// BlobAllocator: the interface through which blob records are taken. A serialization pass holds
// one while it reads or writes a relocatable blob, so the records it creates land in the owner's
// BlobArena; CategoryBlockAllocator offers the same interface on plain memory-system blocks. The
// order of the virtual operations is fixed: align-up, allocate, free, count-bytes (the animation
// runtime core calls them by position); the object itself is only the table pointer.

#include <cstdint>

class BlobAllocator {
public:
    BlobAllocator() = default;
    BlobAllocator(const BlobAllocator&) = delete;
    BlobAllocator& operator=(const BlobAllocator&) = delete;

    // The address rounded up to the alignment (0 and 1 leave it as it is).
    virtual void* AlignPointer(void* address, uint32_t alignment);
    // size bytes at the alignment, or null when no storage could be had.
    virtual void* Allocate(uint32_t size, uint32_t alignment) = 0;
    // Gives a block back; an arena keeps its records until it is released as a whole.
    virtual void Deallocate(void* block) = 0;
    // Announces an array allocation before it is made and answers byteSize. Bookkeeping only: what
    // is allocated never depends on it. The base records nothing.
    virtual uint32_t NoteAllocation(uint32_t byteSize, uint32_t elementCount, uint32_t alignment,
                                    const char* typeName, uint32_t reserved0, uint32_t reserved1);

    // n 16-byte records of four 32-bit words {0, 0, 6, 0}, alignment 4: the initial form of a
    // value-layout entry. Null when n is 0, when 16 x n does not fit in 32 bits, or on failure.
    void* AllocateIntRecords(uint32_t n);

    virtual ~BlobAllocator();
};
static_assert(sizeof(BlobAllocator) == sizeof(void*), "the interface adds only its table pointer");

// Rounds a value up to a multiple of the alignment (any alignment; 0 counts as 1). Answers false
// when the result would not fit in 32 bits.
bool BlobAlignUp(uint32_t value, uint32_t alignment, uint32_t* result);

// Reports a blob request whose byte size does not fit in 32 bits (count x element size plus the
// chunk overhead); such a request is refused before anything is allocated.
void ReportBlobRequestTooLarge(uint32_t count, uint32_t elementSize, const char* file, int line);
