// The component list: add, attach, remove, detach, swap, move, queries, the event mask, hide flags,
// layer and tag announcements, and message sends.

#include <gtest/gtest.h>

#include "core/messages/engine_messages.h"
#include "core/objects/object_registry.h"
#include "services/lifetime_callbacks/lifetime_callback_registry.h"
#include "services/log/log_service.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using Events = std::vector<std::string>;

// Gives the list order as text. The casts rest on an exact type match, and whatever is neither a
// probe nor a plain component is shown as "transform".
std::vector<std::string> Labels(const SceneEntity* entity) {
    std::vector<std::string> labels;
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        EntityComponent* c = entity->GetComponentAt(i);
        if (c->GetTypeId() == ProbeComponent::kTypeId)
            labels.push_back(static_cast<ProbeComponent*>(c)->label);
        else if (c->GetTypeId() == PlainComponent::kTypeId)
            labels.push_back(static_cast<PlainComponent*>(c)->label);
        else
            labels.push_back("transform");
    }
    return labels;
}

using ComponentListTest = EntityTest;

TEST_F(ComponentListTest, AddAnnouncesTheNewComponentToAllWithItsTypeAndAddress) {
    SceneEntity* entity = NewEntity("e");
    // 0x15 is binary 1 0101; without the fifth bit, 0101 is left, which is 5.
    entity->SetHideFlags(0x15); // only the low four bits are kept
    EXPECT_EQ(entity->GetHideFlags(), 5u);
    ProbeComponent* a = NewComponent<ProbeComponent>("a");
    PlainComponent* b = NewComponent<PlainComponent>("b");
    entity->AddComponent(a);
    entity->AddComponent(b);
    // The new component gets its post-load before anyone is told of it, and the announcement then
    // runs through the list in order. That is why adding b reaches a first and b last.
    EXPECT_EQ(EntityEvents(),
              (Events{"a:postLoad 0", "a:added a", "b:postLoad 0", "a:added b", "b:added b"}));
    EXPECT_EQ(a->GetEntity(), entity);
    EXPECT_EQ(b->GetHideFlags(), 5u) << "the entity's hide flags are shared";
    // Index 0 is the transform that NewEntity adds, so the first component added by a test stands
    // at 1.
    EXPECT_EQ(entity->GetComponentTypeIdAt(1), ProbeComponent::kTypeId);
    EXPECT_EQ(Labels(entity), (std::vector<std::string>{"transform", "a", "b"}));
    // An attached component answers with its entity's name, and setting the name through the
    // component renames the entity.
    EXPECT_STREQ(a->GetName(), "e");
    a->SetName("renamed");
    EXPECT_STREQ(entity->GetName(), "renamed");

    // A later change must also reach components that are already listed, the transform included.
    entity->SetHideFlags(2);
    EXPECT_EQ(a->GetHideFlags(), 2u);
    EXPECT_EQ(entity->GetTransform()->GetHideFlags(), 2u);
}

TEST_F(ComponentListTest, AttachOnlyAppendsAndSetsTheEntity) {
    SceneEntity* entity = NewEntity("e");
    ProbeComponent* a = NewComponent<ProbeComponent>("a");
    // A mask other than 0 makes the check below meaningful: had attaching recomputed the mask, the
    // entity would show 4.
    a->eventMask = 4;
    entity->AttachComponent(a);
    EXPECT_TRUE(EntityEvents().empty());
    EXPECT_EQ(a->GetEntity(), entity);
    EXPECT_EQ(entity->GetEventMask(), 0u) << "no mask update";
}

