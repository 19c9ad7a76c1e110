#pragma once
// Two-word allocator handle that charges the memory of the animation runtime core to one memory
// category: a pointer to its operations table and the category. The core calls the table.

#include <cstdint>

#include "core/memory/mem_category.h"

class AlignedCategoryAllocator;

struct AlignedCategoryAllocatorOps {
    // First multiple of the alignment at or above the address.
    uintptr_t (*alignUp)(uintptr_t address, uint32_t alignment);
    void* (*allocate)(AlignedCategoryAllocator* self, uint32_t size, uint32_t alignment);
    void (*free)(AlignedCategoryAllocator* self, void* block);
    uint32_t (*countBytes)(AlignedCategoryAllocator* self, uint32_t bytes, uint32_t, uint32_t, uint32_t,
                           uint32_t, uint32_t);
};

class AlignedCategoryAllocator {
public:
    explicit AlignedCategoryAllocator(MemCategory category);

    // A block whose start is a multiple of the alignment and at least 4 bytes after the start of
    // the memory-system block (which is stored in the word before it); null on failure.
    void* Allocate(uint32_t size, uint32_t alignment);
    void Free(void* block);
    // Adds bytes to the accounted bytes; the further arguments are not read.
    uint32_t CountBytes(uint32_t bytes, uint32_t = 0, uint32_t = 0, uint32_t = 0, uint32_t = 0, uint32_t = 0);

    MemCategory Category() const { return category_; }
    const AlignedCategoryAllocatorOps* Ops() const { return ops_; }

    static uint32_t AllocationCalls();
    static uint32_t AccountedBytes();

private:
    const AlignedCategoryAllocatorOps* ops_;
    MemCategory category_;
};

static_assert(sizeof(AlignedCategoryAllocator) == 8, "the handle is two words");

using CategoryBlockAllocator = AlignedCategoryAllocator;
