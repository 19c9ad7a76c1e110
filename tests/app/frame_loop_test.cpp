#include "app/frame_loop.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/frame_clock/frame_clock.h"
#include "services/render_core/culling_registry.h"
#include "tests/support/log_capture.h"

namespace {

// A clock that moves only when the loop sleeps, plus whatever a frame's work adds: the loop's
// schedule is then exactly what the readings show.
struct SimulatedClock {
    double now = 0.0;
    std::vector<uint32_t> sleeps;
    std::vector<std::string> events; // "cull", "update clear", "update set", in order
};

SimulatedClock gClock;

double ReadClock() {
    return gClock.now;
}

void Sleep(uint32_t milliseconds) {
    gClock.sleeps.push_back(milliseconds);
    gClock.now += milliseconds / 1000.0;
}

void RecordUpdate() {
    gClock.events.push_back(FrameClock::Instance().IsSecondPhase() ? "update set" : "update clear");
}

struct FrameRecord {
    double time;
    float step;
    float fixedStep;
};

// Keeps each frame's clock; the slow frame's work takes slowFrameWork seconds.
struct Observer {
    std::vector<FrameRecord> frames;
    int32_t slowFrame = 0;
    double slowFrameWork = 0.0;
    int32_t backwardFrame = 0; // after this frame the clock jumps a second back
};

void Observe(int32_t frame, const FrameClock& clock, void* user) {
    auto* observer = static_cast<Observer*>(user);
    observer->frames.push_back({clock.GetTime(), clock.GetDeltaTime(), clock.GetFixedDeltaTime()});
    if (frame == observer->slowFrame)
        gClock.now += observer->slowFrameWork;
    if (frame == observer->backwardFrame)
        gClock.now -= 1.0;
}

constexpr double kPeriod = 1.0 / kFrameLoopRate;
// Sleeps are whole milliseconds; the schedule does not let the rounding add up.
constexpr double kTolerance = 0.0011;

class FrameLoopTest : public testing::Test {
protected:
    void SetUp() override {
        gClock = SimulatedClock();
        gClock.now = 5.0; // the loop does not assume the clock starts at 0
        FrameClock::Instance().Reset();
    }
    void TearDown() override { FrameClock::Instance().Reset(); }

    int32_t Run(int32_t frames, Observer& observer, void (*update)() = nullptr) {
        FrameLoopSettings settings;
        settings.frameCount = frames;
        settings.update = update;
        return RunFrameLoop(settings, {&ReadClock, &Sleep}, &Observe, &observer);
    }
};

TEST_F(FrameLoopTest, ClockStepsOneFrameAtThirtyAFrameAfterAZeroFirstStep) {
    Observer observer;
    ASSERT_EQ(Run(10, observer), 10);
    ASSERT_EQ(observer.frames.size(), 10u);
    EXPECT_EQ(observer.frames[0].time, 0.0);
    EXPECT_EQ(observer.frames[0].step, 0.0f);
    // The fixed step is the period from the first frame on, whatever the readings give.
    for (size_t i = 0; i < observer.frames.size(); ++i)
        EXPECT_EQ(observer.frames[i].fixedStep, static_cast<float>(kPeriod)) << "frame " << i + 1;
    for (size_t i = 1; i < observer.frames.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_NEAR(observer.frames[i].step, kPeriod, kTolerance);
        EXPECT_NEAR(observer.frames[i].time, static_cast<double>(i) * kPeriod, kTolerance);
    }
    // No sleep after the last frame.
    EXPECT_EQ(gClock.sleeps.size(), 9u);
}

TEST_F(FrameLoopTest, CullingRunsBeforeTheUpdateWhichRunsClearThenSet) {
    struct Client {
        CullingRegistration registration;
    } client;
    const CullingClientCalls calls = {
        [](void*, CenterExtentBounds& out) { out = CenterExtentBounds(); },
        [](void*, bool) { gClock.events.push_back("cull"); },
    };
    CullingRegistry& culling = CullingRegistry::Instance();
    culling.ClearViewVolume();
    culling.Add(client.registration, &client, calls);
    Observer observer;
    ASSERT_EQ(Run(2, observer, &RecordUpdate), 2);
    client.registration.Unlink();
    // The client is told only when its answer changes: once, in the first frame.
    const std::vector<std::string> expected = {"cull", "update clear", "update set", "update clear",
                                               "update set"};
    EXPECT_EQ(gClock.events, expected);
}

TEST_F(FrameLoopTest, ALateFrameRestartsTheScheduleInsteadOfCatchingUp) {
    Observer observer;
    observer.slowFrame = 3;
    observer.slowFrameWork = 0.1;
    ASSERT_EQ(Run(6, observer), 6);
    EXPECT_NEAR(observer.frames[3].step, 0.1, kTolerance);
    // Without the restart frames 5 and 6 would come at once to make up the lost time.
    EXPECT_NEAR(observer.frames[4].step, kPeriod, kTolerance);
    EXPECT_NEAR(observer.frames[5].step, kPeriod, kTolerance);
}

TEST_F(FrameLoopTest, AClockThatJumpsBackGivesAZeroStepAndNoLongSleep) {
    Observer observer;
    observer.backwardFrame = 2;
    ASSERT_EQ(Run(5, observer), 5);
    EXPECT_EQ(observer.frames[2].step, 0.0f);
    EXPECT_NEAR(observer.frames[3].step, kPeriod, kTolerance);
    for (uint32_t sleep : gClock.sleeps)
        EXPECT_LE(sleep, static_cast<uint32_t>(std::ceil(kPeriod * 1000.0)));
}

TEST_F(FrameLoopTest, NothingRunsWithoutFramesOrWithoutAClock) {
    const struct {
        const char* what;
        int32_t frames;
        FrameLoopTimer timer;
        double rate;
        size_t reports;
    } cases[] = {
        {"no frames", 0, {&ReadClock, &Sleep}, kFrameLoopRate, 0},
        {"no clock", 3, {nullptr, &Sleep}, kFrameLoopRate, 1},
        {"no sleep", 3, {&ReadClock, nullptr}, kFrameLoopRate, 1},
        {"zero rate", 3, {&ReadClock, &Sleep}, 0.0, 1},
        {"rate not a number", 3, {&ReadClock, &Sleep}, std::nan(""), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        Observer observer;
        FrameLoopSettings settings;
        settings.frameCount = c.frames;
        settings.framesPerSecond = c.rate;
        EXPECT_EQ(RunFrameLoop(settings, c.timer, &Observe, &observer), 0);
        EXPECT_TRUE(observer.frames.empty());
        EXPECT_TRUE(gClock.sleeps.empty());
        EXPECT_EQ(capture.Count(), c.reports);
    }
}

} // namespace
