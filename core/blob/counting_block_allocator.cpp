#include "core/blob/counting_block_allocator.h"

namespace {

// Stored in the bytes just before a block.
struct BlockHeader {
    void* inner;
    uint32_t size;
};

// The distance from the inner block to the caller's block: a multiple of the alignment that leaves
// room for the header, so an aligned inner block gives an aligned caller's block.
bool HeaderDistance(uint32_t alignment, uint32_t* distance) {
    const uint32_t step = alignment == 0 ? 1u : alignment;
    return BlobAlignUp(static_cast<uint32_t>(sizeof(BlockHeader)), step, distance);
}

} // namespace

void* CountingBlockAllocator::Allocate(uint32_t size, uint32_t alignment) {
    allocationCalls_.fetch_add(1);
    uint32_t countdown = failCountdown_.load();
    while (countdown != 0 && !failCountdown_.compare_exchange_weak(countdown, countdown - 1)) {
    }
    if (countdown == 1) {
        return nullptr;
    }
    uint32_t distance = 0;
    if (!HeaderDistance(alignment, &distance) || size > UINT32_MAX - distance) {
        return nullptr;
    }
    uint8_t* inner = static_cast<uint8_t*>(inner_.Allocate(size + distance, alignment));
    if (inner == nullptr) {
        return nullptr;
    }
    uint8_t* block = inner + distance;
    reinterpret_cast<BlockHeader*>(block)[-1] = BlockHeader{inner, size};
    liveBlocks_.fetch_add(1);
    liveBytes_.fetch_add(size);
    return block;
}

void CountingBlockAllocator::Deallocate(void* block) {
    if (block == nullptr) {
        return;
    }
    const BlockHeader header = static_cast<BlockHeader*>(block)[-1];
    liveBlocks_.fetch_sub(1);
    liveBytes_.fetch_sub(header.size);
    inner_.Deallocate(header.inner);
}

uint32_t CountingBlockAllocator::NoteAllocation(uint32_t byteSize, uint32_t elementCount, uint32_t alignment,
                                                const char* typeName, uint32_t reserved0,
                                                uint32_t reserved1) {
    return inner_.NoteAllocation(byteSize, elementCount, alignment, typeName, reserved0, reserved1);
}
