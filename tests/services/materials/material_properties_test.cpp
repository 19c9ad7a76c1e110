// Material property sheets: entries in name-id order, the starting values of new entries, the
// component writes that are refused, writes that allocate nothing once the property exists,
// copying one sheet over another, and the change count.

#include "services/materials/material_properties.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/memory_system.h"

namespace {

// A template because the four lists hold different entry types; all it needs is a nameId in each.
template <class Entries> std::vector<int32_t> IdsOf(const Entries& entries) {
    std::vector<int32_t> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.nameId);
    return ids;
}

// Exact comparison is right here, as the tests expect back the very values they wrote. Use it
// inside EXPECT_TRUE, where the operator is looked up from this unnamed namespace.
bool operator==(const MaterialVector& a, const MaterialVector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
bool operator==(const MaterialTextureTransform& a, const MaterialTextureTransform& b) {
    return a.scaleX == b.scaleX && a.scaleY == b.scaleY && a.offsetX == b.offsetX && a.offsetY == b.offsetY;
}

TEST(MaterialProperties, EveryListKeepsItsEntriesInNameIdOrder) {
    MaterialProperties sheet;
    // The order tries each kind of insertion: 2 and 0 go to the front, 9 to the end and 5 between
    // 2 and 7.
    for (int32_t id : {7, 2, 9, 0, 5}) {
        sheet.SetFloat(id, static_cast<float>(id));
        sheet.SetVectorComponent(id, 1, static_cast<float>(id));
        sheet.SetSuffixedFloat(id, static_cast<float>(id));
        sheet.SetTextureTransformComponent(id, 3, static_cast<float>(id));
    }
    const std::vector<int32_t> ordered = {0, 2, 5, 7, 9};
    EXPECT_EQ(IdsOf(sheet.Floats()), ordered);
    EXPECT_EQ(IdsOf(sheet.Vectors()), ordered);
    EXPECT_EQ(IdsOf(sheet.SuffixedFloats()), ordered);
    EXPECT_EQ(IdsOf(sheet.TextureTransforms()), ordered);
    for (int32_t id : ordered) {
        SCOPED_TRACE(id);
        // Starts at a value that no id has, so an untouched out value cannot pass for id 0.
        float value = -1.0f;
        ASSERT_TRUE(sheet.GetFloat(id, value));
        EXPECT_EQ(value, static_cast<float>(id)) << "each value stays with its own name";
        MaterialVector vector;
        ASSERT_TRUE(sheet.GetVector(id, vector));
        EXPECT_EQ(vector.y, static_cast<float>(id));
    }
}

// The first write to one component creates the whole entry, so the other three show the starting
// values: zeros for a vector, scale 1 and offset 0 for a texture transform.
TEST(MaterialProperties, ComponentWritesStartFromZeroVectorsAndUnitTextureTransforms) {
    MaterialProperties sheet;
    sheet.SetVectorComponent(3, 2, 0.5f);
    sheet.SetTextureTransformComponent(3, 2, 0.25f);
    sheet.SetTextureTransformComponent(4, 1, 2.0f);
    MaterialVector vector;
    ASSERT_TRUE(sheet.GetVector(3, vector));
    EXPECT_TRUE(vector == (MaterialVector{0.0f, 0.0f, 0.5f, 0.0f}));
    MaterialTextureTransform transform;
    ASSERT_TRUE(sheet.GetTextureTransform(3, transform));
    EXPECT_TRUE(transform == (MaterialTextureTransform{1.0f, 1.0f, 0.25f, 0.0f}))
        << "an offset on unit scale";
    ASSERT_TRUE(sheet.GetTextureTransform(4, transform));
    EXPECT_TRUE(transform == (MaterialTextureTransform{1.0f, 2.0f, 0.0f, 0.0f}));
    // The other kinds of the same names were never written.
    float value = 9.0f;
    // The four kinds are separate lists: name 3 exists as a vector and a texture transform but not
    // as a float.
    EXPECT_FALSE(sheet.GetFloat(3, value));
    EXPECT_FALSE(sheet.GetSuffixedFloat(3, value));
    EXPECT_EQ(value, 9.0f) << "a missing entry leaves the out value alone";
}

// Components 0 to 3 map to x, y, z, w and to scaleX, scaleY, offsetX, offsetY. Each write has its
// own value, so a swapped pair would show.
TEST(MaterialProperties, EachComponentLandsInItsOwnMember) {
    MaterialProperties sheet;
    for (int32_t c = 0; c < 4; ++c) {
        sheet.SetVectorComponent(1, c, 10.0f + static_cast<float>(c));
        sheet.SetTextureTransformComponent(1, c, 20.0f + static_cast<float>(c));
    }
    MaterialVector vector;
    MaterialTextureTransform transform;
    ASSERT_TRUE(sheet.GetVector(1, vector));
    ASSERT_TRUE(sheet.GetTextureTransform(1, transform));
    EXPECT_TRUE(vector == (MaterialVector{10.0f, 11.0f, 12.0f, 13.0f}));
    EXPECT_TRUE(transform == (MaterialTextureTransform{20.0f, 21.0f, 22.0f, 23.0f}));
}

TEST(MaterialProperties, ComponentsOutsideZeroToThreeWriteAndCountNothing) {
    MaterialProperties sheet;
    sheet.SetVectorComponent(1, 0, 1.0f);
    sheet.SetTextureTransformComponent(1, 0, 1.0f);
    const uint32_t before = sheet.GetChangeCount();
    // Includes the two nearest misses, -1 and 4, and the lowest integer.
    for (int32_t component : {-1, 4, 100, INT32_MIN}) {
        SCOPED_TRACE(component);
        // Name 1 exists and name 2 does not, so both the overwriting and the creating path must
        // refuse before they touch anything.
        sheet.SetVectorComponent(1, component, 5.0f);
        sheet.SetVectorComponent(2, component, 5.0f);
        sheet.SetTextureTransformComponent(1, component, 5.0f);
        sheet.SetTextureTransformComponent(2, component, 5.0f);
        EXPECT_EQ(sheet.GetChangeCount(), before);
        EXPECT_EQ(sheet.Vectors().size(), 1u) << "no entry is made for a refused write";
        EXPECT_EQ(sheet.TextureTransforms().size(), 1u);
    }
    MaterialVector vector;
    ASSERT_TRUE(sheet.GetVector(1, vector));
    EXPECT_TRUE(vector == (MaterialVector{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(MaterialProperties, WritesToPropertiesThatExistAllocateNothing) {
    MaterialProperties sheet;
    // Creates every property first, so the loop further down finds an entry for each write.
    for (int32_t id = 0; id < 16; ++id) {
        sheet.SetFloat(id, 0.0f);
        sheet.SetVectorComponent(id, 0, 0.0f);
        sheet.SetSuffixedFloat(id, 0.0f);
        sheet.SetTextureTransformComponent(id, 0, 0.0f);
    }
    // The counters are read from the allocator of the category that growing arrays use, which is
    // where a new entry would show.
    const BaseAllocator* heap = MemorySystem::Instance().GetAllocator(kMemCategoryGrowArray);
    ASSERT_NE(heap, nullptr);
    const int32_t blocks = heap->GetBlockCount();
    const uint32_t bytes = heap->GetRequestedBytes();
    // No test macro in between: they may allocate from the same heap.
    for (int round = 0; round < 4; ++round) {
        // Runs against the order of creation, so the writes do not simply follow the lists.
        for (int32_t id = 15; id >= 0; --id) {
            const float v = static_cast<float>(round * id);
            sheet.SetFloat(id, v);
            // The round doubles as the component, so the four rounds write each of the four once.
            sheet.SetVectorComponent(id, round, v);
            sheet.SetSuffixedFloat(id, v);
            sheet.SetTextureTransformComponent(id, round, v);
            sheet.SetVector(id, MaterialVector{v, v, v, v});
            sheet.SetTextureTransform(id, MaterialTextureTransform{v, v, v, v});
        }
    }
    // Both counters are copied to locals before the first macro, which could itself change them.
    const int32_t blocksAfter = heap->GetBlockCount();
    const uint32_t bytesAfter = heap->GetRequestedBytes();
    EXPECT_EQ(blocksAfter, blocks);
    EXPECT_EQ(bytesAfter, bytes);

    // The counters do see a new property.
    sheet.SetFloat(1000, 1.0f);
    sheet.SetFloat(1001, 1.0f);
    sheet.SetFloat(1002, 1.0f);
    // Compares bytes and not blocks: an array that grows can swap its block for a larger one and
    // leave the block count as it was.
    EXPECT_NE(heap->GetRequestedBytes(), bytes);
}

// The lists are set up to cover ids found only in the target, only in the source and in both.
TEST(MaterialProperties, CopyFromReplacesEqualIdsAndKeepsTheRest) {
    MaterialProperties target;
    target.SetFloat(1, 1.0f);
    target.SetFloat(3, 3.0f);
    target.SetVector(2, MaterialVector{1, 1, 1, 1});
    target.SetTextureTransform(6, MaterialTextureTransform{2, 2, 2, 2});
    MaterialProperties source;
    source.SetFloat(3, 30.0f);
    source.SetFloat(4, 40.0f);
    source.SetVector(2, MaterialVector{5, 6, 7, 8});
    source.SetSuffixedFloat(9, 0.5f);
    const uint32_t before = target.GetChangeCount();

    target.CopyFrom(source);

    // Only an increase is required; how many changes one copy counts is left open.
    EXPECT_GT(target.GetChangeCount(), before) << "a copy is a change to upload";
    EXPECT_EQ(IdsOf(target.Floats()), (std::vector<int32_t>{1, 3, 4}));
    struct Case {
        int32_t id;
        float value;
    };
    // 1 was only in the target and stays, 3 was in both and takes the source's value, 4 comes from
    // the source.
    const Case floats[] = {{1, 1.0f}, {3, 30.0f}, {4, 40.0f}};
    for (const Case& c : floats) {
        SCOPED_TRACE(c.id);
        float value = 0.0f;
        ASSERT_TRUE(target.GetFloat(c.id, value));
        EXPECT_EQ(value, c.value);
    }
    MaterialVector vector;
    ASSERT_TRUE(target.GetVector(2, vector));
    EXPECT_TRUE(vector == (MaterialVector{5, 6, 7, 8}));
    float suffixed = 0.0f;
    // The target had no suffixed floats at all, so copying into an empty list is covered too.
    ASSERT_TRUE(target.GetSuffixedFloat(9, suffixed));
    EXPECT_EQ(suffixed, 0.5f);
    MaterialTextureTransform transform;
    // The source has no texture transforms, and an empty source list must not clear the target's.
    ASSERT_TRUE(target.GetTextureTransform(6, transform));
    EXPECT_TRUE(transform == (MaterialTextureTransform{2, 2, 2, 2}));
    // The source is untouched, and a sheet copied onto itself stays as it is.
    EXPECT_EQ(IdsOf(source.Floats()), (std::vector<int32_t>{3, 4}));
    // Copying a sheet onto itself reads and writes the same lists, so it must neither duplicate
    // nor drop entries.
    target.CopyFrom(target);
    EXPECT_EQ(IdsOf(target.Floats()), (std::vector<int32_t>{1, 3, 4}));
}

TEST(MaterialProperties, EveryWriteCountsOneChangeAndClearEmptiesEveryList) {
    MaterialProperties sheet;
    EXPECT_EQ(sheet.GetChangeCount(), 0u);
    sheet.SetFloat(1, 1.0f);
    sheet.SetFloat(1, 1.0f); // the same value again still counts: the uploader cannot tell otherwise cheaply
    sheet.SetVectorComponent(1, 0, 1.0f);
    sheet.SetSuffixedFloat(1, 1.0f);
    sheet.SetTextureTransformComponent(1, 0, 1.0f);
    sheet.SetVector(2, MaterialVector());
    sheet.SetTextureTransform(2, MaterialTextureTransform());
    // Two equal floats, three writes of the other kinds and two whole-value writes: 2 + 3 + 2 = 7.
    EXPECT_EQ(sheet.GetChangeCount(), 7u);
    // Counts as one change although it empties four lists, and the count goes on from 7 and does
    // not restart at zero.
    sheet.Clear();
    EXPECT_EQ(sheet.GetChangeCount(), 8u);
    EXPECT_TRUE(sheet.Floats().empty());
    EXPECT_TRUE(sheet.Vectors().empty());
    EXPECT_TRUE(sheet.SuffixedFloats().empty());
    EXPECT_TRUE(sheet.TextureTransforms().empty());
}

} // namespace
