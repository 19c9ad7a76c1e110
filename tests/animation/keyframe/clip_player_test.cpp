// The clip player's operations by name: cross-fades, weight fades, the play queue, stops and the
// reports of each.

#include "animation/keyframe/clip_player_component.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_curve_editing.h"
#include "services/frame_clock/frame_clock.h"
#include "tests/animation/keyframe/clip_player_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Every test starts from three 2 s clips on one recording player: "walk" and "run" repeat, "wave"
// stops at its end. SetUp lists the clips but looks no playback up, so a test can still change the
// clip list or the default wrap mode before its first lookup builds the playbacks.
class ClipPlayerTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        walk_ = MakeClip("walk", 0.0f, 2.0f, kPlaybackWrapRepeat);
        run_ = MakeClip("run", 0.0f, 2.0f, kPlaybackWrapRepeat);
        wave_ = MakeClip("wave", 0.0f, 2.0f, kPlaybackWrapClampStop);
        player_ = AddRecordingPlayer(entity_, {walk_, run_, wave_});
    }

    // Null when the player has no playback of that name. Many tests dereference the result at
    // once, so they ask only for names they have listed.
    ClipPlayback* Playback(const char* name) { return player_->FindPlayback(name); }

    // Every clip playing at full weight; wave on layer 1.
    void PlayAllAtFullWeight() {
        for (const char* name : {"walk", "run", "wave"}) {
            ClipPlayback* playback = Playback(name);
            ASSERT_NE(playback, nullptr) << name;
            playback->SetEnabled(true);
            playback->SetWeightNow(1.0f, false);
        }
        // On its own layer, "wave" tells the two modes apart: a same-layer operation on "walk"
        // must leave it alone, an all-layers one must take it.
        Playback("wave")->SetLayer(1);
    }

    KeyframeClip* walk_ = nullptr;
    KeyframeClip* run_ = nullptr;
    KeyframeClip* wave_ = nullptr;
    RecordingPlayer* player_ = nullptr;
};

// The target is checked as well as the flags, because a playback that fades in or fades to a
// partial weight is fading too.
bool IsFadingOut(const ClipPlayback& playback) {
    return playback.HasFlags(kPlaybackFading | kPlaybackStopAtFadeEnd) && playback.GetFadeTarget() == 0.0f;
}

