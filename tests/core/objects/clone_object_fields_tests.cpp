// Copying an object's serialized fields into another object of its class: references keep their ids
// whatever the object store would map them to, owner back-references are not copied, and a target
// of another class is refused and left as it was.

#include "core/objects/clone_object_fields.h"

#include <vector>

#include <gtest/gtest.h>

#include "core/entities/enableable_component.h"
#include "core/entities/scene_entity.h"
#include "core/objects/extended_object.h"
#include "core/objects/object_ref.h"
#include "core/objects/object_ref_visitors.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/log/log_service.h"
#include "tests/core/objects/fresh_class_tables_fixture.h"
#include "tests/core/objects/recording_object_store.h"
#include "tests/support/log_capture.h"

namespace {

// A class with a value, a text, a reference field resolved in place and a typed reference (a bare
// id resolved on every use).
class CloneTestNode : public ExtendedObject {
    LODESTAR_DECLARE_CLASS(CloneTestNode, ExtendedObject, 44)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()
    CloneTestNode(MemCategory category, int32_t mode) : ExtendedObject(category, mode) {}

    int32_t value = 0;
    CoreString label;
    ObjectRef next;
    ObjectId partner = 0;

private:
    template <class Pass> void VisitBinaryRead(Pass& pass) {
        pass.Read(value);
        VisitString(pass, "label", label);
        VisitObjectRef(pass, "next", ReferenceTypeNameOf<CloneTestNode>(), next);
        pass.VisitObjectRefTyped(partner);
    }
};

LODESTAR_IMPLEMENT_CLASS(CloneTestNode, "CloneTestNode", kClassConcrete, nullptr, nullptr)

void CloneTestNode::VisitFields(SchemaPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [] {});
}
void CloneTestNode::VisitFields(NativeReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitBinaryRead(pass);
}
void CloneTestNode::VisitFields(SwappedReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitBinaryRead(pass);
}
void CloneTestNode::VisitFields(NativeWritePass& pass) {
    ExtendedObject::VisitFields(pass);
    pass.Write(value);
    VisitString(pass, "label", label);
    VisitObjectRef(pass, "next", ReferenceTypeNameOf<CloneTestNode>(), next);
    pass.WriteObjectRef(partner);
}
void CloneTestNode::VisitFields(TolerantReadPass& pass) {
    ExtendedObject::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [] {});
}
void CloneTestNode::VisitFields(ReferenceRemapPass& pass) {
    ExtendedObject::VisitFields(pass);
}

// Maps every id to one stored pair and back to one id: a copy that went through the store would
// come out naming 9009.
class MisleadingStore : public RecordingObjectStore {
public:
    void IdToStoredReference(ObjectId, StoredReference* reference) override {
        *reference = StoredReference{9, 9};
    }
};

using CloneObjectFieldsTest = FreshClassTablesTest<&CloneTestNode::InitCloneTestNodeClass>;

TEST_F(CloneObjectFieldsTest, ReferencesKeepTheIdsTheyHoldWhateverTheStoreWouldMap) {
    MisleadingStore store;
    CloneTestNode* source = New<CloneTestNode>();
    CloneTestNode* resolvedTarget = New<CloneTestNode>();
    CloneTestNode* partner = New<CloneTestNode>();
    source->value = -17;
    source->label = "walk cycle";
    source->next.Set(resolvedTarget); // a resolved reference
    source->partner = partner->GetId();
    CloneTestNode* copy = New<CloneTestNode>();
    const ObjectId copyId = copy->GetId();

    LogCapture capture;
    ASSERT_TRUE(CloneObjectFields(*source, *copy));

    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(copy->GetId(), copyId) << "the target keeps its own id";
    EXPECT_EQ(copy->value, -17);
    EXPECT_EQ(copy->label, "walk cycle");
    EXPECT_EQ(copy->next.GetId(), resolvedTarget->GetId());
    EXPECT_EQ(copy->next.Get(), resolvedTarget);
    EXPECT_EQ(copy->partner, partner->GetId());
    EXPECT_EQ(ObjectRef::Resolve(copy->partner), partner);
    EXPECT_EQ(source->next.Get(), resolvedTarget) << "the source is left as it was";
}

TEST_F(CloneObjectFieldsTest, AnUnresolvedOrNullReferenceIsCopiedAsItIs) {
    CloneTestNode* source = New<CloneTestNode>();
    source->next.SetId(123456); // names an object not loaded yet
    source->partner = 0;
    CloneTestNode* copy = New<CloneTestNode>();
    copy->next.Set(source);
    copy->partner = source->GetId();

    ASSERT_TRUE(CloneObjectFields(*source, *copy));
    EXPECT_FALSE(copy->next.IsResolved());
    EXPECT_EQ(copy->next.GetId(), 123456);
    EXPECT_EQ(copy->partner, 0);
}

TEST_F(CloneObjectFieldsTest, AComponentCopyTakesItsFieldsButNotTheSourceEntity) {
    auto* entity = New<SceneEntity>();
    auto* source = New<EnableableComponent>();
    entity->AddComponent(source);
    source->SetEnabled(false);
    auto* detached = New<EnableableComponent>();

    ASSERT_TRUE(CloneObjectFields(*source, *detached));
    EXPECT_FALSE(detached->GetEnabled());
    EXPECT_EQ(detached->GetEntity(), nullptr) << "the entity does not list the copy";
    EXPECT_EQ(source->GetEntity(), entity);
    EXPECT_EQ(entity->GetComponentCount(), 1);

    // A target that runs on an active entity keeps its entity and follows its new enabled flag.
    auto* other = New<SceneEntity>();
    auto* running = New<EnableableComponent>();
    other->AddComponent(running);
    other->SetActive(true);
    ASSERT_TRUE(running->IsAddedToManager());
    ASSERT_TRUE(CloneObjectFields(*source, *running));
    EXPECT_FALSE(running->GetEnabled());
    EXPECT_FALSE(running->IsAddedToManager()) << "told as after a load";
    EXPECT_EQ(running->GetEntity(), other);
}

TEST_F(CloneObjectFieldsTest, ATargetOfAnotherClassIsRefusedAndLeftAsItWas) {
    CloneTestNode* source = New<CloneTestNode>();
    source->value = 5;
    auto* other = New<ExtendedObject>();
    auto* component = New<EnableableComponent>();
    component->SetEnabled(false);

    LogCapture capture;
    EXPECT_FALSE(CloneObjectFields(*source, *other));
    EXPECT_FALSE(CloneObjectFields(*component, *source)) << "a base or unrelated class is not its class";
    const std::vector<CapturedLog> reports = capture.Entries();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].mode, kLogModeError);
    EXPECT_EQ(reports[0].objectId, other->GetId());
    EXPECT_EQ(reports[1].objectId, source->GetId());
    EXPECT_EQ(source->value, 5);
}

} // namespace
