// Which playback manager list a clip player is in, by world state, enabled flag, entity,
// playbacks and culling rule; and how renderers and the culling registry move it.

#include "animation/keyframe/clip_player_component.h"

#include <gtest/gtest.h>

#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"
#include "services/render_core/culling_registry.h"
#include "services/render_core/renderer_component.h"
#include "tests/animation/keyframe/clip_player_test_support.h"

namespace {

// Checks which of the manager's two update lists, if any, holds a clip player. The decision joins
// the world state, the enabled and entity flags, the presence of playbacks and visibility under
// the culling rule. Visibility comes from renderers on child entities under rule 1, and from the
// culling registry's Update under the bounds rules 2 and 3. Playbacks are built by the first
// FindPlayback or PlayClip, so tests call one of these before they expect a listed player in a
// running world.
class ClipPlayerCullingTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        clip_ = MakeClip("idle", 0.0f, 2.0f, kPlaybackWrapRepeat);
        player_ = AddRecordingPlayer(entity_, {clip_});
    }

    // A renderer on a child entity of the player's.
    RendererComponent* AddChildRenderer(const char* name) {
        SceneEntity* child = NewEntity(name);
        AddComponent<TransformComponent>(child);
        // Parented here so that a later change to rule 1 finds the renderer below the player's
        // entity.
        EXPECT_TRUE(child->GetTransform()->SetParent(entity_->GetTransform()));
        return AddComponent<RendererComponent>(child);
    }

    KeyframeClip* clip_ = nullptr;
    RecordingPlayer* player_ = nullptr;
};

