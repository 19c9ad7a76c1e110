#pragma once
// CountingBlockAllocator: a BlobAllocator over another one that counts the blocks and bytes live
// through it, exactly as they were asked for however the inner allocator rounds, and can be told to
// refuse one allocation to come. Tests wrap a category allocator with it to show that every Create
// has its Free and that a Create failing half way gives back what it took.
//
// Each block carries a small header (its size and the inner block) in front of it, so the inner
// allocator sees slightly larger requests than the callers make. The counters are atomic; the
// failure countdown is meant to be set while no other thread allocates.

#include <atomic>
#include <cstdint>

#include "core/blob/blob_allocator.h"

class CountingBlockAllocator : public BlobAllocator {
public:
    explicit CountingBlockAllocator(BlobAllocator& inner) : inner_(inner) {}

    // size bytes at the alignment from the inner allocator, or null when it fails or when this is
    // the allocation FailAllocation picked.
    void* Allocate(uint32_t size, uint32_t alignment) override;
    // Gives a block of Allocate back to the inner allocator; null does nothing.
    void Deallocate(void* block) override;
    // Forwarded to the inner allocator.
    uint32_t NoteAllocation(uint32_t byteSize, uint32_t elementCount, uint32_t alignment,
                            const char* typeName, uint32_t reserved0, uint32_t reserved1) override;

    // The nth allocation from now (1: the next one) answers null without reaching the inner
    // allocator; 0 cancels a pending failure. Only one failure is pending at a time.
    void FailAllocation(uint32_t n) { failCountdown_.store(n); }

    uint32_t LiveBlocks() const { return liveBlocks_.load(); }
    uint32_t LiveBytes() const { return liveBytes_.load(); }
    // Allocation requests so far, failed ones included.
    uint32_t AllocationCalls() const { return allocationCalls_.load(); }

private:
    BlobAllocator& inner_;
    std::atomic<uint32_t> liveBlocks_{0};
    std::atomic<uint32_t> liveBytes_{0};
    std::atomic<uint32_t> allocationCalls_{0};
    std::atomic<uint32_t> failCountdown_{0};
};
