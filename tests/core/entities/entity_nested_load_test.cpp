// Loads that run while an entity's component list or a transform's child list is being read. The
// object store loads an object the first time a reference to it is resolved and repairs it at once,
// so the repair of one object runs inside the resolution of another's reference, and can change the
// very list that reference lives in.

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "core/messages/engine_messages.h"
#include "core/objects/object_registry.h"
#include "services/asset_store/asset_store.h"
#include "services/log/log_service.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Makes an object the first time its id is asked for, then runs the load-time repair and the
// post-load on it before answering, as the object store does: the object is known by its id
// before its repair runs, so references to it resolve from inside that repair.
class NestedLoadingStore : public ObjectStore {
public:
    BaseObject* GetObjectById(ObjectId id) override {
        auto made = made_.find(id);
        if (made != made_.end())
            return made->second;
        auto maker = makers.find(id);
        if (maker == makers.end())
            return nullptr;
        BaseObject* object = maker->second(id);
        made_[id] = object;
        CheckObjectConsistency(object);
        object->PostLoad(0);
        return object;
    }
    BaseObject* LoadObjectById(ObjectId id) override { return GetObjectById(id); }
    bool IsLoadable(ObjectId id) override { return makers.count(id) != 0; }
    void ForgetObject(ObjectId id, int32_t) override { made_.erase(id); }
    bool ReloadObject(BaseObject*) override { return false; }
    void StoredReferenceToId(const StoredReference* reference, ObjectId* result) override {
        *result = reference->fileId;
    }
    void IdToStoredReference(ObjectId id, StoredReference* reference) override { *reference = {id, 0}; }

    std::map<ObjectId, std::function<BaseObject*(ObjectId)>> makers;

private:
    std::map<ObjectId, BaseObject*> made_;
};

class NestedLoadTest : public EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        SetCurrentObjectStore(&store);
    }

    template <class T> T* Create(ObjectId id) {
        return static_cast<T*>(
            CreateObjectOfClass(T::kTypeId, id, kMemCategoryGlobalNew, kCreateRegisterLocked));
    }
    // An entity made now, as one being loaded: its list holds stored entries, unresolved, and its
    // active state is yet to be computed. Nothing here resolves an entry.
    SceneEntity* EntityListing(ObjectId id, std::initializer_list<ComponentEntry> entries) {
        auto* entity = Create<SceneEntity>(id);
        entity->SetName("loaded");
        for (const ComponentEntry& entry : entries)
            entity->Components().push_back(entry);
        entity->Components().shrink_to_fit();
        return entity;
    }
    // A transform the store makes on demand, named by its entity and parent as stored.
    void StoredTransform(ObjectId id, ObjectId entity, ObjectId parent, std::vector<ObjectId> children = {}) {
        store.makers[id] = [this, entity, parent, children](ObjectId self) {
            auto* transform = Create<TransformComponent>(self);
            transform->EntityRef() = ObjectRef::FromId(entity);
            transform->ParentRef() = ObjectRef::FromId(parent);
            for (ObjectId child : children)
                transform->Children().push_back(ObjectRef::FromId(child));
            return transform;
        };
    }

    NestedLoadingStore store;
};

ComponentEntry Stored(TypeId recorded, ObjectId id) {
    return ComponentEntry{recorded, ObjectRef::FromId(id)};
}

