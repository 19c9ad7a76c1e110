/*
 * Sends a ring of three linked objects through a file and back, using a SerializedFileStore
 * connected to the object system by InstallObjectStoreGlue. The fixture writes the nodes with one
 * store, destroys them, then opens the file in a second store and follows the references, so that
 * each node loads when first asked for. A global flag adds a field to the node's layout between
 * writing and reading. The rest covers reloading an edited object and what the factory answers for
 * classes it cannot create.
 */
#include "core/objects/object_store_glue.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/extended_object.h"
#include "core/objects/object_ref.h"
#include "core/objects/object_ref_visitors.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/asset_store/serialized_file_store.h"
#include "tests/core/objects/fresh_class_tables_fixture.h"

namespace {

// Whether StoreTestNode has the field a later build added.
bool gNodeHasWeight = false;

// A stored class with a value, a name and a reference to another node.
class StoreTestNode : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(StoreTestNode, ExtendedObject, 43)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()
    StoreTestNode(MemCategory category, int32_t mode) : ExtendedObject(category, mode) {}
    // Counts the calls so tests can tell a load (1) from a load followed by a reload (2).
    void PostLoad(int32_t mode) override {
        ++postLoads;
        lastPostLoadMode = mode;
    }

    int32_t value = 0;
    CoreString label;
    ObjectRef next;
    // The unusual default shows whether a read touched the field, since a stored or cleared 0
    // would differ from it.
    float weight = -1.0f; // only in the later layout
    int postLoads = 0;
    int32_t lastPostLoadMode = -1;

private:
    // Shared by the two binary read passes and the write pass; Transfer moves data in the
    // direction of the pass. The field order must match the schema overload, which describes the
    // same bytes.
    template <class Pass> void VisitBinary(Pass& pass) {
        pass.Transfer(value);
        VisitString(pass, "label", label);
        // The label can have any length, such as the five characters of "first", so the pass
        // realigns before the reference.
        pass.Align();
        VisitObjectRef(pass, "next", ReferenceTypeNameOf<StoreTestNode>(), next);
        if (gNodeHasWeight)
            pass.Transfer(weight);
    }
};

LODESTAR_IMPLEMENT_CLASS(StoreTestNode, "StoreTestNode", kClassConcrete, nullptr, nullptr)

void StoreTestNode::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, "value", kTypeNameIntA, &value, 4);
        VisitString(pass, "label", label);
        VisitObjectRef(pass, "next", ReferenceTypeNameOf<StoreTestNode>(), next);
        if (gNodeHasWeight)
            VisitSchemaLeaf(pass, "weight", kTypeNameFloat, &weight, 4);
    });
}
void StoreTestNode::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitBinary(pass);
}
void StoreTestNode::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitBinary(pass);
}
void StoreTestNode::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitBinary(pass);
}
void StoreTestNode::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    // Fields are visited by name here, so one that the file lacks, like weight in an older file,
    // keeps the value it has.
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitIntFieldA(pass, "value", value);
        VisitString(pass, "label", label);
        VisitObjectRef(pass, "next", ReferenceTypeNameOf<StoreTestNode>(), next);
        if (gNodeHasWeight)
            VisitFloatField(pass, "weight", weight);
    });
}
void StoreTestNode::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
    // The only field that names another object; value and label hold nothing to remap.
    VisitObjectRef(pass, "next", ReferenceTypeNameOf<StoreTestNode>(), next);
}

class ObjectStoreGlueTest : public FreshClassTablesTest<&StoreTestNode::InitStoreTestNodeClass> {
protected:
    void SetUp() override {
        // The flag is global, so a test that raised it must not change the layout used by the next
        // one.
        gNodeHasWeight = false;
        FreshClassTablesTest::SetUp();
    }
    void TearDown() override {
        // The base clears the current store first and then destroys the nodes a test loaded. The
        // flag is reset only after that.
        FreshClassTablesTest::TearDown();
        gNodeHasWeight = false;
        std::remove(path_);
    }

    StoreTestNode* NewNode(int32_t value, const char* label) {
        auto* node = New<StoreTestNode>();
        node->value = value;
        node->label = label;
        return node;
    }

    // Writes three nodes in a ring (a -> b -> c -> a) and destroys them.
    void WriteRing(bool otherByteOrder) {
        SerializedFileStore writer;
        InstallObjectStoreGlue(writer);
        // Set before the nodes are linked and written, and cleared again before they are destroyed
        // and the writer goes out of scope.
        SetCurrentObjectStore(&writer);
        StoreTestNode* a = NewNode(1, "first");
        StoreTestNode* b = NewNode(-2, "");
        StoreTestNode* c = NewNode(300, "third node");
        a->next.Set(b);
        b->next.Set(c);
        c->next.Set(a);
        // The order of this list matters: LoadRingAndCheck asks for stored object 1 and expects a.
        ASSERT_TRUE(writer.WriteFile(path_, {a, b, c}, otherByteOrder));
        SetCurrentObjectStore(nullptr);
        // With the originals gone, the nodes checked later can only come from the file.
        DestroyObject(a);
        DestroyObject(b);
        DestroyObject(c);
    }

