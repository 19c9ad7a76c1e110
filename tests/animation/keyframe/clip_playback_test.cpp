/*
 * Drives a ClipPlayback through clock times and checks the events it fires along with its time,
 * weight, flags and ties to its clip. A playback keeps an unwrapped time and a local time wrapped
 * into the clip's range; a tick turns the clock difference and the speed into a step, walks the
 * event cursor across it and moves the fade. The fixture's Advance makes one tick and returns the
 * times of the fired events. Scenarios begin with AttachClip, which resets time, speed and cursor,
 * and a fired event may jump, reverse or stop the playback in the middle of the walk.
 */
#include "animation/keyframe/clip_playback.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_clip.h"
#include "core/entities/transform_component.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime.h"
#include "tests/animation/keyframe/clip_test_support.h"
#include "tests/animation/keyframe/curve_test_support.h"
#include "tests/animation/keyframe/script_event_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_scene.h"

namespace {

using Fired = std::vector<std::string>;

// --- Wrapping -----------------------------------------------------------------------------------

TEST(WrapPlaybackTime, EachModeWrapsOutsideTheRange) {
    struct Case {
        int32_t mode;
        float t;
        float start;
        float stop;
        float expected;
    };
    // Worked from the range [1, 3), which is 2 long: repeat takes 8.25 as 7.25 past the start,
    // drops three cycles and keeps 1.25, giving 2.25. Ping-pong takes 5.5 as 4.5 past the start,
    // drops one trip there and back of 4 and keeps 0.5, giving 1.5.
    const Case cases[] = {
        // Inside [start, stop) every mode keeps the time.
        {0, 2.0f, 1.0f, 3.0f, 2.0f},
        {2, 1.0f, 1.0f, 3.0f, 1.0f},
        {4, 2.5f, 1.0f, 3.0f, 2.5f},
        // No wrapping: the time as it is.
        {0, 0.5f, 1.0f, 3.0f, 0.5f},
        {0, 3.5f, 1.0f, 3.0f, 3.5f},
        // Clamping gives the bound passed; the stop itself is a bound.
        {1, 0.5f, 1.0f, 3.0f, 1.0f},
        {1, 3.0f, 1.0f, 3.0f, 3.0f},
        {8, 3.5f, 1.0f, 3.0f, 3.0f},
        {8, -7.0f, 1.0f, 3.0f, 1.0f},
        // Repeat, across one or more cycles either way.
        {2, 3.5f, 1.0f, 3.0f, 1.5f},
        {2, 3.0f, 1.0f, 3.0f, 1.0f},
        {2, 0.5f, 1.0f, 3.0f, 2.5f},
        {2, 8.25f, 1.0f, 3.0f, 2.25f},
        // Ping-pong bounces off either end.
        {4, 3.5f, 1.0f, 3.0f, 2.5f},
        {4, 0.5f, 1.0f, 3.0f, 1.5f},
        {4, 5.5f, 1.0f, 3.0f, 1.5f},
        // An unknown mode leaves the time alone.
        {3, 3.5f, 1.0f, 3.0f, 3.5f},
        // A zero-length range holds at its start in every mode.
        {0, 0.5f, 2.0f, 2.0f, 2.0f},
        {1, 2.5f, 2.0f, 2.0f, 2.0f},
        {2, 2.0f, 2.0f, 2.0f, 2.0f},
        {2, 7.0f, 2.0f, 2.0f, 2.0f},
        {4, -3.0f, 2.0f, 2.0f, 2.0f},
        {8, 9.0f, 2.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " t " << c.t << " [" << c.start << ", " << c.stop << ")");
        EXPECT_FLOAT_EQ(WrapPlaybackTime(c.t, {c.start, c.stop}, c.mode), c.expected);
    }
}

TEST(WrapPlaybackTime, FloorToIntAndDoubleRepeat) {
    EXPECT_EQ(FloorToInt(2.75f), 2);
    EXPECT_EQ(FloorToInt(0.0f), 0);
    // A plain cast would truncate toward zero and give 0 here; rounding down keeps cycle numbers
    // right for times before the start, while an exact -1.0 stays -1.
    EXPECT_EQ(FloorToInt(-0.5f), -1);
    EXPECT_EQ(FloorToInt(-1.0f), -1);
    EXPECT_EQ(FloorToInt(-1.5f), -2);
    EXPECT_EQ(FloorToInt(INFINITY), std::numeric_limits<int32_t>::max()) << "no undefined conversion";
    EXPECT_DOUBLE_EQ(RepeatTimeDouble(4.5, 0.0, 2.0), 0.5);
    // A time before the start wraps to the end of the cycle: -0.25 plus one period of 2 is 1.75.
    EXPECT_DOUBLE_EQ(RepeatTimeDouble(-0.25, 0.0, 2.0), 1.75);
    EXPECT_DOUBLE_EQ(RepeatTimeDouble(5.0, 1.0, 1.0), 1.0) << "a zero-length range has no period";
}

// --- Playing a clip -----------------------------------------------------------------------------

// A clip over [0, 2] with events at 0, 0.5, 1, 1.5 and 2 calling Game.Listener.OnEvent, played by
// a player component on an entity whose script component listens.
class ClipPlaybackTest : public ScriptSceneTest {
protected:
    void SetUp() override {
        ScriptSceneTest::SetUp();
        ClipPlayback::RegisterClipChangedCallback();
        // The frame clock is shared by the whole process, and one test sets it to 7, so it is
        // reset both before and after each test.
        FrameClock::Instance().Reset();
        ScriptEventRecorder::RegisterClasses();
        entity_ = NewEntity("actor");
        player_ = AddComponent<EnableableComponent>(entity_);
        AddScriptComponent(entity_, NewScriptCode("Game", "Listener"));
        clip_ = MakeClip(0.0f, 2.0f, {0.0f, 0.5f, 1.0f, 1.5f, 2.0f});
    }
    void TearDown() override {
        // The base class runs first, so the clip users hook is still in place during its teardown.
        // playback_ is a fixture member and outlives this method, so it is still there to be told
        // about its clip.
        ScriptSceneTest::TearDown();
        SetClipUsersHook(nullptr);
        FrameClock::Instance().Reset();
    }

