#include "core/blob/relative_pointer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "core/blob/relative_array.h"
#include "core/blob/resize_relative_array.h"

namespace {

struct Leaf;

// A small blob: a root with a sub-record and an array; the sub-record links back to the root, so
// the blob holds offsets of both signs.
struct Root {
    RelativePointer<Leaf> leaf;
    RelativeArray<uint32_t> values;
    int32_t tag;
};

struct Leaf {
    int32_t number;
    RelativePointer<Root> root;
};

static_assert(sizeof(Root) == 24, "root record layout");
static_assert(sizeof(Leaf) == 12, "leaf record layout");

Root* BuildBlob(BlobArena& arena) {
    Root* root = new (arena.Allocate(sizeof(Root), 4)) Root();
    root->tag = 77;
    Leaf* leaf = new (arena.Allocate(sizeof(Leaf), 4)) Leaf();
    leaf->number = -5;
    leaf->root.Set(root);
    root->leaf.Set(leaf);
    uint32_t* values = ResizeRelativeArray(root->values.data, root->values.count, arena, false, 3);
    values[0] = 10;
    values[1] = 20;
    values[2] = 30;
    return root;
}

TEST(RelativePointer, DefaultAndClearedPointersAreNull) {
    RelativePointer<int> pointer;
    EXPECT_TRUE(pointer.IsNull());
    EXPECT_EQ(pointer.Resolve(), nullptr);

    int target = 3;
    pointer.Set(&target);
    EXPECT_FALSE(pointer.IsNull());
    pointer.Set(nullptr);
    EXPECT_EQ(pointer.offset, 0);
    EXPECT_EQ(pointer.cache, nullptr);
    EXPECT_EQ(pointer.Resolve(), nullptr);
}

TEST(RelativePointer, StoresTheDistanceFromItsOwnAddress) {
    struct Pair {
        RelativePointer<int32_t> link;
        int32_t value;
    } pair{};
    pair.link.Set(&pair.value);
    EXPECT_EQ(pair.link.offset, 8);
    EXPECT_EQ(pair.link.cache, &pair.value);
}

TEST(RelativePointer, BlobCopiedAsOneBlockKeepsItsLinks) {
    BlobArena arena;
    arena.Reserve(256); // the whole blob in one chunk, so it can be copied as one block
    Root* root = BuildBlob(arena);
    ASSERT_EQ(arena.FirstChunk(), arena.CurrentChunk());
    uint8_t* start = arena.FirstChunk()->dataStart;
    const size_t bytes = static_cast<size_t>(arena.FreePointer() - start);

    // Copy to a place k bytes away from any multiple of the original address, then wipe the
    // original, so a link that still used the stale cache would read garbage.
    alignas(16) uint8_t copy[512 + 16];
    uint8_t* destination = copy + 4;
    std::memcpy(destination, start, bytes);
    const size_t rootAt = static_cast<size_t>(reinterpret_cast<uint8_t*>(root) - start);
    std::memset(start, 0xCD, bytes);

    Root* moved = reinterpret_cast<Root*>(destination + rootAt);
    EXPECT_EQ(moved->tag, 77);
    Leaf* leaf = moved->leaf.Resolve();
    ASSERT_NE(leaf, nullptr);
    EXPECT_GE(reinterpret_cast<uint8_t*>(leaf), destination);
    EXPECT_LT(reinterpret_cast<uint8_t*>(leaf), destination + bytes);
    EXPECT_EQ(leaf->number, -5);
    EXPECT_EQ(leaf->root.Resolve(), moved);
    EXPECT_EQ(moved->leaf.cache, leaf);
    ASSERT_EQ(moved->values.count, 3u);
    const uint32_t* values = moved->values.Resolve();
    EXPECT_EQ(values[0], 10u);
    EXPECT_EQ(values[1], 20u);
    EXPECT_EQ(values[2], 30u);
}

TEST(RelativePointer, BlobSpreadOverSeveralChunksResolvesAcrossThem) {
    BlobArena arena;
    ASSERT_NE(arena.Allocate(4090, 4), nullptr); // nearly fill the first chunk
    Root* root = BuildBlob(arena);
    EXPECT_NE(arena.FirstChunk(), arena.CurrentChunk());
    EXPECT_EQ(root->leaf.Resolve()->root.Resolve(), root);
    EXPECT_EQ(root->values.Resolve()[2], 30u);
}

} // namespace