// Each row checks three playbacks: the one started, its neighbour on layer 0, and "wave" on layer
// 1, whose fate depends on the mode alone.
TEST_F(ClipPlayerTest, ACrossFadeTakesTheSameLayerOrEveryLayerByMode) {
    struct Case {
        const char* name;
        int32_t mode;
        float fadeLength;
        bool otherLayerTouched;
    };
    const Case cases[] = {
        {"fade, same layer", kPlayClipSameLayer, 0.5f, false},
        {"fade, all layers", kPlayClipAllLayers, 0.5f, true},
        {"at once, same layer", kPlayClipSameLayer, 0.0f, false},
        {"at once, all layers", kPlayClipAllLayers, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayAllAtFullWeight();
        // Starting from zero makes the rise visible: the at-once rows must bring the weight to 1,
        // and the fading rows must set 1 as the target.
        Playback("walk")->SetWeightNow(0.0f, false);
        // A zero length goes through PlayClip and any other through FadeInClip, so the table
        // covers both entry points with one set of expectations.
        const bool found = c.fadeLength == 0.0f ? player_->PlayClip("walk", c.mode)
                                                : player_->FadeInClip("walk", c.fadeLength, c.mode);
        ASSERT_TRUE(found);
        ClipPlayback& walk = *Playback("walk");
        ClipPlayback& run = *Playback("run");
        ClipPlayback& wave = *Playback("wave");
        EXPECT_TRUE(walk.HasFlags(kPlaybackEnabled));
        EXPECT_EQ(walk.GetFadeLength(), c.fadeLength);
        // No tick runs between the call and these checks. A fade has therefore only been set up,
        // while a switch at once has already changed the weights and the enabled flags.
        if (c.fadeLength > 0.0f) {
            EXPECT_TRUE(walk.HasFlags(kPlaybackFading));
            EXPECT_EQ(walk.GetFadeTarget(), 1.0f);
            EXPECT_FALSE(walk.HasFlags(kPlaybackStopAtFadeEnd));
            EXPECT_TRUE(IsFadingOut(run));
            EXPECT_EQ(IsFadingOut(wave), c.otherLayerTouched);
            EXPECT_TRUE(wave.HasFlags(kPlaybackEnabled)) << "a fade-out leaves it playing until it ends";
        } else {
            EXPECT_EQ(walk.GetWeight(), 1.0f);
            EXPECT_FALSE(walk.HasFlags(kPlaybackFading));
            EXPECT_FALSE(run.HasFlags(kPlaybackEnabled));
            EXPECT_EQ(run.GetWeight(), 0.0f);
            // With the mode for all layers "wave" is off at weight 0; with the same-layer mode it
            // still plays at the full weight the helper gave it.
            EXPECT_EQ(wave.HasFlags(kPlaybackEnabled), !c.otherLayerTouched);
            EXPECT_EQ(wave.GetWeight(), c.otherLayerTouched ? 0.0f : 1.0f);
        }
        // Holds for all rows: "wave" may be fading only where the row says the other layer is
        // touched.
        EXPECT_FALSE(wave.HasFlags(kPlaybackFading) && !c.otherLayerTouched);
        // The rows share one player, so whatever this row left playing or fading is stopped before
        // the next one sets its weights.
        player_->StopAllAndClearQueue();
    }
}

// The comparison is strict: a length equal to the threshold still switches at once, and only a
// longer one fades. The rows sit at zero, on the limit and at twice the limit.
TEST_F(ClipPlayerTest, AFadeNotAboveTheThresholdSwitchesAtOnce) {
    struct Case {
        float fadeLength;
        bool fades;
    };
    const Case cases[] = {
        {0.0f, false},
        {kCurveRangeThreshold, false},
        {kCurveRangeThreshold * 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fade length " << c.fadeLength);
        PlayAllAtFullWeight();
        // A weight that is neither 0 nor 1 shows which path was taken. A fade leaves 0.25 in place
        // until a tick steps it, while a switch at once overwrites it with 1.
        Playback("walk")->SetWeightNow(0.25f, false);
        ASSERT_TRUE(player_->FadeInClip("walk", c.fadeLength, kPlayClipSameLayer));
        ClipPlayback& walk = *Playback("walk");
        ClipPlayback& run = *Playback("run");
        EXPECT_EQ(walk.HasFlags(kPlaybackFading), c.fades);
        EXPECT_EQ(walk.GetWeight(), c.fades ? 0.25f : 1.0f);
        EXPECT_EQ(run.HasFlags(kPlaybackEnabled), c.fades) << "switched off at once, or fading out";
        EXPECT_EQ(run.GetWeight(), c.fades ? 1.0f : 0.0f);
        player_->StopAllAndClearQueue();
    }
}

// Unlike a cross-fade, a weight fade does not touch the other playbacks of the layer: "walk"
// shares layer 0 with "run" and must not start fading.
TEST_F(ClipPlayerTest, AWeightFadeEnablesThePlaybackAndFadesItAlone) {
    PlayAllAtFullWeight();
    ASSERT_TRUE(player_->FadeClipWeight("run", 0.5f, 2.0f));
    ClipPlayback& run = *Playback("run");
    EXPECT_TRUE(run.HasFlags(kPlaybackEnabled | kPlaybackFading));
    EXPECT_EQ(run.GetFadeTarget(), 0.5f);
    EXPECT_EQ(run.GetFadeLength(), 2.0f);
    EXPECT_FALSE(Playback("walk")->HasFlags(kPlaybackFading));
}

// Each row expects one error whose line constant identifies the operation that failed. PlayClip
// uses two of them, since mode 0 reports as a cross-fade and the queued mode reports as an
// enqueue.
TEST_F(ClipPlayerTest, OperationsOnAMissingClipReportOnceAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<bool(ClipPlayerComponent&)> call;
        int line;
    };
    const Case cases[] = {
        {"PlayClip mode 0", [](ClipPlayerComponent& p) { return p.PlayClip("swim", 0); },
         kClipPlayerLineCrossFadeNoClip},
        {"PlayClip mode 1", [](ClipPlayerComponent& p) { return p.PlayClip("swim", kPlayClipQueued); },
         kClipPlayerLineQueueNoClip},
        {"FadeInClip", [](ClipPlayerComponent& p) { return p.FadeInClip("swim", 0.5f, 0); },
         kClipPlayerLineCrossFadeNoClip},
        {"FadeClipWeight", [](ClipPlayerComponent& p) { return p.FadeClipWeight("swim", 1.0f, 0.5f); },
         kClipPlayerLineFadeWeightNoClip},
        {"EnqueueClip",
         [](ClipPlayerComponent& p) { return p.EnqueueClip("swim", 0.5f, false, 0) != nullptr; },
         kClipPlayerLineQueueNoClip},
        // A name that only starts like a clip's is another name.
        {"a prefix", [](ClipPlayerComponent& p) { return p.PlayClip("wal", 0); },
         kClipPlayerLineCrossFadeNoClip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, because the checks below demand exactly one entry for the one
        // call.
        LogCapture log;
        EXPECT_FALSE(c.call(*player_));
        ASSERT_EQ(log.Count(), 1u);
        EXPECT_EQ(log.CountAt(c.line, kLogModeError, kClipPlayerSourceName), 1u);
        // The entry carries the player's id, since there is no clip to point to.
        EXPECT_EQ(log.Entries()[0].objectId, player_->GetId());
        EXPECT_FALSE(player_->IsAnyPlaying());
        // Still the three listed clips: a failed enqueue must not leave a duplicate behind, either
        // in the playback list or in the queue.
        EXPECT_EQ(player_->Playbacks().size(), 3u);
        EXPECT_TRUE(player_->PlayQueue().empty());
    }
}

// The answer reflects the lookup in both modes. A listed name gives true without any log entry,
// even when the clip is queued; an unlisted one gives false.
TEST_F(ClipPlayerTest, PlayClipAnswersWhetherThePlaybackWasFound) {
    LogCapture log;
    EXPECT_TRUE(player_->PlayClip("walk", kPlayClipSameLayer));
    EXPECT_TRUE(player_->PlayClip("run", kPlayClipQueued));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_FALSE(player_->PlayClip("swim", kPlayClipSameLayer));
    EXPECT_FALSE(player_->PlayClip("swim", kPlayClipQueued));
}

TEST_F(ClipPlayerTest, OperationsOnAPlaybackNotInTheListReportWithItsName) {
    ClipPlayback stranger;
    // It plays one of the player's own clips, so sharing a clip is not enough: the playback itself
    // has to be in the player's list.
    stranger.AttachClip("stranger", walk_, 0.0, kPlaybackWrapNone, false);
    struct Case {
        const char* name;
        std::function<void()> call;
        int line;
    };
    const Case cases[] = {
        {"cross-fade", [&] { player_->FadeInState(&stranger, 0.0f, 0, true); },
         kClipPlayerLineCrossFadeNotListed},
        {"weight fade", [&] { player_->FadeStateWeight(&stranger, 1.0f, 0.0f); },
         kClipPlayerLineFadeWeightNotListed},
        {"queue", [&] { EXPECT_EQ(player_->EnqueueState(&stranger, 0.0f, false, 0), nullptr); },
         kClipPlayerLineDuplicateFailed},
    };
    // Each operation takes the playback by pointer, reports the failure under its own line
    // constant with the playback's name in quotes, and leaves the playback disabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.call();
        EXPECT_EQ(log.CountAt(c.line, kLogModeError, kClipPlayerSourceName), 1u);
        EXPECT_EQ(log.CountContaining("'stranger'"), 1u);
        EXPECT_FALSE(stranger.HasFlags(kPlaybackEnabled));
    }
}

// Covers three states in turn: no default clip, a default clip with a playback, and a default clip
// the player does not list. Only the last one is checked for a warning.
TEST_F(ClipPlayerTest, PlayDefaultClipStartsItsPlaybackOrReportsWhenItHasNone) {
    EXPECT_FALSE(player_->PlayDefaultClip(0)) << "no default clip: nothing, no report";
    player_->SetDefaultClip(ObjectRef(run_));
    EXPECT_TRUE(player_->PlayDefaultClip(kPlayClipAllLayers));
    EXPECT_TRUE(player_->IsClipActive("run"));
    EXPECT_EQ(Playback("run")->GetWeight(), 1.0f);

    // The clip is a registered object but is never added to the player, so the default reference
    // points to a real clip for which no playback exists.
    KeyframeClip* unlisted = MakeClip("jump", 0.0f, 1.0f);
    player_->SetDefaultClip(ObjectRef(unlisted));
    LogCapture log;
    EXPECT_FALSE(player_->PlayDefaultClip(0));
    EXPECT_EQ(log.CountAt(kClipPlayerLineNoDefaultPlayback, kLogModeWarning, kClipPlayerSourceName), 1u);
    EXPECT_EQ(log.Entries()[0].objectId, player_->GetId());
}

// The check hands back the clip it accepts and null for one it refuses. A null clip also gives
// null but logs nothing, which is why three calls leave a single entry.
TEST_F(ClipPlayerTest, AClipOfAnotherKindIsRefusedWithTheClipsId) {
    KeyframeClip* humanoid = MakeClip("pose", 0.0f, 1.0f);
    humanoid->SetKind(kClipKindHumanoid);
    LogCapture log;
    EXPECT_EQ(player_->CheckClipKind(humanoid), nullptr);
    EXPECT_EQ(player_->CheckClipKind(nullptr), nullptr);
    EXPECT_EQ(player_->CheckClipKind(walk_), walk_);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.CountAt(kClipPlayerLineClipKind, kLogModeRefusal, kClipPlayerSourceName), 1u);
    // Here the entry points to the refused clip, not to the player as in the reports about missing
    // names.
    EXPECT_EQ(log.Entries()[0].objectId, humanoid->GetId());
    EXPECT_EQ(log.CountContaining("'pose'"), 1u);
}

