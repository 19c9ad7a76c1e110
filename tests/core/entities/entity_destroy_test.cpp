// Destroying entities and components, in either order and through either the destroy path or the
// registry's destroy forms. Freed objects are poisoned on the host leg (their pool heaps poison
// freed blocks), so a stale entry or back reference that is followed ends the test there.

#include <algorithm>

#include <gtest/gtest.h>

#include "core/messages/engine_messages.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

class EntityDestroyTest : public EntityTest {
protected:
    bool Alive(ObjectId id) { return ObjectIdToObject(id) != nullptr; }

    // An active entity with its transform and the components, added in order.
    SceneEntity* ActiveEntity(const char* name, std::initializer_list<EntityComponent*> components) {
        SceneEntity* entity = NewEntity(name);
        for (EntityComponent* component : components)
            entity->AddComponent(component);
        entity->SetActive(true);
        return entity;
    }

    std::vector<std::string> EventsOf(const std::string& label) {
        std::vector<std::string> events;
        for (const std::string& event : EntityEvents())
            if (event.compare(0, label.size() + 1, label + ":") == 0)
                events.push_back(event.substr(label.size() + 1));
        return events;
    }
};

// A lamp with its transform, two probes and a plain component listed twice, an entry naming another
// entity's component, and two children: the components go with the lamp, once each, the last listed
// first; the other entity's component stays, and the children stay as roots.
TEST_F(EntityDestroyTest, AnEntityGoesWithItsComponentsAndItsChildrenBecomeRoots) {
    SceneEntity* lamp = NewEntity("lamp");
    ProbeComponent* first = NewComponent<ProbeComponent>("first");
    PlainComponent* plain = NewComponent<PlainComponent>("plain");
    ProbeComponent* last = NewComponent<ProbeComponent>("last");
    lamp->AddComponent(first);
    lamp->AddComponent(plain);
    lamp->AddComponent(last);
    ComponentList& list = lamp->Components();
    list.insert(list.begin() + 3, ComponentEntry{PlainComponent::kTypeId, ObjectRef(plain)}); // twice
    SceneEntity* left = NewEntity("left");
    SceneEntity* right = NewEntity("right");
    ProbeComponent* rightProbe = NewComponent<ProbeComponent>("rightProbe");
    right->AddComponent(rightProbe);
    Parent(left, lamp);
    Parent(right, lamp);
    lamp->SetActive(true);
    ASSERT_TRUE(right->IsActive());
    // Listed after the activation walk, which hands every listed component to the entity.
    SceneEntity* other = NewEntity("other");
    PlainComponent* foreign = NewComponent<PlainComponent>("foreign");
    other->AddComponent(foreign);
    list.push_back({PlainComponent::kTypeId, ObjectRef(foreign)});

    const ObjectId ids[] = {lamp->GetId(), lamp->GetTransform()->GetId(), first->GetId(), plain->GetId(),
                            last->GetId()};
    TransformComponent* leftTransform = left->GetTransform();
    leftTransform->ClearChangedMask();
    EntityEvents().clear();
    LogCapture capture;
    DestroyEntity(lamp);

    EXPECT_EQ(capture.Count(), 0u);
    for (ObjectId id : ids)
        EXPECT_FALSE(Alive(id)) << id;
    EXPECT_EQ(EventsOf("first"),
              (std::vector<std::string>{"destroying", "deactivate 0", "removeFromManager"}));
    EXPECT_EQ(EventsOf("last"),
              (std::vector<std::string>{"destroying", "deactivate 0", "removeFromManager"}));
    EXPECT_EQ(EventsOf("plain"), (std::vector<std::string>{"deactivate 0"})) << "once, though listed twice";
    const std::vector<std::string>& events = EntityEvents();
    const auto at = [&](const std::string& event) { return std::find(events.begin(), events.end(), event); };
    EXPECT_LT(at("first:destroying"), at("last:deactivate 0")) << "every component is told first";
    EXPECT_LT(at("last:deactivate 0"), at("plain:deactivate 0")) << "the last listed goes first";
    EXPECT_LT(at("plain:deactivate 0"), at("first:deactivate 0"));

    EXPECT_TRUE(Alive(foreign->GetId())) << "another entity's component stays";
    EXPECT_EQ(foreign->GetEntity(), other);
    EXPECT_EQ(other->FindComponentIndex(foreign), 1);
    for (SceneEntity* child : {left, right}) {
        ASSERT_NE(child->GetTransform(), nullptr);
        EXPECT_EQ(child->GetTransform()->GetParent(), nullptr);
        EXPECT_TRUE(child->IsActive()) << "a root with its own flag set";
    }
    EXPECT_NE(leftTransform->GetChangedMask() & kTransformChangedByParent, 0u) << "its world values moved";
    EXPECT_TRUE(rightProbe->IsAddedToManager());
    EXPECT_TRUE(EventsOf("rightProbe").empty()) << "still active: nothing to wake or put to sleep";
}