// The file labels the enableable component as the transform (4) and the transform as an enableable
// component (8). The component's post-load, which runs while the entity resolves its first entry,
// asks whether the entity is active, which looks for the entity's transform before the repair has
// put the real classes in the records. Taken as a transform, the component's memory gives a parent
// reference to address 0x10.
TEST_F(NestedLoadTest, AComponentRecordedAsTheTransformIsNotTakenForOne) {
    auto* padded = static_cast<PaddedEnableable*>(nullptr);
    store.makers[102] = [&](ObjectId self) {
        padded = Create<PaddedEnableable>(self);
        padded->EntityRef() = ObjectRef::FromId(100);
        return padded;
    };
    StoredTransform(104, 100, 0);
    SceneEntity* entity = EntityListing(
        100, {Stored(TransformComponent::kTypeId, 102), Stored(EnableableComponent::kTypeId, 104)});

    LogCapture capture;
    entity->CheckConsistency();

    EXPECT_EQ(capture.Count(), 0u) << "both components name the entity that lists them";
    ASSERT_NE(padded, nullptr);
    ASSERT_EQ(entity->GetComponentCount(), 2);
    EXPECT_EQ(entity->GetComponentTypeIdAt(0), PaddedEnableable::kTypeId)
        << "records now name the real classes";
    EXPECT_EQ(entity->GetComponentTypeIdAt(1), TransformComponent::kTypeId);
    ASSERT_NE(entity->GetTransform(), nullptr);
    EXPECT_EQ(entity->GetTransform()->GetId(), 104);
    EXPECT_EQ(entity->QueryComponent(TransformComponent::kTypeId), entity->GetTransform());
}

// Queries and messages by a recorded class never hand out an object of another class.
TEST_F(NestedLoadTest, QueriesAndMessagesByAWrongRecordReachNothing) {
    SceneEntity* entity = NewEntity("mislabelled");
    PlainComponent* plain = NewComponent<PlainComponent>("plain");
    entity->AttachComponent(plain);
    ProbeComponent* probe = NewComponent<ProbeComponent>("probe");
    entity->AttachComponent(probe);
    // As a file could record them: the plain component as a probe, the probe as a derived transform.
    entity->Components()[1].typeId = ProbeComponent::kTypeId;
    entity->Components()[2].typeId = DerivedTransform::kTypeId;

    EXPECT_EQ(entity->QueryComponent(ProbeComponent::kTypeId), nullptr);
    EXPECT_EQ(entity->QueryComponent(DerivedTransform::kTypeId), nullptr);
    EXPECT_EQ(entity->QueryComponentDerivedFrom(EnableableComponent::kTypeId), nullptr)
        << "the first entry recorded as enableable holds a plain component";
    EXPECT_EQ(entity->QueryComponentDerivedFrom(TransformComponent::kTypeId), entity->GetTransform());
    EntityEvents().clear();
    entity->SetLayer(3);
    EXPECT_TRUE(EntityEvents().empty()) << "the probe's handler is not called with the plain component";
}

// Freed list storage is poisoned on the host leg in 8-byte granules that lie wholly inside the freed
// block, so the lists below are sized exactly (the next entry moves them), with the entry that
// loads where such a granule covers it whatever the block's alignment, and the loads allocate
// nothing between the move and the write.

// The root's one entry names another entity, whose transform's parent is the root's own transform:
// it names the root, which does not list it. Loading the other entity loads that transform, whose
// repair adds it to the root's list while the root is still resolving the entry: the list moves,
// and the entry is written after the load returns. (Two components of the root around the entry
// size the list; nothing in between allocates, so the freed list is still poisoned when it is
// written.)
TEST_F(NestedLoadTest, AListThatGrowsWhileItsEntryLoadsIsNotWrittenAfterItMoved) {
    store.makers[200] = [&](ObjectId self) {
        auto* other = Create<SceneEntity>(self);
        other->SetName("other");
        other->Components().push_back(Stored(TransformComponent::kTypeId, 204));
        return other;
    };
    StoredTransform(202, 100, 0, {204});
    StoredTransform(204, 200, 202);
    auto* before = Create<EntityComponent>(110);
    auto* after = Create<EntityComponent>(112);
    SceneEntity* root = EntityListing(100, {ComponentEntry{EntityComponent::kTypeId, ObjectRef(before)},
                                            Stored(SceneEntity::kTypeId, 200),
                                            ComponentEntry{EntityComponent::kTypeId, ObjectRef(after)}});
    before->SetEntity(root);
    after->SetEntity(root);
    ASSERT_EQ(root->Components().capacity(), 3u) << "the next entry moves the list";

    LogCapture capture;
    root->CheckConsistency();

    EXPECT_EQ(capture.Lines(), (std::vector<int>{kComponentLineNotListed, kEntityLineNullComponent}));
    auto* other = static_cast<SceneEntity*>(ObjectIdToObject(200));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(root->GetComponentCount(), 3);
    EXPECT_EQ(root->GetComponentAt(0), before);
    EXPECT_EQ(root->GetComponentAt(1), after);
    TransformComponent* transform = root->GetTransform();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetId(), 202);
    EXPECT_EQ(transform->GetEntity(), root);
    ASSERT_NE(other->GetTransform(), nullptr);
    EXPECT_EQ(other->GetTransform()->GetParent(), transform);
}

