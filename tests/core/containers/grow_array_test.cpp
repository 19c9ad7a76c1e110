/*
 * Checks a growable array that either owns its storage or borrows a caller's buffer until it has
 * to grow. PushBack doubles the capacity, while InsertRange grows to the exact count, and both
 * move borrowed elements into owned storage. Failed growth is reported by a false result and a log
 * entry, and the tests compare pointer, size and capacity before and after to show that nothing
 * changed. The last tests cover ResizeScratchArray, a free function that sets the size without a
 * fill value.
 */
#include "core/containers/grow_array.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

constexpr MemCategory kTestCategory = kMemCategoryGrowArray;
// Differs from kTestCategory so that the assignment test can tell whether the target kept its own
// category or took the source's.
constexpr MemCategory kOtherCategory = kMemCategoryString;

struct Key {
    float time;
    float value;
    float inSlope;
    float outSlope;
};

template <class T> std::vector<T> Contents(const GrowArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

} // namespace

TEST(GrowArray, PushBackDoublesFromOne) {
    GrowArray<int32_t> array(kTestCategory);
    EXPECT_EQ(array.data(), nullptr);
    // Storage grows only when a push finds it full: at the first, second, third, fifth and ninth
    // push, the last going from 8 to 16.
    const uint32_t expectedCapacity[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(array.PushBack(i * 10));
        EXPECT_EQ(array.capacity(), expectedCapacity[i]) << "after push " << i;
    }
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_EQ(array.category(), kTestCategory);

    GrowArray<int32_t> three(kTestCategory);
    ASSERT_TRUE(three.Reserve(3));
    for (int i = 0; i < 4; ++i) {
        three.PushBack(i);
    }
    // Doubling starts from the current capacity, 3 to 6, and does not round to a power of two.
    EXPECT_EQ(three.capacity(), 6u);
}

TEST(GrowArray, PushBackOfOwnElementSurvivesGrowth) {
    GrowArray<Key> array;
    array.PushBack(Key{1, 2, 3, 4});
    array.PushBack(array[0]); // the source moves when the storage grows
    // Capacity is 2 and full again, so this push also grows while its argument refers into the old
    // storage. The value has to be secured before that storage is released.
    array.PushBack(array[1]);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[2].outSlope, 4.0f);
}

TEST(GrowArray, BorrowedStorageIsCopiedOnFirstGrowth) {
    int32_t borrowed[5] = {1, 2, 3, 4, 5};
    GrowArray<int32_t> array(kTestCategory);
    array.BorrowStorage(borrowed, 5);
    EXPECT_TRUE(array.IsBorrowed());
    // Bit 31 of the raw capacity marks borrowed storage and the lower bits hold the count, so 5
    // borrowed elements read as 0x80000005. capacity() masks the mark off.
    EXPECT_EQ(array.RawCapacity(), 0x80000005u);
    EXPECT_EQ(array.capacity(), 5u);

    // A reserve that fits leaves it borrowed.
    ASSERT_TRUE(array.Reserve(5));
    ASSERT_TRUE(array.Reserve(2));
    EXPECT_TRUE(array.IsBorrowed());
    EXPECT_EQ(array.data(), borrowed);

    ASSERT_TRUE(array.PushBack(6));
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_NE(array.data(), borrowed);
    // Twice the borrowed 5, with bit 31 clear because the array now owns its storage.
    EXPECT_EQ(array.RawCapacity(), 10u);
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    // Writing through the array must no longer reach the caller's buffer, which the next check
    // confirms.
    array[0] = 100;
    EXPECT_EQ(std::vector<int32_t>(borrowed, borrowed + 5), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(GrowArray, DestroyFreesOnlyOwnedStorage) {
    GrowArray<int32_t> never;
    never.Destroy();
    EXPECT_EQ(never.data(), nullptr);

    // Freeing a stack buffer would be caught by the memory system or crash.
    int32_t borrowed[3] = {7, 8, 9};
    GrowArray<int32_t> view;
    view.BorrowStorage(borrowed, 3);
    view.Destroy();
    EXPECT_EQ(view.data(), nullptr);
    EXPECT_EQ(view.size(), 0u);
    EXPECT_EQ(borrowed[2], 9);

    GrowArray<int32_t> owned;
    owned.PushBack(1);
    owned.Destroy();
    EXPECT_EQ(owned.data(), nullptr);
    EXPECT_EQ(owned.capacity(), 0u);
    owned.Destroy(); // repeated, and again by the destructor
}

TEST(GrowArray, InsertRangeCases) {
    struct Case {
        const char* name;
        uint32_t index;
        std::vector<int32_t> inserted;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"front", 0, {8, 9}, {8, 9, 1, 2, 3}},
        {"middle", 1, {8, 9}, {1, 8, 9, 2, 3}},
        {"one past the last appends", 3, {8, 9}, {1, 2, 3, 8, 9}},
        {"empty range", 1, {}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        GrowArray<int32_t> array(kTestCategory);
        // Makes the array exactly full after three pushes; plain doubling would leave room for a
        // fourth element. Any non-empty insert therefore has to grow.
        ASSERT_TRUE(array.Reserve(3));
        array.PushBack(1);
        array.PushBack(2);
        array.PushBack(3);
        const int32_t* first = c.inserted.data();
        int32_t* at = array.InsertRange(array.data() + c.index, first, first + c.inserted.size());
        // Growth replaces the storage, so the position passed in may no longer be valid. The
        // returned pointer is the same index in the current storage, and callers continue from it.
        EXPECT_EQ(at, array.data() + c.index) << c.name;
        EXPECT_EQ(Contents(array), c.expected) << c.name;
        // Growth is to the exact count, no doubling.
        EXPECT_EQ(array.capacity(), c.inserted.empty() ? 3u : 5u) << c.name;
    }
}

TEST(GrowArray, InsertRangeIntoBorrowedStorage) {
    int32_t borrowed[3] = {1, 2, 3};
    GrowArray<int32_t> array;
    array.BorrowStorage(borrowed, 3);
    const int32_t extra[] = {7};
    int32_t* at = array.InsertRange(array.data() + 1, extra, extra + 1);
    ASSERT_NE(at, nullptr);
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_EQ(at, array.data() + 1);
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{1, 7, 2, 3}));
    // The 2 is still in place, so the elements were shifted in the new storage and not in the
    // borrowed buffer.
    EXPECT_EQ(borrowed[1], 2);

    // Into an array that never had storage.
    GrowArray<int32_t> empty;
    // The position is the data pointer of an array without storage. It counts as index 0, and the
    // call allocates room for the one element.
    at = empty.InsertRange(empty.data(), extra, extra + 1);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(Contents(empty), (std::vector<int32_t>{7}));
}

