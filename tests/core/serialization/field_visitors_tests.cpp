/*
 * Checks the shared field visitors for strings, string arrays, Float4 values, object references
 * and asset names against exact bytes and type trees. Small holder structs expose one value
 * through VisitFields, and VisitorRecord combines several. Write, SchemaOf and Read run a pass
 * over such an object and return its bytes, its tree or the position reached. Expected data is put
 * together from Le32, Be32, Text and Cat. The fixture sets up the class registry anew for each
 * test, since several tests create objects by class number.
 */
#include "core/serialization/field_visitors.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/named_asset.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "tests/core/objects/recording_object_store.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record holding one of each shared value type.
struct VisitorRecord {
    CoreString label;
    std::vector<CoreString> tags;
    Float4 tint;
    ObjectRef target;

    static constexpr const char* kTypeName = "VisitorRecord";
    static const char* TargetType() { return ReferenceTypeNameOf<ExtendedObject>(); }

    void VisitFields(SchemaPass& pass) {
        VisitClassTop(pass, kTypeName, this, [&] {
            VisitString(pass, "label", label);
            VisitStringArray(pass, "tags", tags);
            // VisitFloat4 is given no field name and adds just the components, so the field around
            // them is opened and closed here.
            pass.BeginField("tint", kTypeNameFloat4, &tint, 0);
            VisitFloat4(pass, tint);
            pass.EndField();
            VisitObjectRef(pass, "target", TargetType(), target);
        });
    }
    // VisitString leaves the padding after the characters to its caller, hence the Align after
    // label. Without it the count of tags would be read from the wrong offset: the label "abc"
    // ends at byte 7, while the count starts at byte 8. VisitStringArray pads its own strings.
    template <class Pass> void VisitBinary(Pass& pass) {
        VisitString(pass, "label", label);
        pass.Align();
        VisitStringArray(pass, "tags", tags);
        VisitFloat4(pass, tint);
        VisitObjectRef(pass, "target", TargetType(), target);
    }
    void VisitFields(NativeReadPass& pass) { VisitBinary(pass); }
    void VisitFields(SwappedReadPass& pass) { VisitBinary(pass); }
    // Has to keep the same field order and padding as VisitBinary, because nothing in the bytes
    // marks where a field begins.
    void VisitFields(NativeWritePass& pass) {
        VisitString(pass, "label", label);
        pass.Align();
        VisitStringArray(pass, "tags", tags);
        VisitFloat4(pass, tint);
        VisitObjectRef(pass, "target", TargetType(), target);
    }
    // Fields are located through the stored tree by name, within the class-top field, so no Align
    // call is needed here.
    void VisitFields(TolerantReadPass& pass) {
        VisitClassTop(pass, kTypeName, this, [&] {
            VisitString(pass, "label", label);
            VisitStringArray(pass, "tags", tags);
            VisitFloat4Field(pass, "tint", tint);
            VisitObjectRef(pass, "target", TargetType(), target);
        });
    }
    // Remapping concerns references alone, so the other fields are not visited.
    void VisitFields(ReferenceRemapPass& pass) { VisitObjectRef(pass, "target", TargetType(), target); }
};

template <class T> Bytes Write(T& value, uint32_t flags = 0) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer, flags);
    value.VisitFields(pass);
    return writer.TakeData();
}

template <class T> TypeTree SchemaOf(T& value, const char* rootName) {
    TypeTree tree;
    SchemaPass pass(tree, rootName);
    value.VisitFields(pass);
    EXPECT_TRUE(pass.Finish());
    return tree;
}

// Returns the position reached, so a caller can compare it with the data size and see that the
// padding was consumed too.
template <class PassType, class T> uint32_t Read(const Bytes& bytes, T& value, uint32_t flags = 0) {
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "test");
    PassType pass(reader, flags);
    value.VisitFields(pass);
    EXPECT_FALSE(reader.Failed());
    return reader.Position();
}

struct StringHolder {
    CoreString text;
    template <class Pass> void VisitFields(Pass& pass) {
        VisitString(pass, "text", text);
        pass.Align();
    }
};