TEST_F(ComponentListTest, TheEventMaskIsTheOrOfTheComponentsAndAChangeIsAnnounced) {
    SceneEntity* entity = NewEntity("e");
    ProbeComponent* a = NewComponent<ProbeComponent>("a");
    PlainComponent* b = NewComponent<PlainComponent>("b");
    PlainComponent* c = NewComponent<PlainComponent>("c");
    a->eventMask = 1;
    // b and c share the bit 4, so the mask is 1 | 4 | 4 = 5 and stays 5 while either of them is
    // listed.
    b->eventMask = 4;
    c->eventMask = 4;
    entity->AddComponent(a);
    entity->AddComponent(b);
    EntityEvents().clear();
    entity->AddComponent(c);
    EXPECT_EQ(entity->GetEventMask(), 5u);
    EXPECT_EQ(EntityEvents(), (Events{"c:postLoad 0", "a:added c", "b:added c", "c:added c"}))
        << "unchanged mask: no notice";

    EntityEvents().clear();
    entity->RemoveComponentAt(2); // b
    EXPECT_EQ(b->GetEntity(), nullptr);
    EXPECT_TRUE(EntityEvents().empty()) << "c still contributes 4";
    // Removing b moved c down from index 3 to 2, so the same index now names c. With it goes the
    // last 4, the mask drops from 5 to 1, and a is told the new value.
    entity->RemoveComponentAt(2); // c
    EXPECT_EQ(entity->GetEventMask(), 1u);
    EXPECT_EQ(EntityEvents(), (Events{"a:mask 1"}));
    EntityEvents().clear();
    entity->RemoveComponentAt(1); // a, the last with a mask
    EXPECT_EQ(entity->GetEventMask(), 0u);
    EXPECT_TRUE(EntityEvents().empty()) << "a is no longer listed and the transform has no notice";
    // The transform is the only entry left, so this empties the list, and the next call finds no
    // index 5.
    entity->RemoveComponentAt(0);
    entity->RemoveComponentAt(5); // out of range: nothing
    EXPECT_EQ(entity->GetComponentCount(), 0);
    EXPECT_EQ(entity->GetEventMask(), 0u);

    // A destroying entity keeps its mask at 0.
    SceneEntity* dying = NewEntity("dying");
    // Removal only took a off the first entity and did not destroy it, so it can be added here
    // with its mask of 1.
    dying->AddComponent(a);
    EXPECT_EQ(dying->GetEventMask(), 1u);
    dying->NotifyComponentsBeforeDestroy();
    // a is still listed and still offers 1, so the 0 comes from the destroying state and not from
    // an empty list.
    dying->UpdateEventMask();
    EXPECT_EQ(dying->GetEventMask(), 0u);
}

TEST_F(ComponentListTest, DetachRemovesItsOwnEntryAndKeepsTheOrder) {
    SceneEntity* entity = NewEntity("e");
    ProbeComponent* a = NewComponent<ProbeComponent>("a");
    PlainComponent* b = NewComponent<PlainComponent>("b");
    PlainComponent* c = NewComponent<PlainComponent>("c");
    for (EntityComponent* x : std::vector<EntityComponent*>{a, b, c})
        entity->AddComponent(x);
    // The component finds its own entry in the entity's list. The entries behind it close up, so c
    // moves from index 3 to 2 instead of the last entry being swapped into the gap.
    b->DetachFromEntity();
    EXPECT_EQ(b->GetEntity(), nullptr);
    EXPECT_STREQ(b->GetName(), "PlainComponent") << "a detached component answers its class name";
    EXPECT_EQ(Labels(entity), (std::vector<std::string>{"transform", "a", "c"}));
    EXPECT_EQ(entity->FindComponentIndex(c), 2);
    EXPECT_EQ(entity->FindComponentIndex(b), -1);
    b->DetachFromEntity(); // already detached: nothing
    // With no entity there is nothing to rename, so the name is dropped and the former entity
    // keeps its own.
    b->SetName("ignored");
    EXPECT_STREQ(entity->GetName(), "e");
}