TEST(GrowArray, ResizeFillsOnlyNewElements) {
    GrowArray<int32_t> array;
    array.PushBack(5);
    ASSERT_TRUE(array.Resize(4, -1));
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{5, -1, -1, -1}));
    EXPECT_EQ(array.capacity(), 4u);
    ASSERT_TRUE(array.Resize(2, 9));
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{5, -1}));
    EXPECT_EQ(array.capacity(), 4u);
    // The third slot held -1 before the array shrank. Growing again within the capacity must write
    // the new fill value there and not bring the old one back.
    ASSERT_TRUE(array.Resize(3, 9));
    EXPECT_EQ(Contents(array), (std::vector<int32_t>{5, -1, 9}));
}

TEST(GrowArray, AssignmentCopiesIntoFreshStorageAndKeepsCategory) {
    int32_t borrowed[3] = {4, 5, 6};
    GrowArray<int32_t> source(kOtherCategory);
    source.BorrowStorage(borrowed, 3);

    GrowArray<int32_t> target(kTestCategory);
    target.PushBack(1);
    // The target has room for one element, so this assignment allocates for exactly three. That
    // capacity is still there after the shorter assignment below.
    target = source;
    EXPECT_EQ(target.category(), kTestCategory);
    EXPECT_EQ(Contents(target), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_NE(target.data(), borrowed);
    EXPECT_FALSE(target.IsBorrowed());

    GrowArray<int32_t> copy(target);
    EXPECT_EQ(Contents(copy), Contents(target));
    EXPECT_NE(copy.data(), target.data());

    // Assigning a shorter array shrinks the size without giving storage back.
    GrowArray<int32_t> shorter(kOtherCategory);
    shorter.PushBack(42);
    target = shorter;
    EXPECT_EQ(Contents(target), (std::vector<int32_t>{42}));
    EXPECT_EQ(target.capacity(), 3u);
}

TEST(GrowArray, FailedGrowthKeepsDataAndCapacity) {
    LogCapture capture;
    // One-byte elements make count and byte size equal. The request below neither wraps nor
    // reaches bit 31, so it is the allocation itself that fails.
    GrowArray<uint8_t> owned(kTestCategory);
    for (uint8_t b = 1; b <= 4; ++b) {
        owned.PushBack(b);
    }
    uint8_t* before = owned.data();
    // Two gigabytes cannot be had in a 32-bit process.
    EXPECT_FALSE(owned.Reserve(0x7FFFFFF0u));
    EXPECT_EQ(owned.data(), before);
    EXPECT_EQ(owned.capacity(), 4u);
    EXPECT_EQ(Contents(owned), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The size may change only after the storage is secured, so a failed Resize leaves 4 elements
    // and fills nothing.
    EXPECT_FALSE(owned.Resize(0x7FFFFFF0u, 0));
    EXPECT_EQ(owned.size(), 4u);
    EXPECT_GE(capture.CountContaining("grow_array.h"), 1u);

    uint8_t borrowed[2] = {9, 8};
    GrowArray<uint8_t> view(kTestCategory);
    view.BorrowStorage(borrowed, 2);
    EXPECT_FALSE(view.Reserve(0x7FFFFFF0u));
    // The borrowed mark has to survive as well: without it, Destroy would free the caller's
    // buffer.
    EXPECT_TRUE(view.IsBorrowed());
    EXPECT_EQ(view.data(), borrowed);
    EXPECT_EQ(view.size(), 2u);

    // The array is still usable after the failure.
    EXPECT_TRUE(owned.PushBack(5));
    EXPECT_EQ(owned[4], 5);
}

TEST(GrowArray, SizesThatWrapIn32BitsFail) {
    struct Case {
        const char* name;
        // Cut to 32 bits, 16 times 0x80000000 is 0 and 16 times 0x10000001 is 16. Such small sizes
        // could be allocated, so the count has to be checked before the multiplication.
        uint32_t count;
        bool borrowed;
        // Line in grow_array.h that reports the failure; owned and borrowed arrays report from
        // different ones. Edits that move those lines in the header need new numbers here.
        int line;
    };
    // 0x40000001 keys of 16 bytes would wrap to 16 bytes.
    const Case cases[] = {
        {"owned, bytes wrap", 0x40000001u, false, 299},
        {"owned, count needs bit 31", 0x80000000u, false, 299},
        {"borrowed, bytes wrap", 0x10000001u, true, 282},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        Key storage[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
        GrowArray<Key> array(kTestCategory);
        if (c.borrowed) {
            array.BorrowStorage(storage, 2);
        } else {
            array.PushBack(storage[0]);
        }
        const Key* before = array.data();
        // The raw value is kept so that the comparison covers the borrowed mark too.
        uint32_t rawCapacity = array.RawCapacity();
        EXPECT_FALSE(array.Reserve(c.count)) << c.name;
        EXPECT_FALSE(array.Resize(c.count, Key{})) << c.name;
        EXPECT_EQ(array.data(), before) << c.name;
        EXPECT_EQ(array.RawCapacity(), rawCapacity) << c.name;
        EXPECT_EQ(array[0].value, 2.0f) << c.name;
        // One report from Reserve and one from Resize.
        EXPECT_EQ(capture.CountAt(c.line, kLogModeInternal, "grow_array.h"), 2u) << c.name;
    }
}

TEST(ResizeScratchArray, GrowsWhenTooSmallAndOtherwiseKeepsTheStorage) {
    struct Case {
        const char* name;
        // Sets the capacity through doubling: 3 pushes give 4, which is too small for 9, while 8
        // pushes give 8, which is enough for 3.
        uint32_t start;   // elements pushed first
        uint32_t size;    // the scratch size asked for
        bool sameStorage; // no growth was needed
    };
    const Case cases[] = {
        {"empty to some", 0, 5, false},          {"shrink", 8, 3, true},  {"same size", 4, 4, true},
        {"grow past the capacity", 3, 9, false}, {"to zero", 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrowArray<Key> array(kOtherCategory);
        for (uint32_t i = 0; i < c.start; ++i) {
            array.PushBack(Key{static_cast<float>(i), 0, 0, 0});
        }
        const Key* before = array.data();
        const uint32_t capacity = array.capacity();
        ASSERT_TRUE(ResizeScratchArray(array, c.size));
        EXPECT_EQ(c.size, array.size());
        // Only a lower bound is checked, so the function may grow to more than was asked for.
        EXPECT_GE(array.capacity(), c.size);
        EXPECT_EQ(kOtherCategory, array.category());
        EXPECT_FALSE(array.IsBorrowed());
        if (c.sameStorage) {
            EXPECT_EQ(before, array.data());
            EXPECT_EQ(capacity, array.capacity());
        }
        // Every element is the caller's to write.
        for (uint32_t i = 0; i < c.size; ++i) {
            array[i] = Key{1, 2, 3, 4};
        }
    }
}

TEST(ResizeScratchArray, BorrowedStorageIsLeftToItsOwner) {
    Key storage[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    GrowArray<Key> array(kTestCategory);
    array.BorrowStorage(storage, 3);
    // 2 fits in the borrowed 3, so only the size changes. The 6 asked for next does not fit and
    // forces owned storage.
    ASSERT_TRUE(ResizeScratchArray(array, 2));
    EXPECT_TRUE(array.IsBorrowed()) << "within its capacity the borrowed storage serves";
    ASSERT_TRUE(ResizeScratchArray(array, 6));
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_NE(storage, array.data());
    EXPECT_EQ(6u, array.size());
    EXPECT_EQ(5.0f, storage[1].time) << "the owner's elements are untouched";
}

TEST(ResizeScratchArray, AFailedGrowthLeavesTheArrayAsItWas) {
    LogCapture capture;
    GrowArray<uint8_t> array(kTestCategory);
    for (uint8_t b = 1; b <= 3; ++b) {
        array.PushBack(b);
    }
    const uint8_t* before = array.data();
    // The capacity is 4 after three pushes, so this has to allocate, and the size must stay 3 when
    // that fails.
    EXPECT_FALSE(ResizeScratchArray(array, 0x7FFFFFF0u));
    EXPECT_EQ(before, array.data());
    EXPECT_EQ(3u, array.size());
    EXPECT_EQ(Contents(array), (std::vector<uint8_t>{1, 2, 3}));
}