    // Opens the file in a fresh store and checks the ring as it loads on demand.
    void LoadRingAndCheck(float expectedWeight) {
        SerializedFileStore reader;
        InstallObjectStoreGlue(reader);
        SetCurrentObjectStore(&reader);
        const int32_t file = reader.OpenFile(path_);
        ASSERT_NE(file, 0);
        // Turns the file and the object's number in it into an id of this session. It must be
        // positive, as FindObjectById asks the store for positive ids only.
        const ObjectId firstId = reader.IdForStoredObject(file, 1);
        ASSERT_GT(firstId, 0);
        auto* a = static_cast<StoreTestNode*>(FindObjectById(firstId));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetTypeId(), 43);
        EXPECT_EQ(a->GetId(), firstId);
        EXPECT_TRUE(a->IsPersistent());
        EXPECT_EQ(LookUpObjectIdMap(firstId), a);
        EXPECT_EQ(a->postLoads, 1);
        EXPECT_EQ(a->lastPostLoadMode, 0);
        EXPECT_EQ(a->value, 1);
        EXPECT_EQ(a->label, "first");
        EXPECT_EQ(a->weight, expectedWeight);

        auto* b = a->next.GetAs<StoreTestNode>(); // loaded on first use
        ASSERT_NE(b, nullptr);
        // The values are chosen to expose a wrong byte order: 300 is 0x0000012C and would read as
        // 0x2C010000 if the bytes were not swapped back.
        EXPECT_EQ(b->value, -2);
        EXPECT_EQ(b->label, "");
        auto* c = b->next.GetAs<StoreTestNode>();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->value, 300);
        EXPECT_EQ(c->label, "third node");
        // Resolving a's id finds the node already loaded and not a second copy, so the count below
        // stays at three.
        EXPECT_EQ(c->next.Get(), a) << "the ring closes on the live first node";
        EXPECT_EQ(CountObjectsOfClass(43), 3);
    }

    // One file per test: ctest runs the tests of this fixture in parallel in one folder.
    const std::string pathText_ =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".lssf";
    // Points into pathText_, which has to be declared first so that it is initialised before this.
    const char* path_ = pathText_.c_str();
};

TEST_F(ObjectStoreGlueTest, RingOfReferencesLoadsInNativeByteOrder) {
    WriteRing(false);
    LoadRingAndCheck(-1.0f);
}

TEST_F(ObjectStoreGlueTest, RingOfReferencesLoadsInSwappedByteOrder) {
    WriteRing(true);
    LoadRingAndCheck(-1.0f);
}

TEST_F(ObjectStoreGlueTest, AFieldAddedLaterIsReadTolerantlyAndKeepsItsDefault) {
    WriteRing(false);
    // Raised only after writing, so the file has no weight while the class now expects one; the
    // field must come out as its default of -1.
    gNodeHasWeight = true;
    LoadRingAndCheck(-1.0f);
}

TEST_F(ObjectStoreGlueTest, ReloadReadsTheStoredFieldsAgain) {
    WriteRing(false);
    SerializedFileStore reader;
    InstallObjectStoreGlue(reader);
    SetCurrentObjectStore(&reader);
    const int32_t file = reader.OpenFile(path_);
    auto* a = static_cast<StoreTestNode*>(FindObjectById(reader.IdForStoredObject(file, 1)));
    ASSERT_NE(a, nullptr);
    // These edits exist only in memory, so getting 1 and "first" back proves that the reload read
    // the file again.
    a->value = 99;
    a->label = "edited";
    EXPECT_TRUE(AssetStore().ReloadObject(a));
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(a->label, "first");
    // One call from the first load and one from the reload.
    EXPECT_EQ(a->postLoads, 2);
}

TEST_F(ObjectStoreGlueTest, FactoryAnswersForUnknownClasses) {
    RegistryObjectFactory& factory = GetRegistryObjectFactory();
    EXPECT_EQ(factory.CreateObject(130, 1000), nullptr); // abstract
    EXPECT_EQ(factory.CreateObject(77, 1002), nullptr);  // unregistered
    // An unknown class has a null name, not an empty one.
    EXPECT_EQ(factory.GetClassName(77), nullptr);
    EXPECT_STREQ(factory.GetClassName(43), "StoreTestNode");
}

} // namespace
