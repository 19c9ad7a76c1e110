#include <gtest/gtest.h>

#include "services/frame_clock/frame_clock.h"

namespace {

class FrameClockTest : public ::testing::Test {
protected:
    void SetUp() override { FrameClock::Instance().Reset(); }
    void TearDown() override { FrameClock::Instance().Reset(); }
    FrameClock& clock = FrameClock::Instance();
};

TEST_F(FrameClockTest, FirstReadingStartsWithZeroStep) {
    clock.Advance(12.5);
    EXPECT_EQ(clock.GetTime(), 0.0);
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
    EXPECT_EQ(clock.GetInverseDeltaTime(), 0.0f);
}

TEST_F(FrameClockTest, ReadingsAdvanceTimeAndStep) {
    struct Case {
        double reading;
        double time;
        float step;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0f},
        {1.25, 0.25, 0.25f},
        {1.75, 0.75, 0.5f},
        // The clock jumped back: no step, the time holds, and the next step counts from here.
        {1.5, 0.75, 0.0f},
        {1.625, 0.875, 0.125f},
        // A repeated reading is a zero step too.
        {1.625, 0.875, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        clock.Advance(c.reading);
        EXPECT_DOUBLE_EQ(clock.GetTime(), c.time);
        EXPECT_FLOAT_EQ(clock.GetDeltaTime(), c.step);
        EXPECT_FLOAT_EQ(clock.GetInverseDeltaTime(), c.step > 0.0f ? 1.0f / c.step : 0.0f);
    }
}

TEST_F(FrameClockTest, TestsSetTimeStepAndPhase) {
    clock.SetTime(3.5);
    clock.SetDeltaTime(0.5f);
    clock.SetSecondPhase(true);
    EXPECT_EQ(clock.GetTime(), 3.5);
    EXPECT_EQ(clock.GetInverseDeltaTime(), 2.0f);
    EXPECT_TRUE(clock.IsSecondPhase());
    // Readings go on from the time that was set.
    clock.Advance(10.0);
    clock.Advance(10.5);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 4.0);
    EXPECT_TRUE(clock.IsSecondPhase());
}

} // namespace
