/*
 * Tests a stack allocator that serves blocks from one fixed buffer and turns to the memory system
 * when the buffer cannot serve them. Blocks form a chain from the top downwards through a 12-byte
 * header, which SizeWord, PreviousTop and Space read directly. Releasing the top pops it along
 * with released blocks beneath it, while releasing a lower block only marks it. The fixture
 * compares the overflow heap's requested bytes before and after each test, so a block not returned
 * there fails the test.
 */
#include "core/memory/stack_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/memory/memory_system.h"
#include "tests/support/log_capture.h"

namespace {

// The header holds three 4-byte fields: the size word at p - 12, the previous top at p - 8 and the
// start of the space at p - 4. The pointer indexes used here match that layout only where pointers
// are 4 bytes wide.
uint32_t SizeWord(const void* p) {
    return static_cast<const uint32_t*>(p)[-3];
}
void* PreviousTop(const void* p) {
    return static_cast<void* const*>(p)[-2];
}
uint8_t* Space(const void* p) {
    return static_cast<uint8_t* const*>(p)[-1];
}

BaseAllocator* OverflowHeap() {
    return MemorySystem::Instance().GetAllocator(gMemCategoryStackOverflow);
}

class StackAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { overflowBefore_ = OverflowHeap()->GetRequestedBytes(); }
    // The stacks are locals of the test bodies, so their destructors have already run at this
    // point.
    void TearDown() override {
        // Every block that went to the memory system came back.
        EXPECT_EQ(OverflowHeap()->GetRequestedBytes(), overflowBefore_);
    }
    // Tests the address range alone. Contains also depends on the chain, so the two can disagree,
    // for example on an empty stack.
    bool InBuffer(const StackAllocator& s, const void* p) {
        const uint8_t* a = static_cast<const uint8_t*>(p);
        return a >= s.Buffer() && a < s.Buffer() + s.Capacity();
    }
    uint32_t overflowBefore_ = 0;
};

TEST_F(StackAllocatorTest, HeaderDependsOnAlignment) {
    StackAllocator stack(4096, "stack");
    EXPECT_EQ(stack.GetReservedBytes(), 4096u);
    uint8_t* a = static_cast<uint8_t*>(stack.Allocate(10, 4));
    EXPECT_EQ(Space(a), stack.Buffer());
    EXPECT_EQ(a - Space(a), 12);
    EXPECT_EQ(SizeWord(a), 10u << 1);
    EXPECT_EQ(PreviousTop(a), nullptr);
    uint8_t* b = static_cast<uint8_t*>(stack.Allocate(10, 16));
    EXPECT_EQ(b - Space(b), 16); // the space begins 4 bytes before the 12-byte header
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(PreviousTop(b), a);
    uint8_t* c = static_cast<uint8_t*>(stack.Allocate(5, 12));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 12, 0u);
    EXPECT_GE(Space(c), b + 10);
    EXPECT_EQ(stack.GetRequestedBytes(), 25u);
    // 3 * 12 bytes: the 4 bytes that alignment 16 adds in front of b's header are not charged.
    EXPECT_EQ(stack.GetOverheadBytes(), 36u);
    EXPECT_EQ(stack.GetBlockSize(c), 5u);
    stack.Deallocate(c);
    stack.Deallocate(b);
    stack.Deallocate(a);
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_EQ(stack.GetRequestedBytes(), 0u);
    EXPECT_EQ(stack.GetBlockCount(), 0);
}

// The released bytes leave the counters when the block is marked, so the later pop must not
// subtract them again: 150, then 50, then 0.
TEST_F(StackAllocatorTest, ReleasedBlockBelowTheTopIsMarkedThenPoppedOnce) {
    StackAllocator stack(4096, "stack");
    void* a = stack.Allocate(100, 4);
    void* b = stack.Allocate(50, 4);
    stack.Deallocate(a);
    // Bit 0 of the size word is the released mark, which is why the size is stored shifted by one.
    EXPECT_EQ(SizeWord(a) & 1, 1u);
    EXPECT_EQ(stack.Top(), b);
    EXPECT_EQ(stack.GetRequestedBytes(), 50u); // removed at once
    EXPECT_EQ(stack.GetBlockCount(), 1);
    stack.Deallocate(b); // pops b, then the marked a
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_EQ(stack.GetRequestedBytes(), 0u);
    EXPECT_EQ(stack.GetBlockCount(), 0);
    // The buffer is reused from its start.
    void* c = stack.Allocate(8, 4);
    EXPECT_EQ(c, a);
    stack.Deallocate(c);
}

