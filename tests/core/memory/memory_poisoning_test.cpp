// Freed blocks of our own heaps are poisoned for AddressSanitizer (host leg only), so that a use
// after free inside a pool heap or a stack allocator is caught like one in the system heap.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/memory/pool_heap_allocator.h"
#include "core/memory/stack_allocator.h"
#include "services/memory_poisoning/memory_poisoning.h"

namespace {

// Every 8-byte granule that lies wholly inside [p, p + size) is poisoned (the ends may share a
// granule with live bytes and then stay addressable).
bool InsideIsPoisoned(const uint8_t* p, uint32_t size) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~uintptr_t(7);
    for (uintptr_t a = first; a < end; a += 8)
        if (!IsMemoryPoisoned(reinterpret_cast<const void*>(a)))
            return false;
    return first < end;
}

bool AllAddressable(const uint8_t* p, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (IsMemoryPoisoned(p + i))
            return false;
    return true;
}

class MemoryPoisoningTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LODESTAR_MEMORY_POISONING)
            GTEST_SKIP() << "built without AddressSanitizer";
    }
};

TEST_F(MemoryPoisoningTest, FreedPoolHeapBlockIsPoisonedAndATouchIsCaught) {
    PoolHeapAllocator heap(0x10000, 0, "poisoned");
    void* keep = heap.Allocate(16, 4); // keeps the pool alive
    uint8_t* block = static_cast<uint8_t*>(heap.Allocate(200, 16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 200);
    EXPECT_TRUE(AllAddressable(block - 8, 8 + 200 + 4)); // header, bytes and guard
    heap.Deallocate(block);
    EXPECT_TRUE(InsideIsPoisoned(block, 200));
    EXPECT_FALSE(IsMemoryPoisoned(block - 2)); // the header tells a second release apart
    EXPECT_DEATH({ static_cast<volatile uint8_t*>(block)[100] = 1; }, "use-after-poison");
    heap.Deallocate(keep);
}

TEST_F(MemoryPoisoningTest, ReusedPoolHeapMemoryIsAddressableWhereverTlsfCutsIt) {
    PoolHeapAllocator heap(0x10000, 0, "reused");
    void* keep = heap.Allocate(16, 4);
    // Neighbours freed one after the other merge into one poisoned free block...
    uint8_t* blocks[4];
    for (uint8_t*& b : blocks)
        b = static_cast<uint8_t*>(heap.Allocate(1000, 4));
    for (uint8_t* b : blocks)
        heap.Deallocate(b);
    for (uint8_t* b : blocks)
        EXPECT_TRUE(InsideIsPoisoned(b, 1000));
    // ...which TLSF cuts at new places: its headers and the new blocks land in poisoned bytes.
    uint8_t* small[12];
    for (uint32_t i = 0; i < 12; ++i) {
        small[i] = static_cast<uint8_t*>(heap.Allocate(100 + 37 * i, 8));
        ASSERT_NE(small[i], nullptr);
        EXPECT_TRUE(AllAddressable(small[i], 100 + 37 * i)) << i;
        std::memset(small[i], static_cast<int>(i), 100 + 37 * i);
    }
    // Growing in place over a poisoned neighbour, and moving.
    heap.Deallocate(small[5]);
    uint8_t* grown = static_cast<uint8_t*>(heap.Reallocate(small[4], 400, 8));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(AllAddressable(grown, 400));
    EXPECT_EQ(grown[247], 4);
    uint8_t* moved = static_cast<uint8_t*>(heap.Reallocate(small[0], 6000, 8));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, small[0]);
    EXPECT_TRUE(AllAddressable(moved, 6000));
    EXPECT_TRUE(InsideIsPoisoned(small[0], 100));
    int damaged = -1;
    heap.CheckHeap(&damaged);
    EXPECT_EQ(damaged, 0);
    heap.Deallocate(moved);
    heap.Deallocate(grown);
    for (uint32_t i = 1; i < 12; ++i)
        if (i != 4 && i != 5)
            heap.Deallocate(small[i]);
    heap.Deallocate(keep);
    EXPECT_EQ(heap.PoolCount(), 0);
}

TEST_F(MemoryPoisoningTest, StackSpaceIsPoisonedWhereNoLiveBlockIs) {
    StackAllocator stack(4096, "poisoned stack");
    EXPECT_TRUE(InsideIsPoisoned(stack.Buffer(), 4096));
    uint8_t* a = static_cast<uint8_t*>(stack.Allocate(100, 4));
    uint8_t* b = static_cast<uint8_t*>(stack.Allocate(64, 16));
    EXPECT_TRUE(AllAddressable(a - 12, 112));
    EXPECT_TRUE(AllAddressable(b - 12, 76));
    // Released below the top: its bytes are poisoned, its header stays readable.
    stack.Deallocate(a);
    EXPECT_TRUE(InsideIsPoisoned(a, 100));
    EXPECT_FALSE(IsMemoryPoisoned(a - 12));
    // Shrinking and growing the top in place.
    ASSERT_EQ(stack.Reallocate(b, 16, 16), b);
    EXPECT_TRUE(InsideIsPoisoned(b + 16, 48));
    ASSERT_EQ(stack.Reallocate(b, 200, 16), b);
    EXPECT_TRUE(AllAddressable(b, 200));
    // Popping both leaves the whole buffer poisoned again; a new block is addressable.
    stack.Deallocate(b);
    EXPECT_TRUE(InsideIsPoisoned(stack.Buffer(), 4096));
    uint8_t* c = static_cast<uint8_t*>(stack.Allocate(300, 4));
    EXPECT_TRUE(AllAddressable(c - 12, 312));
    EXPECT_DEATH({ static_cast<volatile uint8_t*>(c)[400] = 1; }, "use-after-poison");
    stack.Deallocate(c);
}

} // namespace