// Unlike StringHolder, this needs no Align: the array visitor pads after each string.
struct StringArrayHolder {
    std::vector<CoreString> items;
    template <class Pass> void VisitFields(Pass& pass) { VisitStringArray(pass, "items", items); }
};

struct RefHolder {
    ObjectRef ref;
    template <class Pass> void VisitFields(Pass& pass) { VisitObjectRef(pass, "ref", "ORef<X>", ref); }
};

// NamedAsset is abstract; a concrete class derived from it without fields of its own.
struct ConcreteAsset : NamedAsset {
    ConcreteAsset() : NamedAsset(kMemCategoryGlobalNew, 0) {}
};

// Least significant byte first on any machine: 1000 gives E8 03 00 00.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// Most significant byte first, the form fed to the swapped pass: 3 gives 00 00 00 03.
Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Leaves out the terminating zero, because a stored string carries its count instead.
Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

class FieldVisitorsTest : public testing::Test {
protected:
    // Clearing first keeps classes registered elsewhere in the process out of this test. The
    // tables are built last, once the builtin classes are registered.
    void SetUp() override {
        CleanupClassTables();
        ResetClassRegistry();
        RegisterBuiltinClasses();
        BuildClassTables();
    }
    void TearDown() override {
        CleanupClassTables();
        ResetClassRegistry();
    }
};

TEST_F(FieldVisitorsTest, StringsAreCountThenCharactersThenPadding) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    // Padding brings the characters up to a multiple of four: 3 characters take one zero byte, 4
    // take none and 5 take three. An empty string is its count alone.
    const Case cases[] = {
        {"", Le32(0)},
        {"abc", Cat({Le32(3), Text("abc"), {0}})},
        {"abcd", Cat({Le32(4), Text("abcd")})},
        {"abcde", Cat({Le32(5), Text("abcde"), {0, 0, 0}})},
    };
    for (const Case& c : cases) {
        StringHolder written{CoreString(c.text)};
        EXPECT_EQ(Write(written), c.bytes) << c.text;

        // Starts with other text, so the empty case shows that the old value really is replaced.
        StringHolder native{CoreString("old")};
        EXPECT_EQ(Read<NativeReadPass>(c.bytes, native), c.bytes.size());
        EXPECT_EQ(native.text, c.text);

        Bytes swapped = c.bytes;
        // Only the four count bytes are reversed; the characters are single bytes and have no byte
        // order.
        std::reverse(swapped.begin(), swapped.begin() + 4);
        StringHolder other{CoreString("old")};
        EXPECT_EQ(Read<SwappedReadPass>(swapped, other), c.bytes.size());
        EXPECT_EQ(other.text, c.text);
    }
}

TEST_F(FieldVisitorsTest, StringArraysReadEachStringsPadding) {
    StringArrayHolder written{{CoreString("a"), CoreString("bcde"), CoreString()}};
    // Each string is padded separately: 4 bytes for the array count, 8 for "a", 8 for "bcde" and 4
    // for the empty string, 24 in all.
    const Bytes expected = Cat({Le32(3), Le32(1), Text("a"), {0, 0, 0}, Le32(4), Text("bcde"), Le32(0)});
    EXPECT_EQ(Write(written), expected);

    // Four items to begin with, so reading three has to shrink the array as well as overwrite it.
    StringArrayHolder native{{CoreString("x"), CoreString("y"), CoreString("z"), CoreString("w")}};
    EXPECT_EQ(Read<NativeReadPass>(expected, native), expected.size());
    EXPECT_EQ(native.items, written.items) << "resized to exactly the stored count";

    const Bytes swapped = Cat({Be32(3), Be32(1), Text("a"), {0, 0, 0}, Be32(4), Text("bcde"), Be32(0)});
    StringArrayHolder other;
    EXPECT_EQ(Read<SwappedReadPass>(swapped, other), expected.size());
    EXPECT_EQ(other.items, written.items);
}

TEST_F(FieldVisitorsTest, ABadStringCountFailsTheReaderAndKeepsTheString) {
    // The count claims 1000 characters, but two follow. The visitor is called directly below
    // because the Read helper expects a reader that has not failed.
    const Bytes bytes = Cat({Le32(1000), Text("ab")});
    StringHolder holder{CoreString("kept")};
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "bad count");
    NativeReadPass pass(reader);
    VisitString(pass, "text", holder.text);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(holder.text, "kept");
}

