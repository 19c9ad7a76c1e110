// Callbacks inside a clip player's tick that change its playbacks, and the deletions that follow
// them: nothing is freed while the walk still needs it, the stopped array grows with the list, and
// no duplicate keeps the curve map of a deleted playback.

#include "animation/keyframe/clip_player_component.h"

#include <gtest/gtest.h>

#include "services/frame_clock/frame_clock.h"
#include "tests/animation/keyframe/clip_player_test_support.h"

namespace {

class ClipPlayerTickTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        FrameClock::Instance().SetTime(0.0);
        MakeScene(entity_);
    }

    // Three looping clips playing at full weight on the entity's player; the first has a hook event
    // at 0.5 s.
    void MakeScene(SceneEntity* entity) {
        first_ = MakeClip("first", 0.0f, 2.0f, kPlaybackWrapRepeat, {0.5f});
        second_ = MakeClip("second", 0.0f, 2.0f, kPlaybackWrapRepeat);
        third_ = MakeClip("third", 0.0f, 2.0f, kPlaybackWrapRepeat);
        player_ = AddRecordingPlayer(entity, {first_, second_, third_});
        for (const char* name : {"first", "second", "third"}) {
            ClipPlayback* playback = player_->FindPlayback(name);
            playback->SetEnabled(true);
            playback->SetWeightNow(1.0f, false);
        }
    }

    ClipPlayback* Playback(const char* name) { return player_->FindPlayback(name); }

    KeyframeClip* first_ = nullptr;
    KeyframeClip* second_ = nullptr;
    KeyframeClip* third_ = nullptr;
    RecordingPlayer* player_ = nullptr;
};