TEST_F(ClipPlayerCullingTest, MembershipFollowsTheWorldTheFlagsTheEntityAndThePlaybacks) {
    // In a running world one failed condition is enough for kNone. In a stopped world only the
    // entity's active flag counts: even the disabled player that asks for the second list lands in
    // the first.
    struct Case {
        const char* name;
        bool worldRunning;
        bool enabled;
        bool entityActive;
        bool playbacks;
        int32_t rule;
        bool visible;
        bool secondList;
        PlayerList expected;
    };
    const Case cases[] = {
        {"running, playing", true, true, true, true, kCullAlwaysAnimate, false, false, PlayerList::kFirst},
        {"running, second list", true, true, true, true, kCullAlwaysAnimate, false, true,
         PlayerList::kSecond},
        {"running, disabled", true, false, true, true, kCullAlwaysAnimate, false, false, PlayerList::kNone},
        {"running, entity inactive", true, true, false, true, kCullAlwaysAnimate, false, false,
         PlayerList::kNone},
        {"running, no playbacks", true, true, true, false, kCullAlwaysAnimate, false, false,
         PlayerList::kNone},
        {"running, rule 1 invisible", true, true, true, true, kCullUnlessRendererVisible, false, false,
         PlayerList::kNone},
        {"running, rule 3 visible", true, true, true, true, kCullUnlessStoredBoundsVisible, true, true,
         PlayerList::kSecond},
        // Outside play an active entity's player ticks whatever else holds.
        {"stopped world, disabled", false, false, true, true, kCullAlwaysAnimate, false, true,
         PlayerList::kFirst},
        {"stopped world, invisible", false, true, true, true, kCullUnlessRendererVisible, false, false,
         PlayerList::kFirst},
        {"stopped world, no playbacks", false, true, true, false, kCullAlwaysAnimate, false, false,
         PlayerList::kFirst},
        {"stopped world, entity inactive", false, true, false, true, kCullAlwaysAnimate, false, false,
         PlayerList::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEntity* entity = NewActor(c.name);
        ClipPlayerComponent* player = AddPlayer(entity, {clip_});
        // Without this lookup the player has no playbacks, since putting clips in the list does
        // not build them.
        if (c.playbacks) {
            ASSERT_NE(player->FindPlayback("idle"), nullptr);
        }
        SetWorldRunning(c.worldRunning);
        player->SetCullingRule(c.rule);
        player->SetSecondList(c.secondList);
        player->SetEnabled(c.enabled);
        entity->SetActive(c.entityActive);
        // Set after the rule, because a rule change settles visibility itself: a bounds rule
        // starts out invisible until the registry answers.
        player->SetVisible(c.visible);
        // Decides again from the final state, whatever the setters above have already done on
        // their way.
        player->UpdateManagerRegistration();
        EXPECT_EQ(ListOf(*player), c.expected);
    }
}

TEST_F(ClipPlayerCullingTest, ChangingTheListFlagMovesAListedPlayerOnly) {
    ASSERT_NE(player_->FindPlayback("idle"), nullptr);
    ASSERT_EQ(ListOf(*player_), PlayerList::kFirst);
    player_->SetSecondList(true);
    EXPECT_EQ(ListOf(*player_), PlayerList::kSecond);
    player_->SetEnabled(false);
    EXPECT_EQ(ListOf(*player_), PlayerList::kNone);
    // An unlisted player only stores the flag. It is read when enabling puts the player back, so
    // the player returns to the first list and not to the second, which it left.
    player_->SetSecondList(false);
    EXPECT_EQ(ListOf(*player_), PlayerList::kNone);
    player_->SetEnabled(true);
    EXPECT_EQ(ListOf(*player_), PlayerList::kFirst);
}

TEST_F(ClipPlayerCullingTest, RuleOneWithNoVisibleRendererKeepsThePlayerOutOfEveryListUntilOneShows) {
    RendererComponent* renderer = AddChildRenderer("body");
    renderer->SetVisible(false);
    player_->SetCullingRule(kCullUnlessRendererVisible);
    ASSERT_NE(player_->FindPlayback("idle"), nullptr);
    // Playing succeeds while the player is in no list; only its ticks are held back.
    ASSERT_TRUE(player_->PlayClip("idle", kPlayClipSameLayer));
    ASSERT_EQ(player_->WatchedRenderers().size(), 1u);
    EXPECT_EQ(ListOf(*player_), PlayerList::kNone);
    FrameClock::Instance().SetTime(0.5);
    // The clock has moved to 0.5 s, but the manager updates the players in its lists and this one
    // is in none, so neither its tick count nor its playback moves.
    manager_->UpdateAll();
    EXPECT_EQ(player_->ticks, 0);
    EXPECT_EQ(player_->FindPlayback("idle")->GetTime(), 0.0) << "no tick reached it";

    // Coming into view joins the list and ticks at once.
    renderer->SetVisible(true);
    EXPECT_EQ(ListOf(*player_), PlayerList::kFirst);
    // No UpdateAll runs in between, so the tick comes from the visibility change itself. The
    // playback goes from 0 straight to 0.5, making up the time it was out of view.
    EXPECT_DOUBLE_EQ(player_->FindPlayback("idle")->GetTime(), 0.5);
    renderer->SetVisible(false);
    EXPECT_EQ(ListOf(*player_), PlayerList::kNone);
}

TEST_F(ClipPlayerCullingTest, ARendererThatGoesAwayIsForgottenAndTheOthersDecide) {
    RendererComponent* going = AddChildRenderer("hat");
    RendererComponent* staying = AddChildRenderer("coat");
    going->SetVisible(true);
    staying->SetVisible(false);
    ASSERT_NE(player_->FindPlayback("idle"), nullptr);
    player_->SetCullingRule(kCullUnlessRendererVisible);
    ASSERT_EQ(player_->WatchedRenderers().size(), 2u);
    EXPECT_TRUE(player_->IsVisible());
    EXPECT_EQ(ListOf(*player_), PlayerList::kFirst);
    going->DetachFromEntity();
    DestroyObjectLocked(going);
    ASSERT_EQ(player_->WatchedRenderers().size(), 1u);
    EXPECT_EQ(player_->WatchedRenderers()[0], staying);
    // Visibility is worked out again from the renderers that remain, and the only one left is
    // hidden.
    EXPECT_FALSE(player_->IsVisible());
    EXPECT_EQ(ListOf(*player_), PlayerList::kNone);
    player_->SetCullingRule(kCullAlwaysAnimate);
    EXPECT_TRUE(player_->WatchedRenderers().empty());
    // The callback was registered with the player as its argument, so it must be taken off when
    // the watched list is emptied.
    EXPECT_FALSE(staying->HasVisibilityCallback(&ClipPlayerComponent::OnRendererVisibility, player_));
    EXPECT_EQ(ListOf(*player_), PlayerList::kFirst);
}

TEST_F(ClipPlayerCullingTest, BoundsRulesFollowTheCullingRegistrysAnswer) {
    // Each row puts the bounds that the rule should ignore out of view, so the player is listed
    // only if the rule reads the right ones.
    struct Case {
        const char* name;
        int32_t rule;
        CenterExtentBounds clipBounds;
        CenterExtentBounds storedBounds;
    };
    // The view keeps x >= 0; bounds left of it are out of view.
    const CenterExtentBounds inView(Vector3(5, 0, 0), Vector3(1, 1, 1));
    const CenterExtentBounds outOfView(Vector3(-5, 0, 0), Vector3(1, 1, 1));
    const Case cases[] = {
        {"rule 2, clip bounds in view", kCullUnlessClipBoundsVisible, inView, outOfView},
        {"rule 3, stored bounds in view", kCullUnlessStoredBoundsVisible, outOfView, inView},
    };
    ViewPlane plane;
    plane.normal = Vector3(1, 0, 0);
    ASSERT_TRUE(CullingRegistry::Instance().SetViewVolume(&plane, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEntity* entity = NewActor(c.name);
        KeyframeClip* clip = MakeClip(c.name, 0.0f, 1.0f, kPlaybackWrapRepeat);
        clip->SetBounds(c.clipBounds);
        ClipPlayerComponent* player = AddPlayer(entity, {clip});
        player->SetStoredBounds(c.storedBounds);
        ASSERT_TRUE(player->PlayClip(c.name, kPlayClipSameLayer));
        player->SetCullingRule(c.rule);
        EXPECT_TRUE(player->GetCullingRegistration().IsLinked());
        EXPECT_EQ(ListOf(*player), PlayerList::kNone) << "nothing told yet";
        // Linking alone brings no answer; the registry reports in Update, so the player stays
        // unlisted until then.
        CullingRegistry::Instance().Update();
        EXPECT_EQ(ListOf(*player), PlayerList::kFirst);

        // Moved out of view.
        entity->GetTransform()->SetLocalPosition(Vector3(-20, 0, 0));
        // The box that counts spans x from 4 to 6 around the entity, so with the entity at -20 it
        // lies from -16 to -14, left of the plane. The player learns of the move from this Update.
        CullingRegistry::Instance().Update();
        EXPECT_EQ(ListOf(*player), PlayerList::kNone);
        player->SetCullingRule(kCullAlwaysAnimate);
        EXPECT_FALSE(player->GetCullingRegistration().IsLinked());
        EXPECT_EQ(ListOf(*player), PlayerList::kFirst);
    }
}

TEST_F(ClipPlayerCullingTest, ClipBoundsAreTheUnionOfTheClipsBoundsInTheEntitysSpace) {
    KeyframeClip* other = MakeClip("other", 0.0f, 1.0f);
    clip_->SetBounds(CenterExtentBounds(Vector3(1, 0, 0), Vector3(1, 1, 1)));
    other->SetBounds(CenterExtentBounds(Vector3(-3, 0, 0), Vector3(1, 1, 1)));
    player_->Clips().push_back(ObjectRef(other));
    player_->SetCullingRule(kCullUnlessClipBoundsVisible);
    // The clips span x from 0 to 2 and from -4 to -2. The union, -4 to 2, has centre -1 and
    // half-width 3; moving the entity by 10 puts the centre at 9.
    EXPECT_EQ(player_->GetClipBounds().centre, Vector3(-1, 0, 0));
    EXPECT_EQ(player_->GetClipBounds().extent, Vector3(3, 1, 1));
    entity_->GetTransform()->SetLocalPosition(Vector3(10, 0, 0));
    CenterExtentBounds world;
    player_->GetWorldBounds(world);
    EXPECT_EQ(world.centre, Vector3(9, 0, 0));
    EXPECT_EQ(world.extent, Vector3(3, 1, 1));
    player_->SetCullingRule(kCullAlwaysAnimate);
    // The variable still holds the earlier extent of 3, so zeros here show that the call writes an
    // answer even without bounds.
    player_->GetWorldBounds(world);
    EXPECT_EQ(world.extent, Vector3(0, 0, 0)) << "no bounds without a bounds rule";
}

TEST_F(ClipPlayerCullingTest, DeactivationStopsEverythingUnlessTheModeKeepsItPlaying) {
    ASSERT_TRUE(player_->PlayClip("idle", kPlayClipSameLayer));
    ASSERT_NE(player_->EnqueueClip("idle", 0.5f, false, kPlayClipSameLayer), nullptr);
    // Called directly with the entity still active, so only the mode is tested. The playback and
    // the queued entry stay; SetActive below takes the path that clears both.
    player_->OnDeactivate(kDeactivateKeepPlaying);
    EXPECT_TRUE(player_->IsClipActive("idle"));
    EXPECT_EQ(player_->PlayQueue().size(), 1u);
    entity_->SetActive(false);
    EXPECT_FALSE(player_->IsAnyPlaying());
    EXPECT_TRUE(player_->PlayQueue().empty());
    EXPECT_EQ(ListOf(*player_), PlayerList::kNone);
}

TEST_F(ClipPlayerCullingTest, PostLoadStartsTheDefaultClipWhenTheWorldRunsAndTheModeAsks) {
    struct Case {
        const char* name;
        bool worldRunning;
        bool playAutomatically;
        int32_t mode;
        bool plays;
    };
    const Case cases[] = {
        {"activated in a running world", true, true, kPostLoadActivated, true},
        {"loaded (mode 1)", true, true, 1, true},
        {"mode 2 does not start it", true, true, 2, false},
        {"not automatic", true, false, kPostLoadActivated, false},
        {"the world does not run", false, true, kPostLoadActivated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneEntity* entity = NewActor(c.name);
        ClipPlayerComponent* player = AddPlayer(entity, {clip_});
        player->SetDefaultClip(ObjectRef(clip_));
        player->SetPlayAutomatically(c.playAutomatically);
        // Set only now, so the player is built in a running world in all rows and only PostLoad
        // meets the stopped one.
        SetWorldRunning(c.worldRunning);
        player->PostLoad(c.mode);
        EXPECT_EQ(player->IsClipActive("idle"), c.plays);
        // Puts back what a row may have changed, since the world state is not part of the player
        // and would outlast the row.
        SetWorldRunning(true);
    }
}

} // namespace
