/*
 * Exercises a pool allocator that keeps its control data and all its blocks inside one piece of
 * caller memory. The fixture supplies that memory, and the tests allocate, free and resize in it,
 * then judge the outcome in two ways: the allocator's own consistency check, and a walk that lists
 * the blocks as they lie in memory. Block contents are filled with a seeded pattern and compared
 * later, which exposes overlaps and lost copies. Many tests end by freeing everything and
 * expecting one free block of the original size, which proves that neighbours were merged. A
 * parameterised test damages headers on purpose to show that the check notices.
 */
#include "services/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A snapshot of one block as the walk reported it. The size is the usable bytes, without the size
// word in front of them.
struct WalkedBlock {
    void* ptr;
    size_t size;
    bool used;
};

// Walk callback. The user pointer must be the vector that Walk passes in, since it is cast back
// without a check.
void CollectBlock(void* ptr, size_t size, int used, void* user) {
    static_cast<std::vector<WalkedBlock>*>(user)->push_back({ptr, size, used != 0});
}

// Returns a copy of the block list, so a list taken before an operation can be compared with one
// taken after it.
std::vector<WalkedBlock> Walk(tlsf_t tlsf) {
    std::vector<WalkedBlock> blocks;
    tlsf_walk_pool(tlsf, CollectBlock, &blocks);
    return blocks;
}

// Memory that is 4-byte aligned but deliberately not 8-byte aligned, as a pool behind a size word
// of a tracked system allocation is.
class TlsfPool : public ::testing::Test {
protected:
    // The two extra words make room for the 4-byte shift and for a size that is not a multiple of
    // 4: 4099 bytes reserve 1026 words, or 4104 bytes, and 4100 remain after the shift. The
    // non-zero fill shows that the allocator does not count on cleared memory. A second call
    // reuses the storage and so ends any earlier pool.
    tlsf_t Create(size_t bytes) {
        storage_.assign(bytes / 4 + 2, 0xA5A5A5A5u);
        char* base = reinterpret_cast<char*>(storage_.data());
        if ((reinterpret_cast<uintptr_t>(base) & 7) == 0) {
            base += 4;
        }
        memory_ = base;
        bytes_ = bytes;
        return tlsf_create_with_pool(memory_, bytes);
    }

    bool InsideMemory(const void* ptr, size_t size) const {
        const char* p = static_cast<const char*>(ptr);
        return p >= memory_ && p + size <= memory_ + bytes_;
    }

    // Usable bytes of the one free block of a fresh pool.
    size_t FreshBlockSize() const { return bytes_ - tlsf_size() - tlsf_pool_overhead(); }

    std::vector<uint32_t> storage_;
    char* memory_ = nullptr;
    size_t bytes_ = 0;
};

// Writes a pattern that depends on both seed and position. Since 131 / 128 is just over 1,
// neighbouring bytes differ by 1 or 2, so contents copied to a shifted position are noticed as
// well as contents from another block. Holds repeats the formula, and the two must change
// together.
void Fill(void* ptr, size_t size, uint32_t seed) {
    unsigned char* p = static_cast<unsigned char*>(ptr);
    for (size_t i = 0; i < size; ++i) {
        p[i] = static_cast<unsigned char>((seed * 2654435761u + i * 131u) >> 7);
    }
}

bool Holds(const void* ptr, size_t size, uint32_t seed) {
    const unsigned char* p = static_cast<const unsigned char*>(ptr);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != static_cast<unsigned char>((seed * 2654435761u + i * 131u) >> 7)) {
            return false;
        }
    }
    return true;
}

TEST_F(TlsfPool, CreateRejectsUnusableMemory) {
    // Called only to set up memory_. The sizes of 4000 below keep the shifted ranges inside these
    // 4096 bytes, so alignment is the reason for refusal. The last case is aligned but leaves no
    // bytes for a block.
    Create(4096);
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(memory_ + 1, 4000), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(memory_ + 2, 4000), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(memory_, tlsf_size() + tlsf_pool_overhead()), nullptr);
}

TEST_F(TlsfPool, FreshPoolIsOneFreeBlockFillingTheMemory) {
    tlsf_t tlsf = Create(64 * 1024);
    ASSERT_NE(tlsf, nullptr);
    // The control data sits at the very start of the memory, so the handle and the pool address
    // are the same.
    EXPECT_EQ(static_cast<void*>(tlsf), static_cast<void*>(memory_));
    EXPECT_EQ(tlsf_check(tlsf), 0);
    std::vector<WalkedBlock> blocks = Walk(tlsf);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].used);
    EXPECT_EQ(blocks[0].size, FreshBlockSize());
    EXPECT_TRUE(InsideMemory(blocks[0].ptr, blocks[0].size));
}