TEST_F(ClipPlayerTickTest, AnEventThatRemovesPlaybacksLeavesTheWalkOverTheRestWhole) {
    struct Case {
        const char* name;
        std::vector<const char*> removed; // by the event of "first", in this order
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        {"the one being advanced", {"first"}, {"second", "third"}},
        {"one not walked yet", {"third"}, {"first", "second"}},
        {"the one advanced and the one after it", {"first", "second"}, {"third"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeScene(NewActor(c.name));
        const int callsBefore = HookCalls();
        // The first in the list is the one whose event fires.
        ASSERT_EQ(player_->Playbacks()[0], Playback("first"));
        SetHookAction([&] {
            for (const char* name : c.removed)
                player_->RemoveClip(name);
        });
        player_->Tick(0.75);
        EXPECT_EQ(HookCalls(), callsBefore + 1);
        ASSERT_EQ(player_->Playbacks().size(), c.kept.size());
        for (const char* name : c.kept) {
            ClipPlayback* playback = Playback(name);
            ASSERT_NE(playback, nullptr) << name;
            EXPECT_DOUBLE_EQ(playback->GetTime(), 0.75) << name << " was advanced once";
        }
    }
}

TEST_F(ClipPlayerTickTest, AnEventThatAddsAndRemovesClipsDoesNotSkipAPlayback) {
    KeyframeClip* fourth = MakeClip("fourth", 0.0f, 2.0f, kPlaybackWrapRepeat);
    // Removing "first" (walked) moves the others down one place; the walk must still reach them.
    SetHookAction([&] {
        player_->RemoveClip(first_);
        player_->AddClip(fourth, "fourth");
        player_->FindPlayback("fourth")->SetEnabled(true);
    });
    player_->Tick(0.75);
    ASSERT_EQ(player_->Playbacks().size(), 3u);
    EXPECT_DOUBLE_EQ(Playback("second")->GetTime(), 0.75);
    EXPECT_DOUBLE_EQ(Playback("third")->GetTime(), 0.75);
    EXPECT_DOUBLE_EQ(Playback("fourth")->GetTime(), 0.75) << "added during the walk, walked at its end";
}

TEST_F(ClipPlayerTickTest, PlaybacksAddedByAnEventThatStopInTheSameTickAllShowTheirStoppedPose) {
    // Far more than the stopped array's first room (the list held three at the start of the tick).
    constexpr int kAdded = 600;
    std::vector<ClipPlayback*> added;
    SetHookAction([&] {
        for (int i = 0; i < kAdded; ++i) {
            ClipPlayback* copy = player_->DuplicatePlayback(Playback("second"));
            copy->SetEnabled(true);
            copy->SetWeightNow(1.0f, false);
            copy->FadeTo(0.0f, 0.0f, true); // an instant fade-out: stops when it is stepped
            added.push_back(copy);
        }
    });
    player_->Tick(0.75);
    ASSERT_EQ(added.size(), static_cast<size_t>(kAdded));
    ASSERT_EQ(player_->applied.size(), 1u);
    int shown = 0;
    for (const AppliedPlayback& p : player_->applied[0])
        shown += p.name == "second (queued)" && p.enabled && p.weight == kPlaybackStoppedPoseWeight ? 1 : 0;
    EXPECT_EQ(shown, kAdded);
    for (ClipPlayback* copy : added) {
        EXPECT_FALSE(copy->HasFlags(kPlaybackEnabled));
        EXPECT_EQ(copy->GetWeight(), 0.0f);
    }
}

TEST_F(ClipPlayerTickTest, DeletingAQueuedDuplicateInATickRebuildsTheBindingsOfItsOwnDuplicates) {
    ClipPlayback* copy = player_->EnqueueClip("second", 0.0f, true, kPlayClipSameLayer);
    ASSERT_NE(copy, nullptr);
    player_->ApplyWithoutAdvance(); // the bindings are current
    ASSERT_EQ(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u);
    copy->AllocateCurveMap(2);
    // A duplicate of the duplicate borrows its map; starting it stops the first copy, which the
    // next tick deletes.
    ClipPlayback* copyOfCopy = player_->EnqueueState(copy, 0.0f, true, kPlayClipSameLayer);
    ASSERT_NE(copyOfCopy, nullptr);
    ASSERT_EQ(copyOfCopy->CurveMap(), copy->CurveMap());
    ASSERT_TRUE(copy->HasFlags(kPlaybackRemove));
    ASSERT_EQ(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u);
    player_->Tick(0.1);
    EXPECT_EQ(player_->FindPlayback("second (queued)"), nullptr);
    // The rebuild gives every playback a map of its own.
    EXPECT_TRUE(copyOfCopy->HasFlags(kPlaybackOwnsCurveMap)) << "no map of a deleted playback is kept";
    EXPECT_EQ(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u) << "rebuilt in the same tick's apply";
}

TEST_F(ClipPlayerTickTest, RemovingAClipDropsTheQueueEntriesOfItsDeletedPlaybacks) {
    ClipPlayback* waiting = player_->EnqueueClip("third", 0.5f, false, kPlayClipSameLayer);
    ASSERT_NE(waiting, nullptr);
    ASSERT_EQ(player_->PlayQueue().size(), 1u);
    player_->RemoveClip(third_);
    EXPECT_TRUE(player_->PlayQueue().empty());
    EXPECT_EQ(player_->Playbacks().size(), 2u) << "the clip's playback and its duplicate went";
    player_->Tick(0.75); // the queue walk would read the deleted duplicate
    EXPECT_EQ(player_->Playbacks().size(), 2u);
}

TEST_F(ClipPlayerTickTest, RemovingAClipByNameLeavesItsDuplicatesButNotTheirQueueEntriesDangling) {
    ClipPlayback* waiting = player_->EnqueueClip("third", 0.5f, false, kPlayClipSameLayer);
    ASSERT_NE(waiting, nullptr);
    player_->RemoveClip("third");
    // Only the playback named "third" goes; the duplicate stays with its entry.
    ASSERT_EQ(player_->Playbacks().size(), 3u);
    ASSERT_EQ(player_->PlayQueue().size(), 1u);
    EXPECT_EQ(player_->PlayQueue()[0].playback, waiting);
    player_->Tick(0.75);
}

} // namespace
