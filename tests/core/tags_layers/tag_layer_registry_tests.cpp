/*
 * Checks how tag names and the 32 layer names are registered, looked up, stored and loaded. The
 * lookups and registrations are static and work on tables that outlive a single test, so the
 * fixture resets them before and after each one and creates the one registry object that the
 * passes visit. For the storage tests, Write makes bytes in this byte order and SchemaOf the
 * matching type tree; ReadInto then converts the bytes if the pass wants the other order, and
 * ReadStored runs the pass. StoredRegistry stands in for the registry where a test needs data that
 * the registry itself would not write. Log reports are checked as strictly as results, including
 * that a load stays silent.
 */
#include "core/tags_layers/tag_layer_registry.h"

#include <climits>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/managers/manager_table.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_visitors.h"
#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Names = CoreVector<CoreString>;
// Reports are matched by this file name and by the position in it where they are raised. Adding or
// removing code above a report there changes the numbers expected here.
constexpr const char* kSource = "tag_layer_registry.cpp";

CoreString S(const char* text) {
    return CoreString(text);
}

// The copy allows any offset, aligned or not, and gives the value in this machine's byte order,
// the one the native write pass uses.
uint32_t Le32At(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Needs only a VisitFields that takes the write pass, so it serves both the registry and
// StoredRegistry.
template <class T> Bytes Write(T& object) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    object.VisitFields(pass);
    EXPECT_FALSE(writer.Failed());
    return writer.TakeData();
}

template <class T> TypeTree SchemaOf(T& object) {
    TypeTree tree;
    SchemaPass pass(tree, "TagLayerRegistry");
    object.VisitFields(pass);
    EXPECT_TRUE(pass.Finish());
    return tree;
}

// A stored registry made by hand: any tag list, and the layer fields chosen (all 32 for the binary
// passes, fewer to stand for data written without some of them).
struct StoredRegistry {
    Names tags;
    CoreString layers[32];
    // Indices of the layer fields to store, in order. Both VisitFields overloads loop over it,
    // which keeps the schema and the bytes in step when a test shortens it.
    std::vector<int32_t> present;

    StoredRegistry() {
        for (int32_t i = 0; i < 32; ++i)
            present.push_back(i);
    }
    void VisitFields(SchemaPass& pass) {
        // The two class-tops, the first one empty, repeat the nesting of the registry's own
        // schema. They add no bytes, so the write overload below has no counterpart for them.
        VisitClassTop(pass, "GlobalManagerBase", this, [] {});
        VisitClassTop(pass, "TagLayerRegistry", this, [&] {
            VisitStringArray(pass, TagLayerRegistry::kTagsFieldName, tags, 0x800);
            for (int32_t i : present)
                VisitString(pass, TagLayerRegistry::LayerFieldName(i), layers[i], i < 8 ? 16u : 0u);
        });
    }
    void VisitFields(NativeWritePass& pass) {
        VisitStringArray(pass, TagLayerRegistry::kTagsFieldName, tags);
        for (int32_t i : present) {
            VisitString(pass, TagLayerRegistry::LayerFieldName(i), layers[i]);
            // Matches the align flag on the layer nodes. Without it a name such as "Eight", 5
            // bytes long, would leave the next count off its word boundary and the readers out of
            // step.
            pass.Align();
        }
    }
};

// The in-place kinds give the tolerant pass the stored tree a second time as its own tree; the
// by-name kinds give it none. The two Other kinds and Swapped expect bytes in the other order.
enum class PassKind {
    Native,
    Swapped,
    TolerantInPlace,
    TolerantByName,
    TolerantOtherOrder,
    TolerantOtherByName
};

struct ReadCase {
    const char* label;
    PassKind kind;
};

bool IsOtherOrder(PassKind kind) {
    return kind == PassKind::Swapped || kind == PassKind::TolerantOtherOrder ||
           kind == PassKind::TolerantOtherByName;
}