    KeyframeClip* MakeClip(float start, float stop, std::initializer_list<float> eventTimes) {
        auto* clip = static_cast<KeyframeClip*>(NewObject(KeyframeClip::kTypeId));
        FillRampClip(*clip, start, stop, eventTimes, "OnEvent");
        return clip;
    }

    // The event at that time acts on the playback when it fires.
    void SetAction(float time, EventAction action, float jumpTo = 0.0f) {
        for (ClipEvent& event : clip_->Events()) {
            // Comparing floats exactly works because the event times are multiples of 0.5, which a
            // float holds without rounding. A time that matches no event changes nothing and gives
            // no sign of it.
            if (event.time == time) {
                event.intParameter = action;
                event.floatParameter = jumpTo;
            }
        }
    }

    // Advances to the clock time; answers the times of the events fired.
    Fired Advance(double now, bool* stopped = nullptr) {
        // The recorder gathers calls across ticks, so without this the events of earlier ticks
        // would be returned again.
        ScriptEventRecorder::Calls().clear();
        const bool result = playback_.AdvanceTime(now, player_);
        if (stopped != nullptr)
            *stopped = result;
        Fired fired;
        for (const RecordedCall& call : ScriptEventRecorder::Calls())
            fired.push_back(call.value);
        return fired;
    }

    SceneEntity* entity_ = nullptr;
    EnableableComponent* player_ = nullptr;
    KeyframeClip* clip_ = nullptr;
    ClipPlayback playback_;
};

// One tick and the state expected after it. The time runs on unwrapped while local is its place in
// the clip, so a repeating clip at time 4.5 has local time 0.5. The weight and stopped defaults
// suit ticks in which no fade-out is running.
struct Step {
    double now;
    Fired fired;
    double time;
    float local;
    float weight = 1.0f;
    bool stopped = false;
};

struct PlayCase {
    const char* name;
    int32_t mode;
    float speed;
    double startTime;
    float fadeLength;
    std::vector<Step> steps;
};

TEST_F(ClipPlaybackTest, AdvanceFiresTheCrossedEventsInOrderInEveryMode) {
    // An event lying exactly on the time a tick reaches fires in that tick and not again in the
    // next. In the first case the tick from 2.25 to 4.5 passes 0.5 to 2 in the old cycle, then 0
    // and 0.5 in the new one, and ends on the last 0.5.
    const PlayCase cases[] = {
        {"repeat forward across cycles",
         kPlaybackWrapRepeat,
         1.0f,
         0.0,
         0.0f,
         {{0.75, {"0", "0.5"}, 0.75, 0.75f},
          // The rest of the old cycle, the stop included, then the new cycle from its start.
          {2.25, {"1", "1.5", "2", "0"}, 2.25, 0.25f},
          {4.5, {"0.5", "1", "1.5", "2", "0", "0.5"}, 4.5, 0.5f}}},
        {"repeat backward across the start",
         kPlaybackWrapRepeat,
         -1.0f,
         1.25,
         0.0f,
         {{0.5, {"1"}, 0.75, 0.75f}, {1.5, {"0.5", "0", "2"}, -0.25, 1.75f}}},
        {"ping-pong bounces at both ends",
         kPlaybackWrapPingPong,
         1.0f,
         0.0,
         0.0f,
         {{1.25, {"0", "0.5", "1"}, 1.25, 1.25f},
          // Off the stop: the event at the stop fires once, then back down.
          {2.5, {"1.5", "2", "1.5"}, 2.5, 1.5f},
          // Off the start: the event at the start fires once, then up again.
          {4.5, {"1", "0.5", "0", "0.5"}, 4.5, 0.5f}}},
        {"ping-pong backward bounces at the start",
         kPlaybackWrapPingPong,
         -1.0f,
         1.25,
         0.0f,
         {{0.5, {"1"}, 0.75, 0.75f},
          // Down to the start and up again: the event at the start once.
          {1.5, {"0.5", "0"}, -0.25, 0.25f}}},
        {"clamp and hold backward past the start",
         kPlaybackWrapClampHold,
         -1.0f,
         0.75,
         0.0f,
         {{1.0, {"0.5", "0"}, -0.25, 0.0f}, {2.0, {}, -1.25, 0.0f}}},
        {"clamp and hold fires up to the unwrapped time, then holds",
         kPlaybackWrapClampHold,
         1.0f,
         0.0,
         1.0f,
         {{1.25, {"0", "0.5", "1"}, 1.25, 1.25f}, {3.0, {"1.5", "2"}, 3.0, 2.0f}, {4.0, {}, 4.0, 2.0f}}},
        {"clamp and stop fades out toward the stop",
         kPlaybackWrapClampStop,
         1.0f,
         0.0,
         1.0f,
         {{1.0, {"0", "0.5", "1"}, 1.0, 1.0f},
          // 0.1 past the fade start: the fade-out takes that and the tick's own step.
          {1.1, {}, 1.1, 1.1f, 0.8f},
          {1.5, {"1.5"}, 1.5, 1.5f, 0.4f},
          // The fade ends: stopped and rewound.
          {2.5, {"2"}, 0.0, 0.0f, 0.0f, true}}},
        {"no wrapping stops at the end without a fade",
         kPlaybackWrapNone,
         1.0f,
         0.0,
         0.0f,
         {{1.25, {"0", "0.5", "1"}, 1.25, 1.25f}, {2.5, {"1.5", "2"}, 0.0, 0.0f, 0.0f, true}}},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Attaching undoes the speed, time and cursor left by the previous case, so the setters
        // have to follow it. The weight is set outright because the clamp-and-stop case ends with
        // it at 0.
        playback_.AttachClip("walk", clip_, 0.0, c.mode, false);
        playback_.SetSpeed(c.speed);
        playback_.SetWeightNow(1.0f, false);
        playback_.SetFadeLength(c.fadeLength);
        // Cases that start at 0 stay just as AttachClip left them, so they also cover the first
        // tick of a freshly attached playback, where the event at 0 fires.
        if (c.startTime != 0.0)
            playback_.SetTime(c.startTime);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.now);
            bool stopped = false;
            EXPECT_EQ(Advance(step.now, &stopped), step.fired);
            // Steps are single precision, added to the double time.
            EXPECT_NEAR(playback_.GetTime(), step.time, 1e-6);
            EXPECT_FLOAT_EQ(playback_.GetLocalTime(), step.local);
            EXPECT_NEAR(playback_.GetWeight(), step.weight, 1e-5f);
            EXPECT_EQ(stopped, step.stopped);
        }
    }
}

