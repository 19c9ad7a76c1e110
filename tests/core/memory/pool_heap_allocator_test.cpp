/*
 * Checks a pool-based heap from outside: the tests read the bytes around returned pointers and
 * compare the heap's counters before and after a sequence of calls. Word, Half and PadOf decode
 * the framing, which is optional padding, an 8-byte header, the data and a 4-byte guard. StatsOf
 * snapshots four counters, so a balanced run or a rejected call can be shown to leave them as they
 * were. Blocks go back before a test reads its final pool count, because a pool is released only
 * with its last block.
 */
#include "core/memory/pool_heap_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

struct Stats {
    uint32_t requested;
    uint32_t overhead;
    uint32_t reserved;
    int32_t blocks;
    bool operator==(const Stats& o) const {
        return requested == o.requested && overhead == o.overhead && reserved == o.reserved &&
               blocks == o.blocks;
    }
};

Stats StatsOf(const BaseAllocator& a) {
    return {a.GetRequestedBytes(), a.GetOverheadBytes(), a.GetReservedBytes(), a.GetBlockCount()};
}

// Copies the bytes instead of casting the pointer, because the guard word sits at p + size, which
// is unaligned for sizes such as 13 or 255.
uint32_t Word(const void* p, int offset) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) + offset, 4);
    return w;
}

uint16_t Half(const void* p, int offset) {
    uint16_t h;
    std::memcpy(&h, static_cast<const uint8_t*>(p) + offset, 2);
    return h;
}

// Bit 0 of the size word says whether padding precedes the header. Only then does the word at p -
// 12 belong to this block and hold the padding length; with the bit clear the answer is 0 and that
// word is not read.
uint32_t PadOf(const void* p) {
    return (Word(p, -8) & 1) != 0 ? Word(p, -12) : 0;
}

struct FramingCase {
    uint32_t alignment;
    uint16_t tag;      // the 16-bit word before p
    uint32_t overhead; // charged per block
};

class PoolHeapFraming : public ::testing::TestWithParam<FramingCase> {};

