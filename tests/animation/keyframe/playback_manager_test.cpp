// The playback manager: which list a call ticks, players that change lists during the walk, its
// place in the manager table from start-up, and players and entities going away in either order.

#include "animation/keyframe/playback_manager.h"

#include <gtest/gtest.h>

#include "core/managers/manager_table.h"
#include "core/managers/world_running.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"
#include "services/render_core/culling_registry.h"
#include "tests/animation/keyframe/clip_player_test_support.h"

namespace {

// Drives real players through the manager's UpdateAll and reads back their tick counts and the
// list each one is in. SetUp makes one repeating clip, and ListedPlayer plays it so that a player
// joins a list; the frame clock's second-phase flag then decides which list a call walks. Several
// tests change a player from inside its own tick, through onTick, to see that the walk survives a
// list changing under it. The last two tear down the manager, or players and their entities, and
// check that no link is left behind.
class PlaybackManagerTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        clip_ = MakeClip("idle", 0.0f, 2.0f, kPlaybackWrapRepeat);
    }

    // A listed, playing player on an entity of its own.
    RecordingPlayer* ListedPlayer(const char* name, bool secondList = false) {
        RecordingPlayer* player = AddRecordingPlayer(NewActor(name), {clip_});
        // The list is chosen before the clip is played, so the player is expected to go straight
        // into the one it asked for.
        player->SetSecondList(secondList);
        EXPECT_TRUE(player->PlayClip("idle", kPlayClipSameLayer));
        // A player in no list would never be ticked, and the tests that expect a count of 0 would
        // then pass for the wrong reason.
        EXPECT_NE(ListOf(*player), PlayerList::kNone);
        return player;
    }

    KeyframeClip* clip_ = nullptr;
};

TEST_F(PlaybackManagerTest, AnEmptyListDoesNothing) {
    ASSERT_TRUE(manager_->FirstList().IsEmpty());
    ASSERT_TRUE(manager_->SecondList().IsEmpty());
    // Both values of the flag are tried, so each of the two lists is walked while empty.
    for (bool second : {false, true}) {
        FrameClock::Instance().SetSecondPhase(second);
        manager_->UpdateAll();
    }
    EXPECT_TRUE(manager_->FirstList().IsEmpty());
    EXPECT_TRUE(manager_->SecondList().IsEmpty());
}

TEST_F(PlaybackManagerTest, ThePhaseFlagSelectsTheListThatIsTicked) {
    RecordingPlayer* first = ListedPlayer("first");
    RecordingPlayer* second = ListedPlayer("second", true);
    ASSERT_EQ(ListOf(*second), PlayerList::kSecond);
    FrameClock::Instance().SetSecondPhase(false);
    manager_->UpdateAll();
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(second->ticks, 0) << "the second list waits for the flag";
    FrameClock::Instance().SetSecondPhase(true);
    manager_->UpdateAll();
    // Still 1 after two calls: a call walks one list, not the second in addition to the first.
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(second->ticks, 1);
}

TEST_F(PlaybackManagerTest, EveryPlayerTicksWithTheClocksTime) {
    RecordingPlayer* player = ListedPlayer("walker");
    // 0.75 lies inside the clip's range of 0 to 2, so the repeat wrap leaves it unchanged and it
    // can be compared directly.
    FrameClock::Instance().SetTime(0.75);
    manager_->UpdateAll();
    EXPECT_DOUBLE_EQ(player->FindPlayback("idle")->GetTime(), 0.75);
}

TEST_F(PlaybackManagerTest, APlayerThatLeavesInItsTickIsTickedOnceAndTheOthersStill) {
    RecordingPlayer* before = ListedPlayer("before");
    // Added between two others, so whichever way the list is walked, one player is still to be
    // reached when this one unlinks itself.
    RecordingPlayer* leaving = ListedPlayer("leaving");
    RecordingPlayer* after = ListedPlayer("after");
    leaving->onTick = [](RecordingPlayer& self) { self.SetEnabled(false); };
    manager_->UpdateAll();
    EXPECT_EQ(leaving->ticks, 1);
    EXPECT_EQ(ListOf(*leaving), PlayerList::kNone);
    EXPECT_EQ(before->ticks, 1);
    EXPECT_EQ(after->ticks, 1);
    // A second call shows that the removal lasts: the leaver stays at 1 while its neighbour goes
    // on to 2.
    manager_->UpdateAll();
    EXPECT_EQ(leaving->ticks, 1);
    EXPECT_EQ(after->ticks, 2);
}

TEST_F(PlaybackManagerTest, APlayerThatMovesToTheOtherListInItsTickIsNotTickedTwice) {
    RecordingPlayer* moving = ListedPlayer("moving");
    RecordingPlayer* staying = ListedPlayer("staying");
    // The player relinks itself into the second list while the first is being walked. A walk that
    // simply followed its link afterwards would end up in the other list and miss the player that
    // stays.
    moving->onTick = [](RecordingPlayer& self) { self.SetSecondList(true); };
    manager_->UpdateAll();
    EXPECT_EQ(moving->ticks, 1);
    EXPECT_EQ(staying->ticks, 1);
    EXPECT_EQ(ListOf(*moving), PlayerList::kSecond);
}

