// The material asset: its class, and its default sheet's stored form by property name in every
// read pass and byte order, data with a list missing or stored under an older name, records the
// sheet cannot take, and stored counts and lengths that the bytes do not hold.

#include "services/materials/material.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/property_names/property_name_table.h"
#include "services/serialization/field_rename_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The steps in SetUp have a fixed order: the built-in classes are registered first, then the
// tables are built from what was registered. googletest runs this once before the first test, so
// looking up type id 21 and creating objects by class work in every test here.
class ClassEnvironment : public testing::Environment {
public:
    void SetUp() override {
        RegisterBuiltinClasses();
        BuildClassTables();
    }
};

// The variable exists so that the call runs during static initialisation, before the tests start.
// googletest takes ownership of the environment and deletes it, so nothing here may.
const testing::Environment* const gClasses = testing::AddGlobalTestEnvironment(new ClassEnvironment);

// Interning enters a name that is not yet known, so asking a sheet for a name it does not hold
// still passes a valid id and tests the sheet, not the name table.
int32_t Id(const char* name) {
    return InternPropertyName(name);
}

// A missing property records a failure and yields -999, a value no sheet here holds, so the
// comparison at the caller fails as well. EXPECT is used because the ASSERT macros need a function
// that returns void.
float FloatOf(const Material& m, const char* name) {
    float v = -999.0f;
    EXPECT_TRUE(m.DefaultProperties().GetFloat(Id(name), v)) << name;
    return v;
}

// The sheet every round trip writes: each kind of value, names of several lengths.
void Fill(Material& material) {
    material.SetName("Lantern glass");
    MaterialProperties& sheet = material.DefaultProperties();
    sheet.SetFloat(Id("_Glossiness"), 0.75f);
    sheet.SetFloat(Id("_Cutoff"), 0.5f);
    sheet.SetVector(Id("_Color"), MaterialVector{1.0f, 0.5f, 0.25f, 1.0f});
    sheet.SetVector(Id("_EmissionColor"), MaterialVector{0.0f, 2.0f, 0.0f, 0.5f});
    // "_Color" is also the name of a vector above. The same id in two lists shows that each kind
    // of value is looked up in its own list.
    sheet.SetSuffixedFloat(Id("_Color"), 0.125f);
    sheet.SetTextureTransform(Id("_MainTex"), MaterialTextureTransform{2.0f, 3.0f, 0.5f, 0.25f});
}

// Checks the list sizes as well as the values, so a leftover or doubled entry is noticed. The
// values in Fill are exact binary fractions, which is why they can be compared without a
// tolerance. A failed ASSERT leaves this helper, not the test that called it.
void ExpectFilled(const Material& material) {
    EXPECT_STREQ(material.GetName(), "Lantern glass");
    const MaterialProperties& sheet = material.DefaultProperties();
    EXPECT_EQ(sheet.Floats().size(), 2u);
    EXPECT_EQ(FloatOf(material, "_Glossiness"), 0.75f);
    EXPECT_EQ(FloatOf(material, "_Cutoff"), 0.5f);
    ASSERT_EQ(sheet.Vectors().size(), 2u);
    MaterialVector colour;
    ASSERT_TRUE(sheet.GetVector(Id("_Color"), colour));
    EXPECT_EQ(colour.x, 1.0f);
    EXPECT_EQ(colour.y, 0.5f);
    EXPECT_EQ(colour.z, 0.25f);
    EXPECT_EQ(colour.w, 1.0f);
    MaterialVector emission;
    ASSERT_TRUE(sheet.GetVector(Id("_EmissionColor"), emission));
    EXPECT_EQ(emission.y, 2.0f);
    EXPECT_EQ(emission.w, 0.5f);
    float suffixed = 0.0f;
    ASSERT_EQ(sheet.SuffixedFloats().size(), 1u);
    ASSERT_TRUE(sheet.GetSuffixedFloat(Id("_Color"), suffixed));
    EXPECT_EQ(suffixed, 0.125f);
    MaterialTextureTransform transform;
    ASSERT_EQ(sheet.TextureTransforms().size(), 1u);
    ASSERT_TRUE(sheet.GetTextureTransform(Id("_MainTex"), transform));
    EXPECT_EQ(transform.scaleX, 2.0f);
    EXPECT_EQ(transform.scaleY, 3.0f);
    EXPECT_EQ(transform.offsetX, 0.5f);
    EXPECT_EQ(transform.offsetY, 0.25f);
}