TEST_F(StackAllocatorTest, NeedEqualToTheRoomGoesToTheMemorySystem) {
    StackAllocator stack(256, "stack");
    // need = 12 + size rounded to 4; the room must be strictly larger than the need.
    void* fits = stack.Allocate(240, 4); // need 252 < 256
    EXPECT_TRUE(InBuffer(stack, fits));
    stack.Deallocate(fits);
    void* exact = stack.Allocate(244, 4); // need 256 == room
    EXPECT_FALSE(InBuffer(stack, exact));
    // The heap knows the start of the space, not the pointer handed out, which lies behind the
    // header.
    EXPECT_TRUE(OverflowHeap()->Contains(Space(exact)));
    stack.Deallocate(exact);
    EXPECT_EQ(stack.Top(), nullptr);
}

// An address counts as contained if it lies in the buffer while a top block exists, or if it is
// exactly the pointer of an overflow block. Here the first block takes 112 of 256 bytes, so a need
// of 212 overflows. Later blocks follow it outside until the overflow blocks are popped.
TEST_F(StackAllocatorTest, OverflowBlocksStayAboveTheBufferAndContainsFollowsThem) {
    StackAllocator stack(256, "stack");
    EXPECT_FALSE(stack.Contains(stack.Buffer() + 40)); // no top block yet
    void* inside = stack.Allocate(100, 4);
    EXPECT_TRUE(stack.Contains(stack.Buffer() + 200)); // never handed out, still the buffer
    void* out1 = stack.Allocate(200, 4);
    EXPECT_FALSE(InBuffer(stack, out1));
    void* out2 = stack.Allocate(4, 4); // would fit, but the top is outside the buffer
    EXPECT_FALSE(InBuffer(stack, out2));
    EXPECT_TRUE(stack.Contains(out1));
    EXPECT_TRUE(stack.Contains(out2));
    EXPECT_FALSE(stack.Contains(static_cast<uint8_t*>(out1) + 4));
    stack.Deallocate(out2);
    stack.Deallocate(out1);
    EXPECT_FALSE(stack.Contains(out1));
    void* back = stack.Allocate(4, 4);
    EXPECT_TRUE(InBuffer(stack, back));
    stack.Deallocate(back);
    stack.Deallocate(inside);
}

// Traces the requested bytes through each kind of reallocation: 16 + 16, then 416 when b grows to
// 400, then 432 when a is replaced by a block of 32.
TEST_F(StackAllocatorTest, ReallocationGrowsTheTopInPlaceAndMovesOthers) {
    StackAllocator stack(1024, "stack");
    uint8_t* a = static_cast<uint8_t*>(stack.Allocate(16, 4));
    std::memset(a, 0x11, 16);
    uint8_t* b = static_cast<uint8_t*>(stack.Allocate(16, 4));
    std::memset(b, 0x22, 16);
    EXPECT_EQ(stack.Reallocate(b, 400, 4), b); // top, in place
    EXPECT_EQ(stack.GetBlockSize(b), 400u);
    EXPECT_EQ(stack.GetRequestedBytes(), 416u);
    uint8_t* a2 = static_cast<uint8_t*>(stack.Reallocate(a, 32, 4)); // not the top: moves
    ASSERT_NE(a2, a);
    EXPECT_TRUE(InBuffer(stack, a2));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(a2[i], 0x11);
    EXPECT_EQ(SizeWord(a) & 1, 1u); // the old place is released under b
    EXPECT_EQ(stack.GetRequestedBytes(), 432u);
    // The top grows beyond the buffer: it moves to the memory system with its contents.
    uint8_t* big = static_cast<uint8_t*>(stack.Reallocate(a2, 2000, 4));
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(InBuffer(stack, big));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(big[i], 0x11);
    stack.Deallocate(big);
    // Pops b and then the marked place of a, which leaves the stack empty.
    stack.Deallocate(b);
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_EQ(stack.GetRequestedBytes(), 0u);
}