// A child that was inactive only because its parent was is active once the parent is gone.
TEST_F(EntityDestroyTest, AChildInactiveThroughItsParentWakesAsARoot) {
    SceneEntity* parent = NewEntity("parent");
    SceneEntity* child = NewEntity("child");
    ProbeComponent* probe = NewComponent<ProbeComponent>("probe");
    child->AddComponent(probe);
    Parent(child, parent);
    child->SetActiveRecursively(true);
    child->RefreshActivation();
    ASSERT_FALSE(child->IsActive());
    EntityEvents().clear();

    DestroyEntity(parent);

    EXPECT_TRUE(child->IsActive());
    EXPECT_TRUE(probe->IsAddedToManager());
    EXPECT_EQ(EventsOf("probe"), (std::vector<std::string>{"postLoad 8", "addToManager"}));
}

// A component destroyed first leaves its entity's list and the entity after it; an entity destroyed
// first leaves its components without their back reference. After each step the survivors are used.
TEST_F(EntityDestroyTest, EitherOrderLeavesNoStaleEntryOrBackReference) {
    struct Case {
        const char* name;
        void (*destroyComponent)(EntityComponent*);
        void (*destroyEntity)(SceneEntity*);
        bool componentFirst;
    };
    const Case cases[] = {
        {"destroy path, component first", &DestroyComponent, &DestroyEntity, true},
        {"registry, component first", [](EntityComponent* c) { DestroyObject(c); },
         [](SceneEntity* e) { DestroyObject(e); }, true},
        {"registry, entity first", [](EntityComponent* c) { DestroyObject(c); },
         [](SceneEntity* e) { DestroyObject(e); }, false},
        {"registry's delete, component first", [](EntityComponent* c) { DeleteObject(c); },
         [](SceneEntity* e) { DeleteObject(e); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeComponent* probe = NewComponent<ProbeComponent>("probe");
        PlainComponent* plain = NewComponent<PlainComponent>("plain");
        probe->eventMask = 4;
        plain->eventMask = 1;
        SceneEntity* entity = ActiveEntity("entity", {probe, plain});
        const ObjectId entityId = entity->GetId(), probeId = probe->GetId(), plainId = plain->GetId();
        if (c.componentFirst) {
            c.destroyComponent(probe);
            ASSERT_FALSE(Alive(probeId));
            ASSERT_EQ(entity->GetComponentCount(), 2);
            EXPECT_EQ(entity->GetComponentAt(1), plain);
            MessageData empty;
            entity->SendMessageToComponents(LayerOrTagChangedMessage, empty);
            entity->SetHideFlags(2);
            entity->UpdateEventMask();
            EXPECT_EQ(entity->GetEventMask(), 1u);
            c.destroyEntity(entity);
            ASSERT_FALSE(Alive(entityId));
            if (Alive(plainId)) {
                EXPECT_EQ(plain->GetEntity(), nullptr) << "the registry's forms leave the components";
            }
        } else {
            c.destroyEntity(entity);
            ASSERT_FALSE(Alive(entityId));
            EXPECT_EQ(probe->GetEntity(), nullptr);
            EXPECT_STREQ(probe->GetName(), "ProbeComponent") << "a detached component names its class";
            probe->SetName("renamed");
            probe->SendMessageToEntity(LayerOrTagChangedMessage);
            c.destroyComponent(probe);
            EXPECT_FALSE(Alive(probeId));
        }
    }
}

TEST_F(EntityDestroyTest, ComponentsDestroyedThroughThePathAreDeactivatedAndLeaveTheEventMask) {
    ProbeComponent* stays = NewComponent<ProbeComponent>("stays");
    ProbeComponent* goes = NewComponent<ProbeComponent>("goes");
    stays->eventMask = 1;
    goes->eventMask = 6;
    SceneEntity* entity = ActiveEntity("entity", {stays, goes});
    ASSERT_EQ(entity->GetEventMask(), 7u);
    EntityEvents().clear();

    DestroyComponent(goes);

    EXPECT_EQ(EntityEvents(),
              (std::vector<std::string>{"goes:deactivate 0", "goes:removeFromManager", "stays:mask 1"}));
    EXPECT_EQ(entity->GetEventMask(), 1u);
    EXPECT_EQ(entity->GetComponentCount(), 2);
}

// Whatever the components do while their entity calls them, the entity and its list stay: the
// destroy path refuses, with a report, and the operation goes on to the next component.
TEST_F(EntityDestroyTest, NothingIsDestroyedUnderAnOperationThatCallsTheComponents) {
    struct Case {
        const char* name;
        const char* event; // the probe event that asks for the destruction
        void (*run)(SceneEntity&);
    };
    const Case cases[] = {
        {"message", "layerOrTag", [](SceneEntity& e) { e.SetLayer(3); }},
        {"event mask", "mask 5", [](SceneEntity& e) { e.UpdateEventMask(); }},
        {"activation walk", "deactivate 0", [](SceneEntity& e) { e.SetActive(false); }},
        {"swap", "disabled", [](SceneEntity& e) { e.SwapComponents(1, 2); }},
        {"adding a component", "added",
         [](SceneEntity& e) {
             e.AddComponent(static_cast<EntityComponent*>(CreateObjectOfClass(
                 PlainComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked)));
         }},
        {"repair", "added",
         [](SceneEntity& e) {
             auto* orphan = static_cast<EntityComponent*>(CreateObjectOfClass(
                 PlainComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
             orphan->SetEntity(&e);
             orphan->CheckConsistency();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeComponent* asking = NewComponent<ProbeComponent>("asking");
        ProbeComponent* sibling = NewComponent<ProbeComponent>("sibling");
        SceneEntity* entity = ActiveEntity("busy", {asking, sibling});
        asking->eventMask = 5;
        const std::string wanted = c.event;
        int asked = 0;
        asking->hook = [&](const std::string& event) {
            if (event != wanted)
                return;
            ++asked;
            DestroyComponent(sibling);
            DestroyEntity(entity);
        };
        EntityEvents().clear();
        LogCapture capture;
        c.run(*entity);
        asking->hook = nullptr;

        EXPECT_GE(asked, 1);
        EXPECT_EQ(capture.CountAt(kEntityLineDestroyWhileCalling, kLogModeError, "scene_entity.cpp"),
                  2u * static_cast<size_t>(asked));
        EXPECT_GE(entity->GetComponentCount(), 3);
        EXPECT_GE(entity->FindComponentIndex(sibling), 0);
        const ObjectId entityId = entity->GetId();
        DestroyEntity(entity);
        EXPECT_FALSE(Alive(entityId)) << "afterwards it goes";
    }
}

// A component that asks again while it is told of the destruction changes nothing; one that asks
// for a sibling is refused: the sibling goes with the entity.
TEST_F(EntityDestroyTest, RequestsWhileTheEntityGoesChangeNothing) {
    ProbeComponent* asking = NewComponent<ProbeComponent>("asking");
    ProbeComponent* sibling = NewComponent<ProbeComponent>("sibling");
    SceneEntity* entity = ActiveEntity("going", {asking, sibling});
    const ObjectId ids[] = {entity->GetId(), asking->GetId(), sibling->GetId()};
    asking->hook = [&](const std::string& event) {
        if (event != "destroying" && event != "deactivate 0")
            return;
        DestroyEntity(entity);
        if (BaseObject* stillThere = ObjectIdToObject(ids[2]))
            DestroyComponent(static_cast<EntityComponent*>(stillThere));
    };
    LogCapture capture;
    DestroyEntity(entity);
    EXPECT_EQ(capture.CountAt(kEntityLineDestroyWhileCalling, kLogModeError, "scene_entity.cpp"), 1u)
        << "the sibling, while the entity tells its components; deactivated last, the asker finds it gone";
    for (ObjectId id : ids)
        EXPECT_FALSE(Alive(id));
}

TEST_F(EntityDestroyTest, TheTransformGoesOnlyWithItsEntity) {
    SceneEntity* entity = NewEntity("entity");
    TransformComponent* transform = entity->GetTransform();
    LogCapture capture;
    DestroyComponent(transform);
    EXPECT_EQ(capture.CountAt(kEntityLineDestroyTransformAlone, kLogModeError, "scene_entity.cpp"), 1u);
    EXPECT_EQ(entity->GetTransform(), transform);
    EXPECT_EQ(capture.Entries()[0].objectId, entity->GetId());

    PlainComponent* detached = NewComponent<PlainComponent>("detached");
    const ObjectId id = detached->GetId();
    DestroyComponent(detached);
    EXPECT_FALSE(Alive(id)) << "a detached component has no entity to leave";
    DestroyEntity(nullptr);
    DestroyComponent(nullptr);
}

} // namespace