TEST_F(TlsfPool, OddSizedMemoryIsUsedDownToAWholeWord) {
    tlsf_t tlsf = Create(4096 + 3);
    ASSERT_NE(tlsf, nullptr);
    std::vector<WalkedBlock> blocks = Walk(tlsf);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 4096 - tlsf_size() - tlsf_pool_overhead());
    EXPECT_TRUE(InsideMemory(blocks[0].ptr, blocks[0].size));
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST_F(TlsfPool, AllocatedBlocksAreAlignedDisjointAndLargeEnough) {
    tlsf_t tlsf = Create(256 * 1024);
    ASSERT_NE(tlsf, nullptr);
    const size_t sizes[] = {1, 3, 4, 11, 12, 13, 100, 127, 128, 129, 1000, 1024, 5000, 65536};
    std::vector<std::pair<char*, size_t>> live;
    for (size_t size : sizes) {
        char* p = static_cast<char*>(tlsf_malloc(tlsf, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u) << size;
        EXPECT_GE(tlsf_block_size(p), size);
        // A block may exceed its request by up to 15 bytes, which allows for rounding and for a
        // remainder too small to stand as a block of its own.
        EXPECT_LT(tlsf_block_size(p), size + 16) << "a block larger than its request was not split";
        EXPECT_TRUE(InsideMemory(p, size));
        for (const auto& other : live) {
            EXPECT_TRUE(p + size <= other.first || other.first + other.second <= p) << size;
        }
        // The real block size is recorded and filled, not the requested one. Writing every usable
        // byte shows that the slack belongs to the caller and does not overlap the next header.
        live.push_back({p, tlsf_block_size(p)});
        Fill(p, tlsf_block_size(p), static_cast<uint32_t>(size));
        EXPECT_EQ(tlsf_check(tlsf), 0) << size;
    }
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_TRUE(Holds(live[i].first, live[i].second, static_cast<uint32_t>(sizes[i]))) << sizes[i];
    }
    for (const auto& block : live) {
        tlsf_free(tlsf, block.first);
    }
    std::vector<WalkedBlock> blocks = Walk(tlsf);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, FreshBlockSize());
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST_F(TlsfPool, RequestsThatCannotFitAnswerNullAndChangeNothing) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* kept = tlsf_malloc(tlsf, 100);
    ASSERT_NE(kept, nullptr);
    const std::vector<WalkedBlock> before = Walk(tlsf);
    // Zero is refused like the sizes that are too large. The values near SIZE_MAX would wrap to
    // something small if they were rounded up before being compared with a limit.
    const size_t requests[] = {0, 16 * 1024, FreshBlockSize() + 1, size_t(1) << 30, SIZE_MAX / 2, SIZE_MAX};
    for (size_t bytes : requests) {
        EXPECT_EQ(tlsf_malloc(tlsf, bytes), nullptr) << bytes;
    }
    const std::vector<WalkedBlock> after = Walk(tlsf);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].ptr, before[i].ptr);
        EXPECT_EQ(after[i].size, before[i].size);
        EXPECT_EQ(after[i].used, before[i].used);
    }
    EXPECT_EQ(tlsf_check(tlsf), 0);
    // A large request that does fit still succeeds, so the refusals used up nothing.
    EXPECT_NE(tlsf_malloc(tlsf, 8 * 1024), nullptr);
}

TEST_F(TlsfPool, FillingThePoolEndsInNullAndFreeingRestoresIt) {
    tlsf_t tlsf = Create(32 * 1024);
    ASSERT_NE(tlsf, nullptr);
    std::vector<void*> live;
    while (void* p = tlsf_malloc(tlsf, 40)) {
        live.push_back(p);
        // Stops a runaway loop if the allocator never answers null. At 44 bytes a block, 32 KiB
        // holds at most 744 blocks, well under the bound.
        ASSERT_LT(live.size(), 2000u);
    }
    // Nearly all of the pool went to 40-byte blocks of one word of overhead each.
    EXPECT_GT(live.size() * 44, FreshBlockSize() - 100);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    // Free every other block first so that frees meet used neighbours, then the rest.
    for (size_t i = 0; i < live.size(); i += 2) {
        tlsf_free(tlsf, live[i]);
    }
    EXPECT_EQ(tlsf_check(tlsf), 0);
    for (size_t i = 1; i < live.size(); i += 2) {
        tlsf_free(tlsf, live[i]);
    }
    std::vector<WalkedBlock> blocks = Walk(tlsf);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, FreshBlockSize());
}

