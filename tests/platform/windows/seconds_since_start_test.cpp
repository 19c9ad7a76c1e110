#include <gtest/gtest.h>

#include "platform/windows/seconds_since_start.h"
#include "platform/windows/windows_config.h"

namespace {

// Each test runs in a process of its own, so this is the process's first call.
TEST(SecondsSinceStart, FirstCallIsZeroAndTheClockGrowsMonotonically) {
    EXPECT_EQ(GetSecondsSinceStart(), 0.0);
    double last = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const double now = GetSecondsSinceStart();
        ASSERT_GE(now, last);
        last = now;
    }
    Sleep(20);
    const double later = GetSecondsSinceStart();
    EXPECT_GT(later, last);
    // The sleep lasted at least most of its 20 ms and not wildly longer.
    EXPECT_GE(later - last, 0.010);
    EXPECT_LT(later, 10.0);
}

} // namespace
