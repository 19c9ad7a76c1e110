/*
 * Runs the demo character's rig and controller directly, without a scene, and checks the printed
 * steps. The fixture writes the demo content, loads the character file and picks the two assets
 * out of it; the test hands them to the run and reads the resulting text back as lines. Those
 * lines must show the state change, the root's path and the swing of a foot, and the text must end
 * up reporting that all block memory was returned.
 */
#include "app/demo_character_run.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "app/content_loader.h"
#include "app/demo_character.h"
#include "app/demo_content.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "tests/app/app_engine_test.h"
#include "tests/app/run_lines.h"
#include "tests/support/log_capture.h"

namespace {

class DemoCharacterRunTest : public AppEngineTest {
protected:
    void SetUp() override {
        folder_ = std::string("demo_character_run_") +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
        InstallObjectStoreGlue(store_);
        SetCurrentObjectStore(&store_);
        // GoogleTest skips the test body after a fatal failure in SetUp, so the test can use rig_
        // and controller_ without testing them for null.
        ASSERT_TRUE(
            LoadContentFile(store_, ContentFilePath(folder_.c_str(), kDemoCharacterFileName).c_str(), file_));
        rig_ = FindRig(file_.objects);
        controller_ = FindController(file_.objects);
        ASSERT_NE(rig_, nullptr);
        ASSERT_NE(controller_, nullptr);
    }

    void TearDown() override {
        // rig_ and controller_ point into this list and are destroyed with it, so they need no
        // call of their own. TearDown also runs after a failed SetUp, when the list may be empty.
        for (BaseObject* object : file_.objects) {
            if (object != nullptr)
                DestroyObjectLocked(object);
        }
        SetCurrentObjectStore(nullptr);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    std::string folder_;
    SerializedFileStore store_;
    LoadedContentFile file_;
    RigAsset* rig_ = nullptr;
    ControllerAsset* controller_ = nullptr;
};

TEST_F(DemoCharacterRunTest, IdleTurnsIntoWalkOnceSpeedRisesAndEveryByteComesBack) {
    LogCapture capture;
    CoreString out;
    ASSERT_TRUE(AppendDemoCharacterRun(out, *rig_, *controller_)) << out.c_str();
    const std::string text(out.c_str());
    const std::vector<RunLine> steps = ReadRunLines(text, true);
    // The product is cut to whole steps before the division, which drops a last, incomplete
    // interval. A run of 3 s at 60 steps a second with a line every 10 steps would give 180 / 10 =
    // 18 lines.
    const int expected = static_cast<int>(kDemoRunSeconds * kDemoRunRate) / kDemoRunPrintEvery;
    ASSERT_EQ(steps.size(), static_cast<size_t>(expected)) << text;

    // Idle until Speed rises at 1 s, then a quarter-second transition into Walk.
    const int speedUpStep = static_cast<int>(kDemoRunSpeedUpTime * kDemoRunRate);
    for (const RunLine& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(step.number % kDemoRunPrintEvery, 0);
        // The step at the speed-up itself still counts as idle. Steps 11 to 20 after it are
        // matched against neither state, which leaves room for the transition to end: at 60 steps
        // a second, a quarter of a second is 15 steps.
        if (step.number <= speedUpStep) {
            EXPECT_NE(step.line.find("Idle 0.00"), std::string::npos);
        } else if (step.number <= speedUpStep + 10) {
            EXPECT_NE(step.line.find("Idle -> Walk 0."), std::string::npos);
        } else if (step.number > speedUpStep + 20) {
            EXPECT_NE(step.line.find("Walk 0.00"), std::string::npos);
        }
    }

    // The walk moves the root forward and swings the legs; idling keeps the root in place. The pose
    // is the root's: the hips stay over it, at their height, however far it has gone.
    const RunLine& beforeWalk = steps[speedUpStep / kDemoRunPrintEvery - 1];
    // The lines are indexed by print interval, not by step, so the reference line above is found
    // by dividing the step number and going back one.
    const RunLine& last = steps.back();
    EXPECT_NEAR(steps.front().root[2], 0.0f, 0.01f);
    EXPECT_NEAR(beforeWalk.root[2], 0.0f, 0.01f);
    EXPECT_GT(last.root[2], beforeWalk.root[2] + 0.3f);
    float footFront = 0.0f;
    float footBack = 0.0f;
    // Starting two lines later leaves out the first part of the transition. Both extremes start at
    // zero, so the foot must pass 0.2 in front as well as 0.2 behind; a foot that stays on one
    // side fails one of the checks.
    for (size_t i = speedUpStep / kDemoRunPrintEvery + 2; i < steps.size(); ++i) {
        footFront = std::max(footFront, steps[i].leftFoot[2]);
        footBack = std::min(footBack, steps[i].leftFoot[2]);
    }
    EXPECT_GT(footFront, 0.2f) << text;
    EXPECT_LT(footBack, -0.2f) << text;
    for (const RunLine& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_NEAR(step.hips[2], 0.0f, 0.05f);
        EXPECT_NEAR(step.hips[1], 1.0f, 0.05f);
    }

    EXPECT_NE(text.find("every block freed: category 45 holds 0 bytes"), std::string::npos) << text;
    // The capture starts in the test body, so it covers the run but not the loading done in SetUp.
    EXPECT_EQ(capture.Count(), 0u);
}

} // namespace
