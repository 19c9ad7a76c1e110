#include "core/blob/category_block_allocator.h"

#include "core/memory/memory_system.h"

namespace {

uint32_t gAllocationCalls = 0;
uint32_t gAccountedBytes = 0;

} // namespace

void* CategoryBlockAllocator::Allocate(uint32_t size, uint32_t alignment) {
    ++gAllocationCalls;
    if (alignment == 0) {
        alignment = 1;
    }
    // Room for the stored start word and the alignment step; a sum that wraps becomes a request
    // no allocator can serve, so it fails (and is reported) instead of giving a short block.
    const uint64_t total = static_cast<uint64_t>(size) + alignment + 3;
    const uint32_t request = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    uint8_t* raw = static_cast<uint8_t*>(
        MemorySystem::Instance().AllocateBlock(request, alignment, category_, 0, nullptr, 0));
    if (raw == nullptr) {
        return nullptr;
    }
    uint8_t* p = static_cast<uint8_t*>(AlignPointer(raw + 4, alignment));
    reinterpret_cast<uint8_t**>(p)[-1] = raw;
    return p;
}

void CategoryBlockAllocator::Deallocate(void* block) {
    MemorySystem::Instance().DeallocateBlock(block != nullptr ? static_cast<uint8_t**>(block)[-1] : nullptr,
                                             category_);
}

uint32_t CategoryBlockAllocator::NoteAllocation(uint32_t byteSize, uint32_t, uint32_t, const char*, uint32_t,
                                                uint32_t) {
    gAccountedBytes += byteSize;
    return byteSize;
}

uint32_t CategoryBlockAllocator::AllocationCalls() {
    return gAllocationCalls;
}

uint32_t CategoryBlockAllocator::AccountedBytes() {
    return gAccountedBytes;
}
