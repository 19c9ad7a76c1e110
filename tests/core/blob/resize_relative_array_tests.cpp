/*
 * Checks how relative arrays are resized: each successful resize to a nonzero count takes new
 * storage, sets the pointer and count together and returns the elements. The old elements are
 * neither copied nor released. Size zero, refused storage and a byte size that does not fit all
 * end with a null pointer and a count of zero. An arena serves the successful cases, and a
 * refusing allocator counts the calls that reach it.
 */
#include "core/blob/resize_relative_array.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "core/blob/relative_array.h"
#include "tests/support/log_capture.h"

namespace {

// An allocator that can never give storage, to show what a failed resize leaves behind.
class RefusingAllocator : public BlobAllocator {
public:
    void* Allocate(uint32_t size, uint32_t alignment) override {
        (void)size;
        (void)alignment;
        ++allocateCalls;
        return nullptr;
    }
    void Deallocate(void* block) override { (void)block; }
    uint32_t NoteAllocation(uint32_t byteSize, uint32_t, uint32_t, const char*, uint32_t, uint32_t) override {
        ++noteCalls;
        return byteSize;
    }
    int allocateCalls = 0;
    uint32_t noteCalls = 0;
};

TEST(ResizeRelativeArray, ResizesToNewStorageAndLeavesTheOldInPlace) {
    BlobArena arena;
    RelativeArray<uint32_t> array;
    uint32_t* first = ResizeRelativeArray(array.data, array.count, arena, true, 4, "uint32");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(array.count, 4u);
    EXPECT_EQ(array.Resolve(), first);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(first[i], 0u);
        first[i] = i + 1;
    }
    // Even shrinking from 4 to 2 moves to new storage, so addresses taken earlier no longer belong
    // to the array.
    uint32_t* second = ResizeRelativeArray(array.data, array.count, arena, true, 2, "uint32");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(array.count, 2u);
    EXPECT_EQ(first[3], 4u); // the earlier storage is untouched
    EXPECT_EQ(arena.NotedAllocationCount(), 2u);
    // The arena notes 4 * 4 + 2 * 4 = 24 bytes; the replaced storage is not subtracted.
    EXPECT_EQ(arena.NotedByteCount(), 24u);
}

TEST(ResizeRelativeArray, ResizeToZeroLeavesANullPointerAndCountZero) {
    BlobArena arena;
    RelativeArray<float> array;
    ASSERT_NE(ResizeRelativeArray(array.data, array.count, arena, false, 5), nullptr);
    EXPECT_EQ(ResizeRelativeArray(array.data, array.count, arena, false, 0), nullptr);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(array.data.offset, 0);
    EXPECT_EQ(array.data.cache, nullptr);
}

TEST(ResizeRelativeArray, TwoArraysShareOneCount) {
    struct Shared {
        uint32_t count;
        RelativePointer<uint32_t> values;
        RelativePointer<float> weights;
    } record{};
    BlobArena arena;
    ASSERT_NE(ResizeRelativeArray(record.values, record.count, arena, true, 3), nullptr);
    // This sets the shared count again but does not touch the storage of values, so both resizes
    // must use the same number.
    ASSERT_NE(ResizeRelativeArray(record.weights, record.count, arena, true, 3), nullptr);
    EXPECT_EQ(record.count, 3u);
    EXPECT_NE(static_cast<void*>(record.values.Resolve()), static_cast<void*>(record.weights.Resolve()));
}

TEST(ResizeRelativeArray, ElementAlignmentIsHonoured) {
    struct alignas(16) Wide {
        float lanes[4];
    };
    BlobArena arena;
    ASSERT_NE(arena.Allocate(4, 4), nullptr); // put the free pointer off a 16-byte boundary
    RelativeArray<Wide> array;
    // The alignment is passed explicitly as 16, matching the alignas on the element type.
    Wide* wide = ResizeRelativeArray(array.data, array.count, arena, true, 2, "Float4", 16);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 16, 0u);
}

TEST(ResizeRelativeArray, StorageThatCannotBeHadLeavesTheArrayEmpty) {
    RefusingAllocator refusing;
    RelativeArray<uint32_t> array;
    // A count left over with no storage behind it must not survive the failed resize, or callers
    // would walk a null array.
    array.count = 7;
    EXPECT_EQ(ResizeRelativeArray(array.data, array.count, refusing, true, 9), nullptr);
    EXPECT_EQ(refusing.allocateCalls, 1);
    EXPECT_EQ(array.count, 0u);
    EXPECT_TRUE(array.data.IsNull());
    EXPECT_EQ(array.data.cache, nullptr);
}

TEST(ResizeRelativeArray, ByteSizeBeyondThirtyTwoBitsIsRefusedBeforeAllocating) {
    LogCapture capture;
    RefusingAllocator refusing;
    RelativeArray<uint64_t> array;
    // 0x20000001 * 8 is 0x100000008, which would wrap to 8 bytes, room for one element. The zero
    // call counts below show that the size is checked first.
    EXPECT_EQ(ResizeRelativeArray(array.data, array.count, refusing, false, 0x20000001u), nullptr);
    EXPECT_EQ(refusing.allocateCalls, 0);
    EXPECT_EQ(refusing.noteCalls, 0u);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(capture.CountContaining("too large"), 1u);
}

TEST(ResizeRelativeArray, IntRecordFormStartsEntriesAsValueLayoutDefaults) {
    struct Entry {
        uint32_t words[4];
    };
    BlobArena arena;
    RelativeArray<Entry> array;
    // Clearing is not requested, yet the entries get defined words. The 6 in word 2 shows that
    // defaults are written rather than plain zeros.
    Entry* entries = ResizeRelativeIntRecordArray(array.data, array.count, arena, false, 2, "entry");
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(array.count, 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].words[0], 0u);
        EXPECT_EQ(entries[i].words[2], 6u);
        EXPECT_EQ(entries[i].words[3], 0u);
    }
    RefusingAllocator refusing;
    // The array holds two entries at this point. A failed resize drops them from the array instead
    // of keeping the old pointer and count.
    EXPECT_EQ(ResizeRelativeIntRecordArray(array.data, array.count, refusing, false, 2), nullptr);
    EXPECT_EQ(array.count, 0u);
    EXPECT_TRUE(array.data.IsNull());
}

} // namespace
