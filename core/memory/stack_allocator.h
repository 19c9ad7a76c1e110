#pragma once
// Last-in-first-out allocator over one buffer, owned by one thread for its short-lived blocks.
// Blocks that do not fit go to the memory system (stack-overflow category); while the top block
// lies outside the buffer, every new block does too.
//
// Every block has a 12-byte header just before its user address p:
//   p-12  requested size << 1; bit 0 = released but not yet popped
//   p-8   previous top (user address of the block below), or null
//   p-4   start of the block's space (in the buffer, or the memory-system block holding it)

#include <cstdint>

#include "core/memory/base_allocator.h"

class StackAllocator : public BaseAllocator {
public:
    static constexpr int kRelinkFailureLine = 225;
    static constexpr int kOverflowLine = 56;
    static constexpr int kOverflowReallocLine = 100;
    static constexpr uint32_t kHeaderBytes = 12;

    // A buffer that cannot be obtained leaves the allocator without capacity (and without
    // reserved bytes), so every block goes to the memory system.
    StackAllocator(uint32_t bufferSize, const char* name);
    ~StackAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* block, uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;
    bool Contains(const void* address) const override;
    uint32_t GetBlockSize(const void* block) const override;

    // Replaces old by new in the previous-top word of the block above old.
    void RelinkBlock(void* oldBlock, void* newBlock);

    uint8_t* Buffer() const { return buffer_; }
    uint32_t Capacity() const { return capacity_; }
    void* Top() const { return top_; }

private:
    bool InBuffer(const void* address) const;
    // Header bytes and total need of a block; false when they do not fit in 32 bits.
    static bool Measure(uint32_t size, uint32_t alignment, uint32_t* header, uint32_t* need);
    // Space left above the top block once its end is raised to the alignment.
    uint32_t Available(uint32_t alignment) const;
    uint8_t* TopEnd() const;
    void Pop();

    uint8_t* buffer_;
    uint32_t capacity_;
    uint8_t* top_ = nullptr;
};