// Reads data, already in the byte order the pass expects, into the registry; answers false when
// the pass failed.
bool ReadStored(TagLayerRegistry& registry, PassKind kind, const Bytes& data, const TypeTree& tree) {
    const uint32_t size = static_cast<uint32_t>(data.size());
    if (kind == PassKind::Native || kind == PassKind::Swapped) {
        BufferedReader reader;
        reader.OpenMemory(data.data(), size, "registry");
        if (kind == PassKind::Native) {
            NativeReadPass pass(reader);
            registry.VisitFields(pass);
        } else {
            SwappedReadPass pass(reader);
            registry.VisitFields(pass);
        }
        // A read that succeeds must also end on the last byte, which exposes a field read with the
        // wrong size. After a failure the position says nothing.
        EXPECT_TRUE(reader.Failed() || reader.Position() == size);
        return !reader.Failed();
    }
    const bool inPlace = kind == PassKind::TolerantInPlace || kind == PassKind::TolerantOtherOrder;
    TolerantReadPass pass(tree, inPlace ? &tree : nullptr, data.data(), size,
                          IsOtherOrder(kind) ? kTransferOtherByteOrder : 0u, "registry");
    registry.VisitFields(pass);
    return !pass.Failed();
}

// The same for data written in this byte order under tree, converted first when the pass reads
// the other order.
bool ReadInto(TagLayerRegistry& registry, PassKind kind, Bytes data, const TypeTree& tree) {
    // The conversion works in place. The bytes were taken by value, so the caller's data stays in
    // this byte order and can be used for the next pass.
    if (IsOtherOrder(kind)) {
        EXPECT_TRUE(tree.ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false));
    }
    return ReadStored(registry, kind, data, tree);
}