// An overflow block below the top may change its address, so the block above it must have its
// previous-top link set to the new one. Otherwise popping high would make a stale pointer the top.
TEST_F(StackAllocatorTest, ReallocatingAnOverflowBlockBelowTheTopRelinksIt) {
    StackAllocator stack(64, "stack");
    uint8_t* low = static_cast<uint8_t*>(stack.Allocate(100, 4));
    ASSERT_FALSE(InBuffer(stack, low));
    std::memset(low, 0x5A, 100);
    // Needs only 24 bytes and the buffer is unused, but it still overflows because the top is
    // outside.
    void* high = stack.Allocate(10, 4);
    LogCapture capture;
    // A larger alignment changes the header: the data moves with it.
    uint8_t* moved = static_cast<uint8_t*>(stack.Reallocate(low, 5000, 32));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 32, 0u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(moved[i], 0x5A);
    EXPECT_EQ(PreviousTop(high), moved);
    EXPECT_TRUE(stack.Contains(moved));
    EXPECT_EQ(capture.CountAt(StackAllocator::kRelinkFailureLine, 0x8011), 0u);
    stack.Deallocate(high);
    stack.Deallocate(moved);
    EXPECT_EQ(stack.Top(), nullptr);
}

// RelinkBlock looks for the block named by its first argument. If the chain does not hold it, one
// entry is logged and the links stay as they were; for the top there is no block above to correct,
// so nothing is logged.
TEST_F(StackAllocatorTest, RelinkOfAnUnknownBlockIsReported) {
    StackAllocator stack(64, "stack");
    void* a = stack.Allocate(100, 4);
    void* b = stack.Allocate(100, 4);
    int unknown = 0;
    LogCapture capture;
    stack.RelinkBlock(&unknown, a);
    EXPECT_EQ(capture.CountAt(225, 0x8011, "stack_allocator.cpp"), 1u);
    EXPECT_EQ(PreviousTop(b), a);
    stack.RelinkBlock(b, a); // the top itself: nothing to do
    EXPECT_EQ(capture.Count(), 1u);
    stack.Deallocate(b);
    stack.Deallocate(a);
}

TEST_F(StackAllocatorTest, DestructionPopsWhatIsLeft) {
    {
        StackAllocator stack(64, "stack");
        stack.Allocate(10, 4);
        stack.Allocate(500, 4); // from the memory system
    }
    // TearDown checks that the overflow block went back.
}

// When the buffer cannot be obtained, the capacity has to be 0 and not the requested size, so that
// no block is placed at a null buffer and requests go to the memory system.
TEST_F(StackAllocatorTest, MissingBufferLeavesNoCapacity) {
    StackAllocator stack(0xFFFFFFFFu, "stack");
    EXPECT_EQ(stack.Buffer(), nullptr);
    EXPECT_EQ(stack.Capacity(), 0u);
    EXPECT_EQ(stack.GetReservedBytes(), 0u);
    void* p = stack.Allocate(10, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(OverflowHeap()->Contains(Space(p)));
    stack.Deallocate(p);
}

// 12 + 0xFFFFFFF8 wraps to 4 in 32 bits, which would seem to fit the 256-byte buffer. In the
// second call the size rounds up to 0x80000000, and adding an equally large alignment wraps to 0.
// Both must fail without leaving a block on the chain.
TEST_F(StackAllocatorTest, WrappingNeedFails) {
    StackAllocator stack(256, "stack");
    EXPECT_EQ(stack.Allocate(0xFFFFFFF8u, 4), nullptr);
    EXPECT_EQ(stack.Allocate(0x7FFFFFFFu, 0x80000000u), nullptr);
    EXPECT_EQ(stack.Top(), nullptr);
    EXPECT_EQ(stack.GetBlockCount(), 0);
}

} // namespace
