/*
 * Checks a wrapper that counts live blocks and requested bytes in front of another allocator and
 * can make a chosen allocation fail. Requests go through the wrapper to a rounding allocator,
 * which records what arrived and forwards to a category allocator; releases take the same path
 * back. Since the inner sizes differ from the requested ones, the byte totals must come from what
 * the caller asked for.
 */
#include "core/blob/counting_block_allocator.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"

namespace {

// An inner allocator that rounds every request up to 64 bytes and remembers what it was asked.
class RoundingAllocator : public BlobAllocator {
public:
    void* Allocate(uint32_t size, uint32_t alignment) override {
        lastSize = size;
        lastAlignment = alignment;
        // Raised before the inner result is known, so this counts requests that arrived, not
        // blocks that were obtained.
        ++live;
        // Rounds by division, so 1 becomes 64, 100 becomes 128 and 0 stays 0.
        return inner.Allocate((size + 63) / 64 * 64, alignment);
    }
    void Deallocate(void* block) override {
        --live;
        inner.Deallocate(block);
    }
    uint32_t NoteAllocation(uint32_t byteSize, uint32_t, uint32_t, const char*, uint32_t, uint32_t) override {
        noted += byteSize;
        return byteSize;
    }
    CategoryBlockAllocator inner{kMemCategoryAnimationRuntime};
    uint32_t lastSize = 0;
    uint32_t lastAlignment = 0;
    int live = 0;
    uint32_t noted = 0;
};

} // namespace

TEST(CountingBlockAllocator, CountsTheBytesAskedForHoweverTheInnerOneRounds) {
    RoundingAllocator inner;
    CountingBlockAllocator counting(inner);
    struct Case {
        uint32_t size;
        uint32_t alignment;
    };
    // {7, 12} uses an alignment that is not a power of two. {0, 0} must still give a distinct live
    // block, raising the block count but adding no bytes.
    const Case cases[] = {{1, 1}, {13, 4}, {100, 16}, {48, 16}, {7, 12}, {0, 0}, {256, 64}};
    std::vector<void*> blocks;
    uint32_t bytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* block = counting.Allocate(c.size, c.alignment);
        ASSERT_NE(nullptr, block);
        // Skips alignment 0, which would divide by zero, and 1, which tells nothing.
        if (c.alignment > 1) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % c.alignment);
        }
        EXPECT_EQ(c.alignment, inner.lastAlignment);
        EXPECT_GE(inner.lastSize, c.size);
        // The whole block is the caller's: the header sits before it.
        std::memset(block, 0xAB, c.size);
        bytes += c.size;
        blocks.push_back(block);
        EXPECT_EQ(bytes, counting.LiveBytes());
        EXPECT_EQ(blocks.size(), counting.LiveBlocks());
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Only the address is passed, so the wrapper has to recover the requested size itself for
        // the byte total to fall correctly.
        counting.Deallocate(blocks[i]);
        bytes -= cases[i].size;
        EXPECT_EQ(bytes, counting.LiveBytes());
    }
    EXPECT_EQ(0u, counting.LiveBlocks());
    EXPECT_EQ(0, inner.live);
    counting.Deallocate(nullptr);
    EXPECT_EQ(0u, counting.LiveBlocks());
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), counting.AllocationCalls());
}

TEST(CountingBlockAllocator, FailsExactlyTheNthAllocationFromNow) {
    for (uint32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        RoundingAllocator inner;
        CountingBlockAllocator counting(inner);
        void* kept = counting.Allocate(8, 4);
        // Counting starts here, so the block in kept does not use up the countdown.
        counting.FailAllocation(n);
        std::vector<void*> blocks;
        for (uint32_t i = 1; i <= 5; ++i) {
            void* block = counting.Allocate(16, 4);
            // With n = 2 the second request fails and the third to fifth succeed, which shows that
            // the countdown fires once.
            EXPECT_EQ(i == n, block == nullptr) << "allocation " << i;
            blocks.push_back(block);
        }
        EXPECT_EQ(5u, counting.LiveBlocks()) << "the failed one is not counted";
        EXPECT_EQ(8u + 4 * 16u, counting.LiveBytes());
        EXPECT_EQ(5, inner.live) << "the failed one never reached the inner allocator";
        // One entry is the null from the failed request, so releasing null must not change the
        // counts.
        for (void* block : blocks) {
            counting.Deallocate(block);
        }
        counting.Deallocate(kept);
        EXPECT_EQ(0u, counting.LiveBytes());
    }
}

TEST(CountingBlockAllocator, AZeroCountdownCancelsAndInnerFailuresPassThrough) {
    RoundingAllocator inner;
    CountingBlockAllocator counting(inner);
    counting.FailAllocation(2);
    counting.FailAllocation(0);
    for (int i = 0; i < 3; ++i) {
        void* block = counting.Allocate(4, 4);
        EXPECT_NE(nullptr, block);
        counting.Deallocate(block);
    }
    EXPECT_EQ(nullptr, counting.Allocate(UINT32_MAX - 2, 16)) << "no room for the header";
    EXPECT_EQ(0u, counting.LiveBlocks());
    EXPECT_EQ(12u, counting.NoteAllocation(12, 3, 4, "int", 0, 0));
    EXPECT_EQ(12u, inner.noted);
}
