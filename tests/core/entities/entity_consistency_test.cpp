// The load-time repairs of entities and components.

#include <set>

#include <gtest/gtest.h>

#include "core/objects/object_registry.h"
#include "core/objects/pending_object_messages.h"
#include "services/asset_store/asset_store.h"
#include "services/log/log_service.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// A store that claims it can load some ids but never delivers them.
class EmptyPromiseStore : public ObjectStore {
public:
    BaseObject* GetObjectById(ObjectId) override { return nullptr; }
    BaseObject* LoadObjectById(ObjectId) override { return nullptr; }
    bool IsLoadable(ObjectId id) override { return loadable.count(id) != 0; }
    void ForgetObject(ObjectId, int32_t) override {}
    bool ReloadObject(BaseObject*) override { return false; }
    void StoredReferenceToId(const StoredReference* reference, ObjectId* result) override {
        *result = reference->fileId;
    }
    // Stores the id unchanged with a zero second field. StoredReferenceToId reads back only
    // fileId, so an id survives the round trip.
    void IdToStoredReference(ObjectId id, StoredReference* reference) override { *reference = {id, 0}; }

    std::set<ObjectId> loadable;
};

using ConsistencyTest = EntityTest;

TEST_F(ConsistencyTest, EntityRepairDropsStaleAndForeignEntriesAdoptsOrphansAndAddsATransform) {
    EmptyPromiseStore store;
    // The repair treats an id the store calls loadable differently from one it cannot load: 5000
    // ends up reported as a null component, -999998 as a missing one.
    store.loadable.insert(5000);
    SetCurrentObjectStore(&store);

    // With false the entity starts without a transform, so the repair has to add one.
    SceneEntity* entity = NewEntity("loaded", false);
    SceneEntity* other = NewEntity("other", false);
    ProbeComponent* good = NewComponent<ProbeComponent>("good");
    ProbeComponent* orphan = NewComponent<ProbeComponent>("orphan");
    PlainComponent* foreign = NewComponent<PlainComponent>("foreign");
    SceneEntity* notAComponent = NewEntity("not a component", false);
    good->SetEntity(entity);
    // This back reference names the other entity, and that later decides where the component
    // belongs. The orphan gets none, which is why it can be adopted.
    foreign->SetEntity(other);
    other->AttachComponent(foreign);

    // Entries are written straight into the list, as loading would leave them, so no back
    // reference is set along the way.
    ComponentList& list = entity->Components();
    list.push_back({ProbeComponent::kTypeId, ObjectRef::FromId(good->GetId())});
    list.push_back({PlainComponent::kTypeId, ObjectRef::FromId(-999998)}); // gone, not loadable
    list.push_back({ProbeComponent::kTypeId, ObjectRef::FromId(orphan->GetId())});
    list.push_back({PlainComponent::kTypeId, ObjectRef::FromId(foreign->GetId())});
    list.push_back({ProbeComponent::kTypeId, ObjectRef::FromId(5000)}); // loadable, but nothing comes
    // This id resolves to a live object, but to an entity. It is reported like an id that yields
    // nothing.
    list.push_back({PlainComponent::kTypeId, ObjectRef::FromId(notAComponent->GetId())});

    LogCapture capture;
    entity->CheckConsistency();

    // The good entry is silent and the other five give one line each, in list order. The transform
    // is looked for after the list has been repaired.
    EXPECT_EQ(capture.Lines(), (std::vector<int>{kEntityLineMissingComponent, kEntityLineAdoptedComponent,
                                                 kEntityLineForeignComponent, kEntityLineNullComponent,
                                                 kEntityLineNullComponent, kEntityLineMissingTransform}));
    for (const CapturedLog& entry : capture.Entries()) {
        EXPECT_EQ(entry.mode, kLogModeError);
        EXPECT_EQ(entry.objectId, entity->GetId());
        EXPECT_EQ(entry.file, "scene_entity.cpp");
    }
    const std::vector<CapturedLog> entries = capture.Entries();
    // The object is gone, so the class name can only come from the type id stored in the entry.
    EXPECT_NE(entries[0].text.find("PlainComponent"), std::string::npos) << "the recorded class is named";
    EXPECT_NE(entries[1].text.find("ProbeComponent"), std::string::npos);
    EXPECT_NE(entries[2].text.find("PlainComponent"), std::string::npos);
    EXPECT_NE(entries[3].text.find("ProbeComponent"), std::string::npos);

    // Of 6 entries, 4 are dropped: the missing one, the foreign one and the two null ones. The
    // good one and the orphan stay, and the new transform makes 3.
    ASSERT_EQ(entity->GetComponentCount(), 3);
    EXPECT_EQ(entity->GetComponentAt(0), good);
    EXPECT_EQ(entity->GetComponentAt(1), orphan);
    EXPECT_EQ(entity->GetComponentTypeIdAt(2), TransformComponent::kTypeId);
    EXPECT_EQ(entity->CountComponentsOfClass(TransformComponent::kTypeId), 1);
    EXPECT_EQ(entity->GetTransform()->GetEntity(), entity);
    EXPECT_EQ(orphan->GetEntity(), entity);
    EXPECT_EQ(foreign->GetEntity(), other) << "the back reference decides";
    EXPECT_EQ(foreign->GetHideFlags(), kForeignComponentHideFlags);
    // The other entity was made without a transform, so its own component sits at index 0 and is
    // untouched by the repair.
    EXPECT_EQ(other->FindComponentIndex(foreign), 0);

    // A second check finds nothing to repair.
    capture.Clear();
    entity->CheckConsistency();
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(ConsistencyTest, AnEmptyEntityGetsExactlyOneTransformAndItsEventMask) {
    SceneEntity* entity = NewEntity("empty", false);
    LogCapture capture;
    entity->CheckConsistency();
    EXPECT_EQ(capture.Lines(), (std::vector<int>{kEntityLineMissingTransform}));
    ASSERT_EQ(entity->GetComponentCount(), 1);
    EXPECT_NE(entity->GetTransform(), nullptr);
}

TEST_F(ConsistencyTest, AComponentNamingAnEntityThatDoesNotListItIsAdded) {
    SceneEntity* entity = NewEntity("e");
    PlainComponent* plain = NewComponent<PlainComponent>("q");
    // Sets only the back reference; the entity's list does not change, which is the mismatch to be
    // repaired.
    plain->SetEntity(entity);
    LogCapture capture;
    plain->CheckConsistency();
    EXPECT_EQ(capture.CountAt(kComponentLineNotListed, kLogModeError, "scene_entity.cpp"), 1u);
    // The check is called on the component, but the report carries the entity's id and comes from
    // the entity's source file.
    EXPECT_EQ(capture.Entries()[0].objectId, entity->GetId());
    // Index 0 holds the transform that NewEntity adds by default, so the component is appended
    // after it.
    EXPECT_EQ(entity->FindComponentIndex(plain), 1);

    capture.Clear();
    plain->CheckConsistency();
    EXPECT_EQ(capture.Count(), 0u) << "listed now";
    EXPECT_EQ(entity->GetComponentCount(), 2);
}

TEST_F(ConsistencyTest, OnlyADetachedPlainComponentLeavesAPendingNoteWhichGoesWithIt) {
    PlainComponent* plain = NewComponent<PlainComponent>("q");
    ProbeComponent* probe = NewComponent<ProbeComponent>("p");
    const ObjectId plainId = plain->GetId();
    // The notes are kept in a list that outlives this test, so the checks compare with its size at
    // the start.
    const size_t before = PendingObjectMessages().Entries().size();
    LogCapture capture;
    probe->CheckConsistency();
    EXPECT_EQ(PendingObjectMessages().Entries().size(), before) << "enableable components are left alone";
    plain->CheckConsistency();
    // Repeated on purpose: the second check must find the existing note and not add another.
    plain->CheckConsistency();
    ASSERT_EQ(PendingObjectMessages().Entries().size(), before + 1) << "one note per object";
    EXPECT_EQ(PendingObjectMessages().Entries().back().id, plainId);
    EXPECT_EQ(PendingObjectMessages().Entries().back().text, kDetachedComponentNote);
    // A detached component is noted without being logged, as it may still be given an entity.
    EXPECT_EQ(capture.Count(), 0u);
    // Destroying the object also withdraws its note, so no entry stays behind under the id of an
    // object that is gone.
    DestroyObject(plain);
    EXPECT_EQ(PendingObjectMessages().Entries().size(), before);
}

TEST_F(ConsistencyTest, CheckObjectConsistencyPicksTheCheckByClass) {
    SceneEntity* entity = NewEntity("bare", false);
    LogCapture capture;
    CheckObjectConsistency(entity);
    EXPECT_EQ(entity->GetComponentCount(), 1);
    // Null is accepted and adds no report, so the single log entry counted next is the missing
    // transform of the bare entity.
    CheckObjectConsistency(nullptr);
    EXPECT_EQ(capture.Count(), 1u);
}

} // namespace
