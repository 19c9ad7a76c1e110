#include <gtest/gtest.h>

#include "tests/support/starting_threads.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    StartGoogleTestThreadWatcher();
    const int result = RUN_ALL_TESTS();
    // A thread a test started last (a watcher of a test's own thread) must run before the exit.
    WaitForStartingThreads();
    return result;
}