TEST_F(ClipPlaybackTest, TheAutomaticFadeOutRecordsWhereItStopped) {
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapNone, false);
    playback_.SetEnabled(true);
    playback_.SetWeightNow(1.0f, false);
    playback_.SetFadeLength(1.0f);
    Advance(1.0);
    EXPECT_FALSE(playback_.HasFlags(kPlaybackFading)) << "exactly at the fade start";
    // With the stop at 2 and a fade length of 1, the fade starts at 1.0. This tick ends 0.1 beyond
    // it and steps 0.1 itself, so the weight falls by 0.2 to 0.8.
    Advance(1.1);
    EXPECT_TRUE(playback_.HasFlags(kPlaybackFading | kPlaybackAutoFadeOut | kPlaybackStopAtFadeEnd));
    EXPECT_NEAR(playback_.GetWeight(), 0.8f, 1e-5f);
    bool stopped = false;
    Advance(2.5, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_FLOAT_EQ(playback_.GetStoppedLocalTime(), 2.5f) << "no wrapping: the unwrapped local time";
    EXPECT_FALSE(playback_.HasFlags(kPlaybackEnabled));
    EXPECT_FALSE(playback_.HasFlags(kPlaybackFading));

    // Playing backward, the fade-out runs toward the start.
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapClampStop, false);
    playback_.SetWeightNow(1.0f, false);
    playback_.SetSpeed(-1.0f);
    playback_.SetFadeLength(0.5f);
    playback_.SetTime(1.0);
    // Backward, the bound to stop at is the start of the range, so a fade length of 0.5 makes the
    // fade begin at local time 0.5.
    EXPECT_FLOAT_EQ(playback_.GetStopTime(), 0.0f);
    Advance(0.25);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 1.0f) << "0.75: not yet within the fade length of the start";
    // The tick runs from 0.75 to 0.25. The fade speed is 1 / 0.5 = 2, and 0.25 carried over plus
    // the tick's 0.5 would take off 1.5, so the weight stops at 0.
    Advance(0.75);
    EXPECT_NEAR(playback_.GetWeight(), 0.0f, 1e-5f) << "0.25 in: 0.25 carried over and 0.5 of the tick";
}