// Every order of freeing four neighbours must merge them back into one block with the free rest.
TEST_F(TlsfPool, FreeMergesWithBothNeighboursInAnyOrder) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    // Must start sorted: next_permutation returns false after the last arrangement, so only a
    // sorted start visits all 24. Each round ends with the pool whole again, and the next round
    // relies on that.
    int order[] = {0, 1, 2, 3};
    do {
        void* blocks[4];
        for (int i = 0; i < 4; ++i) {
            blocks[i] = tlsf_malloc(tlsf, 24 + 40 * i);
            ASSERT_NE(blocks[i], nullptr);
        }
        for (int i : order) {
            tlsf_free(tlsf, blocks[i]);
            ASSERT_EQ(tlsf_check(tlsf), 0);
            const std::vector<WalkedBlock> walked = Walk(tlsf);
            for (size_t k = 1; k < walked.size(); ++k) {
                // Checked after every single free, since merging has to happen at once: two free
                // blocks may never lie side by side.
                EXPECT_FALSE(!walked[k - 1].used && !walked[k].used) << "adjacent free blocks";
            }
        }
        const std::vector<WalkedBlock> walked = Walk(tlsf);
        ASSERT_EQ(walked.size(), 1u);
        EXPECT_EQ(walked[0].size, FreshBlockSize());
    } while (std::next_permutation(order, order + 4));
}

TEST_F(TlsfPool, FreeOfNullForeignOrAlreadyFreedBlockChangesNothing) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    // a and c stay allocated so that b is freed between used neighbours and remains a separate
    // block. Otherwise it would merge, and the second free would no longer meet a block of its
    // own.
    void* a = tlsf_malloc(tlsf, 64);
    void* b = tlsf_malloc(tlsf, 64);
    void* c = tlsf_malloc(tlsf, 64);
    tlsf_free(tlsf, b);
    const size_t blocksBefore = Walk(tlsf).size();
    int outside = 0;
    tlsf_free(tlsf, nullptr);
    // The address of a local variable is not in the pool, and the call must leave the pool as it
    // was.
    tlsf_free(tlsf, &outside);
    tlsf_free(tlsf, b);
    EXPECT_EQ(Walk(tlsf).size(), blocksBefore);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    // The block freed twice is listed once: two allocations of its size get different blocks.
    void* first = tlsf_malloc(tlsf, 64);
    void* second = tlsf_malloc(tlsf, 64);
    EXPECT_NE(first, second);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    (void)a;
    (void)c;
}