TEST_F(FieldVisitorsTest, SchemaOfAStringIsAnAlignedArrayOfChars) {
    StringHolder holder;
    // Visits the string with flag 1 and without an Align call, so the align mark checked below
    // must come from VisitString itself.
    struct SchemaOnly {
        StringHolder* holder;
        void VisitFields(SchemaPass& pass) { VisitString(pass, "text", holder->text, 1); }
    } schema{&holder};
    const TypeTree tree = SchemaOf(schema, "Holder");
    // The four nodes are the root, the string field, its character array and the array's element.
    // The stored count therefore has no node of its own.
    ASSERT_EQ(tree.NodeCount(), 4u);
    const TypeNode& field = tree.Node(1);
    EXPECT_EQ(field.name, "text");
    EXPECT_EQ(field.typeName, kTypeNameString);
    EXPECT_EQ(field.flags & 1u, 1u);
    EXPECT_NE(field.flags & kTypeNodeAlign, 0u);
    EXPECT_TRUE(tree.Node(2).isArray);
    EXPECT_EQ(tree.Node(2).name, kContainerName);
    EXPECT_EQ(tree.Node(3).name, kElementName);
    EXPECT_EQ(tree.Node(3).typeName, kTypeNameChar);
    EXPECT_EQ(tree.Node(3).byteSize, 1);
}

TEST_F(FieldVisitorsTest, RecordRoundTripsThroughEveryReadPass) {
    BaseObject* object = CreateObjectOfClass(18, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
    VisitorRecord written;
    written.label = "lamp";
    // The empty tag sits between two others, so a padding mistake there would shift the third one.
    written.tags = {CoreString("warm"), CoreString(""), CoreString("ceiling")};
    written.tint = Float4(0.25f, 0.5f, 0.75f, 1.0f);
    written.target.Set(object);
    const Bytes bytes = Write(written);
    const TypeTree tree = SchemaOf(written, VisitorRecord::kTypeName);
    EXPECT_TRUE(tree.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false));

    // A reference read from data holds its id with the low bit set. Word() is checked before
    // Get(), because Get() settles the reference and the tagged id is then gone from the word.
    auto expectSame = [&](VisitorRecord& read, const char* what) {
        EXPECT_EQ(read.label, written.label) << what;
        EXPECT_EQ(read.tags, written.tags) << what;
        EXPECT_EQ(read.tint, written.tint) << what;
        EXPECT_EQ(read.target.Word(), static_cast<uint32_t>(object->GetId()) | 1u) << what;
        EXPECT_EQ(read.target.Get(), object) << what;
    };
    VisitorRecord native;
    EXPECT_EQ(Read<NativeReadPass>(bytes, native), bytes.size());
    expectSame(native, "native");

    // Same layout now as stored: arrays are read in place.
    VisitorRecord inPlace;
    TolerantReadPass sameLayout(tree, &tree, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, "same");
    inPlace.VisitFields(sameLayout);
    EXPECT_FALSE(sameLayout.Failed());
    expectSame(inPlace, "tolerant, same layout");

    // Without the current tree every element is matched by name.
    VisitorRecord byName;
    TolerantReadPass named(tree, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, "named");
    byName.VisitFields(named);
    EXPECT_FALSE(named.Failed());
    expectSame(byName, "tolerant, by name");
    DestroyObject(object);
}

TEST_F(FieldVisitorsTest, TolerantFloat4KeepsAMissingComponent) {
    // An older layout whose tint lacks z.
    TypeTree stored;
    {
        SchemaPass pass(stored, "Holder");
        pass.BeginField("tint", kTypeNameFloat4, nullptr, 0);
        VisitSchemaLeaf(pass, "x", kTypeNameFloat, nullptr, 4);
        VisitSchemaLeaf(pass, "y", kTypeNameFloat, nullptr, 4);
        VisitSchemaLeaf(pass, "w", kTypeNameFloat, nullptr, 4);
        pass.EndField();
        ASSERT_TRUE(pass.Finish());
    }
    // The three values are x, y and w. The third must reach w by its name and not land in z by
    // position, while z has no stored node and keeps the 9 it had.
    const float values[] = {1.0f, 2.0f, 4.0f};
    Float4 tint(9.0f, 9.0f, 9.0f, 9.0f);
    TolerantReadPass pass(stored, nullptr, values, sizeof(values), 0, "older");
    VisitFloat4Field(pass, "tint", tint);
    EXPECT_EQ(tint, Float4(1.0f, 2.0f, 9.0f, 4.0f));
}