TEST_F(ClipPlaybackTest, ACallbackThatSetsTheTimeEndsTheWalkAndTheNextTickResumesFromThere) {
    SetAction(1.0f, kActionJump, 0.25f);
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
    // The tick would have gone on to 1.25, but the jump inside the event at 1 replaces the time
    // and the rest of the step is dropped.
    EXPECT_EQ(Advance(1.25), (Fired{"0", "0.5", "1"})) << "the event at 1.5 is not reached";
    EXPECT_DOUBLE_EQ(playback_.GetTime(), 0.25);
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 0.25f) << "the callback's time stands";
    // The cursor is found again from the new time: stepping from 0.25 to 0.75 passes only the
    // event at 0.5, and neither 0 nor 1 fires a second time.
    EXPECT_EQ(Advance(1.75), Fired{"0.5"});
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 0.75f);
}

TEST_F(ClipPlaybackTest, ACallbackThatReversesSnapsToTheEventAndWalksBack) {
    SetAction(1.0f, kActionReverse);
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
    EXPECT_EQ(Advance(1.25), (Fired{"0", "0.5", "1"}));
    // The remaining 0.25 of the step is given up, so the time rests exactly on the event. The
    // cursor moves to index 1, the event at 0.5; left on index 2, the reversing event would fire
    // again and turn the playback back round.
    EXPECT_DOUBLE_EQ(playback_.GetTime(), 1.0);
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 1.0f);
    EXPECT_EQ(playback_.GetNextEvent(), 1);
    EXPECT_EQ(Advance(1.75), Fired{"0.5"}) << "the neighbour the other way, the reversing event not again";
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 0.5f);
}

TEST_F(ClipPlaybackTest, APingPongReversalPutsTheTimeWhereItsCycleMeetsTheEvent) {
    struct Case {
        const char* name;
        float reverseAt;
        double from;
        double now;
        Fired fired;
        double time;
    };
    // The clip is 2 long, so times 2 to 4 run it downward and local 1.5 is met at 4 - 1.5 = 2.5.
    // From 4 on it runs upward again, and local 0.5 is met at 4.5.
    const Case cases[] = {
        // Within an odd cycle, running down the clip.
        {"odd cycle", 1.5f, 2.25, 0.5, {"1.5"}, 2.5},
        // In the walk back down after the bounce at the stop.
        {"after the stop", 1.5f, 1.75, 0.75, {"2", "1.5"}, 2.5},
        // In the walk up after the bounce at the start.
        {"after the start", 0.5f, 3.75, 0.75, {"0", "0.5"}, 4.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Actions are stored in the clip's events and survive AttachClip, so the reversal set by
        // the previous case has to be taken out first.
        SetAction(1.5f, kActionNone);
        SetAction(0.5f, kActionNone);
        SetAction(c.reverseAt, kActionReverse);
        playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapPingPong, false);
        playback_.SetTime(c.from);
        EXPECT_EQ(Advance(c.now), c.fired);
        EXPECT_DOUBLE_EQ(playback_.GetTime(), c.time);
        EXPECT_FLOAT_EQ(playback_.GetLocalTime(), c.reverseAt);
        // Wrapping the stored time again must lead back to the event. If the time were set to the
        // bare event time, the playback would land in an upward cycle and move the wrong way on
        // the next tick.
        EXPECT_FLOAT_EQ(WrapPlaybackTime(static_cast<float>(playback_.GetTime()), playback_.GetRange(),
                                         kPlaybackWrapPingPong),
                        c.reverseAt)
            << "the time and the local time agree";
        EXPECT_EQ(playback_.GetSpeed(), -1.0f);
    }
}

TEST_F(ClipPlaybackTest, ACallbackThatStopsParksTheCursorUntilTheNextSpeed) {
    struct Case {
        float resume;
        Fired fired;
        float local;
    };
    const Case cases[] = {{1.0f, {"1.5"}, 1.5f}, {-1.0f, {"0.5"}, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resume);
        // Set anew in each round, because the previous round clears it before resuming.
        SetAction(1.0f, kActionStop);
        playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
        EXPECT_EQ(Advance(1.25), (Fired{"0", "0.5", "1"}));
        EXPECT_TRUE(playback_.HasFlags(kPlaybackEventCursorParked));
        // With speed 0 there is no direction to move the cursor in, so it stays on the event that
        // stopped the playback, index 2, under the parked flag.
        EXPECT_EQ(playback_.GetNextEvent(), 2);
        EXPECT_DOUBLE_EQ(playback_.GetTime(), 1.0);
        EXPECT_EQ(Advance(1.75), Fired{}) << "speed 0: nothing moves or fires";
        SetAction(1.0f, kActionNone);
        // The new speed supplies the missing direction: the cursor steps from 2 to 3 going forward
        // or to 1 going backward. Since its place is then known, no search is needed and the
        // resync flag stays down.
        playback_.SetSpeed(c.resume);
        EXPECT_FALSE(playback_.HasFlags(kPlaybackResyncEvents) || playback_.HasFlags(kPlaybackNoEventAhead));
        // The tick at 1.75 used up its clock time although nothing moved, so this step is 0.5 and
        // not 1.0; it ends on the neighbouring event.
        EXPECT_EQ(Advance(2.25), c.fired);
        EXPECT_FLOAT_EQ(playback_.GetLocalTime(), c.local);
    }
}