TEST_F(PlaybackManagerTest, APlayerThatJoinsDuringTheWalkIsTickedByTheNextCallOnly) {
    RecordingPlayer* joining = ListedPlayer("joining");
    // Listed once and then disabled, so that SetEnabled(true) alone is enough to bring it back
    // from inside the host's tick.
    joining->SetEnabled(false);
    ASSERT_EQ(ListOf(*joining), PlayerList::kNone);
    RecordingPlayer* host = ListedPlayer("host");
    host->onTick = [joining](RecordingPlayer&) { joining->SetEnabled(true); };
    manager_->UpdateAll();
    EXPECT_EQ(host->ticks, 1);
    EXPECT_EQ(joining->ticks, 0);
    EXPECT_EQ(ListOf(*joining), PlayerList::kFirst);
    // The hook has done its work; without it the second call is a plain walk. The joined player
    // then reaches 1, not 2, so the tick it missed is not made up for.
    host->onTick = nullptr;
    manager_->UpdateAll();
    EXPECT_EQ(joining->ticks, 1);
}

TEST_F(PlaybackManagerTest, StartUpPutsItInSlotEightAndDestroyingItUnlinksItsPlayers) {
    EXPECT_EQ(GetManagerFromSlot(kManagerSlotPlayback), manager_);
    EXPECT_EQ(GetManagerTable().GetTypeId(kManagerSlotPlayback), PlaybackManager::kTypeId);
    EXPECT_STREQ(manager_->GetName(), "PlaybackManager");
    CreateStartupManagers();
    EXPECT_EQ(PlaybackManager::Instance(), manager_) << "a filled slot is left alone";

    // One player in each list, so that destroying the manager has to unlink both lists.
    RecordingPlayer* first = ListedPlayer("first");
    RecordingPlayer* second = ListedPlayer("second", true);
    DestroyStartupManagers();
    EXPECT_EQ(GetManagerFromSlot(kManagerSlotPlayback), nullptr);
    EXPECT_EQ(PlaybackManager::Instance(), nullptr);
    EXPECT_FALSE(first->IsInManagerList());
    EXPECT_FALSE(second->IsInManagerList());
    // Without a manager a player joins nothing and still plays when ticked.
    first->UpdateManagerRegistration();
    EXPECT_FALSE(first->IsInManagerList());

    CreateStartupManagers();
    // The fixture's pointer still names the destroyed manager and has to be taken again before
    // anything uses it.
    manager_ = PlaybackManager::Instance();
    ASSERT_NE(manager_, nullptr);
    first->UpdateManagerRegistration();
    EXPECT_EQ(ListOf(*first), PlayerList::kFirst);
}

TEST_F(PlaybackManagerTest, APlayerAndItsEntityMayGoInEitherOrder) {
    enum Order { kPlayerFirst, kEntityFirst };
    struct Case {
        const char* name;
        bool told; // the entity tells its components it goes away before anything is destroyed
        // Set only together with told in the table below.
        bool deactivatedAndDetached;
        Order order;
    };
    const Case cases[] = {
        // Destroying an object destroys only it: the entity's list, or the player's back
        // reference, is left naming what is gone, and neither destructor may follow it.
        {"player first, untold", false, false, kPlayerFirst},
        {"entity first, untold", false, false, kEntityFirst},
        {"told, then entity first", true, false, kEntityFirst},
        {"told, deactivated and detached, then player first", true, true, kPlayerFirst},
    };
    // Each round makes its own entity and player because both are destroyed by its end; the clip
    // is shared and has to outlive all four rounds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the player on it: the entity's other components would keep links to it.
        SceneEntity* entity = NewEntity(c.name);
        RecordingPlayer* player = AddRecordingPlayer(entity, {clip_});
        ASSERT_TRUE(player->PlayClip("idle", kPlayClipSameLayer));
        // A queued clip and a culling rule give the player more to let go of than a plain playing
        // one: it has to leave the culling registry as well as the manager's list.
        ASSERT_NE(player->EnqueueClip("idle", 0.5f, false, kPlayClipSameLayer), nullptr);
        player->SetCullingRule(kCullUnlessStoredBoundsVisible);
        player->SetVisible(true);
        ASSERT_TRUE(player->IsInManagerList());
        // The untold cases skip this, so there the destructors alone have to do the unlinking.
        if (c.told) {
            entity->NotifyComponentsBeforeDestroy();
            EXPECT_FALSE(player->IsInManagerList()) << "nothing ticks a player whose entity goes";
            EXPECT_FALSE(player->GetCullingRegistration().IsLinked());
        }
        if (c.deactivatedAndDetached) {
            player->Deactivate(0);
            EXPECT_FALSE(player->IsInManagerList());
            player->DetachFromEntity();
        }
        if (c.order == kEntityFirst) {
            DestroyObjectLocked(entity);
            DestroyObjectLocked(player);
        } else {
            DestroyObjectLocked(player);
            DestroyObjectLocked(entity);
        }
        // Nothing of either is left where the frame reaches.
        manager_->UpdateAll();
        // The culling rule put the player in this registry too, so a link left behind would lead
        // this call to a destroyed object.
        CullingRegistry::Instance().Update();
        EXPECT_TRUE(manager_->FirstList().IsEmpty());
    }
}

} // namespace