TEST_F(FieldVisitorsTest, ReferenceWriteForms) {
    // The store makes itself current on construction, so mapped references are converted by its
    // rule of 1000 ids per file.
    RecordingObjectStore store;
    BaseObject* object = CreateObjectOfClass(18, 4320, kMemCategoryGlobalNew, kCreateRegisterLocked);
    struct Case {
        const char* what;
        uintptr_t word;
        uint32_t flags;
        Bytes bytes;
    };
    // The word has three forms: 0 for null, a pointer with its low bit clear, and an id with its
    // low bit set, so 77 means id 76. Without mapping, the pair is the id and 0. With
    // kTransferMapReferences the store splits the id: 4320 / 1000 is 4 and the remainder is 320.
    const Case cases[] = {
        {"resolved", reinterpret_cast<uintptr_t>(object), 0, Cat({Le32(4320), Le32(0)})},
        {"null", 0, 0, Cat({Le32(0), Le32(0)})},
        {"tagged", 77u | 1u, 0, Cat({Le32(76), Le32(0)})},
        {"resolved, mapped", reinterpret_cast<uintptr_t>(object), kTransferMapReferences,
         Cat({Le32(4), Le32(320)})},
    };
    for (const Case& c : cases) {
        RefHolder holder;
        holder.ref.SetWord(c.word);
        EXPECT_EQ(Write(holder, c.flags), c.bytes) << c.what;
    }

    RefHolder plain;
    // The second integer is 99 to show that it is ignored without mapping: the word is 4320 with
    // its low bit set and nothing more.
    Read<NativeReadPass>(Cat({Le32(4320), Le32(99)}), plain);
    EXPECT_EQ(plain.ref.Word(), 4321u) << "the first integer is the id, tagged";
    RefHolder mapped;
    // The pair goes back through the store: 4 * 1000 + 320 is 4320. The store's own table is
    // empty, so Get() must find the object among the registered ones.
    Read<NativeReadPass>(Cat({Le32(4), Le32(320)}), mapped, kTransferMapReferences);
    EXPECT_EQ(mapped.ref.Get(), object);
    RefHolder swapped;
    Read<SwappedReadPass>(Cat({Be32(4), Be32(320)}), swapped, kTransferMapReferences);
    EXPECT_EQ(swapped.ref.Word(), 4321u) << "4320 tagged";
    RefHolder zero;
    // A stored id of 0 first gives word 1, a tagged zero. Get() then returns null and settles the
    // word to 0, the plain null form, so the order of these three checks matters.
    Read<NativeReadPass>(Cat({Le32(0), Le32(0)}), zero);
    EXPECT_EQ(zero.ref.Word(), 1u);
    EXPECT_EQ(zero.ref.Get(), nullptr);
    EXPECT_EQ(zero.ref.Word(), 0u);
    DestroyObject(object);
}