TEST_F(ClipPlaybackTest, AParkedPingPongCursorStepsAgainstTheListInABackwardCycle) {
    struct Case {
        double time;
        float speed;
        int32_t next;
    };
    // The cursor waits on index 2; odd cycles (time 2 to 4) run the clip backwards.
    const Case cases[] = {{0.75, 1.0f, 3}, {0.75, -1.0f, 1}, {2.5, 1.0f, 1}, {2.5, -1.0f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " at " << c.speed);
        playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapPingPong, false);
        EXPECT_EQ(Advance(0.75), (Fired{"0", "0.5"}));
        ASSERT_EQ(playback_.GetNextEvent(), 2);
        playback_.SetTime(c.time);
        // Parks the cursor by hand at a chosen time. SetSpeed has to look at both the sign and the
        // cycle: at 2.5 the clip runs downward, so a positive speed leads to the lower index 1 and
        // a negative one to index 3.
        playback_.SetFlags(kPlaybackEventCursorParked, true);
        playback_.SetSpeed(c.speed);
        EXPECT_EQ(playback_.GetNextEvent(), c.next);
        EXPECT_FALSE(playback_.HasFlags(kPlaybackResyncEvents) || playback_.HasFlags(kPlaybackNoEventAhead));
    }
}

TEST_F(ClipPlaybackTest, SettingTimePastEveryEventFiresNoneBehindIt) {
    clip_ = MakeClip(0.0f, 2.0f, {0.0f, 0.5f, 1.0f});
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapClampHold, false);
    EXPECT_EQ(Advance(0.25), Fired{"0"});
    // The cursor still waits for the event at 0.5. If it were kept, the next tick would fire
    // events that the jump to 1.5 has already left behind.
    playback_.SetTime(1.5);
    EXPECT_EQ(Advance(0.5), Fired{}) << "the cursor's old place lies behind the new time";
    EXPECT_TRUE(playback_.HasFlags(kPlaybackNoEventAhead));
    EXPECT_EQ(Advance(1.0), Fired{});
    // Turning round finds the events again.
    playback_.SetSpeed(-1.0f);
    // Clamping limits only the local time. The stored time has reached 2.25, so 0.75 backward
    // leads to 1.5, still above the last event; the next 0.75 leads to 0.75 and passes the event
    // at 1.
    EXPECT_EQ(Advance(1.75), Fired{});
    EXPECT_EQ(Advance(2.5), Fired{"1"});
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 0.75f);
}

TEST_F(ClipPlaybackTest, AZeroLengthRangeHoldsAtItsStartInEveryMode) {
    KeyframeClip* point = MakeClip(1.0f, 1.0f, {1.0f});
    struct Case {
        int32_t mode;
        bool endsAtStop; // the modes that fade out toward their stop, here with no fade length
    };
    const Case cases[] = {{kPlaybackWrapNone, true},
                          {kPlaybackWrapClampStop, true},
                          {kPlaybackWrapRepeat, false},
                          {kPlaybackWrapPingPong, false},
                          {kPlaybackWrapClampHold, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        playback_.AttachClip("pose", point, 0.0, c.mode, false);
        playback_.SetWeightNow(1.0f, false);
        EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 1.0f);
        // The unwrapped time starts at 0 and is only at 0.5 here, short of the event at 1,
        // although the local time already shows 1.
        EXPECT_EQ(Advance(0.5), Fired{});
        EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 1.0f);
        bool stopped = false;
        // The time passes 1 in this tick and the event fires once. The later tick to 3.0 fires
        // nothing even when repeating, because a range without length has no further cycles.
        EXPECT_EQ(Advance(1.5, &stopped), Fired{"1"});
        EXPECT_EQ(stopped, c.endsAtStop);
        EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 1.0f);
        // A playback that ended has been stopped and rewound, so the checks on its running time do
        // not apply.
        if (c.endsAtStop)
            continue;
        EXPECT_DOUBLE_EQ(playback_.GetTime(), 1.5);
        EXPECT_EQ(Advance(3.0), Fired{});
        EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 1.0f);
        EXPECT_FLOAT_EQ(playback_.GetWeight(), 1.0f);
    }
    // Parked on a zero-length ping-pong range, the next speed steps the cursor plainly.
    point->Events()[0].intParameter = kActionStop;
    playback_.AttachClip("pose", point, 0.0, kPlaybackWrapPingPong, false);
    Advance(1.5);
    ASSERT_TRUE(playback_.HasFlags(kPlaybackEventCursorParked));
    playback_.SetSpeed(1.0f);
    // A range of length 0 has no odd or even cycles to consult, so the cursor simply moves from 0
    // to 1, one past the only event.
    EXPECT_EQ(playback_.GetNextEvent(), 1);
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 1.0f);
}

TEST_F(ClipPlaybackTest, AnUnknownWrapModeIsReportedAndTheTimeRunsUnwrapped) {
    playback_.AttachClip("walk", clip_, 0.0, 3, false);
    LogCapture log;
    // The tick passes all five event times, yet nothing fires: without a known mode there is no
    // rule for walking the events. The time still advances, and the local time runs past the stop
    // at 2.
    EXPECT_EQ(Advance(2.5), Fired{}) << "no walk";
    EXPECT_EQ(log.CountAt(kPlaybackLineUnknownWrapMode, 1), 1u);
    EXPECT_DOUBLE_EQ(playback_.GetTime(), 2.5);
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 2.5f);
}