TEST_F(ClipPlayerTest, PlaybacksAreBuiltOnceFromTheClipListWithTheDefaultWrapModeWhereTheClipHasNone) {
    KeyframeClip* plain = MakeClip("plain", 0.0f, 1.0f, kPlaybackWrapNone);
    // Pushed straight into the list before anything has looked a playback up. The lookup below
    // then builds all four in one go, with the default wrap mode already set.
    player_->Clips().push_back(ObjectRef(plain));
    player_->SetDefaultWrapMode(kPlaybackWrapPingPong);
    ASSERT_NE(Playback("plain"), nullptr);
    ASSERT_EQ(player_->Playbacks().size(), 4u);
    // "plain" has no wrap mode of its own and takes the player's ping-pong default; "walk" keeps
    // the repeat mode of its clip.
    EXPECT_EQ(Playback("plain")->GetWrapMode(), kPlaybackWrapPingPong);
    EXPECT_EQ(Playback("walk")->GetWrapMode(), kPlaybackWrapRepeat);
    EXPECT_EQ(Playback("walk")->GetClip(), walk_);
    ASSERT_NE(Playback("walk"), nullptr);
    EXPECT_EQ(player_->Playbacks().size(), 4u) << "a second lookup builds nothing";
    // Building playbacks only marks the bindings as out of date. An apply step clears the bits
    // later.
    EXPECT_NE(player_->GetDirtyBits() & kPlayerDirtyRebind, 0u);
}

