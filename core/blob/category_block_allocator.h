#pragma once
// CategoryBlockAllocator: the two-word allocator handle that clips and animation-state components
// hand to the animation runtime core so that the core's memory is charged to their category. It
// is a BlobAllocator, so its table of virtual operations is the core's operations table: align-up
// first, then allocate, free and count-bytes. Every block is its own memory-system block, given
// back with Deallocate.

#include <cstdint>

#include "core/blob/blob_allocator.h"
#include "core/memory/mem_category.h"

class CategoryBlockAllocator : public BlobAllocator {
public:
    explicit CategoryBlockAllocator(MemCategory category) : category_(category) {}

    // A block whose start is a multiple of the alignment and at least 4 bytes after the start of
    // the memory-system block (which is stored in the word before it); null on failure.
    void* Allocate(uint32_t size, uint32_t alignment) override;
    // Gives back a block of Allocate through the start stored before it; null does nothing more
    // than the memory system's own null release.
    void Deallocate(void* block) override;
    // Adds byteSize to the accounted bytes and answers it; the further arguments are not read.
    uint32_t NoteAllocation(uint32_t byteSize, uint32_t elementCount, uint32_t alignment,
                            const char* typeName, uint32_t reserved0, uint32_t reserved1) override;

    MemCategory Category() const { return category_; }

    // Process-wide statistics of every handle; plain counters without synchronisation.
    static uint32_t AllocationCalls();
    static uint32_t AccountedBytes();

private:
    MemCategory category_;
};

static_assert(sizeof(CategoryBlockAllocator) == 8, "the handle is two words: operations table, category");