TEST_F(ClipPlaybackTest, AZeroStepMovesNothingButStepsTheFade) {
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
    playback_.SetSpeed(0.0f);
    // The weight starts at 0, so half a second of a one-second fade brings it to 0.5 even though
    // speed 0 holds the time still.
    playback_.FadeTo(1.0f, 1.0f, false);
    EXPECT_EQ(Advance(0.5), Fired{});
    EXPECT_DOUBLE_EQ(playback_.GetTime(), 0.0);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.5f);
    // A repeated clock time is a zero step too.
    playback_.SetSpeed(1.0f);
    EXPECT_EQ(Advance(0.5), Fired{});
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.5f);
    // The 0.75 of this tick would carry the weight from 0.5 to 1.25; it is held at the target and
    // the fade is over.
    EXPECT_FALSE(Advance(1.25).empty());
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 1.0f) << "the fade ends on its target";
    EXPECT_FALSE(playback_.HasFlags(kPlaybackFading));
}

// --- Fades, speed, stop -------------------------------------------------------------------------

TEST_F(ClipPlaybackTest, FadeToKeepsAFasterFadeToTheSameTarget) {
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
    struct Case {
        float target;
        float length;
        float speed;
    };
    // The rows build on one another: no tick runs between them, so the weight stays 0 and each
    // call meets the fade left by the row before. Speed is the distance divided by the length, so
    // 1 over 4 gives 0.25, which loses to the running 2, while 0.5 over 4 gives 0.125 and is taken
    // because the target differs.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f},        {1.0f, 0.5f, 2.0f}, // faster: taken
        {1.0f, 4.0f, 2.0f},        // slower to the same target: the running fade keeps its speed
        {0.5f, 4.0f, 0.125f},      // another target: the new speed
        {1.0f, 0.0f, 100000.0f},   // instant
        {0.0f, 0.0f, 0.0f + 1.0f}, // no change to make: the replacement speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " over " << c.length);
        playback_.FadeTo(c.target, c.length, false);
        EXPECT_FLOAT_EQ(playback_.GetFadeSpeed(), c.speed);
        EXPECT_FLOAT_EQ(playback_.GetFadeTarget(), c.target);
        EXPECT_TRUE(playback_.HasFlags(kPlaybackFading));
    }
    // Replacement speed: a fade with nothing to do still ends on the next step.
    Advance(0.1);
    EXPECT_FALSE(playback_.HasFlags(kPlaybackFading));
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.0f);
}

TEST_F(ClipPlaybackTest, AFadeThatStopsRewindsAndDisables) {
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
    playback_.SetEnabled(true);
    playback_.SetWeightNow(1.0f, false);
    playback_.FadeTo(0.0f, 0.5f, true);
    // Starts as true so that the first check can pass only if the tick really answered false.
    bool stopped = true;
    Advance(0.25, &stopped);
    EXPECT_FALSE(stopped);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.5f);
    Advance(0.75, &stopped);
    EXPECT_TRUE(stopped);
    // The local time is noted before the rewind, since the playback's own time is back at 0 by
    // now; the stopped pose below depends on this value.
    EXPECT_FLOAT_EQ(playback_.GetStoppedLocalTime(), 0.75f);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.0f);
    EXPECT_DOUBLE_EQ(playback_.GetTime(), 0.0);
    EXPECT_FALSE(playback_.HasFlags(kPlaybackEnabled));
    EXPECT_TRUE(playback_.HasFlags(kPlaybackResyncEvents));

    // The stopped pose shows that local time once, at full weight.
    playback_.ShowStoppedPose();
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 0.75f);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), kPlaybackStoppedPoseWeight);
    EXPECT_TRUE(playback_.HasFlags(kPlaybackEnabled));
    // Hiding undoes what showing changed: the local time, the weight and the enabled flag return
    // to their stopped state.
    playback_.HideStoppedPose();
    EXPECT_FLOAT_EQ(playback_.GetLocalTime(), 0.0f);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.0f);
    EXPECT_FALSE(playback_.HasFlags(kPlaybackEnabled));
}

TEST_F(ClipPlaybackTest, SpeedSignsDecideTheStopTimeAndTheResync) {
    struct Case {
        int32_t mode;
        float speed;
        float stopTime;
    };
    const Case cases[] = {
        {kPlaybackWrapNone, 1.0f, 2.0f},           {kPlaybackWrapClampStop, -1.0f, 0.0f},
        {kPlaybackWrapClampStop, 0.0f, 2.0f},      {kPlaybackWrapRepeat, 1.0f, INFINITY},
        {kPlaybackWrapPingPong, -2.0f, -INFINITY}, {kPlaybackWrapClampHold, 0.5f, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.speed);
        playback_.AttachClip("walk", clip_, 0.0, c.mode, false);
        // Both flags are set opposite to what a change of direction leaves behind, so either
        // outcome of SetSpeed can be seen.
        playback_.SetFlags(kPlaybackResyncEvents, false);
        playback_.SetFlags(kPlaybackNoEventAhead, true);
        playback_.SetSpeed(c.speed);
        EXPECT_EQ(playback_.GetStopTime(), c.stopTime);
        EXPECT_EQ(playback_.GetEffectiveSpeed(), c.speed);
        // The speed after attaching is 1, so 0 counts as a change of sign just as a negative speed
        // does. A new speed with the same sign keeps the cursor's state untouched.
        const bool signChanged = c.speed <= 0.0f;
        EXPECT_EQ(playback_.HasFlags(kPlaybackResyncEvents), signChanged);
        EXPECT_EQ(playback_.HasFlags(kPlaybackNoEventAhead), !signChanged);
    }
}