// Every operation that reads the component list while an entry's load adds to the list. The root's
// first entry is a transform whose parent, loaded during its repair, names the root without being
// listed: that repair adds the parent to the root's list, which moves.
TEST_F(NestedLoadTest, EveryReadOfTheComponentListSurvivesALoadThatGrowsIt) {
    struct Case {
        const char* name;
        std::function<void(SceneEntity&)> read;
        TypeId recorded; // the loading entry's record: messages go only to classes that take them
        bool removesIt;
    };
    const Case cases[] = {
        {"GetComponentAt", [](SceneEntity& e) { e.GetComponentAt(0); }, TransformComponent::kTypeId, false},
        {"FindComponentIndex", [](SceneEntity& e) { e.FindComponentIndex(nullptr); },
         TransformComponent::kTypeId, false},
        {"QueryComponent", [](SceneEntity& e) { e.QueryComponent(TransformComponent::kTypeId); },
         TransformComponent::kTypeId, false},
        {"QueryComponentDerivedFrom",
         [](SceneEntity& e) { e.QueryComponentDerivedFrom(EntityComponent::kTypeId); },
         TransformComponent::kTypeId, false},
        {"GetTransform", [](SceneEntity& e) { e.GetTransform(); }, TransformComponent::kTypeId, false},
        {"RemoveComponentAt", [](SceneEntity& e) { e.RemoveComponentAt(0); }, TransformComponent::kTypeId,
         true},
        {"SwapComponents", [](SceneEntity& e) { e.SwapComponents(0, 0); }, TransformComponent::kTypeId,
         false},
        {"SetHideFlags", [](SceneEntity& e) { e.SetHideFlags(1); }, TransformComponent::kTypeId, false},
        {"UpdateEventMask", [](SceneEntity& e) { e.UpdateEventMask(); }, TransformComponent::kTypeId, false},
        {"SendMessageToComponents",
         [](SceneEntity& e) {
             MessageData data;
             e.SendMessageToComponents(LayerOrTagChangedMessage, data);
         },
         ProbeComponent::kTypeId, false},
        {"IsActive", [](SceneEntity& e) { e.IsActive(); }, TransformComponent::kTypeId, false},
        {"RunActivation", [](SceneEntity& e) { e.RunActivation(0); }, TransformComponent::kTypeId, false},
        {"NotifyComponentsBeforeDestroy", [](SceneEntity& e) { e.NotifyComponentsBeforeDestroy(); },
         TransformComponent::kTypeId, false},
        {"CheckConsistency", [](SceneEntity& e) { e.CheckConsistency(); }, TransformComponent::kTypeId,
         false},
    };
    ObjectId id = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectId root = id, child = id + 2, parent = id + 4;
        id += 10;
        StoredTransform(child, root, parent);
        StoredTransform(parent, root, 0, {child});
        auto* plain = Create<EntityComponent>(id - 4); // takes no message: its class has no handlers
        SceneEntity* entity =
            EntityListing(root, {Stored(c.recorded, child), {EntityComponent::kTypeId, ObjectRef(plain)}});
        plain->SetEntity(entity);
        ASSERT_EQ(entity->Components().capacity(), 2u);

        LogCapture capture;
        c.read(*entity);

        EXPECT_EQ(capture.CountAt(kComponentLineNotListed, kLogModeError, "scene_entity.cpp"), 1u);
        auto* loaded = static_cast<TransformComponent*>(ObjectIdToObject(child));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetParent(), ObjectIdToObject(parent));
        const int32_t shift = c.removesIt ? 1 : 0;
        ASSERT_EQ(entity->GetComponentCount(), 3 - shift);
        EXPECT_EQ(entity->FindComponentIndex(loaded), c.removesIt ? -1 : 0)
            << "the entry holds what it named";
        EXPECT_EQ(entity->FindComponentIndex(plain), 1 - shift);
        EXPECT_EQ(entity->FindComponentIndex(ObjectIdToObject(parent)), 2 - shift);
    }
}