// Where a text's bytes begin in the stream (its count lies the 4 bytes before).
size_t Find(const Bytes& bytes, const std::string& text) {
    // Takes the first match. "_Color" does not match inside "_EmissionColor", because the
    // underscore is part of the text searched for.
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(at, bytes.end()) << text;
    return static_cast<size_t>(at - bytes.begin());
}

// Copies the bytes because a position in the stream need not be aligned for a uint32_t. The value
// goes in with this machine's byte order, which is what the native read expects, and four bytes
// must exist from that position on.
void Store32(Bytes& bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

// Answers the first node with this name, in index order. ADD_FAILURE does not stop the test, so a
// value still has to be returned when there is none.
uint32_t NodeIndex(const TypeTree& tree, const char* name) {
    for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
        if (tree.Node(i).name == name)
            return i;
    }
    ADD_FAILURE() << "no node " << name;
    return 0;
}

class MaterialStoredFormTest : public testing::Test {
protected:
    // Bytes and tree come from the same VisitFields on the same object, so the tree describes
    // exactly the layout of these bytes. The object must be filled before either is taken.
    void SetUp() override {
        Fill(source);
        bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
        tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    }
    // A rename registered by one test would otherwise still apply to the tests after it.
    void TearDown() override { ClearFieldRenames(); }

    // The stored tree describes the data, while the fixture's tree describes the class as it is
    // now; the pass matches one to the other. The data is taken by value, so the copy outlives the
    // pass that points into it. Success is known from the pass after the visit.
    bool ReadTolerant(const TypeTree& stored, Bytes data, Material& target, uint32_t flags = 0) {
        TolerantReadPass pass(stored, &tree, data.data(), static_cast<uint32_t>(data.size()), flags,
                              "material");
        target.VisitFields(pass);
        return !pass.Failed();
    }

    Material source{kMemCategoryGlobalNew, 0};
    Bytes bytes;
    TypeTree tree;
};

TEST(MaterialClass, IsARegisteredNamedAssetWithTypeIdTwentyOne) {
    const ClassRecord* record = IsClassRegistered(21);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->name, "Material");
    EXPECT_FALSE(record->isAbstract);
    EXPECT_EQ(GetBaseTypeId(21), NamedAsset::kTypeId);
    EXPECT_EQ(FindTypeIdByName("Material"), 21);
    // The object comes from the class registry and not from a constructor call, so it is given
    // back through DestroyObject. The cast below relies on id 21 producing a Material.
    BaseObject* made = CreateObjectOfClass(21, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTypeId(), 21);
    EXPECT_TRUE(static_cast<Material*>(made)->DefaultProperties().Floats().empty());
    DestroyObject(made);
}