TEST_F(ClipPlaybackTest, AttachResetsAndStopRewindsWithoutTouchingTheWeight) {
    FrameClock::Instance().SetTime(7.0);
    // The clock time handed in, 3, differs from the frame clock's 7 so that the checks can tell
    // which of them was taken.
    playback_.AttachClip("walk", clip_, 3.0, kPlaybackWrapRepeat, true);
    EXPECT_EQ(playback_.GetClip(), clip_);
    EXPECT_EQ(playback_.GetName(), "walk");
    EXPECT_EQ(playback_.GetRange(), std::make_pair(0.0f, 2.0f));
    EXPECT_EQ(playback_.GetFlags(), kPlaybackHasEvents | kPlaybackDuplicate | kPlaybackResyncEvents);
    // The cursor has no place yet; the resync flag checked above makes the first tick look one up.
    EXPECT_EQ(playback_.GetNextEvent(), -1);
    EXPECT_EQ(playback_.GetPlayerDirtyBits(), kPlayerDirtyRebind | kPlayerDirtyResort);
    EXPECT_EQ(playback_.GetLastClockTime(), 3.0);
    EXPECT_EQ(clip_->Users().First(), &playback_.ClipNode());

    // Enabling takes the clock's time, so the disabled span does not count.
    playback_.SetEnabled(true);
    EXPECT_EQ(playback_.GetLastClockTime(), 7.0);
    playback_.SetFlags(kPlaybackQueued, true);
    playback_.SetWeightNow(0.75f, false);
    playback_.SetTime(1.5);
    // All three conditions for removal hold here: enabled, queued and a duplicate. The weight is
    // left alone, so a caller that wants the playback silent has to set it separately.
    playback_.Stop();
    EXPECT_TRUE(playback_.HasFlags(kPlaybackRemove)) << "an enabled queued duplicate goes";
    EXPECT_FALSE(playback_.HasFlags(kPlaybackEnabled));
    EXPECT_DOUBLE_EQ(playback_.GetTime(), 0.0);
    EXPECT_FLOAT_EQ(playback_.GetWeight(), 0.75f);

    // Attaching again moves the node rather than linking it twice.
    playback_.AttachClip("walk", clip_, 0.0, kPlaybackWrapRepeat, false);
    // First and last being the same node means the list has exactly one entry, so the second
    // attach did not leave the old link behind.
    EXPECT_EQ(clip_->Users().First(), clip_->Users().Last());
}

TEST_F(ClipPlaybackTest, TheClipTellsItsPlaybacksOfChangesAndOfItsEnd) {
    KeyframeClip* quiet = MakeClip(0.0f, 1.0f, {});
    playback_.AttachClip("quiet", quiet, 0.0, kPlaybackWrapRepeat, false);
    EXPECT_FALSE(playback_.HasFlags(kPlaybackHasEvents));
    // Attaching has already raised dirty bits; clearing them makes sure that those seen below come
    // from the clip's change.
    playback_.SetPlayerDirtyBits(0);
    ClipEvent event;
    event.time = 3.0f;
    // An event at 3 lies beyond the old end at 1, so the clip's range grows. The playback holds
    // its own copy of the range and of the has-events flag, and both must follow without another
    // attach.
    quiet->InsertEvent(event);
    EXPECT_TRUE(playback_.HasFlags(kPlaybackHasEvents));
    EXPECT_EQ(playback_.GetRange(), std::make_pair(0.0f, 3.0f));
    EXPECT_EQ(playback_.GetPlayerDirtyBits(), kPlayerDirtyRebind);

    DestroyObject(quiet);
    // The playback does not keep its clip alive, so it has to drop the pointer and leave the list
    // when the clip is destroyed.
    EXPECT_EQ(playback_.GetClip(), nullptr);
    EXPECT_FALSE(playback_.HasFlags(kPlaybackHasEvents));
    EXPECT_FALSE(playback_.ClipNode().IsLinked());
}

