/*
 * Builds two small classes and checks the type tree that GenerateTypeTree makes from a live object
 * of the derived one. The schema overloads of VisitFields name the fields and pass their
 * addresses; the fixture registers both classes, creates a lantern and generates its tree before a
 * test body runs. Tests then look nodes up by dotted path and compare them with the object itself,
 * or compare the whole tree with one built straight from a SchemaPass.
 */
#include "core/objects/generate_type_tree.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/float4.h"
#include "core/math/vector3.h"
#include "core/objects/extended_object.h"
#include "core/serialization/field_visitors.h"
#include "tests/core/objects/fresh_class_tables_fixture.h"

namespace {

// A float, a bool, a one-byte toggle, a record, a vector of floats and a colour visited through
// a copy; TreeTestLantern adds a field of its own in a second class-top field.
class TreeTestLamp : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(TreeTestLamp, ExtendedObject, 45)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()
    TreeTestLamp(MemCategory category, int32_t mode) : ExtendedObject(category, mode) {}

    // Returned by value, so the visitor sees a copy's address and the tint nodes get no offset in
    // the object.
    Float4 Tint() const { return Float4(intensity, intensity, intensity, 1.0f); }

    float intensity = 1.0f;
    bool lit = false;
    uint8_t blink = 0;
    Vector3 offset;
    std::vector<float> samples;
};

class TreeTestLantern : public TreeTestLamp {
    LODESTAR_DECLARE_CLASS(TreeTestLantern, TreeTestLamp, 46)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()
    TreeTestLantern(MemCategory category, int32_t mode) : TreeTestLamp(category, mode) {}

    float wick = 0.5f;
};

LODESTAR_IMPLEMENT_CLASS(TreeTestLamp, "TreeTestLamp", kClassConcrete, nullptr, nullptr)
LODESTAR_IMPLEMENT_CLASS(TreeTestLantern, "TreeTestLantern", kClassConcrete, nullptr, nullptr)

void TreeTestLamp::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitSchemaLeaf(pass, "intensity", kTypeNameFloat, &intensity, 4);
        VisitSchemaLeaf(pass, "lit", kTypeNameBool, &lit, 1);
        VisitSchemaLeaf(pass, "blink", kTypeNameByte, &blink, 1, kFieldFlagAnimatableToggle);
        // The three leaves above take 4 + 1 + 1 = 6 bytes, so the pass aligns before the floats of
        // offset.
        pass.Align();
        pass.BeginField("offset", kTypeNameVector3, &offset, 0);
        VisitVector3(pass, offset);
        pass.EndField();
        pass.BeginField("samples", kTypeNameVector, &samples, 0);
        // The nesting gives the path samples.Array.data. One element visit describes the whole
        // array, so three samples still make a single data node.
        pass.BeginArray(kContainerName, &samples, 0);
        VisitSchemaLeaf(pass, kElementName, kTypeNameFloat, samples.data(), 4);
        pass.EndArray();
        pass.EndField();
        VisitFloat4Field(pass, "tint", Tint());
    });
}
// The lamp's own fields are described by the schema pass alone; this overload and the lamp's
// others below only pass on to the base.
void TreeTestLamp::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
}
void TreeTestLamp::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
}
void TreeTestLamp::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
}
void TreeTestLamp::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
}
void TreeTestLamp::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
}

void TreeTestLantern::VisitFields(SchemaPass& pass) {
    // The base runs first, so the lamp's fields come before wick.
    TreeTestLamp::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this,
                  [&] { VisitSchemaLeaf(pass, "wick", kTypeNameFloat, &wick, 4); });
}
void TreeTestLantern::VisitFields(NativeReadPass& pass) {
    TreeTestLamp::VisitFields(pass);
}
void TreeTestLantern::VisitFields(SwappedReadPass& pass) {
    TreeTestLamp::VisitFields(pass);
}
void TreeTestLantern::VisitFields(NativeWritePass& pass) {
    TreeTestLamp::VisitFields(pass);
}
void TreeTestLantern::VisitFields(TolerantReadPass& pass) {
    TreeTestLamp::VisitFields(pass);
}
void TreeTestLantern::VisitFields(ReferenceRemapPass& pass) {
    TreeTestLamp::VisitFields(pass);
}

