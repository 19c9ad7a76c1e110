// Activation through the transform hierarchy: the cached answer, the walk (children first), the
// queued wake-ups, deactivation and the active-entity lists.

#include <gtest/gtest.h>

#include "services/log/log_service.h"
#include "tests/core/entities/entity_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using Events = std::vector<std::string>;

// The lists link nodes rather than entities, so membership is decided by comparing each node's
// owner with the entity.
bool InList(const IntrusiveList& list, const SceneEntity* entity) {
    bool found = false;
    list.ForEach(
        [&](IntrusiveListNode* node) { found |= static_cast<EntityListNode*>(node)->owner == entity; });
    return found;
}

class ActivationTest : public EntityTest {
protected:
    // parent (probe "p") <- child (probe "c", plain "c2"); entities start inactive.
    void BuildPair() {
        // The link is made while both entities are still bare, and the components follow, so the
        // child's list reads transform, c, c2 and the parent's reads transform, p. The walk order
        // that the tests expect rests on this order of adding.
        parent = NewEntity("parent");
        child = NewEntity("child");
        Parent(child, parent);
        parentProbe = NewComponent<ProbeComponent>("p");
        childProbe = NewComponent<ProbeComponent>("c");
        childPlain = NewComponent<PlainComponent>("c2");
        parent->AddComponent(parentProbe);
        child->AddComponent(childProbe);
        child->AddComponent(childPlain);
        // Adding to inactive entities has already recorded post-load 0 and "added" events. They
        // are dropped so that a test sees only what its own calls cause.
        EntityEvents().clear();
    }

    // These are null until BuildPair runs, and tests that build their own entities leave them so.
    SceneEntity* parent = nullptr;
    SceneEntity* child = nullptr;
    ProbeComponent* parentProbe = nullptr;
    ProbeComponent* childProbe = nullptr;
    PlainComponent* childPlain = nullptr;
};

TEST_F(ActivationTest, ANewEntityIsInactiveAndActivateWakesEveryComponent) {
    SceneEntity* entity = NewEntity("e");
    ProbeComponent* probe = NewComponent<ProbeComponent>("p");
    entity->AddComponent(probe);
    // The component is already in the list when the announcement goes out, so it hears of its own
    // addition, after its post-load.
    EXPECT_EQ(EntityEvents(), (Events{"p:postLoad 0", "p:added p"})) << "inactive: post-load mode 0";
    EXPECT_FALSE(entity->IsActive());
    EXPECT_EQ(entity->GetActiveCache(), 0);

    EntityEvents().clear();
    entity->Activate();
    EXPECT_TRUE(entity->GetOwnActiveFlag());
    EXPECT_TRUE(entity->IsActive());
    // Waking sends post-load mode 8, where the inactive add above sent 0, and only then does the
    // enabled probe join its manager.
    EXPECT_EQ(EntityEvents(), (Events{"p:postLoad 8", "p:addToManager"}));
    EXPECT_TRUE(probe->IsAddedToManager());
    EXPECT_TRUE(InList(SceneEntity::ActiveEntityLists().untagged, entity));

    // Adding to an active entity sends post-load 8 at once.
    EntityEvents().clear();
    ProbeComponent* late = NewComponent<ProbeComponent>("late");
    entity->AddComponent(late);
    EXPECT_EQ(EntityEvents(),
              (Events{"late:postLoad 8", "late:addToManager", "p:added late", "late:added late"}));
}

