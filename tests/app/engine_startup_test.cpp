// The engine's start-up starts the job queue's workers as the environment asks, and its shutdown
// joins them.
#include "app/engine_startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/program_options.h"
#include "services/job_queue/job_queue.h"
#include "tests/app/app_engine_test.h"

namespace {

using EngineStartupTest = AppEngineTest;

TEST_F(EngineStartupTest, StartsTheJobQueueAsTheEnvironmentAsksAndStopJoinsIt) {
    JobQueueSettings settings;
    ParseJobWorkerSetting(std::getenv(kJobWorkersVariable), settings);
    const int32_t expected =
        settings.singleThread ? 0
                              : (settings.workerCount > 0 ? settings.workerCount : DefaultJobWorkerCount());
    EXPECT_EQ(JobQueue::Instance().GetWorkerCount(), expected);

    StopEngine();
    EXPECT_TRUE(JobQueue::Instance().IsSingleThread());
    StartEngine(); // the suite's teardown stops it again
    EXPECT_EQ(JobQueue::Instance().GetWorkerCount(), expected);
}

} // namespace