TEST_F(ComponentListTest, SwapRestartsOnlyEnabledEnableableComponents) {
    SceneEntity* entity = NewEntity("e");
    ProbeComponent* on = NewComponent<ProbeComponent>("on");
    ProbeComponent* off = NewComponent<ProbeComponent>("off");
    PlainComponent* plain = NewComponent<PlainComponent>("plain");
    for (EntityComponent* x : std::vector<EntityComponent*>{on, off, plain})
        entity->AddComponent(x);
    // Disabled before the entity wakes, so this probe never joins the manager and the swap has
    // nothing to restart.
    off->SetEnabled(false);
    entity->SetActive(true);
    EntityEvents().clear();

    // The enabled probe is disabled and enabled again around the swap, so it leaves its manager
    // and joins it anew, ending in the state it began in. The disabled one only changes place.
    entity->SwapComponents(1, 2); // on <-> off
    EXPECT_EQ(Labels(entity), (std::vector<std::string>{"transform", "off", "on", "plain"}));
    EXPECT_EQ(EntityEvents(),
              (Events{"on:disabled", "on:removeFromManager", "on:enabled", "on:addToManager"}));

    EntityEvents().clear();
    entity->SwapComponents(3, 0); // plain <-> transform: neither is enableable
    EXPECT_EQ(Labels(entity), (std::vector<std::string>{"plain", "off", "on", "transform"}));
    EXPECT_TRUE(EntityEvents().empty());
    // The four entries have indexes 0 to 3, so 4 is the first index past the end, and a swap with
    // one bad index changes nothing.
    entity->SwapComponents(0, 4); // out of range
    EXPECT_EQ(Labels(entity), (std::vector<std::string>{"plain", "off", "on", "transform"}));
}

TEST_F(ComponentListTest, MoveTakesAnEntryOutAndPutsItBackKeepingTheOthersInOrder) {
    // Both indexes count the transform at 0, so a, b and c start at 1, 2 and 3.
    struct Case {
        int32_t from, to;
        std::vector<std::string> expected;
    };
    // The target index applies to the list after the entry has been taken out. For 1 to 3, taking
    // out a leaves transform, b, c, and putting it in at 3 makes it last. For 3 to 0, taking out c
    // leaves transform, a, b, and c then goes in front.
    const Case cases[] = {
        {1, 3, {"transform", "b", "c", "a"}},
        {3, 0, {"c", "transform", "a", "b"}},
        {2, 2, {"transform", "a", "b", "c"}},
        {0, 7, {"transform", "a", "b", "c"}}, // out of range: unchanged
    };
    for (const Case& test : cases) {
        // Each case gets a new entity, so one move cannot affect the start order of the next.
        SceneEntity* entity = NewEntity("e");
        for (const char* label : {"a", "b", "c"})
            entity->AddComponent(NewComponent<PlainComponent>(label));
        entity->MoveComponent(test.from, test.to);
        EXPECT_EQ(Labels(entity), test.expected) << test.from << " -> " << test.to;
    }
}