TEST_F(MaterialStoredFormTest, RoundTripsByNameInEveryReadPassAndByteOrder) {
    // Reversing the order needs the tree, since the bytes alone do not tell a 4-byte number from
    // the characters of a name.
    const Bytes other = OtherByteOrder(tree, bytes);
    struct Case {
        const char* name;
        std::function<bool(Material&)> read;
    };
    const Case cases[] = {
        {"native",
         [&](Material& m) { return ReadNativeWith(bytes, [&](NativeReadPass& p) { m.VisitFields(p); }); }},
        {"swapped",
         [&](Material& m) { return ReadSwappedWith(other, [&](SwappedReadPass& p) { m.VisitFields(p); }); }},
        {"tolerant, native order", [&](Material& m) { return ReadTolerant(tree, bytes, m); }},
        {"tolerant, other order",
         [&](Material& m) { return ReadTolerant(tree, other, m, kTransferOtherByteOrder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material target(kMemCategoryGlobalNew, 0);
        // Replaced by what is stored, not merged with it.
        target.DefaultProperties().SetFloat(Id("_Stale"), 9.0f);
        target.DefaultProperties().SetVector(Id("_StaleColor"), MaterialVector{9, 9, 9, 9});
        LogCapture capture;
        // Taken after the stale values are set, so the increase checked below can come from the
        // read alone.
        const uint32_t changes = target.DefaultProperties().GetChangeCount();
        ASSERT_TRUE(c.read(target));
        ExpectFilled(target);
        float stale = 0.0f;
        EXPECT_FALSE(target.DefaultProperties().GetFloat(Id("_Stale"), stale));
        EXPECT_GT(target.DefaultProperties().GetChangeCount(), changes) << "a read is a change to upload";
        EXPECT_EQ(capture.Count(), 0u);
    }
}

TEST_F(MaterialStoredFormTest, PropertiesAreStoredByTheirNamesNotTheirIds) {
    for (const char* name : {"_Glossiness", "_Cutoff", "_Color", "_EmissionColor", "_MainTex"}) {
        SCOPED_TRACE(name);
        const size_t at = Find(bytes, name);
        uint32_t count = 0;
        // The position is unsigned, so subtracting 4 from a smaller one would wrap to a huge
        // index.
        ASSERT_GE(at, 4u);
        std::memcpy(&count, &bytes[at - 4], 4);
        EXPECT_EQ(count, std::strlen(name)) << "a string: its character count, then the characters";
    }
    // The total stays a multiple of 4 although names such as "_Cutoff", with 7 characters, are
    // not.
    EXPECT_EQ(bytes.size() % 4, 0u);
}

TEST_F(MaterialStoredFormTest, TheTolerantReadKeepsAMissingListAndFollowsARename) {
    // Data of an older writer: the vector list stored as "colours", the float list under a name
    // this class does not know.
    TypeTree old = tree;
    // Just the names in a copy of the tree change. The layout it describes stays that of the
    // bytes, so the same bytes serve as the older data.
    old.MutableNode(NodeIndex(old, "vectors")).name = "colours";
    old.MutableNode(NodeIndex(old, "floats")).name = "scalars";
    struct Case {
        const char* name;
        bool registerRename;
    };
    const Case cases[] = {{"without the rename", false}, {"with the rename", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without renames, so the first one shows what happens when "colours"
        // means nothing to the class.
        ClearFieldRenames();
        if (c.registerRename)
            RegisterFieldRename(Material::StaticTypeName(), "colours", "vectors");
        Material target(kMemCategoryGlobalNew, 0);
        target.DefaultProperties().SetFloat(Id("_Kept"), 4.0f);
        target.DefaultProperties().SetVector(Id("_KeptColor"), MaterialVector{4, 4, 4, 4});
        ASSERT_TRUE(ReadTolerant(old, bytes, target));
        const MaterialProperties& sheet = target.DefaultProperties();
        EXPECT_EQ(FloatOf(target, "_Kept"), 4.0f) << "a list not stored keeps what the sheet held";
        EXPECT_EQ(sheet.Floats().size(), 1u);
        MaterialVector v;
        // The two checks are opposites. Without the rename the vector list counts as missing and
        // "_KeptColor" stays; with it the stored list replaces the sheet's, so "_KeptColor" goes
        // and "_Color" arrives.
        EXPECT_EQ(sheet.GetVector(Id("_KeptColor"), v), !c.registerRename);
        EXPECT_EQ(sheet.GetVector(Id("_Color"), v), c.registerRename);
        // To get here the reader has to step over the bytes of the lists it could not match.
        EXPECT_EQ(sheet.TextureTransforms().size(), 1u) << "the lists after them are read as stored";
        EXPECT_EQ(sheet.SuffixedFloats().size(), 1u);
    }
}

TEST_F(MaterialStoredFormTest, RecordsTheSheetCannotTakeAreSkippedWithOneReport) {
    Material odd(kMemCategoryGlobalNew, 0);
    odd.DefaultProperties().SetFloat(Id(""), 1.0f);
    odd.DefaultProperties().SetFloat(Id("_DupA"), 2.0f);
    odd.DefaultProperties().SetFloat(Id("_DupB"), 3.0f);
    odd.DefaultProperties().SetFloat(Id("_Fine"), 4.0f);
    Bytes data = WriteWith([&](NativeWritePass& p) { odd.VisitFields(p); });
    // Index 4 is the final letter, so "_DupB" becomes "_DupA" with its length unchanged and
    // everything behind it stays in place. The repeat is made in the bytes because it has to reach
    // the reader as two separate records.
    data[Find(data, "_DupB") + 4] = 'A'; // now the list names _DupA twice

    Material target(kMemCategoryGlobalNew, 0);
    LogCapture capture;
    ASSERT_TRUE(ReadNativeWith(data, [&](NativeReadPass& p) { target.VisitFields(p); }));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.CountContaining("2 properties"), 1u) << "the empty name and the repeat";
    // Four records were stored and two are refused, which leaves "_DupA" and "_Fine". The refusals
    // do not make the read fail.
    EXPECT_EQ(target.DefaultProperties().Floats().size(), 2u);
    EXPECT_EQ(FloatOf(target, "_DupA"), 2.0f) << "the first of a repeated name is kept";
    EXPECT_EQ(FloatOf(target, "_Fine"), 4.0f);
}

TEST_F(MaterialStoredFormTest, CountsAndLengthsTheBytesDoNotHoldFailTheReadAndLeaveTheSheet) {
    const size_t glossiness = Find(bytes, "_Glossiness");
    // Either float may be stored first, so the smaller position marks the first record. Four bytes
    // before its text is the name's count, and four bytes before that the list's count.
    const size_t cutoff = Find(bytes, "_Cutoff");
    // The float list's count lies before its first record's name count.
    const size_t firstName = std::min(glossiness, cutoff) - 4;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    };
    // The first two cases spoil the list's count: one is far more than the bytes could hold, the
    // other is the largest 32-bit value, where multiplying by a record size would wrap. The third
    // spoils a single name's length, and the last drops half of the final 4 bytes.
    const Case cases[] = {
        {"a list count beyond the bytes", [&](Bytes& b) { Store32(b, firstName - 4, 0x10000000u); }},
        {"a list count that overflows", [&](Bytes& b) { Store32(b, firstName - 4, 0xFFFFFFFFu); }},
        {"a name length beyond the bytes", [&](Bytes& b) { Store32(b, glossiness - 4, 0x7FFFFFF0u); }},
        {"the last value cut short", [&](Bytes& b) { b.resize(b.size() - 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its own copy, so the faults do not add up.
        Bytes spoilt = bytes;
        c.spoil(spoilt);
        Material target(kMemCategoryGlobalNew, 0);
        target.DefaultProperties().SetFloat(Id("_Before"), 1.0f);
        LogCapture capture;
        EXPECT_FALSE(ReadNativeWith(spoilt, [&](NativeReadPass& p) { target.VisitFields(p); }));
        EXPECT_GE(capture.Count(), 1u) << "the reader reports what it could not read";
        const MaterialProperties& sheet = target.DefaultProperties();
        // With the last value cut short the float list is still complete in the bytes, yet
        // "_Before" remains the one float. The sheet therefore takes the lists after all of them
        // were read, not one by one.
        EXPECT_EQ(sheet.Floats().size(), 1u) << "nothing of a failed read is taken";
        EXPECT_EQ(FloatOf(target, "_Before"), 1.0f);
        EXPECT_TRUE(sheet.Vectors().empty());
        EXPECT_TRUE(sheet.TextureTransforms().empty());
    }
}

} // namespace
