/*
 * Plays the demo scene's character from files written for the test and checks the text the run
 * prints. The same scene is run twice, on a job queue without workers and on one with four, and
 * both texts must be equal. The lines of the first run are then read back to check the change from
 * Idle to Walk and the movement of the hips. Each run needs a started job queue, which the test
 * provides and TearDown stops.
 */
#include "app/demo_character_animation.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/content_loader.h"
#include "app/demo_character.h"
#include "app/demo_character_run.h"
#include "app/demo_content.h"
#include "app/demo_scene.h"
#include "core/managers/world_running.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/job_queue/job_queue.h"
#include "tests/app/app_engine_test.h"
#include "tests/app/run_lines.h"
#include "tests/support/log_capture.h"

namespace {

class DemoCharacterAnimationTest : public AppEngineTest {
protected:
    void SetUp() override {
        folder_ = std::string("demo_character_animation_") +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
        SetWorldRunning(true);
    }

    void TearDown() override {
        // The test body starts the queue because each run wants other settings. Stopping it here
        // also covers a test that an ASSERT ended early.
        StopJobQueue();
        SetWorldRunning(false);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    // The scene loaded afresh (a store keeps what it loaded: a new one for each run), the run's
    // text, the scene destroyed again.
    std::string RunScene() {
        SerializedFileStore store;
        InstallObjectStoreGlue(store);
        SetCurrentObjectStore(&store);
        LoadedScene scene;
        if (!LoadDemoScene(store, ContentFilePath(folder_.c_str(), kDemoSceneFileName).c_str(), scene)) {
            // The store is local to this function, so each way out clears the current store before
            // it goes out of scope.
            SetCurrentObjectStore(nullptr);
            return "the scene cannot be loaded";
        }
        SceneEntity* character =
            FindDemoCharacterEntity(scene.roots.data(), static_cast<uint32_t>(scene.roots.size()));
        CoreString out;
        // A failure is returned as text too, so it shows up in the message of whichever check
        // fails on it.
        if (character == nullptr)
            out = "no character";
        else if (!AppendDemoCharacterAnimation(out, *character))
            out += "FAILED";
        // The scene goes while its store is still the current one; only then is the pointer
        // cleared.
        DestroyScene(scene);
        SetCurrentObjectStore(nullptr);
        return std::string(out.c_str());
    }

    std::string folder_;
};

TEST_F(DemoCharacterAnimationTest, IdleTurnsIntoWalkAndThePoolPrintsWhatOneThreadPrints) {
    LogCapture capture;
    JobQueueSettings single;
    single.singleThread = true;
    StartJobQueue(single);
    ASSERT_TRUE(JobQueue::Instance().IsSingleThread());
    const std::string oneThread = RunScene();

    JobQueueSettings pool;
    pool.workerCount = 4;
    ASSERT_TRUE(StartJobQueue(pool));
    // Without this check a queue still on one thread would make the comparison below pass without
    // testing anything.
    ASSERT_EQ(JobQueue::Instance().GetWorkerCount(), 4);
    const std::string workers = RunScene();
    EXPECT_EQ(workers, oneThread);

    const std::vector<RunLine> frames = ReadRunLines(oneThread, false);
    // Two runs that fail in the same way also give equal texts, so the number of lines shows that
    // the run really took place.
    ASSERT_EQ(frames.size(), static_cast<size_t>(kDemoAnimationFrames / kDemoAnimationPrintEvery))
        << oneThread;
    for (const RunLine& frame : frames) {
        SCOPED_TRACE(frame.line);
        // Lines from the speed-up frame until two print intervals later are not matched against a
        // state, as the transition falls there. With a speed-up at frame 60 and a line every 10
        // frames, those would be frames 60 to 79.
        EXPECT_EQ(frame.number % kDemoAnimationPrintEvery, 0);
        if (frame.number < kDemoAnimationSpeedUpFrame)
            EXPECT_NE(frame.line.find("Idle 0.00"), std::string::npos);
        else if (frame.number >= kDemoAnimationSpeedUpFrame + 2 * kDemoAnimationPrintEvery)
            EXPECT_NE(frame.line.find("Walk 0.00"), std::string::npos);
        // The hips stay over the root at their height; world positions, so the character's place in
        // the scene shows.
        EXPECT_NEAR(frame.hips[1], 1.0f, 0.05f);
    }
    // Root motion carries the character forward once it walks; idling keeps it where it stands.
    EXPECT_NEAR(frames.front().hips[2],
                frames[kDemoAnimationSpeedUpFrame / kDemoAnimationPrintEvery - 1].hips[2], 0.01f);
    // The idle check above allows 0.01 of drift, so a gain of more than 0.3 can only come from the
    // walk.
    EXPECT_GT(frames.back().hips[2], frames.front().hips[2] + 0.3f) << oneThread;
    EXPECT_EQ(capture.Count(), 0u);
}

} // namespace