TEST_F(ComponentListTest, QueriesUseTheRecordedTypeExactlyOrByDerivation) {
    // Made without the usual transform, so the derived one is the only transform present and an
    // exact query for the base has nothing to find.
    SceneEntity* entity = NewEntity("e", false);
    auto* derived = static_cast<DerivedTransform*>(
        CreateObjectOfClass(DerivedTransform::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    ProbeComponent* probe = NewComponent<ProbeComponent>("p");
    entity->AddComponent(derived);
    entity->AddComponent(probe);
    EXPECT_EQ(entity->QueryComponent(TransformComponent::kTypeId), nullptr) << "exact match only";
    // GetTransform goes by exact type too, so a derived transform does not count as the entity's
    // transform.
    EXPECT_EQ(entity->GetTransform(), nullptr);
    EXPECT_EQ(entity->QueryComponentDerivedFrom(TransformComponent::kTypeId), derived);
    EXPECT_EQ(entity->QueryComponent(DerivedTransform::kTypeId), derived);
    EXPECT_EQ(entity->QueryComponentDerivedFrom(EnableableComponent::kTypeId), probe);
    EXPECT_EQ(entity->QueryComponent(EnableableComponent::kTypeId), nullptr);
    // Counting goes by derivation: both entries derive from EntityComponent, but only one from
    // TransformComponent.
    EXPECT_EQ(entity->CountComponentsOfClass(EntityComponent::kTypeId), 2);
    EXPECT_EQ(entity->CountComponentsOfClass(TransformComponent::kTypeId), 1);
    EXPECT_EQ(entity->CountComponentsOfClass(PlainComponent::kTypeId), 0);

    auto* transform = static_cast<TransformComponent*>(
        CreateObjectOfClass(TransformComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    entity->AddComponent(transform);
    // The exact query passes over the derived transform at index 0 and finds this one at index 2,
    // while the count by derivation now includes both.
    EXPECT_EQ(entity->QueryComponent(TransformComponent::kTypeId), transform);
    EXPECT_EQ(entity->CountComponentsOfClass(TransformComponent::kTypeId), 2);

    // The recorded TypeId decides, not the live object's: an entry re-pointed by id takes the
    // class of the object it now names.
    entity->SetComponentEntryById(probe->GetId(), 0);
    // Entry 0 held the derived transform and now names the probe, which is therefore listed twice,
    // at 0 and at 1.
    EXPECT_EQ(entity->GetComponentTypeIdAt(0), ProbeComponent::kTypeId);
    // Setting by id records the type but leaves the reference unresolved, and the query below
    // still gives back the object itself.
    EXPECT_FALSE(entity->Components()[0].component.IsResolved());
    EXPECT_EQ(entity->QueryComponent(ProbeComponent::kTypeId), probe);
    entity->SetComponentEntryById(-123456, 0); // names nothing: unchanged
    EXPECT_EQ(entity->GetComponentTypeIdAt(0), ProbeComponent::kTypeId);
}

TEST_F(ComponentListTest, LayerAndTagChangesAreAnnouncedAndBadLayersRefused) {
    SceneEntity* entity = NewEntity("e");
    entity->AddComponent(NewComponent<ProbeComponent>("p"));
    entity->AddComponent(NewComponent<PlainComponent>("q")); // no handler: not told
    EntityEvents().clear();
    LogCapture capture;
    // 31 is the highest layer accepted; the loop below tries 32, just past it, and -1, below the
    // lowest.
    entity->SetLayer(31);
    EXPECT_EQ(entity->GetLayer(), 31);
    entity->SetTag(20001);
    EXPECT_EQ(entity->GetTag(), 20001);
    // There is one event for each setter, since layer and tag changes are sent as the same
    // message.
    EXPECT_EQ(EntityEvents(), (Events{"p:layerOrTag 0", "p:layerOrTag 0"}));
    EXPECT_EQ(capture.Count(), 0u);

    EntityEvents().clear();
    for (int32_t bad : {32, 1000, -1}) {
        entity->SetLayer(bad);
        EXPECT_EQ(entity->GetLayer(), 31) << bad;
    }
    EXPECT_TRUE(EntityEvents().empty());
    // Each of the three refused layers logs one error, and the last good layer, 31, stays in
    // place.
    EXPECT_EQ(capture.CountAt(kEntityLineLayerOutOfRange, kLogModeError, "scene_entity.cpp"), 3u);
    EXPECT_EQ(capture.Entries()[0].objectId, 0);

    entity->Reset();
    EXPECT_EQ(entity->GetLayer(), 0);
    EXPECT_EQ(entity->GetTag(), 0);
}

TEST_F(ComponentListTest, MessagesReachOnlyComponentsWhoseRecordedClassSupportsThem) {
    SceneEntity* empty = NewEntity("empty", false);
    MessageData data;
    // There is not even a transform here, so the send runs over an empty list.
    empty->SendMessageToComponents(LayerOrTagChangedMessage, data); // nothing to do
    EXPECT_FALSE(empty->CanAnyComponentHandle(LayerOrTagChangedMessage));

    SceneEntity* entity = NewEntity("e");
    PlainComponent* plain = NewComponent<PlainComponent>("q");
    entity->AddComponent(plain);
    // Neither the transform nor the plain component handles this message, although the plain one
    // does handle the added message. The answer turns to true only once a probe is listed.
    EXPECT_FALSE(entity->CanAnyComponentHandle(LayerOrTagChangedMessage));
    EXPECT_TRUE(entity->CanAnyComponentHandle(ComponentAddedMessage));
    ProbeComponent* probe = NewComponent<ProbeComponent>("p");
    entity->AddComponent(probe);
    EXPECT_TRUE(entity->CanAnyComponentHandle(LayerOrTagChangedMessage));

    EntityEvents().clear();
    // A component sends through its entity, which offers the message to the whole list. The sender
    // has no handler for it, so only the probe records it.
    plain->SendMessageToEntity(LayerOrTagChangedMessage);
    EXPECT_EQ(EntityEvents(), (Events{"p:layerOrTag 0"}));

    // A component that went away (its entry resolves to null) receives nothing.
    entity->Components()[2].component.SetId(-777776);
    EntityEvents().clear();
    MessageData added = MessageData::FromPointer(kMessageParameterComponent, plain);
    // The list is transform, q, p, so the entry given an id that names nothing is the probe's. The
    // send skips it and still delivers to q, which reports itself because it is also the component
    // in the message.
    entity->SendMessageToComponents(ComponentAddedMessage, added);
    EXPECT_EQ(EntityEvents(), (Events{"q:added q"}));
}

TEST_F(ComponentListTest, NotifyBeforeDestroyTellsEveryComponentInOrder) {
    SceneEntity* entity = NewEntity("e");
    entity->AddComponent(NewComponent<ProbeComponent>("a"));
    entity->AddComponent(NewComponent<ProbeComponent>("b"));
    EntityEvents().clear();
    entity->NotifyComponentsBeforeDestroy();
    EXPECT_TRUE(entity->IsDestroying());
    // The events follow list order; the transform at index 0 comes first but records nothing.
    EXPECT_EQ(EntityEvents(), (Events{"a:destroying", "b:destroying"}));
}

TEST_F(ComponentListTest, NameAndRefreshFireTheEntityChangedCallback) {
    // The callback is a plain function pointer and its lambda can capture nothing, so the list has
    // to be static for the lambda to reach it.
    static std::vector<SceneEntity*> changed;
    changed.clear();
    SetEntityChangedCallback([](SceneEntity* e) { changed.push_back(e); });
    SceneEntity* entity = NewEntity("first");
    entity->SetName("second");
    entity->Refresh(0);
    // The callback is global and would otherwise stay set for the tests that follow.
    SetEntityChangedCallback(nullptr);
    // The three calls come from NewEntity, which names the entity, from SetName and from Refresh.
    EXPECT_EQ(changed, (std::vector<SceneEntity*>{entity, entity, entity}));
    EXPECT_STREQ(entity->GetName(), "second");

    static int notified = 0;
    SetGlobalNotifyCallback([] { ++notified; });
    InvokeGlobalNotifyCallback();
    SetGlobalNotifyCallback(nullptr);
    // With no callback set the call does nothing, so the count stays at 1.
    InvokeGlobalNotifyCallback();
    EXPECT_EQ(notified, 1);
}

TEST_F(ComponentListTest, ADestroyedComponentIsNeverCalledBackForWhatItWatched) {
    static std::vector<std::pair<void*, void*>> calls;
    calls.clear();
    const LifetimeCallback record = [](void* watched, void* user) { calls.emplace_back(watched, user); };
    ProbeComponent* watcher = NewComponent<ProbeComponent>("watcher");
    ProbeComponent* watched = NewComponent<ProbeComponent>("watched");
    PlainComponent* observer = NewComponent<PlainComponent>("observer");
    LifetimeCallbackRegistry& callbacks = LifetimeCallbackRegistry::Instance();
    // Select names the watcher for registrations that give none, so the first Register below
    // records watcher as the one to call, while the second names observer itself.
    callbacks.Select(watcher);
    callbacks.Register(watched, record); // the watcher watches another component
    callbacks.Register(watcher, record, observer);

    // The watcher has two roles here. As the watched object, its end is reported to observer; as a
    // watcher, its own registration on watched has to be dropped.
    DestroyObject(watcher);
    EXPECT_EQ(calls, (std::vector<std::pair<void*, void*>>{{watcher, observer}}))
        << "whoever watched the component hears of its end";
    // If that registration had survived, this would call back with the address of the destroyed
    // watcher and make a second entry.
    DestroyObject(watched);
    EXPECT_EQ(calls.size(), 1u) << "the destroyed watcher is not called with its dangling address";
}

} // namespace
