// The test main has GoogleTest start its watcher of the main thread before any test, so that no
// test ends its process while that thread is still starting. ctest runs each test in a process of
// its own, where the trace below is the first thread-local value of the main thread.

#include <gtest/gtest.h>

#include "tests/support/starting_threads.h"

namespace {

TEST(StartingThreads, FirstTraceOfATestStartsNoThread) {
    const int before = ProcessThreadCount();
    ASSERT_GE(before, 2) << "the main thread and GoogleTest's watcher of it";
    SCOPED_TRACE("first trace");
    EXPECT_EQ(ProcessThreadCount(), before);
}

} // namespace