// Holds all nine blocks at once, so that the guards and counters are checked with neighbours
// present, then frees them and expects the starting counters back.
TEST_P(PoolHeapFraming, HeaderGuardPaddingAndStatisticsMatch) {
    const FramingCase c = GetParam();
    PoolHeapAllocator heap(0x10000, 0, "framing");
    const Stats empty = StatsOf(heap);
    std::vector<void*> blocks;
    std::vector<uint32_t> sizes = {1, 3, 4, 7, 13, 64, 100, 255, 1000};
    bool sawPad = false;
    for (uint32_t size : sizes) {
        uint8_t* p = static_cast<uint8_t*>(heap.Allocate(size, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << size;
        // The size is stored shifted left by one to leave bit 0 for the padding flag: 13 is stored
        // as 26, or 27 when padded.
        EXPECT_EQ(Word(p, -8) >> 1, size);
        EXPECT_EQ(heap.GetBlockSize(p), size);
        EXPECT_EQ(Half(p, -4), static_cast<uint16_t>(heap.GetId() & 0xFFFF));
        EXPECT_EQ(Half(p, -2), c.tag);
        EXPECT_EQ(Word(p, static_cast<int>(size)), 0xFDFDFDFDu);
        const uint32_t pad = PadOf(p);
        EXPECT_LT(pad, c.alignment);
        EXPECT_EQ(pad % 4, 0u);
        sawPad |= pad != 0;
        // Writes the whole requested range, so a block that overlapped a neighbour's header or
        // guard would show up in CheckHeap below.
        std::memset(p, 0xAB, size);
        blocks.push_back(p);
    }
    if (c.alignment == 4)
        EXPECT_FALSE(sawPad) << "alignment 4 never pads";
    uint32_t total = 0;
    for (uint32_t s : sizes)
        total += s;
    EXPECT_EQ(heap.GetRequestedBytes(), total);
    // The charge per block is fixed and does not depend on the padding really used. At alignment 4
    // the nine sizes sum to 1447, the overhead is 9 * 15 = 135 and the used bytes are 1582.
    EXPECT_EQ(heap.GetOverheadBytes(), c.overhead * sizes.size());
    EXPECT_EQ(heap.GetUsedBytes(), total + c.overhead * sizes.size());
    EXPECT_EQ(heap.GetBlockCount(), static_cast<int32_t>(sizes.size()));
    // The peak follows requested bytes only; overhead is not part of it.
    EXPECT_EQ(heap.GetPeakBytes(), total);
    // Starts at -1 so that a 0 afterwards proves CheckHeap wrote the count.
    int damaged = -1;
    EXPECT_TRUE(heap.CheckHeap(&damaged));
    EXPECT_EQ(damaged, 0);
    for (void* p : blocks)
        heap.Deallocate(p);
    EXPECT_EQ(StatsOf(heap), empty);
    EXPECT_EQ(heap.PoolCount(), 0);
}

// The overhead is 8 bytes of header, 4 of guard and the worst-case padding, alignment - 1: 12 + 3
// = 15 for 4, and 12 + 63 = 75 for 64. Alignment 12 is charged like 16, yet the test still wants
// addresses that are multiples of 12.
INSTANTIATE_TEST_SUITE_P(Alignments, PoolHeapFraming,
                         ::testing::Values(FramingCase{4, 0xDFA2, 15}, FramingCase{8, 0xDFA3, 19},
                                           // 12 is not a power of two: the code rounds up
                                           FramingCase{12, 0xDFA4, 27}, FramingCase{16, 0xDFA4, 27},
                                           FramingCase{64, 0xDFA6, 75}));

// Padding comes in steps of 4 below the alignment, so 16 allows 0, 4, 8 and 12, which map to
// seen[0] to seen[3]. Forty growing sizes, all kept live, shift the start of the next block often
// enough to meet all four.
TEST(PoolHeapAllocator, AlignmentSixteenUsesEveryPadding) {
    PoolHeapAllocator heap(0x10000, 0, "pads");
    bool seen[4] = {};
    std::vector<void*> blocks;
    for (uint32_t size = 1; size <= 40; ++size) {
        void* p = heap.Allocate(size, 16);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        seen[PadOf(p) / 4] = true;
        blocks.push_back(p);
    }
    for (bool s : seen)
        EXPECT_TRUE(s);
    for (void* p : blocks)
        heap.Deallocate(p);
}

struct FramedCase {
    uint32_t size;
    uint32_t alignment;
    uint32_t framed;
};

class PoolHeapFramedSize : public ::testing::TestWithParam<FramedCase> {};

TEST_P(PoolHeapFramedSize, RaisesLargeRequestsAndRejectsWrapping) {
    const FramedCase c = GetParam();
    EXPECT_EQ(PoolHeapAllocator::FramedSize(c.size, c.alignment), c.framed);
}

// The framed size is the request plus the overhead, rounded up in steps that grow with the size.
// 10 + 15 = 25 stays as it is, 50 + 15 = 65 becomes 66, and 1000 + 15 = 1015 becomes 1024. The
// stored size has 31 bits, so 0x80000000 gives 0, while 0x7FFFFFFF still fits and rounds up to
// 0x84000000.
INSTANTIATE_TEST_SUITE_P(Sizes, PoolHeapFramedSize,
                         ::testing::Values(FramedCase{10, 4, 25}, FramedCase{21, 4, 36},
                                           FramedCase{50, 4, 66}, FramedCase{100, 4, 116},
                                           FramedCase{1000, 4, 1024}, FramedCase{2000, 16, 2048},
                                           // too large for the size word or for 32 bits: no framing at all
                                           FramedCase{0x80000000u, 4, 0}, FramedCase{0xFFFFFFF8u, 4, 0},
                                           FramedCase{0x7FFFFFFFu, 0x8000, 0x84000000u}));

TEST(PoolHeapAllocator, AsksTlsfForTheFramedSize) {
    PoolHeapAllocator heap(0x10000, 0, "tlsf sizes");
    for (const auto& c : {FramedCase{100, 4, 116}, FramedCase{1000, 4, 1024}}) {
        uint8_t* p = static_cast<uint8_t*>(heap.Allocate(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        // The TLSF block starts before the header and any padding, so both are subtracted from p
        // to get the address the library knows.
        EXPECT_EQ(tlsf_block_size(p - 8 - PadOf(p)), c.framed);
        heap.Deallocate(p);
    }
}

// Without a wrap check, 0xFFFFFFF8 + 15 would come out as 7 and a tiny block would be returned for
// a huge request. The zero reserved bytes show that a refused request does not create a pool
// either.
TEST(PoolHeapAllocator, SizeZeroAndWrappingSizesAnswerNull) {
    PoolHeapAllocator heap(0x10000, 0, "zero");
    EXPECT_EQ(heap.Allocate(0, 4), nullptr);
    EXPECT_EQ(heap.Allocate(0xFFFFFFF8u, 4), nullptr);
    EXPECT_EQ(heap.Allocate(0xFFFFFFFFu, 16), nullptr);
    EXPECT_EQ(heap.Allocate(16, 0x10000), nullptr); // not expressible in the header
    EXPECT_EQ(heap.GetBlockCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
}

TEST(PoolHeapAllocator, LastBlockReleasesThePool) {
    PoolHeapAllocator heap(0x10000, 0, "release");
    void* a = heap.Allocate(100, 4);
    void* b = heap.Allocate(200, 4);
    EXPECT_EQ(heap.GetReservedBytes(), 0x10000u);
    EXPECT_EQ(heap.PoolCount(), 1);
    EXPECT_TRUE(heap.Contains(a));
    heap.Deallocate(a);
    EXPECT_EQ(heap.GetReservedBytes(), 0x10000u);
    heap.Deallocate(b);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.PoolCount(), 0);
    EXPECT_FALSE(heap.Contains(b));
}

// The second constructor argument is the boundary between the two kinds: with 1024, sizes 100 and
// 2000 must land in different pools although one pool could hold both.
TEST(PoolHeapAllocator, SmallAndLargeRequestsUseSeparatePools) {
    PoolHeapAllocator heap(0x10000, 1024, "split");
    void* small = heap.Allocate(100, 4);
    void* large = heap.Allocate(2000, 4);
    EXPECT_EQ(heap.PoolCount(), 2);
    EXPECT_NE(heap.FindPool(small), heap.FindPool(large));
    heap.Deallocate(small);
    heap.Deallocate(large);
    EXPECT_EQ(heap.PoolCount(), 0);
}

TEST(PoolHeapAllocator, LargeRequestWithoutRoomGetsADedicatedBlock) {
    PoolHeapAllocator heap(0x10000, 0, "dedicated");
    // Pool size / 16 = 4096 bytes: at least that, and no pool can serve it.
    uint8_t* p = static_cast<uint8_t*>(heap.Allocate(5000, 16));
    ASSERT_NE(p, nullptr);
    // A dedicated block counts as reserved with its requested size, without the framing, and does
    // not add to PoolCount.
    EXPECT_EQ(heap.GetReservedBytes(), 5000u);
    EXPECT_EQ(heap.PoolCount(), 0);
    EXPECT_EQ(heap.FindPool(p), nullptr);
    EXPECT_TRUE(heap.Contains(p));
    // A dedicated block is recognised by its exact address only, not by a range.
    EXPECT_FALSE(heap.Contains(p + 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(Word(p, 5000), 0xFDFDFDFDu);
    // A smaller request still goes to a pool, which then also counts as reserved.
    void* q = heap.Allocate(100, 4);
    EXPECT_EQ(heap.GetReservedBytes(), 5000u + 0x10000u);
    heap.Deallocate(p);
    EXPECT_EQ(heap.GetReservedBytes(), 0x10000u);
    heap.Deallocate(q);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetBlockCount(), 0);
}

// The step of 7 makes neighbouring bytes differ, so data copied from a wrong offset is noticed:
// with seed 3 the bytes run 3, 10, 17, and a shift by 4 would start at 31.
void Fill(uint8_t* p, uint32_t n, uint8_t seed) {
    for (uint32_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(seed + i * 7);
}

bool Holds(const uint8_t* p, uint32_t n, uint8_t seed) {
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] != static_cast<uint8_t>(seed + i * 7))
            return false;
    }
    return true;
}

// The data offset inside a block depends on its padding, so a move to a block with other padding
// must copy from the old data start to the new one. The loop goes on until both a move and a
// padding change have surely had a chance to occur, growing from 24 to 824 bytes.
TEST(PoolHeapAllocator, ReallocationKeepsContentsWhenItMovesAndPaddingChanges) {
    PoolHeapAllocator heap(0x40000, 0, "realloc");
    const Stats empty = StatsOf(heap);
    uint32_t size = 24;
    uint8_t* p = static_cast<uint8_t*>(heap.Allocate(size, 16));
    Fill(p, size, 3);
    std::vector<void*> fences;
    bool moved = false;
    bool padChanged = false;
    for (int step = 0; step < 40; ++step) {
        fences.push_back(heap.Allocate(4 + step * 4, 4)); // keeps the block from growing in place
        // Read before the call, since the old header may be gone once the block has moved.
        const uint32_t oldPad = PadOf(p);
        uint8_t* q = static_cast<uint8_t*>(heap.Reallocate(p, size + 20, 16));
        ASSERT_NE(q, nullptr);
        moved |= q != p;
        padChanged |= PadOf(q) != oldPad;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
        // Only the old size is checked here; the 20 new bytes have no defined content until Fill
        // writes them below.
        ASSERT_TRUE(Holds(q, size, 3)) << "step " << step;
        EXPECT_EQ(Word(q, static_cast<int>(size + 20)), 0xFDFDFDFDu);
        size += 20;
        Fill(q, size, 3);
        p = q;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(padChanged);
    // Down to a smaller alignment: the data sits after the old padding and must survive.
    uint8_t* q = static_cast<uint8_t*>(heap.Reallocate(p, size, 4));
    ASSERT_TRUE(Holds(q, size, 3));
    q = static_cast<uint8_t*>(heap.Reallocate(q, size, 64));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    ASSERT_TRUE(Holds(q, size, 3));
    heap.Deallocate(q);
    for (void* f : fences)
        heap.Deallocate(f);
    EXPECT_EQ(StatsOf(heap), empty);
    EXPECT_EQ(heap.PoolCount(), 0);
}

TEST(PoolHeapAllocator, ReallocationOfADedicatedBlockAndNullBlock) {
    PoolHeapAllocator heap(0x10000, 0, "realloc dedicated");
    uint8_t* p = static_cast<uint8_t*>(heap.Reallocate(nullptr, 6000, 8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.GetReservedBytes(), 6000u);
    Fill(p, 6000, 9);
    uint8_t* q = static_cast<uint8_t*>(heap.Reallocate(p, 9000, 8));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(Holds(q, 6000, 9));
    // 9000 rather than 15000: the old dedicated block has been given back once the contents are
    // copied.
    EXPECT_EQ(heap.GetReservedBytes(), 9000u);
    EXPECT_EQ(heap.GetRequestedBytes(), 9000u);
    heap.Deallocate(q);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
}

// Each address goes through Deallocate and Reallocate, and neither may touch the counters. The
// live block keeps the pool in place throughout, so the freed address still points into pool
// memory when it is passed again.
TEST(PoolHeapAllocator, ForeignAddressesChangeNothingAndAreReported) {
    PoolHeapAllocator heap(0x10000, 0, "owner");
    PoolHeapAllocator other(0x10000, 0, "other");
    uint8_t* live = static_cast<uint8_t*>(heap.Allocate(64, 4));
    // Zeroed so that the bytes in front of live + 16 cannot look like a valid header by accident.
    std::memset(live, 0, 64);
    void* elsewhere = other.Allocate(32, 4);
    void* freed = heap.Allocate(16, 4);
    heap.Deallocate(freed);
    // Element 4 is used below, which leaves 16 zero bytes of the array in front of the address.
    uint32_t onStack[8] = {};
    struct Foreign {
        const char* what;
        void* address;
    };
    const Foreign cases[] = {
        {"stack memory", &onStack[4]},
        {"inside a live block", live + 16},
        {"another allocator's block", elsewhere},
        {"a block freed twice", freed},
    };
    for (const Foreign& c : cases) {
        const Stats before = StatsOf(heap);
        LogCapture capture;
        heap.Deallocate(c.address);
        // Counted before Reallocate runs, so only the report from Deallocate is included.
        EXPECT_EQ(capture.CountAt(257, 1, "pool_heap_allocator.cpp"), 1u) << c.what;
        EXPECT_EQ(StatsOf(heap), before) << c.what;
        EXPECT_EQ(heap.Reallocate(c.address, 10, 4), nullptr) << c.what;
        EXPECT_EQ(StatsOf(heap), before) << c.what;
    }
    int damaged = -1;
    heap.CheckHeap(&damaged);
    EXPECT_EQ(damaged, 0);
    heap.Deallocate(live);
    other.Deallocate(elsewhere);
    EXPECT_EQ(heap.GetBlockCount(), 0);
    EXPECT_EQ(heap.PoolCount(), 0);
}

// Bucket n covers sizes from 2^n up to 2^(n+1) - 1: 116 lies in 64 to 127, hence bucket 6, and
// 1024 is the first size of bucket 10.
TEST(PoolHeapAllocator, HistogramsCountFreeAndUsedBlocks) {
    PoolHeapAllocator heap(0x10000, 0, "histogram");
    void* a = heap.Allocate(100, 4);  // 116-byte block: bucket 6
    void* b = heap.Allocate(1000, 4); // 1024-byte block: bucket 10
    uint32_t used[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    heap.UsedBlockHistogram(used, 8);
    EXPECT_EQ(used[0], 5u); // added to, not cleared
    EXPECT_EQ(used[6], 1u);
    EXPECT_EQ(used[7], 1u); // clamped to the last counter
    uint32_t free[32];
    // Filled with 0xFF because this histogram, unlike the used one, must clear its counters first;
    // counts added to the old values would give a huge sum and miss the upper bound below.
    std::memset(free, 0xFF, sizeof(free));
    heap.FreeBlockHistogram(free, 32);
    uint32_t freeBlocks = 0;
    for (uint32_t n : free)
        freeBlocks += n;
    EXPECT_GE(freeBlocks, 1u);
    EXPECT_LT(freeBlocks, 4u);
    heap.Deallocate(a);
    heap.Deallocate(b);
}

} // namespace
