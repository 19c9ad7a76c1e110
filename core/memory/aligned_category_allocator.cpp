/*
 * Serves aligned blocks from the memory system under one category, either through direct calls or
 * through a table of plain functions that forward to the same methods. Each block keeps its raw
 * start address in the word before it, which is how Free finds what to give back. The call and
 * byte counters are shared by all handles.
 */
#include "core/memory/aligned_category_allocator.h"

#include "core/memory/memory_system.h"

namespace {

uint32_t gAllocationCalls = 0;
uint32_t gAccountedBytes = 0;

// Division instead of a bit mask lets this work for alignments that are not powers of two.
uintptr_t AlignUp(uintptr_t address, uint32_t alignment) {
    if (alignment <= 1)
        return address;
    return (address + alignment - 1) / alignment * alignment;
}

void* OpsAllocate(AlignedCategoryAllocator* self, uint32_t size, uint32_t alignment) {
    return self->Allocate(size, alignment);
}

void OpsFree(AlignedCategoryAllocator* self, void* block) {
    self->Free(block);
}

uint32_t OpsCountBytes(AlignedCategoryAllocator* self, uint32_t bytes, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d, uint32_t e) {
    return self->CountBytes(bytes, a, b, c, d, e);
}

const AlignedCategoryAllocatorOps kOps = {AlignUp, OpsAllocate, OpsFree, OpsCountBytes};

} // namespace

AlignedCategoryAllocator::AlignedCategoryAllocator(MemCategory category) : ops_(&kOps), category_(category) {}

void* AlignedCategoryAllocator::Allocate(uint32_t size, uint32_t alignment) {
    // Counted before the request is made, so failed calls are included.
    ++gAllocationCalls;
    if (alignment == 0)
        alignment = 1;
    // Room for the stored start word and the alignment step; a sum that wraps becomes a request
    // no allocator can serve, so it fails (and is reported) instead of giving a short block.
    const uint64_t total = static_cast<uint64_t>(size) + alignment + 3;
    // The start moves by at most alignment + 3 bytes. For size 100 and alignment 16 the request is
    // 119; a raw start of 0x1000 gives p = 0x1010, and the block ends 116 bytes in.
    const uint32_t request = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    uint8_t* raw = static_cast<uint8_t*>(
        MemorySystem::Instance().AllocateBlock(request, alignment, category_, 0, nullptr, 0));
    if (raw == nullptr)
        return nullptr;
    // Adding 4 before rounding up keeps the word at p - 4 inside the raw block.
    uint8_t* p = reinterpret_cast<uint8_t*>(ops_->alignUp(reinterpret_cast<uintptr_t>(raw) + 4, alignment));
    reinterpret_cast<uint8_t**>(p)[-1] = raw;
    return p;
}

void AlignedCategoryAllocator::Free(void* block) {
    // The block must come from Allocate, since the word before it is read as the raw start.
    MemorySystem::Instance().DeallocateBlock(block != nullptr ? static_cast<uint8_t**>(block)[-1] : nullptr,
                                             category_);
}

uint32_t AlignedCategoryAllocator::CountBytes(uint32_t bytes, uint32_t, uint32_t, uint32_t, uint32_t,
                                              uint32_t) {
    // Only a running tally; nothing is allocated here.
    gAccountedBytes += bytes;
    return bytes;
}

uint32_t AlignedCategoryAllocator::AllocationCalls() {
    return gAllocationCalls;
}

uint32_t AlignedCategoryAllocator::AccountedBytes() {
    return gAccountedBytes;
}
