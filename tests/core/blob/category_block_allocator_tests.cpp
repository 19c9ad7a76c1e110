/*
 * Exercises an allocator that takes blocks from a memory category and hands out aligned addresses
 * inside them. Allocate stores the start of the raw block in the pointer-sized slot just before
 * the returned address, and Deallocate receives the aligned address alone. Counters for calls and
 * accounted bytes are static and outlive one allocator, so the checks compare differences.
 */
#include "core/blob/category_block_allocator.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "core/blob/relative_array.h"
#include "core/blob/resize_relative_array.h"
#include "core/memory/base_allocator.h"
#include "core/memory/memory_system.h"
#include "tests/support/log_capture.h"

namespace {

TEST(CategoryBlockAllocator, StoresTheBlockStartBeforeAnAlignedAddress) {
    CategoryBlockAllocator allocator(kMemCategoryClassAndMessageTables);
    // The core reaches the handle through its operations table only.
    BlobAllocator& ops = allocator;
    EXPECT_EQ(ops.AlignPointer(reinterpret_cast<void*>(17), 16), reinterpret_cast<void*>(32));
    EXPECT_EQ(ops.AlignPointer(reinterpret_cast<void*>(32), 16), reinterpret_cast<void*>(32));
    // The alignment of 12 is not a power of two: 13 must go to 24, while masking with ~11 would
    // give 16.
    EXPECT_EQ(ops.AlignPointer(reinterpret_cast<void*>(13), 12), reinterpret_cast<void*>(24));
    const uint32_t calls = CategoryBlockAllocator::AllocationCalls();
    uint8_t* p = static_cast<uint8_t*>(ops.Allocate(100, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(CategoryBlockAllocator::AllocationCalls(), calls + 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    uint8_t* raw = reinterpret_cast<uint8_t**>(p)[-1];
    EXPECT_GE(p - raw, 4);
    BaseAllocator* owner = MemorySystem::Instance().FindOwner(raw);
    ASSERT_EQ(owner, MemorySystem::Instance().GetAllocator(kMemCategoryClassAndMessageTables));
    // 119 is the 100 bytes asked for, 4 for the stored start and 15 for the worst shift to a
    // 16-byte boundary.
    EXPECT_EQ(owner->GetBlockSize(raw), 119u);
    std::memset(p, 0xEE, 100);
    const int32_t blocks = owner->GetBlockCount();
    ops.Deallocate(p);
    EXPECT_EQ(owner->GetBlockCount(), blocks - 1);
    allocator.Deallocate(nullptr);
    const uint32_t accounted = CategoryBlockAllocator::AccountedBytes();
    EXPECT_EQ(ops.NoteAllocation(77, 1, 2, "unread", 4, 5), 77u);
    EXPECT_EQ(CategoryBlockAllocator::AccountedBytes(), accounted + 77);
}

TEST(CategoryBlockAllocator, WrappingSizeFailsInsteadOfGivingAShortBlock) {
    LogCapture capture;
    CategoryBlockAllocator allocator(kMemCategory0);
    // Adding the same 19 bytes of overhead to 0xFFFFFFFE would wrap to 17, far less than the
    // caller asked for.
    EXPECT_EQ(allocator.Allocate(0xFFFFFFFEu, 16), nullptr);
}

TEST(CategoryBlockAllocator, TakesAndGivesBackPlainBlocks) {
    CategoryBlockAllocator allocator(kMemCategoryBlobArena);
    RelativeArray<uint32_t> array;
    uint32_t* values = ResizeRelativeArray(array.data, array.count, allocator, true, 8);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[7], 0u);
    allocator.Deallocate(values);
}

} // namespace