// --- The play queue -----------------------------------------------------------------------------

TEST_F(ClipPlayerTest, AQueuedEntryWaitsForTheTimeLeftOnItsLayer) {
    // A row is one situation on the layers plus the mode of the queued entry. The entry has a 0.5
    // s fade, so it starts once the playing clip has no more than that left, and a clip that loops
    // or holds never gets there.
    struct Case {
        const char* name;
        int32_t playingWrap;    // of the clip playing on layer 0
        int32_t loopOnLayerOne; // a looping clip on layer 1 as well
        int32_t queueMode;
        bool startsAtOnePointSix;
    };
    const Case cases[] = {
        {"clamped: starts once 0.5 s are left", kPlaybackWrapClampStop, false, kPlayClipSameLayer, true},
        {"no wrap: the same", kPlaybackWrapNone, false, kPlayClipSameLayer, true},
        {"looping: keeps waiting", kPlaybackWrapRepeat, false, kPlayClipSameLayer, false},
        {"held at the end: keeps waiting", kPlaybackWrapClampHold, false, kPlayClipSameLayer, false},
        {"another layer loops, same-layer entry starts", kPlaybackWrapClampStop, true, kPlayClipSameLayer,
         true},
        {"another layer loops, all-layers entry waits", kPlaybackWrapClampStop, true, kPlayClipAllLayers,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row counts from zero again, so that "wave", 2 s long, stands at 1.0 s and 1.6 s in
        // the two ticks below.
        FrameClock::Instance().SetTime(0.0);
        Playback("wave")->SetWrapMode(c.playingWrap);
        Playback("wave")->SetTime(0.0);
        player_->PlayClip("wave", kPlayClipSameLayer);
        // "walk" repeats and so never runs out. An entry for all layers has to wait for it, while
        // a same-layer entry looks only at "wave" on layer 0.
        if (c.loopOnLayerOne) {
            Playback("walk")->SetLayer(1);
            Playback("walk")->SetEnabled(true);
            Playback("walk")->SetWeightNow(1.0f, false);
        }
        ClipPlayback* queued = player_->EnqueueClip("run", 0.5f, false, c.queueMode);
        ASSERT_NE(queued, nullptr);
        // The queue holds a duplicate, not the playback of "run" itself. The duplicate has a name
        // of its own and remembers "run" as its source name.
        EXPECT_TRUE(queued->HasFlags(kPlaybackDuplicate | kPlaybackQueued));
        EXPECT_FALSE(queued->HasFlags(kPlaybackEnabled));
        EXPECT_STREQ(queued->GetSourceName().c_str(), "run");
        ASSERT_EQ(player_->PlayQueue().size(), 1u);

        player_->Tick(1.0);
        EXPECT_EQ(player_->PlayQueue().size(), 1u) << "a whole second left";
        EXPECT_FALSE(queued->HasFlags(kPlaybackEnabled));
        // At 1.6 s there are 0.4 s left, less than the 0.5 s fade, so a waiting entry may start;
        // at 1.0 s there was still 1.0 s left.
        player_->Tick(1.6);
        EXPECT_EQ(player_->PlayQueue().empty(), c.startsAtOnePointSix);
        EXPECT_EQ(queued->HasFlags(kPlaybackEnabled), c.startsAtOnePointSix);
        if (c.startsAtOnePointSix) {
            // The start is a cross-fade, not a cut: "wave" begins to fade out as the duplicate
            // heads for full weight.
            EXPECT_TRUE(IsFadingOut(*Playback("wave")));
            EXPECT_EQ(queued->GetFadeTarget(), 1.0f);
        }
        player_->StopAllAndClearQueue();
        // Stopping only marks duplicates for removal. This extra tick deletes them, so the next
        // row starts with the three original playbacks.
        player_->Tick(1.6);
        // Undoes the move to layer 1, which would otherwise carry over into later rows.
        Playback("walk")->SetLayer(0);
    }
}

// An idle layer has no remaining time to wait for, so even a tick at time 0 starts the entry. Its
// zero fade length gives it full weight at once.
TEST_F(ClipPlayerTest, WithNothingPlayingAQueuedEntryStartsOnTheNextTick) {
    ClipPlayback* queued = player_->EnqueueClip("run", 0.0f, false, kPlayClipSameLayer);
    ASSERT_NE(queued, nullptr);
    player_->Tick(0.0);
    EXPECT_TRUE(player_->PlayQueue().empty());
    EXPECT_TRUE(queued->HasFlags(kPlaybackEnabled));
    EXPECT_EQ(queued->GetWeight(), 1.0f);
}

TEST_F(ClipPlayerTest, IsClipActiveAnswersForAClipPlayingOnlyThroughAQueuedDuplicate) {
    EXPECT_FALSE(player_->IsClipActive("wave"));
    // The third argument starts the duplicate right away instead of leaving it to wait, so it is
    // enabled without a tick.
    ClipPlayback* duplicate = player_->EnqueueClip("wave", 0.0f, true, kPlayClipSameLayer);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_FALSE(Playback("wave")->HasFlags(kPlaybackEnabled));
    EXPECT_TRUE(duplicate->HasFlags(kPlaybackEnabled));
    // The playback named "wave" is off, so the answer can only come from the duplicate's source
    // name. StopClipsByName below has to reach it the same way.
    EXPECT_TRUE(player_->IsClipActive("wave"));
    EXPECT_FALSE(player_->IsClipActive("walk"));
    EXPECT_TRUE(player_->IsAnyPlaying());
    player_->StopClipsByName("wave");
    EXPECT_FALSE(player_->IsClipActive("wave"));
}

TEST_F(ClipPlayerTest, ACrossFadeWithFlushDropsTheQueueOfItsLayerAndTheNextTickDeletesThem) {
    ClipPlayback* sameLayer = player_->EnqueueClip("run", 0.5f, false, kPlayClipSameLayer);
    // Set before the enqueue, so that the duplicate made from "wave" belongs to layer 1 and
    // survives a flush of layer 0.
    Playback("wave")->SetLayer(1);
    ClipPlayback* otherLayer = player_->EnqueueClip("wave", 0.5f, false, kPlayClipSameLayer);
    ASSERT_EQ(player_->PlayQueue().size(), 2u);
    // Three listed clips plus one duplicate for each queue entry.
    ASSERT_EQ(player_->Playbacks().size(), 5u);
    player_->FadeInClip("walk", 0.5f, kPlayClipSameLayer);
    ASSERT_EQ(player_->PlayQueue().size(), 1u);
    EXPECT_EQ(player_->PlayQueue()[0].playback, otherLayer);
    // The flush takes the entry out of the queue but only flags its playback. Read this before the
    // tick, which deletes the duplicate and leaves the pointer dangling.
    EXPECT_TRUE(sameLayer->HasFlags(kPlaybackRemove | kPlaybackQueued));
    player_->Tick(0.1);
    EXPECT_EQ(player_->Playbacks().size(), 4u);
    EXPECT_EQ(player_->FindPlayback("run (queued)"), nullptr);
}

// Such a duplicate was never enabled, so it cannot reach an end that would remove it. The stop
// itself has to flag it, or it would stay in the list for good.
TEST_F(ClipPlayerTest, DuplicatesTakenOutOfTheQueueByAStopAreDeletedOnTheNextTick) {
    struct Case {
        const char* name;
        std::function<void(ClipPlayerComponent&)> stop;
    };
    const Case cases[] = {
        {"StopClipsByName", [](ClipPlayerComponent& p) { p.StopClipsByName("run"); }},
        {"StopAllAndClearQueue", [](ClipPlayerComponent& p) { p.StopAllAndClearQueue(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPlayback* waiting = player_->EnqueueClip("run", 0.5f, false, kPlayClipSameLayer);
        ASSERT_NE(waiting, nullptr);
        // This count also relies on the row before: had its tick not deleted the duplicate, the
        // second row would find five.
        ASSERT_EQ(player_->Playbacks().size(), 4u);
        c.stop(*player_);
        EXPECT_TRUE(player_->PlayQueue().empty());
        EXPECT_TRUE(waiting->HasFlags(kPlaybackRemove))
            << "a duplicate that never started is not left behind";
        player_->Tick(0.1);
        EXPECT_EQ(player_->Playbacks().size(), 3u);
    }
}

TEST_F(ClipPlayerTest, StopClipsByNameStopsThePlaybackAndItsDuplicatesOnly) {
    player_->PlayClip("walk", kPlayClipSameLayer);
    Playback("run")->SetLayer(1);
    player_->PlayClip("run", kPlayClipSameLayer);
    // Started at once over all layers, the duplicate also takes the layer of "walk", which is why
    // "walk" is played again below before the stop.
    ClipPlayback* duplicate = player_->EnqueueClip("run", 0.0f, true, kPlayClipAllLayers);
    ASSERT_NE(duplicate, nullptr);
    player_->PlayClip("walk", kPlayClipSameLayer);
    player_->StopClipsByName("run");
    EXPECT_FALSE(duplicate->HasFlags(kPlaybackEnabled));
    EXPECT_TRUE(Playback("walk")->HasFlags(kPlaybackEnabled));
}

// "run" is given a time without being played, which shows that RewindClip leaves other playbacks
// alone and that RewindAll reaches disabled ones too.
TEST_F(ClipPlayerTest, RewindAndWrapModeReachTheirPlaybacks) {
    player_->PlayClip("walk", 0);
    Playback("walk")->SetTime(1.5);
    Playback("run")->SetTime(1.25);
    player_->RewindClip("walk");
    EXPECT_EQ(Playback("walk")->GetTime(), 0.0);
    EXPECT_EQ(Playback("run")->GetTime(), 1.25);
    player_->RewindAll();
    EXPECT_EQ(Playback("run")->GetTime(), 0.0);
    // Changes the default for the player as well as the mode of each existing playback, including
    // those whose clip brought its own mode.
    player_->SetWrapModeAll(kPlaybackWrapClampHold);
    EXPECT_EQ(player_->GetDefaultWrapMode(), kPlaybackWrapClampHold);
    for (const ClipPlayback* playback : player_->Playbacks())
        EXPECT_EQ(playback->GetWrapMode(), kPlaybackWrapClampHold);
}

// --- The tick -----------------------------------------------------------------------------------

TEST_F(ClipPlayerTest, APlaybackStoppedByItsFadeIsAppliedOnceMoreAtItsStoppedTime) {
    FrameClock::Instance().SetTime(0.0);
    player_->PlayClip("wave", kPlayClipSameLayer);
    ClipPlayback& wave = *Playback("wave");
    // The fade covers 0 to 0.5 s and stops the playback at its end: the tick at 0.25 s falls
    // inside it, the one at 0.75 s beyond it.
    wave.FadeTo(0.0f, 0.5f, true);
    player_->Tick(0.25);
    ASSERT_EQ(player_->applied.size(), 1u);
    EXPECT_TRUE(wave.HasFlags(kPlaybackEnabled));

    player_->applied.clear();
    player_->Tick(0.75); // the fade ends inside this tick
    EXPECT_FALSE(wave.HasFlags(kPlaybackEnabled));
    ASSERT_EQ(player_->applied.size(), 1u) << "applied once, with the stopped pose";
    // The recorder copies the values as the apply step begins, so it sees the temporary pose that
    // is already taken back when Tick returns.
    const std::vector<AppliedPlayback>& seen = player_->applied[0];
    // Without this flag the loop would pass even if "wave" were missing from the record.
    bool found = false;
    for (const AppliedPlayback& p : seen) {
        if (p.name != "wave")
            continue;
        found = true;
        EXPECT_TRUE(p.enabled);
        EXPECT_EQ(p.weight, kPlaybackStoppedPoseWeight);
        // The stopped time is that of the tick that noticed the end, 0.75 s, and not the 0.5 s at
        // which the fade ran out.
        EXPECT_FLOAT_EQ(p.localTime, 0.75f);
    }
    EXPECT_TRUE(found);
    // Shown, then put back as the stop left it.
    EXPECT_EQ(wave.GetWeight(), 0.0f);
    EXPECT_EQ(wave.GetLocalTime(), 0.0f);
    // Stopping rewinds the local time to 0, so the time of the stop is kept in a separate value.
    EXPECT_FLOAT_EQ(wave.GetStoppedLocalTime(), 0.75f);

    player_->applied.clear();
    player_->Tick(1.0);
    EXPECT_TRUE(player_->applied.empty()) << "nothing plays, nothing is applied";
}

// By name alone the descending order would be "wave", "walk", "run". The higher layer of "walk"
// puts it first, and the name decides only between the two on layer 0.
TEST_F(ClipPlayerTest, TheApplyStepSortsByLayerThenNameDescending) {
    Playback("walk")->SetLayer(2);
    player_->PlayClip("walk", kPlayClipAllLayers);
    player_->ApplyWithoutAdvance();
    ASSERT_EQ(player_->Playbacks().size(), 3u);
    EXPECT_STREQ(player_->Playbacks()[0]->GetName().c_str(), "walk");
    EXPECT_STREQ(player_->Playbacks()[1]->GetName().c_str(), "wave");
    EXPECT_STREQ(player_->Playbacks()[2]->GetName().c_str(), "run");
    EXPECT_EQ(player_->GetDirtyBits(), 0u);
    EXPECT_EQ(player_->GetActiveCount(), 0u);
}

TEST_F(ClipPlayerTest, ApplyWithoutAdvanceAppliesOnlyWhenSomethingAnimates) {
    // The lookup builds the playbacks, so the first apply step is skipped because none is playing
    // and not because the list is still empty.
    ASSERT_NE(Playback("walk"), nullptr);
    player_->ApplyWithoutAdvance();
    EXPECT_TRUE(player_->applied.empty());
    player_->PlayClip("walk", 0);
    player_->ApplyWithoutAdvance();
    EXPECT_EQ(player_->applied.size(), 1u);
}

// Two enabled playbacks of unequal length are pulled to one common phase and rate. Equal weights
// make the weighted mean a plain average that can be checked by hand.
TEST_F(ClipPlayerTest, LayerTimingAlignsTheEnabledPlaybacksOfTheLayerByWeight) {
    ClipPlayback& walk = *Playback("walk");
    ClipPlayback& run = *Playback("run");
    KeyframeClip* longer = MakeClip("longer", 0.0f, 4.0f, kPlaybackWrapRepeat);
    player_->AddClip(longer, "longer");
    ClipPlayback& slow = *Playback("longer");
    for (ClipPlayback* p : {&walk, &slow}) {
        p->SetEnabled(true);
        p->SetWeightNow(0.5f, false);
    }
    walk.SetTime(1.0); // half of 2 s
    slow.SetTime(1.0); // a quarter of 4 s
    run.SetTime(0.5);  // not enabled: untouched
    player_->AlignLayerTiming(0);
    // Normalised time (0.5 + 0.25) / 2 = 0.375; normalised speed (1/2 + 1/4) / 2 = 0.375.
    EXPECT_DOUBLE_EQ(walk.GetTime(), 0.75);
    // 0.375 of 4 s, just as 0.75 is 0.375 of 2 s. The speeds scale alike, so both clips need about
    // 2.67 s for a cycle and stay in step.
    EXPECT_DOUBLE_EQ(slow.GetTime(), 1.5);
    EXPECT_FLOAT_EQ(walk.GetEffectiveSpeed(), 0.75f);
    EXPECT_FLOAT_EQ(slow.GetEffectiveSpeed(), 1.5f);
    EXPECT_EQ(walk.GetSpeed(), 1.0f) << "only the effective speed is rewritten";
    EXPECT_EQ(run.GetTime(), 0.5);
}

// Dividing by a range that stops at zero would give an infinite or undefined phase, and through
// the layer's mean that value would spread to "walk". Hence the checks for finite times on both
// playbacks.
TEST_F(ClipPlayerTest, LayerTimingLeavesOutPlaybacksWhoseRangeStopsAtZeroOrBefore) {
    struct Case {
        const char* name;
        float start;
        float stop;
    };
    const Case cases[] = {{"empty range at 0", 0.0f, 0.0f}, {"range before 0", -2.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeClip* odd = MakeClip(c.name, c.start, c.stop, kPlaybackWrapRepeat);
        player_->AddClip(odd, c.name);
        ClipPlayback& skipped = *Playback(c.name);
        ClipPlayback& walk = *Playback("walk");
        for (ClipPlayback* p : {&skipped, &walk}) {
            p->SetEnabled(true);
            p->SetWeightNow(1.0f, false);
        }
        walk.SetTime(0.5);
        skipped.SetTime(-1.5);
        // One element with the value 0: layer 0 is the only synchronised layer. The alignment is
        // then reached through Tick and not called directly.
        player_->SynchronisedLayers().assign(1, 0);
        player_->Tick(FrameClock::Instance().GetTime());
        EXPECT_TRUE(std::isfinite(walk.GetTime()));
        // With the odd clip left out, the mean is that of "walk" alone: 1/2 cycle per second times
        // 2 s gives back speed 1.
        EXPECT_FLOAT_EQ(walk.GetEffectiveSpeed(), 1.0f) << "aligned with itself alone";
        EXPECT_EQ(skipped.GetEffectiveSpeed(), 1.0f);
        EXPECT_TRUE(std::isfinite(skipped.GetTime()));
        player_->SynchronisedLayers().clear();
        // The rows share the player, so the odd clip must go before the next one joins the layer.
        player_->RemoveClip(c.name);
    }
}

} // namespace