TEST_F(FieldVisitorsTest, RemapPassHandsOverEveryWordForm) {
    BaseObject* object = CreateObjectOfClass(18, 800, kMemCategoryGlobalNew, kCreateRegisterLocked);
    // Static, so the lambda can use it without a capture; a capturing lambda does not convert to a
    // plain function pointer. It is cleared because a static outlives one run of the test.
    static std::vector<ObjectId> seen;
    seen.clear();
    ObjectIdRemapper remap = [](ObjectId id, void* argument) {
        seen.push_back(id);
        return id + *static_cast<ObjectId*>(argument);
    };
    // Reaches the remapper as its untyped argument, so it has to outlive both passes.
    ObjectId offset = 10;
    ObjectRef tagged = ObjectRef::FromId(500);
    ObjectRef resolved(object);
    ObjectRef null;
    ReferenceRemapPass storeBack(remap, &offset, true);
    VisitObjectRef(storeBack, "a", "ORef<X>", tagged);
    VisitObjectRef(storeBack, "b", "ORef<X>", resolved);
    VisitObjectRef(storeBack, "c", "ORef<X>", null);
    // The remapper is handed plain ids whatever form the word had: 500 from a tagged id, 800 from
    // a pointer, 0 from null. Results go back tagged: 510 gives 511, 810 gives 811, and null turns
    // into id 10, word 11.
    EXPECT_EQ(seen, (std::vector<ObjectId>{500, 800, 0}));
    EXPECT_EQ(tagged.Word(), 511u);
    EXPECT_EQ(resolved.Word(), 811u);
    EXPECT_EQ(null.Word(), 11u);

    ObjectRef untouched(object);
    // With false the remapper's result is not stored, so the reference still leads to the object
    // with id 800.
    ReferenceRemapPass lookOnly(remap, &offset, false);
    VisitObjectRef(lookOnly, "a", "ORef<X>", untouched);
    EXPECT_EQ(untouched.Get(), object);
    DestroyObject(object);
}

TEST_F(FieldVisitorsTest, ReferenceTypeNamesAreBuiltOnce) {
    const char* first = ReferenceTypeNameOf<NamedAsset>();
    EXPECT_STREQ(first, "ORef<NamedAsset>");
    // Compares the pointers, not the text: repeated calls for one type must return the same
    // string.
    EXPECT_EQ(ReferenceTypeNameOf<NamedAsset>(), first);
    EXPECT_STRNE(ReferenceTypeNameOf<ExtendedObject>(), first);
}

TEST_F(FieldVisitorsTest, NamedAssetNameInEveryPass) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // "Run" is followed by one zero byte although no helper here adds it, so the asset's own
    // VisitFields does the aligning.
    const Case cases[] = {{"", Le32(0)}, {"Run", Cat({Le32(3), Text("Run"), {0}})}};
    for (const Case& c : cases) {
        ConcreteAsset written, native, swapped, tolerant;
        written.SetName(c.name);
        const Bytes bytes = Write(written);
        EXPECT_EQ(bytes, c.bytes) << c.name;

        native.SetName("old");
        Read<NativeReadPass>(bytes, native);
        EXPECT_STREQ(native.GetName(), c.name);
        Bytes other = bytes;
        std::reverse(other.begin(), other.begin() + 4);
        Read<SwappedReadPass>(other, swapped);
        EXPECT_STREQ(swapped.GetName(), c.name);

        const TypeTree tree = SchemaOf(written, "NamedAsset");
        ASSERT_GE(tree.NodeCount(), 3u);
        // The class-top field carries the type name NamedAsset although the object is a
        // ConcreteAsset, because the derived class adds no fields or visitor of its own.
        EXPECT_EQ(tree.Node(1).name, kBaseFieldName);
        EXPECT_EQ(tree.Node(1).typeName, "NamedAsset");
        EXPECT_EQ(tree.Node(2).name, "name");
        EXPECT_EQ(tree.Node(2).flags & 1u, 1u);
        TolerantReadPass pass(tree, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, "asset");
        tolerant.SetName("old");
        tolerant.VisitFields(pass);
        EXPECT_STREQ(tolerant.GetName(), c.name);
    }
}

TEST_F(FieldVisitorsTest, TolerantReadWithoutTheClassTopFieldReadsNothing) {
    TypeTree stored;
    {
        SchemaPass pass(stored, "NamedAsset");
        // The field has the expected name but another type name, so the pass must not take it for
        // the NamedAsset part. Read as a string, the 7 below would be a count with no characters
        // behind it.
        pass.BeginField(kBaseFieldName, "SomethingElse", nullptr, 0);
        VisitSchemaLeaf(pass, "count", kTypeNameIntA, nullptr, 4);
        pass.EndField();
        ASSERT_TRUE(pass.Finish());
    }
    const Bytes bytes = Le32(7);
    ConcreteAsset asset;
    asset.SetName("kept");
    TolerantReadPass pass(stored, nullptr, bytes.data(), 4, 0, "other class");
    asset.VisitFields(pass);
    EXPECT_STREQ(asset.GetName(), "kept");
}

} // namespace