TEST_F(ActivationTest, SetActiveOnAParentQueuesChildrenFirstAndEachComponentOnce) {
    BuildPair();
    // SetActive sets the own flag of the whole subtree, so the child needs no call of its own.
    // Activate, used in the next test, is relied on only for the entity it is called on.
    parent->SetActive(true);
    EXPECT_TRUE(parent->IsActive());
    EXPECT_TRUE(child->IsActive());
    EXPECT_TRUE(child->GetOwnActiveFlag()) << "the subtree's own flags are set too";
    // The child's components come first in list order, c and then c2, followed by the parent's p.
    // c2 has no manager event because a plain component is not enableable.
    EXPECT_EQ(EntityEvents(),
              (Events{"c:postLoad 8", "c:addToManager", "c2:postLoad 8", "p:postLoad 8", "p:addToManager"}));
    EXPECT_TRUE(InList(SceneEntity::ActiveEntityLists().untagged, parent));
    EXPECT_TRUE(InList(SceneEntity::ActiveEntityLists().untagged, child));

    // Nothing changed: nothing is woken again.
    EntityEvents().clear();
    parent->SetActive(true);
    EXPECT_TRUE(EntityEvents().empty());

    EntityEvents().clear();
    parent->SetActive(false);
    // Going inactive uses the same order as waking, children first. Each component gets its
    // deactivation, here with mode 0, before it leaves its manager.
    EXPECT_EQ(EntityEvents(), (Events{"c:deactivate 0", "c:removeFromManager", "c2:deactivate 0",
                                      "p:deactivate 0", "p:removeFromManager"}));
    EXPECT_FALSE(child->IsActive());
    EXPECT_FALSE(InList(SceneEntity::ActiveEntityLists().untagged, parent));
    EXPECT_FALSE(InList(SceneEntity::ActiveEntityLists().untagged, child));
}

TEST_F(ActivationTest, AChildOfAnInactiveParentStaysInactiveWhateverItsOwnFlag) {
    BuildPair();
    // This sets the child's own flag and nothing more: the answer also depends on the parent,
    // which is inactive, so no component is woken.
    child->Activate();
    EXPECT_TRUE(child->GetOwnActiveFlag());
    EXPECT_FALSE(child->IsActive());
    EXPECT_TRUE(EntityEvents().empty());
    EXPECT_FALSE(child->IsActiveInHierarchyUncached());

    // The child's flag is already set, so the parent's walk is enough to wake both, with the
    // child's components first again.
    parent->Activate();
    EXPECT_TRUE(child->IsActive()) << "the parent's walk recomputes the child";
    EXPECT_EQ(EntityEvents(),
              (Events{"c:postLoad 8", "c:addToManager", "c2:postLoad 8", "p:postLoad 8", "p:addToManager"}));
    EXPECT_TRUE(child->IsActiveInHierarchyUncached());

    EntityEvents().clear();
    // The mode passed here reaches each component unchanged, as the 3 in the events shows. The
    // walk goes down from the child and leaves the parent active.
    child->Deactivate(3);
    EXPECT_EQ(EntityEvents(), (Events{"c:deactivate 3", "c:removeFromManager", "c2:deactivate 3"}));
    EXPECT_TRUE(parent->IsActive());
}

TEST_F(ActivationTest, PersistentAndBlockedEntitiesNeverCountAsActive) {
    SceneEntity* asset = NewEntity("asset");
    asset->SetPersistent(true);
    // The own flag is stored even for a persistent entity; persistence changes only the cached
    // answer that IsActive gives.
    asset->SetActive(true);
    EXPECT_TRUE(asset->GetOwnActiveFlag());
    EXPECT_FALSE(asset->IsActive());
    EXPECT_TRUE(asset->IsActiveInHierarchyUncached()) << "the uncached answer ignores persistence";

    SceneEntity* dying = NewEntity("dying");
    // This call marks the entity as going away, and from then on activation is refused.
    dying->NotifyComponentsBeforeDestroy();
    EXPECT_TRUE(dying->IsActivationBlocked());
    LogCapture capture;
    dying->SetActive(true);
    EXPECT_FALSE(dying->GetOwnActiveFlag()) << "refused: nothing changes";
    ASSERT_EQ(capture.CountAt(kEntityLineSetActiveBlocked, kLogModeError, "scene_entity.cpp"), 1u);
    // The entry carries object id 0, so the entity's name in the text is what tells the reader
    // which entity was refused.
    EXPECT_NE(capture.Entries()[0].text.find("dying"), std::string::npos);
    EXPECT_EQ(capture.Entries()[0].objectId, 0);
}