// Keeps the class registry, the manager slot and the static name tables in a known state around
// each test. Set-up has a fixed order: the class is registered, the class tables are built from
// it, and only then can an object of the class be created.
class TagLayerRegistryTest : public testing::Test {
protected:
    void SetUp() override {
        // Drops classes that earlier tests in the same process may have registered, so that the
        // tables built below start from this class.
        ResetClasses();
        TagLayerRegistry::InitTagLayerRegistryClass();
        BuildClassTables();
        registry_ = static_cast<TagLayerRegistry*>(
            CreateObjectOfClass(TagLayerRegistry::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
        ASSERT_NE(registry_, nullptr);
        // Reports take their object id from the registry found in this slot. With the slot empty
        // they carry 0, which one of the tests below relies on.
        GetManagerTable().Set(kManagerSlotTagLayers, registry_);
        TagLayerRegistry::ResetToDefaults();
    }
    void TearDown() override {
        // Tear-down also runs when the assertion in SetUp has failed, and then there is no object
        // to destroy.
        if (registry_ != nullptr)
            DestroyObject(registry_);
        TagLayerRegistry::ResetToDefaults();
        ResetClasses();
    }
    static void ResetClasses() {
        CleanupClassTables();
        ResetClassRegistry();
    }
    TagLayerRegistry* registry_ = nullptr;
};

TEST_F(TagLayerRegistryTest, DefaultsHoldTheBuiltInTagsAndLayers) {
    for (int32_t id = 0; id < 8; ++id) {
        const CoreString& name = TagLayerRegistry::TagName(id);
        if (id == 4) {
            EXPECT_TRUE(name.empty()) << "id 4 is left free";
            continue;
        }
        // Looking up the name just found checks both directions of the table at once: id to name
        // and name back to the same id.
        ASSERT_FALSE(name.empty()) << id;
        EXPECT_EQ(TagLayerRegistry::TagIdByName(name), id);
    }
    EXPECT_EQ(TagLayerRegistry::TagName(0), "Untagged");
    for (int32_t index = 0; index < 32; ++index) {
        const CoreString& name = TagLayerRegistry::LayerName(index);
        const bool builtIn = index == 0 || index == 1 || index == 2 || index == 4;
        EXPECT_EQ(name.empty(), !builtIn) << index;
        if (builtIn) {
            EXPECT_EQ(TagLayerRegistry::LayerIndexByName(name), index);
        }
    }
    EXPECT_EQ(TagLayerRegistry::LayerName(0), "Default");
    EXPECT_EQ(TagLayerRegistry::TagIdByName(S("untagged")), -1) << "names match exactly";
    EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Nowhere")), -1);
    EXPECT_TRUE(TagLayerRegistry::TagName(20000).empty());
}

TEST_F(TagLayerRegistryTest, ResetToDefaultsForgetsUserTagsAndLayers) {
    TagLayerRegistry::RegisterTag(S("Enemy"), 20000);
    TagLayerRegistry::RegisterLayer(8, S("Ground"));
    // Opened after the user entries are registered, so it counts only what the reset itself logs.
    LogCapture capture;
    TagLayerRegistry::ResetToDefaults();
    EXPECT_EQ(TagLayerRegistry::TagIdByName(S("Enemy")), -1);
    EXPECT_TRUE(TagLayerRegistry::TagName(20000).empty());
    EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Ground")), -1);
    EXPECT_TRUE(TagLayerRegistry::LayerName(8).empty());
    EXPECT_EQ(capture.Count(), 0u) << "the built-in content registers silently";
}

TEST_F(TagLayerRegistryTest, TagRegistrationKeepsTheFirstEntryOfANameAndOfAnId) {
    struct Case {
        const char* label;
        const char* name;
        int32_t id;
        int reportLine; // 0: no report
        // This and the next field are the state expected after the call. The two directions are
        // entered separately: registering "Player" as 20001 leaves the name at 6, yet id 20001 now
        // answers "Player"; registering "Boss" as 6 leaves id 6 with "Player", yet "Boss" is found
        // as 6.
        int32_t idOfName;
        const char* nameOfId;
    };
    const Case cases[] = {
        {"new tag", "Enemy", 20000, 0, 20000, "Enemy"},
        {"present name, new id", "Player", 20001, 55, 6, "Player"},
        {"present id, new name", "Boss", 6, 58, 6, "Player"},
        {"empty name again", "", 20002, 0, 20003, ""},
    };
    // Gives the empty name its first id. The last case then registers it again as 20002: the name
    // stays at 20003, and unlike a repeated "Player" this raises no report.
    TagLayerRegistry::RegisterTag(S(""), 20003);
    for (const Case& c : cases) {
        LogCapture capture;
        TagLayerRegistry::RegisterTag(S(c.name), c.id);
        EXPECT_EQ(TagLayerRegistry::TagIdByName(S(c.name)), c.idOfName) << c.label;
        EXPECT_EQ(TagLayerRegistry::TagName(c.id), c.nameOfId) << c.label;
        ASSERT_EQ(capture.Count(), c.reportLine == 0 ? 0u : 1u) << c.label;
        if (c.reportLine != 0) {
            const CapturedLog entry = capture.Entries()[0];
            EXPECT_EQ(capture.CountAt(c.reportLine, kLogModeWarning, kSource), 1u) << c.label;
            EXPECT_EQ(entry.objectId, registry_->GetId()) << c.label;
            EXPECT_NE(entry.text.find(c.name), std::string::npos) << c.label << ": " << entry.text;
        }
    }
}

TEST_F(TagLayerRegistryTest, ReportsCarryObjectIdZeroWithoutARegistryInItsSlot) {
    // The object itself lives on and tear-down still destroys it; only the way from the static
    // functions to its id is cut.
    GetManagerTable().Set(kManagerSlotTagLayers, nullptr);
    LogCapture capture;
    TagLayerRegistry::RegisterTag(S("Player"), 20000);
    ASSERT_EQ(capture.CountAt(55, kLogModeWarning, kSource), 1u);
    EXPECT_EQ(capture.Entries()[0].objectId, 0);
}

TEST_F(TagLayerRegistryTest, LayerRegistrationKeepsANamedLayerAndTheFirstIndexOfAName) {
    LogCapture capture;
    // Layer 4 is already "Water". The refusal covers only the direction from index to name.
    TagLayerRegistry::RegisterLayer(4, S("Lava"));
    EXPECT_EQ(capture.CountAt(162, kLogModeWarning, kSource), 1u);
    EXPECT_EQ(TagLayerRegistry::LayerName(4), "Water");
    EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Lava")), 4) << "the name is entered all the same";

    // A present name still names an unnamed layer; the name keeps its first index.
    capture.Clear();
    TagLayerRegistry::RegisterLayer(9, S("Water"));
    EXPECT_EQ(capture.CountAt(157, kLogModeWarning, kSource), 1u);
    // Layer 9 had no name, so the report about an already named layer must not come as well.
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_EQ(TagLayerRegistry::LayerName(9), "Water");
    EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Water")), 4);
    for (const CapturedLog& entry : capture.Entries())
        EXPECT_EQ(entry.objectId, registry_->GetId());
}

TEST_F(TagLayerRegistryTest, LayerIndicesOutsideZeroToThirtyOneAreRefused) {
    // Besides the two edges and the extremes, the list holds values that masking to five bits
    // would turn into valid layers: -32 and 32 would become 0, and 33 would become 1.
    for (int32_t index : {-1, -32, INT32_MIN, 32, 33, INT32_MAX}) {
        LogCapture capture;
        EXPECT_TRUE(TagLayerRegistry::LayerName(index).empty()) << index;
        ASSERT_EQ(capture.CountAt(138, kLogModeError, kSource), 1u) << index;
        EXPECT_EQ(capture.Entries()[0].objectId, 0) << "the layer-name report names no object";

        capture.Clear();
        TagLayerRegistry::RegisterLayer(index, S("Outside"));
        EXPECT_EQ(capture.CountAt(138, kLogModeError, kSource), 1u) << index;
        // The range check has to come before the name is entered; otherwise the name would lead to
        // an index that has no layer.
        EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Outside")), -1) << index;
    }
    LogCapture capture;
    TagLayerRegistry::LayerName(0);
    TagLayerRegistry::LayerName(31);
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(TagLayerRegistryTest, SchemaNamesAndFlagsTheStoredFields) {
    TagLayerRegistry::RegisterLayer(8, S("Ground"));
    const TypeTree tree = SchemaOf(*registry_);
    // Root, the GlobalManagerBase class-top, then the registry's class-top.
    ASSERT_GE(tree.NodeCount(), 3u);
    EXPECT_EQ(tree.Node(1).name, kBaseFieldName);
    EXPECT_EQ(tree.Node(1).typeName, "GlobalManagerBase");
    // Node 1 is the base class-top, and its next sibling lies past everything below it. The
    // registry's class-top is thus found without assuming how many nodes the base has.
    const uint32_t top = tree.NextSibling(1);
    ASSERT_LT(top, tree.NodeCount());
    EXPECT_EQ(tree.Node(top).name, kBaseFieldName);
    EXPECT_EQ(tree.Node(top).typeName, "TagLayerRegistry");

    std::vector<uint32_t> fields;
    // Stepping by sibling visits only the direct children. The strings and the vector have nodes
    // of their own below them, which a plain count upwards would take for fields.
    for (uint32_t child = tree.FirstChild(top); child < tree.ChildEnd(top); child = tree.NextSibling(child))
        fields.push_back(child);
    // The tag list and 32 layers. The list comes first, which is why layer i is found at fields[i
    // + 1] below.
    ASSERT_EQ(fields.size(), 33u);
    const TypeNode& tags = tree.Node(fields[0]);
    EXPECT_EQ(tags.name, "tags");
    EXPECT_EQ(tags.typeName, kTypeNameVector);
    EXPECT_EQ(tags.flags & 0x800u, 0x800u);
    for (int32_t i = 0; i < 32; ++i) {
        const TypeNode& layer = tree.Node(fields[i + 1]);
        EXPECT_EQ(layer.name, TagLayerRegistry::LayerFieldName(i));
        EXPECT_EQ(layer.typeName, kTypeNameString);
        EXPECT_EQ(layer.flags & 16u, i < 8 ? 16u : 0u) << i;
        EXPECT_NE(layer.flags & kTypeNodeAlign, 0u) << i;
    }
    EXPECT_STRNE(TagLayerRegistry::LayerFieldName(7), TagLayerRegistry::LayerFieldName(8));

    const Bytes bytes = Write(*registry_);
    // Ties the two outputs together: the bytes of the write pass must fit the tree that the schema
    // pass built from the same object.
    EXPECT_TRUE(tree.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false));
}

TEST_F(TagLayerRegistryTest, TheStoredTagListEndsWithOneEmptyName) {
    struct Case {
        const char* label;
        // The list gets a closing empty name only if it does not already end with one, so "Enemy"
        // alone and "Enemy" followed by "" both store 2 names.
        std::vector<const char*> userTags; // registered from 20000 up
        uint32_t storedCount;
    };
    const Case cases[] = {
        {"no user tags", {}, 1},
        {"one user tag", {"Enemy"}, 2},
        {"already ends empty", {"Enemy", ""}, 2},
    };
    for (const Case& c : cases) {
        TagLayerRegistry::ResetToDefaults();
        for (size_t j = 0; j < c.userTags.size(); ++j)
            TagLayerRegistry::RegisterTag(S(c.userTags[j]), 20000 + static_cast<int32_t>(j));
        const Bytes bytes = Write(*registry_);
        EXPECT_EQ(Le32At(bytes, 0), c.storedCount) << c.label;
        // The last stored name is empty: a zero count.
        size_t offset = 4;
        // Each name is a 4-byte count followed by its characters padded to a multiple of four. For
        // "Enemy" the count is 5, padded to 8, so the offset moves from 4 to 4 + 4 + 8 = 16, where
        // the closing empty name starts.
        for (uint32_t k = 0; k + 1 < c.storedCount; ++k)
            offset += 4 + ((Le32At(bytes, offset) + 3u) & ~3u);
        EXPECT_EQ(Le32At(bytes, offset), 0u) << c.label;
    }
}

class TagLayerRoundTrip : public TagLayerRegistryTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(TagLayerRoundTrip, UserTagsAreRenumberedDenselyInIdOrder) {
    // Registered out of id order, to show that the order in the stored list comes from the ids.
    // 20000 and 30000 are the ends of the stored range: 30000 is kept, while 30001 and 19999 just
    // outside it are lost.
    TagLayerRegistry::RegisterTag(S("Enemy"), 20005);
    TagLayerRegistry::RegisterTag(S("Pickup"), 20001);
    TagLayerRegistry::RegisterTag(S("Door"), 25000);
    TagLayerRegistry::RegisterTag(S("Last"), 30000);
    TagLayerRegistry::RegisterTag(S("TooHigh"), 30001);
    TagLayerRegistry::RegisterTag(S("TooLow"), 19999);
    TagLayerRegistry::RegisterLayer(8, S("Ground"));
    TagLayerRegistry::RegisterLayer(31, S("Overlay"));
    // Layer 3 has no built-in name, so this registration succeeds and its name can be stored. The
    // load drops it all the same, because the index is below 8.
    TagLayerRegistry::RegisterLayer(3, S("Three"));
    const Bytes bytes = Write(*registry_);
    const TypeTree tree = SchemaOf(*registry_);

    // What the load must replace.
    TagLayerRegistry::ResetToDefaults();
    TagLayerRegistry::RegisterTag(S("Stale"), 20000);
    TagLayerRegistry::RegisterLayer(9, S("Stale"));

    LogCapture capture;
    ASSERT_TRUE(ReadInto(*registry_, GetParam().kind, bytes, tree));
    EXPECT_EQ(capture.Count(), 0u);

    // Ids 20001, 20005, 25000 and 30000 become 20000 to 20003, without gaps. The closing empty
    // name of the stored list is registered too and takes 20004.
    const char* expected[] = {"Pickup", "Enemy", "Door", "Last", ""};
    for (int32_t j = 0; j < 5; ++j) {
        EXPECT_EQ(TagLayerRegistry::TagName(20000 + j), expected[j]) << j;
        // For the empty name this is the check that counts, since TagName also answers an empty
        // name for an id that was never registered.
        EXPECT_EQ(TagLayerRegistry::TagIdByName(S(expected[j])), 20000 + j) << j;
    }
    for (const char* gone : {"TooHigh", "TooLow", "Stale"})
        EXPECT_EQ(TagLayerRegistry::TagIdByName(S(gone)), -1) << gone;
    EXPECT_EQ(TagLayerRegistry::TagIdByName(S("Player")), 6) << "built-in tags are back";
    EXPECT_EQ(TagLayerRegistry::LayerName(8), "Ground");
    EXPECT_EQ(TagLayerRegistry::LayerName(31), "Overlay");
    EXPECT_TRUE(TagLayerRegistry::LayerName(9).empty());
    EXPECT_TRUE(TagLayerRegistry::LayerName(3).empty()) << "stored names of layers 0..7 are dropped";
    EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Three")), -1);
    EXPECT_EQ(TagLayerRegistry::LayerName(4), "Water");
}

INSTANTIATE_TEST_SUITE_P(EveryReadPass, TagLayerRoundTrip,
                         testing::Values(ReadCase{"Native", PassKind::Native},
                                         ReadCase{"Swapped", PassKind::Swapped},
                                         ReadCase{"TolerantInPlace", PassKind::TolerantInPlace},
                                         ReadCase{"TolerantByName", PassKind::TolerantByName},
                                         ReadCase{"TolerantOtherOrder", PassKind::TolerantOtherOrder},
                                         ReadCase{"TolerantOtherByName", PassKind::TolerantOtherByName}),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             // The label becomes part of the test name, so GoogleTest needs it to
                             // be unique and made of letters, digits and underscores only.
                             return std::string(info.param.label);
                         });

TEST_F(TagLayerRegistryTest, AStoredListRegistersEveryNameFromTwentyThousandSilently) {
    StoredRegistry stored;
    stored.tags = {S("a"), S("b"), S("")};
    stored.layers[3] = S("Stored Three");
    stored.layers[8] = S("Eight");
    const Bytes bytes = Write(stored);
    const TypeTree tree = SchemaOf(stored);
    for (PassKind kind : {PassKind::Native, PassKind::TolerantByName}) {
        // Both passes load the same data. Without the reset, entries left by the first could hide
        // a second pass that loads nothing.
        TagLayerRegistry::ResetToDefaults();
        LogCapture capture;
        ASSERT_TRUE(ReadInto(*registry_, kind, bytes, tree));
        EXPECT_EQ(capture.Count(), 0u);
        EXPECT_EQ(TagLayerRegistry::TagIdByName(S("a")), 20000);
        EXPECT_EQ(TagLayerRegistry::TagIdByName(S("b")), 20001);
        EXPECT_EQ(TagLayerRegistry::TagIdByName(S("")), 20002);
        EXPECT_TRUE(TagLayerRegistry::LayerName(3).empty());
        EXPECT_EQ(TagLayerRegistry::LayerIndexByName(S("Stored Three")), -1);
        EXPECT_EQ(TagLayerRegistry::LayerName(8), "Eight");
    }
}

TEST_F(TagLayerRegistryTest, TolerantReadKeepsTheCurrentNameOfAMissingLayerField) {
    StoredRegistry stored;
    stored.tags = {S("x")};
    stored.layers[8] = S("Eight");
    // Only the fields of layers 0 and 8 go into the tree and the bytes, so the pass finds nothing
    // stored for layer 9.
    stored.present = {0, 8};
    const Bytes bytes = Write(stored);
    const TypeTree tree = SchemaOf(stored);

    TagLayerRegistry::RegisterLayer(8, S("Old Eight"));
    TagLayerRegistry::RegisterLayer(9, S("Kept"));
    TagLayerRegistry::RegisterTag(S("Forgotten"), 20000);
    LogCapture capture;
    ASSERT_TRUE(ReadInto(*registry_, PassKind::TolerantByName, bytes, tree));
    EXPECT_EQ(capture.Count(), 0u);
    // A stored name replaces the current one, although RegisterLayer would refuse to rename a
    // layer that already has a name.
    EXPECT_EQ(TagLayerRegistry::LayerName(8), "Eight");
    EXPECT_EQ(TagLayerRegistry::LayerName(9), "Kept");
    EXPECT_EQ(TagLayerRegistry::TagName(20000), "x");
    // The tag list is present in the data, so it replaces the user tags as a whole; only layers
    // without a stored field keep what they had.
    EXPECT_EQ(TagLayerRegistry::TagIdByName(S("Forgotten")), -1);
}

TEST_F(TagLayerRegistryTest, DataThatDoesNotFitTheStreamLeavesTheTablesAlone) {
    TagLayerRegistry::RegisterTag(S("Enemy"), 20000);
    TagLayerRegistry::RegisterLayer(8, S("Ground"));
    const Bytes good = Write(*registry_);
    const TypeTree tree = SchemaOf(*registry_);

    Bytes hugeCount = good;
    // Overwrites the tag count, which is the first word of the data. With at least 4 bytes for
    // each name, 0x40000000 names need 2^32 bytes, a product that wraps to 0 in 32 bits and would
    // then seem to fit.
    const uint32_t huge = 0x40000000u;
    std::memcpy(hugeCount.data(), &huge, 4);
    const auto half = static_cast<std::ptrdiff_t>(good.size() / 2);
    const Bytes truncated(good.begin(), good.begin() + half);
    Bytes otherOrder = good;
    ASSERT_TRUE(tree.ConvertByteOrder(otherOrder.data(), static_cast<uint32_t>(otherOrder.size()), false));
    const Bytes truncatedOtherOrder(otherOrder.begin(), otherOrder.begin() + half);
    struct Case {
        const char* label;
        const Bytes* bytes;
        PassKind kind;
    };
    const Case cases[] = {
        {"huge tag count, native", &hugeCount, PassKind::Native},
        {"truncated, native", &truncated, PassKind::Native},
        {"huge tag count, tolerant", &hugeCount, PassKind::TolerantByName},
        {"truncated, swapped", &truncatedOtherOrder, PassKind::Swapped},
        {"truncated, tolerant", &truncated, PassKind::TolerantByName},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        TypeTree swappedTree = tree;
        EXPECT_FALSE(
            ReadInto(*registry_, c.kind == PassKind::Swapped ? PassKind::Native : c.kind, *c.bytes, tree))
            << c.label;
        EXPECT_GE(capture.Count(), 1u) << c.label << ": the failure is reported";
        // The tables are not reset between cases, so this also fails if an earlier case has
        // changed them. It requires that nothing is registered until the whole read has succeeded.
        EXPECT_EQ(TagLayerRegistry::TagName(20000), "Enemy") << c.label;
        EXPECT_EQ(TagLayerRegistry::LayerName(8), "Ground") << c.label;
    }
}

} // namespace