TEST_F(TlsfPool, ReallocGrowsIntoAFollowingFreeBlockInPlace) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* a = tlsf_malloc(tlsf, 100);
    void* b = tlsf_malloc(tlsf, 400);
    void* c = tlsf_malloc(tlsf, 100);
    ASSERT_TRUE(a && b && c);
    Fill(a, 100, 1);
    Fill(c, 100, 3);
    tlsf_free(tlsf, b);

    // The freed neighbour offers about 400 bytes plus its size word, so a can reach 300 without
    // moving, and the rest is split off again.
    void* grown = tlsf_realloc(tlsf, a, 300);
    EXPECT_EQ(grown, a);
    EXPECT_GE(tlsf_block_size(grown), 300u);
    EXPECT_TRUE(Holds(grown, 100, 1));
    EXPECT_EQ(tlsf_check(tlsf), 0);
    // The unused tail of the absorbed block is still free between a and c.
    std::vector<WalkedBlock> walked = Walk(tlsf);
    ASSERT_GE(walked.size(), 3u);
    EXPECT_TRUE(walked[0].used);
    EXPECT_FALSE(walked[1].used);
    EXPECT_EQ(walked[2].ptr, c);

    // Taking all of the free neighbour leaves a and c touching.
    grown = tlsf_realloc(tlsf, a, static_cast<char*>(c) - static_cast<char*>(a) - 4);
    EXPECT_EQ(grown, a);
    EXPECT_TRUE(Holds(grown, 100, 1));
    walked = Walk(tlsf);
    ASSERT_GE(walked.size(), 2u);
    EXPECT_EQ(walked[1].ptr, c);
    EXPECT_TRUE(Holds(c, 100, 3));
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST_F(TlsfPool, ReallocMovesWhenTheNeighbourIsUsed) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* a = tlsf_malloc(tlsf, 100);
    void* b = tlsf_malloc(tlsf, 100);
    ASSERT_TRUE(a && b);
    Fill(a, 100, 7);
    Fill(b, 100, 8);
    // b is in use directly behind a, so growing in place is impossible. The contents must be
    // copied to a new block and the old one released, which the walk confirms by finding a's
    // address free.
    void* moved = tlsf_realloc(tlsf, a, 2000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_GE(tlsf_block_size(moved), 2000u);
    EXPECT_TRUE(Holds(moved, 100, 7));
    EXPECT_TRUE(Holds(b, 100, 8));
    const std::vector<WalkedBlock> walked = Walk(tlsf);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked[0].ptr, a);
    EXPECT_FALSE(walked[0].used) << "the old block was not released";
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST_F(TlsfPool, ReallocShrinksInPlaceAndReleasesTheTail) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* a = tlsf_malloc(tlsf, 1000);
    void* b = tlsf_malloc(tlsf, 100);
    ASSERT_TRUE(a && b);
    Fill(a, 1000, 5);
    // Cutting 1000 bytes to 200 leaves roughly 800, enough for a free block of its own between a
    // and b.
    void* shrunk = tlsf_realloc(tlsf, a, 200);
    EXPECT_EQ(shrunk, a);
    EXPECT_GE(tlsf_block_size(shrunk), 200u);
    EXPECT_LT(tlsf_block_size(shrunk), 1000u);
    EXPECT_TRUE(Holds(shrunk, 200, 5));
    std::vector<WalkedBlock> walked = Walk(tlsf);
    ASSERT_GE(walked.size(), 3u);
    EXPECT_FALSE(walked[1].used);
    EXPECT_EQ(walked[2].ptr, b);
    EXPECT_EQ(tlsf_check(tlsf), 0);

    // Shrinking next to a free block merges the released tail into it.
    tlsf_free(tlsf, b);
    shrunk = tlsf_realloc(tlsf, a, 40);
    EXPECT_EQ(shrunk, a);
    walked = Walk(tlsf);
    // Freeing b had already joined the first tail, b and the rest of the pool. The newly released
    // tail must join them too, leaving only a and one free block.
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_TRUE(Holds(shrunk, 40, 5));
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST_F(TlsfPool, ReallocThatCannotBeServedLeavesTheBlockIntact) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* a = tlsf_malloc(tlsf, 3000);
    void* b = tlsf_malloc(tlsf, 3000);
    ASSERT_TRUE(a && b);
    Fill(a, 3000, 11);
    const size_t sizeBefore = tlsf_block_size(a);
    // The first size would need the whole pool, which b prevents; the second exceeds the pool; the
    // third tests overflow in the size arithmetic.
    const size_t requests[] = {FreshBlockSize(), 100 * 1024, SIZE_MAX};
    for (size_t bytes : requests) {
        // Null here means that nothing happened and the caller still owns a. Code that overwrites
        // its only pointer with the result would lose the block.
        EXPECT_EQ(tlsf_realloc(tlsf, a, bytes), nullptr) << bytes;
        EXPECT_EQ(tlsf_block_size(a), sizeBefore);
        EXPECT_TRUE(Holds(a, 3000, 11));
        EXPECT_TRUE(Walk(tlsf)[0].used);
        EXPECT_EQ(tlsf_check(tlsf), 0);
    }
    // The block is still a live block that can be freed normally.
    tlsf_free(tlsf, a);
    tlsf_free(tlsf, b);
    EXPECT_EQ(Walk(tlsf).size(), 1u);
}

TEST_F(TlsfPool, ReallocOfNullAllocatesAndToZeroFrees) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* p = tlsf_realloc(tlsf, nullptr, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Walk(tlsf)[0].used);
    // Null is the normal answer for size zero, and the block is gone. A caller can tell this from
    // a failed resize only by the size it asked for.
    EXPECT_EQ(tlsf_realloc(tlsf, p, 0), nullptr);
    const std::vector<WalkedBlock> walked = Walk(tlsf);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_FALSE(walked[0].used);
}