TEST_F(ActivationTest, AWalkEnteredAgainForTheSameEntityIsReportedAndDoesNothing) {
    BuildPair();
    parent->SetActive(true);
    EntityEvents().clear();
    // The probe now starts another walk of its own entity from inside its Deactivate, while the
    // walk begun by SetActive(false) is still running.
    parentProbe->reenterOnDeactivate = true;
    LogCapture capture;
    parent->SetActive(false);
    EXPECT_EQ(capture.CountAt(kEntityLineActivationReentered, kLogModeError, "scene_entity.cpp"), 1u);
    EXPECT_EQ(capture.Entries()[0].objectId, parent->GetId());
    // The inner walk is turned away, yet the outer one still finishes: the entity ends inactive
    // and the probe is out of its manager.
    EXPECT_FALSE(parent->IsActive());
    EXPECT_FALSE(parentProbe->IsAddedToManager());
}

TEST_F(ActivationTest, ReparentingUnderAnInactiveEntityDeactivatesTheChild) {
    SceneEntity* root = NewEntity("root");
    SceneEntity* moving = NewEntity("moving");
    ProbeComponent* probe = NewComponent<ProbeComponent>("m");
    moving->AddComponent(probe);
    moving->SetActive(true);
    ASSERT_TRUE(probe->IsAddedToManager());
    EntityEvents().clear();
    // root was never activated, so moving loses its active state through the new parent alone,
    // without a call on moving itself. Its components get the same mode 0 as from
    // SetActive(false).
    Parent(moving, root);
    EXPECT_FALSE(moving->IsActive());
    EXPECT_EQ(EntityEvents(), (Events{"m:deactivate 0", "m:removeFromManager"}));
}

TEST_F(ActivationTest, SetTagRefilesAnActiveEntityInTheTaggedList) {
    SceneEntity* entity = NewEntity("e");
    entity->SetActive(true);
    ActiveEntityListPair& lists = SceneEntity::ActiveEntityLists();
    // A tag other than 0 belongs in the tagged list and 0 in the untagged one. The change must
    // take the entity out of the old list as well as put it in the new one, so both lists are
    // checked each way.
    entity->SetTag(7);
    EXPECT_TRUE(InList(lists.tagged, entity));
    EXPECT_FALSE(InList(lists.untagged, entity));
    entity->SetTag(0);
    EXPECT_FALSE(InList(lists.tagged, entity));
    EXPECT_TRUE(InList(lists.untagged, entity));
    entity->SetActive(false);
    entity->SetTag(3);
    EXPECT_FALSE(InList(lists.tagged, entity)) << "inactive entities are in neither list";
}

TEST_F(ActivationTest, DisablingAndEnablingFollowsTheEntityState) {
    SceneEntity* entity = NewEntity("e");
    ProbeComponent* probe = NewComponent<ProbeComponent>("p");
    entity->AddComponent(probe);
    EntityEvents().clear();
    // The enabled notices are sent whatever the entity's state, but joining or leaving the manager
    // also needs an active entity.
    probe->SetEnabled(false);
    probe->SetEnabled(true);
    EXPECT_EQ(EntityEvents(), (Events{"p:disabled", "p:enabled"})) << "inactive entity: never added";
    entity->SetActive(true);
    EntityEvents().clear();
    probe->SetEnabled(true);
    EXPECT_TRUE(EntityEvents().empty()) << "unchanged";
    probe->SetEnabled(false);
    probe->SetEnabled(true);
    // The notice comes first in both directions: a component hears that it was disabled before it
    // leaves the manager, and that it was enabled before it joins.
    EXPECT_EQ(EntityEvents(), (Events{"p:disabled", "p:removeFromManager", "p:enabled", "p:addToManager"}));
}

} // namespace