// The fixture template takes one function returning a TypeId, so both registrations share this
// one; the base class is registered before the class derived from it.
TypeId InitTreeTestClasses() {
    TreeTestLamp::InitTreeTestLampClass();
    return TreeTestLantern::InitTreeTestLanternClass();
}

// Our own offsetof: the member's distance from the object's first byte.
int32_t OffsetIn(const void* object, const void* member) {
    // Meaningful only for a member inside the object; a heap address would give an arbitrary
    // distance.
    return static_cast<int32_t>(static_cast<const char*>(member) - static_cast<const char*>(object));
}

class GenerateTypeTreeTest : public FreshClassTablesTest<&InitTreeTestClasses> {
protected:
    void SetUp() override {
        FreshClassTablesTest::SetUp();
        lantern_ = New<TreeTestLantern>();
        // A filled vector gives the element node a real address to compare, since data() of an
        // empty one may be null.
        lantern_->samples = {1.0f, 2.0f, 3.0f};
        GenerateTypeTree(lantern_, tree_, 0);
        // A fatal failure in SetUp keeps the test body from running on an empty tree.
        ASSERT_FALSE(tree_.Empty());
    }

    // Not owned here: the base TearDown destroys the objects still alive.
    TreeTestLantern* lantern_ = nullptr;
    TypeTree tree_;
};

TEST_F(GenerateTypeTreeTest, FieldsOfTheObjectKnowTheirAddressAndOffset) {
    struct Case {
        const char* path;
        const void* member;
    };
    const Case cases[] = {
        {"intensity", &lantern_->intensity}, {"lit", &lantern_->lit},
        {"blink", &lantern_->blink},         {"offset", &lantern_->offset},
        {"offset.y", &lantern_->offset.y},   {"samples", &lantern_->samples},
        {"wick", &lantern_->wick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TypeNode* node = tree_.FindNode(c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->address, c.member);
        // Offsets count from the start of the whole lantern, so the inherited intensity, the
        // nested offset.y and the derived class's wick are measured from the same byte.
        EXPECT_EQ(node->byteOffset, OffsetIn(lantern_, c.member));
    }
    EXPECT_EQ(tree_.Node(0).typeName, "TreeTestLantern") << "the root carries the class name";
}

TEST_F(GenerateTypeTreeTest, ValuesOutsideTheObjectHaveNoOffset) {
    const TypeNode* element = tree_.FindNode("samples.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->address, lantern_->samples.data()) << "the element data stays addressed";
    EXPECT_EQ(element->byteOffset, -1) << "container elements live on the heap";
    // The colour was visited through a copy: none of its places is the object's.
    for (const char* path : {"tint", "tint.x", "tint.w"}) {
        SCOPED_TRACE(path);
        const TypeNode* node = tree_.FindNode(path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->byteOffset, -1);
    }
}

TEST_F(GenerateTypeTreeTest, FieldFlagsAndTypeNamesAreKept) {
    const TypeNode* blink = tree_.FindNode("blink");
    ASSERT_NE(blink, nullptr);
    EXPECT_EQ(blink->typeName, kTypeNameByte);
    EXPECT_EQ(blink->flags & kFieldFlagAnimatableToggle, kFieldFlagAnimatableToggle);
    EXPECT_EQ(tree_.FindNode("lit")->flags & kFieldFlagAnimatableToggle, 0u);
    EXPECT_EQ(tree_.FindNode("intensity")->typeName, kTypeNameFloat);
}

TEST_F(GenerateTypeTreeTest, TheTreeHasTheStoredLayout) {
    // Addresses and offsets aside, the tree is the one the writer stores.
    TypeTree stored;
    SchemaPass pass(stored, "TreeTestLantern");
    // Fills the second tree from the same object without GenerateTypeTree; Finish has to succeed
    // before the two are compared.
    lantern_->VisitFields(pass);
    ASSERT_TRUE(pass.Finish());
    EXPECT_TRUE(TypeTree::Identical(stored, tree_));
}

TEST_F(GenerateTypeTreeTest, NoObjectLeavesTheTreeEmpty) {
    // tree_ still holds the lantern's tree from SetUp, so this shows that a null object clears it.
    GenerateTypeTree(nullptr, tree_, 0);
    EXPECT_TRUE(tree_.Empty());
}

} // namespace