// The same for a transform's child list. Loading the middle child loads, through its own child's
// entity, a transform that names the parent as its parent without being listed there: its repair
// adds it to the parent's list, which moves.
TEST_F(NestedLoadTest, EveryReadOfAChildListSurvivesALoadThatGrowsIt) {
    struct Case {
        const char* name;
        std::function<void(SceneEntity&, TransformComponent&)> read;
    };
    const Case cases[] = {
        {"GetChild", [](SceneEntity&, TransformComponent& t) { t.GetChild(1); }},
        {"FindChildByName", [](SceneEntity&, TransformComponent& t) { t.FindChildByName("none"); }},
        {"NotifyChangedMask", [](SceneEntity&, TransformComponent& t) { t.NotifyChangedMask(1); }},
        {"CheckConsistency", [](SceneEntity&, TransformComponent& t) { t.CheckConsistency(); }},
        {"SetActiveRecursively", [](SceneEntity& e, TransformComponent&) { e.SetActiveRecursively(true); }},
        {"RunActivation", [](SceneEntity& e, TransformComponent&) { e.RunActivation(0); }},
    };
    ObjectId id = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // child (no entity) > grandchild, of entity `holder`, which lists `late` first: late names
        // the parent transform as its parent.
        const ObjectId child = id + 2, grandchild = id + 4, holder = id + 6, late = id + 8;
        id += 10;
        SceneEntity* entity = NewEntity("parent");
        TransformComponent* transform = entity->GetTransform();
        SceneEntity* first = NewEntity("first");
        SceneEntity* last = NewEntity("last");
        Parent(first, entity);
        transform->Children().push_back(ObjectRef::FromId(child));
        Parent(last, entity);
        transform->Children().shrink_to_fit();
        ASSERT_EQ(transform->Children().capacity(), 3u);
        StoredTransform(child, 0, transform->GetId(), {grandchild});
        StoredTransform(grandchild, holder, child);
        store.makers[holder] = [this, late, grandchild](ObjectId self) {
            auto* entity = Create<SceneEntity>(self);
            entity->Components().push_back(Stored(TransformComponent::kTypeId, late));
            entity->Components().push_back(Stored(TransformComponent::kTypeId, grandchild));
            return entity;
        };
        StoredTransform(late, holder, transform->GetId());

        LogCapture capture;
        c.read(*entity, *transform);

        EXPECT_EQ(capture.CountAt(kTransformLineChildListed, kLogModeError, "scene_entity.cpp"), 1u);
        ASSERT_EQ(transform->GetChildCount(), 4);
        EXPECT_EQ(transform->GetChild(0), first->GetTransform());
        EXPECT_EQ(transform->GetChild(1), ObjectIdToObject(child));
        EXPECT_EQ(transform->GetChild(2), last->GetTransform());
        EXPECT_EQ(transform->GetChild(3), ObjectIdToObject(late));
    }
}

} // namespace