TEST_F(TlsfPool, WalkVisitsEveryBlockInAddressOrderCoveringThePool) {
    tlsf_t tlsf = Create(64 * 1024);
    ASSERT_NE(tlsf, nullptr);
    std::vector<void*> live;
    for (int i = 0; i < 20; ++i) {
        live.push_back(tlsf_malloc(tlsf, 16 + 24 * i));
        ASSERT_NE(live.back(), nullptr);
    }
    // Frees seven of the twenty blocks, never two in a row. Block 19 stays in use and keeps block
    // 18 from merging with the free rest.
    for (int i = 0; i < 20; i += 3) {
        tlsf_free(tlsf, live[i]);
    }
    const std::vector<WalkedBlock> walked = Walk(tlsf);
    size_t used = 0;
    size_t covered = 0;
    for (size_t i = 0; i < walked.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(walked[i].ptr, walked[i - 1].ptr);
        }
        used += walked[i].used ? 1 : 0;
        covered += walked[i].size;
        const bool isLive = std::find(live.begin(), live.end(), walked[i].ptr) != live.end();
        // The list of live pointers still contains the freed ones, so membership and size are
        // tested only for blocks that the walk calls used.
        if (walked[i].used) {
            EXPECT_TRUE(isLive);
            EXPECT_EQ(walked[i].size, tlsf_block_size(walked[i].ptr));
        }
    }
    EXPECT_EQ(used, 20u - 7u);
    // Blocks 0, 3, ..., 18 freed, each among used neighbours, plus the free rest of the pool.
    EXPECT_EQ(walked.size() - used, 8u);
    // Each block beyond the first costs one size word.
    EXPECT_EQ(covered + (walked.size() - 1) * 4, FreshBlockSize());
}

// The order matters: DamageName uses the value as an index into its array. A new kind needs an
// entry there, in the switch and in the list of instantiated values.
enum class Damage { HugeSize, TinySize, ClearedFreeFlag, SetFreeFlag, PrevFreeFlagOnUsed, BrokenListLink };

// The test framework builds a new fixture for each value, so damage from one case cannot reach the
// next. The pool is never used again after the check.
class TlsfCorruption : public TlsfPool, public ::testing::WithParamInterface<Damage> {};

TEST_P(TlsfCorruption, CheckReportsTheDamage) {
    tlsf_t tlsf = Create(16 * 1024);
    ASSERT_NE(tlsf, nullptr);
    void* blocks[5];
    for (void*& p : blocks) {
        p = tlsf_malloc(tlsf, 64);
        ASSERT_NE(p, nullptr);
    }
    // Blocks 1 and 3 are freed between used blocks, so neither merges. This gives the cases below
    // both free and used headers, and used blocks that follow a free one.
    tlsf_free(tlsf, blocks[1]);
    tlsf_free(tlsf, blocks[3]);
    ASSERT_EQ(tlsf_check(tlsf), 0);

    // The size word lies in the 4 bytes before the payload. Its two lowest bits are flags: bit 0
    // says that this block is free, bit 1 that the block before it is.
    auto sizeWord = [](void* p) { return reinterpret_cast<uint32_t*>(p) - 1; };
    switch (GetParam()) {
    // Both flags are zero in this value, so besides reaching far past the pool it also denies that
    // block 1, just before it, is free.
    case Damage::HugeSize:
        *sizeWord(blocks[2]) = 0x7FFFFFF0u;
        break;
    case Damage::TinySize:
        *sizeWord(blocks[2]) = 4;
        break;
    // Block 1 now claims to be in use, while block 2 still records a free block before it and the
    // free list still holds block 1.
    case Damage::ClearedFreeFlag:
        *sizeWord(blocks[1]) &= ~1u;
        break;
    // The reverse: block 4 claims to be free although it was never put on a free list.
    case Damage::SetFreeFlag:
        *sizeWord(blocks[4]) |= 1u;
        break;
    // Block 0 is the first in the pool, so there is no earlier block that could be free.
    case Damage::PrevFreeFlagOnUsed:
        *sizeWord(blocks[0]) |= 2u;
        break;
    case Damage::BrokenListLink:
        // A free block's first payload word links to the next block of its list.
        *static_cast<uint32_t*>(blocks[3]) = 0x12345678u;
        break;
    }
    EXPECT_NE(tlsf_check(tlsf), 0);
}