TEST_F(ClipPlaybackTest, CurveMapsAreOwnedOrBorrowed) {
    playback_.AllocateCurveMap(3);
    ASSERT_NE(playback_.CurveMap(), nullptr);
    // Entries of a new map start as null, so a slot without a curve can be told from a filled one.
    EXPECT_EQ(playback_.CurveMap()[2], nullptr);
    ClipPlayback other;
    // The borrower shares the pointer without the owning flag, so the map must be released by the
    // playback that allocated it, and the borrower must not use it after that.
    other.BorrowCurveMap(playback_);
    EXPECT_EQ(other.CurveMap(), playback_.CurveMap());
    EXPECT_FALSE(other.HasFlags(kPlaybackOwnsCurveMap));
    other.ReleaseCurveMap();
    EXPECT_EQ(other.CurveMap(), nullptr);
    EXPECT_NE(playback_.CurveMap(), nullptr) << "the borrower frees nothing";

    LogCapture log;
    playback_.AllocateCurveMap(1u << 30);
    // A failed allocation leaves null and not the earlier map of three entries, so callers have to
    // check the map before indexing it.
    EXPECT_EQ(playback_.CurveMap(), nullptr);
    EXPECT_GE(log.Count(), 1u) << "the failed allocation reports";
}

TEST_F(ClipPlaybackTest, ItsScriptObjectLosesTheBackPointerWhenThePlaybackGoes) {
    void* wrapper = ScriptObjectNew(GetScriptBuiltinTypes().baseObjectType);
    // Created on the heap so that the test decides when it is destroyed and can look at the
    // wrapper afterwards.
    auto* playback = new ClipPlayback();
    ScriptObjectSetNative(wrapper, playback);
    const uint32_t handle = ScriptHandleNew(wrapper);
    playback->SetScriptHandle(handle);
    delete playback;
    // The wrapper can outlive the playback in script code, so its native pointer is cleared;
    // otherwise a script would reach freed memory through it.
    EXPECT_EQ(ScriptObjectGetNative(wrapper), nullptr);
    EXPECT_EQ(ScriptHandleTarget(handle), nullptr) << "the handle is freed";
}

// --- Mixing transforms --------------------------------------------------------------------------

TEST_F(ClipPlaybackTest, MixingTransformsLimitWhatThePlaybackDrives) {
    TransformComponent* root = AddComponent<TransformComponent>(NewEntity("root"));
    TransformComponent* arm = AddComponent<TransformComponent>(NewEntity("arm"));
    TransformComponent* hand = AddComponent<TransformComponent>(NewEntity("hand"));
    ASSERT_TRUE(arm->SetParent(root));
    ASSERT_TRUE(hand->SetParent(arm));

    EXPECT_TRUE(playback_.AffectsTransform(hand)) << "an empty set allows all";
    EXPECT_TRUE(playback_.AffectsTransform(nullptr));

    playback_.SetPlayerDirtyBits(0);
    playback_.AddMixingTransform(arm, true);
    EXPECT_EQ(playback_.GetPlayerDirtyBits(), kPlayerDirtyRebind);
    struct Case {
        TransformComponent* transform;
        bool affected;
    };
    // With one recursive entry for the arm, the hand is covered through its parent while the root
    // above it is not. Null, accepted while the set was empty, is refused once the set has an
    // entry.
    for (const Case& c : {Case{root, false}, Case{arm, true}, Case{hand, true}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.transform != nullptr ? c.transform->GetName() : "null");
        EXPECT_EQ(playback_.AffectsTransform(c.transform), c.affected);
    }
    playback_.AddMixingTransform(arm, false); // the later byte replaces the earlier
    EXPECT_EQ(playback_.GetMixingTransformCount(), 1u);
    EXPECT_FALSE(playback_.AffectsTransform(hand));
    EXPECT_TRUE(playback_.AffectsTransform(arm));

    LogCapture log;
    playback_.SetPlayerDirtyBits(0);
    // The hand was only ever covered through the arm and has no entry of its own, so removing it
    // is reported. The rebind bit is raised even though the set did not change.
    playback_.RemoveMixingTransform(hand);
    EXPECT_EQ(log.CountAt(kPlaybackLineMixingTransformMissing, 1), 1u);
    EXPECT_EQ(playback_.GetPlayerDirtyBits(), kPlayerDirtyRebind);
    playback_.RemoveMixingTransform(arm);
    EXPECT_EQ(log.Count(), 1u);
    // With the last entry gone the set is empty again, which lifts the limit: the playback then
    // affects all transforms, not none.
    EXPECT_EQ(playback_.GetMixingTransformCount(), 0u);
}

TEST_F(ClipPlaybackTest, RemovingTheNullTransformReportsItWithAnEmptyName) {
    TransformComponent* arm = AddComponent<TransformComponent>(NewEntity("arm"));
    playback_.AddMixingTransform(arm, false);
    LogCapture log;
    playback_.SetPlayerDirtyBits(0);
    // Null is handled like any other transform without an entry: the report uses an empty name and
    // object id 0, the arm's entry stays, and a rebind is still requested.
    playback_.RemoveMixingTransform(nullptr);
    ASSERT_EQ(log.CountAt(kPlaybackLineMixingTransformMissing, kLogModeError), 1u);
    EXPECT_EQ(log.Entries()[0].text, "The transform '' is not among the playback's mixing transforms");
    EXPECT_EQ(log.Entries()[0].objectId, 0);
    EXPECT_EQ(playback_.GetMixingTransformCount(), 1u);
    EXPECT_EQ(playback_.GetPlayerDirtyBits(), kPlayerDirtyRebind);
}

} // namespace
