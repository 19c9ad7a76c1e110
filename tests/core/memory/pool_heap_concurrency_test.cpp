/*
 * Stresses the shared memory system from eight threads and then checks that no block was damaged,
 * refused or leaked. Each thread owns its slots and fills its blocks with a seeded pattern, which
 * it verifies before freeing and after reallocating, so a byte written by another thread shows up
 * as a mismatch. Threads share only the memory system and two atomic counters; the expectations
 * run on the main thread after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/memory/memory_system.h"
#include "core/memory/pool_heap_allocator.h"

namespace {

uint8_t PatternByte(uint32_t seed, uint32_t i) {
    return static_cast<uint8_t>(seed * 31 + i);
}

// A null block marks a free slot. The category is kept because Reallocate and Deallocate must be
// given the one the block was allocated with.
struct Slot {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    uint32_t seed = 0;
    MemCategory category = kMemCategory0;
};

TEST(PoolHeapConcurrency, EightThreadsShareHeapsWithoutDamage) {
    const MemCategory categories[] = {kMemCategory0, kMemCategoryClassAndMessageTables, kMemCategory5,
                                      kMemCategory6};
    MemorySystem& ms = MemorySystem::Instance();
    // The casts are unchecked, so both categories have to be served by a PoolHeapAllocator.
    PoolHeapAllocator* heaps[] = {static_cast<PoolHeapAllocator*>(ms.GetAllocator(kMemCategory0)),
                                  static_cast<PoolHeapAllocator*>(ms.GetAllocator(kMemCategory5))};
    // The memory system is a singleton that may already hold blocks, so the end of the test
    // compares against these counts instead of zero.
    const int32_t blocksBefore[] = {heaps[0]->GetBlockCount(), heaps[1]->GetBlockCount()};
    std::atomic<int> corrupt{0};
    std::atomic<int> failed{0};
    {
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 8; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs.
            threads.emplace_back([&, t] {
                // An xorshift state must not be 0, or it would stay 0 forever. The odd multiplier
                // gives eight different nonzero seeds for t + 1 from 1 to 8.
                uint32_t random = 0x9E3779B9u * (t + 1);
                auto next = [&random] {
                    random ^= random << 13;
                    random ^= random >> 17;
                    random ^= random << 5;
                    return random;
                };
                Slot slots[48];
                // Stops at the first wrong byte, so corrupt counts failed checks, not bytes.
                auto check = [&](const Slot& s) {
                    for (uint32_t i = 0; i < s.size; ++i) {
                        if (s.block[i] != PatternByte(s.seed, i)) {
                            ++corrupt;
                            return;
                        }
                    }
                };
                auto fill = [](Slot& s) {
                    for (uint32_t i = 0; i < s.size; ++i)
                        s.block[i] = PatternByte(s.seed, i);
                };
                for (int step = 0; step < 3000; ++step) {
                    Slot& s = slots[next() % 48];
                    // About one request in eight may reach 6000 bytes; the others stay at 300 or
                    // less, which mixes small and large blocks. The alignment is 4, 8 or 16.
                    const uint32_t size = 1 + next() % ((next() & 7) == 0 ? 6000 : 300);
                    const uint32_t alignment = 4u << (next() % 3);
                    if (s.block == nullptr) {
                        s.category = categories[next() % 4];
                        s.block = static_cast<uint8_t*>(
                            MemorySystem::Allocate(size, alignment, s.category, 0, __FILE__, __LINE__));
                        if (s.block == nullptr) {
                            ++failed;
                            continue;
                        }
                        s.size = size;
                        s.seed = next();
                        fill(s);
                    } else if (next() % 2 == 0) {
                        uint8_t* q = static_cast<uint8_t*>(MemorySystem::Reallocate(
                            s.block, size, alignment, s.category, 0, __FILE__, __LINE__));
                        if (q == nullptr) {
                            // The slot keeps its old block and size, so the block is still checked
                            // and freed later.
                            ++failed;
                            continue;
                        }
                        s.block = q;
                        // Only the common prefix survives a reallocation, so check gets the
                        // smaller size: 120 bytes both for 300 to 120 and for 120 to 300. The full
                        // new size is set afterwards, before the refill with the same seed.
                        s.size = s.size < size ? s.size : size;
                        check(s);
                        s.size = size;
                        fill(s);
                    } else {
                        check(s);
                        MemorySystem::Deallocate(s.block, s.category);
                        s = Slot();
                    }
                }
                // Returns what is still live, without which the block counts could not match
                // blocksBefore.
                for (Slot& s : slots) {
                    if (s.block != nullptr) {
                        check(s);
                        MemorySystem::Deallocate(s.block, s.category);
                    }
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    for (int i = 0; i < 2; ++i) {
        int damaged = -1;
        EXPECT_TRUE(heaps[i]->CheckHeap(&damaged));
        EXPECT_EQ(damaged, 0);
        EXPECT_EQ(heaps[i]->GetBlockCount(), blocksBefore[i]);
    }
}

} // namespace