// Supplies the suffix of each test's name. The framework requires these to be unique and made of
// letters, digits or underscores.
std::string DamageName(const ::testing::TestParamInfo<Damage>& info) {
    const char* names[] = {"HugeSize",    "TinySize",           "ClearedFreeFlag",
                           "SetFreeFlag", "PrevFreeFlagOnUsed", "BrokenListLink"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Headers, TlsfCorruption,
                         ::testing::Values(Damage::HugeSize, Damage::TinySize, Damage::ClearedFreeFlag,
                                           Damage::SetFreeFlag, Damage::PrevFreeFlagOnUsed,
                                           Damage::BrokenListLink),
                         DamageName);

// What the random test believes about one allocation. The size is the one requested, which may be
// less than the block's, and id is the seed of the pattern now stored in it.
struct LiveBlock {
    void* ptr;
    size_t size;
    uint32_t id;
};

TEST_F(TlsfPool, RandomOperationsKeepContentsAndInvariantsAndCoalesceFully) {
    tlsf_t tlsf = Create(1024 * 1024);
    ASSERT_NE(tlsf, nullptr);
    // A fixed seed repeats the same sequence of operations, so a step number in a failure message
    // can be reached again.
    std::mt19937 random(20240611u);
    // Six in ten sizes are at most 64, three in ten at most 2048, and one in ten up to 60000. The
    // result is never 0, so a null answer below always means that there was no room.
    auto pickSize = [&random]() -> size_t {
        const uint32_t kind = random() % 10;
        if (kind < 6) {
            return 1 + random() % 64;
        }
        if (kind < 9) {
            return 1 + random() % 2048;
        }
        return 1 + random() % 60000;
    };

    std::vector<LiveBlock> live;
    uint32_t nextId = 1;
    size_t failures = 0;
    for (int step = 0; step < 30000; ++step) {
        const uint32_t action = random() % 100;
        // The empty test also protects the branches below, which take a remainder by live.size()
        // and would divide by zero. Otherwise 45 steps in 100 allocate, 35 free and 20 resize.
        if (live.empty() || action < 45) {
            const size_t size = pickSize();
            void* p = tlsf_malloc(tlsf, size);
            if (p == nullptr) {
                ++failures;
                continue;
            }
            ASSERT_TRUE(InsideMemory(p, size));
            ASSERT_GE(tlsf_block_size(p), size);
            Fill(p, size, nextId);
            live.push_back({p, size, nextId++});
        } else if (action < 80) {
            const size_t index = random() % live.size();
            // A copy, because its slot is overwritten when the last entry moves into it. The
            // resize branch takes a reference instead, since it updates the entry.
            LiveBlock block = live[index];
            ASSERT_TRUE(Holds(block.ptr, block.size, block.id)) << "block " << block.id << " step " << step;
            tlsf_free(tlsf, block.ptr);
            live[index] = live.back();
            live.pop_back();
        } else {
            const size_t index = random() % live.size();
            LiveBlock& block = live[index];
            ASSERT_TRUE(Holds(block.ptr, block.size, block.id)) << "block " << block.id << " step " << step;
            const size_t size = pickSize();
            void* p = tlsf_realloc(tlsf, block.ptr, size);
            if (p == nullptr) {
                ++failures;
                // A failed resize leaves the block with its old address, size and contents, so the
                // entry stays in the list unchanged.
                ASSERT_TRUE(Holds(block.ptr, block.size, block.id)) << "failed realloc damaged the block";
                continue;
            }
            ASSERT_TRUE(InsideMemory(p, size));
            ASSERT_GE(tlsf_block_size(p), size);
            // Only the smaller of the old and new sizes is promised to survive; bytes gained by
            // growing are unspecified until the fill below.
            ASSERT_TRUE(Holds(p, std::min(size, block.size), block.id)) << "realloc lost contents";
            block.ptr = p;
            block.size = size;
            block.id = nextId++;
            Fill(p, size, block.id);
        }
        if (step % 50 == 0) {
            ASSERT_EQ(tlsf_check(tlsf), 0) << "step " << step;
        }
    }
    // The mix must have put the pool under real pressure without starving it.
    EXPECT_GT(live.size(), 20u);
    EXPECT_LT(failures, 15000u);

    for (const LiveBlock& block : live) {
        ASSERT_TRUE(Holds(block.ptr, block.size, block.id)) << "block " << block.id;
        tlsf_free(tlsf, block.ptr);
    }
    // By now every recorded block has been freed, so anything short of one whole free block would
    // mean a leak or a missed merge somewhere in the 30000 steps.
    ASSERT_EQ(tlsf_check(tlsf), 0);
    const std::vector<WalkedBlock> walked = Walk(tlsf);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_FALSE(walked[0].used);
    EXPECT_EQ(walked[0].size, FreshBlockSize());
}

} // namespace
