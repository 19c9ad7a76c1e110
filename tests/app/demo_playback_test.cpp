#include "app/demo_playback.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/playback_manager.h"
#include "app/content_loader.h"
#include "app/demo_clip.h"
#include "app/demo_content.h"
#include "app/demo_events.h"
#include "app/demo_scene.h"
#include "app/frame_loop.h"
#include "core/managers/world_running.h"
#include "core/objects/object_store_glue.h"
#include "services/asset_store/serialized_file_store.h"
#include "services/frame_clock/frame_clock.h"
#include "services/render_core/culling_registry.h"
#include "tests/app/app_engine_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

// The event lines the script methods wrote, and a clock that moves only when the loop sleeps.
std::vector<std::string> gEventLines;
double gNow = 0.0;

void CollectEventLine(const CoreString& line) {
    gEventLines.emplace_back(line.c_str());
}
double ReadClock() {
    return gNow;
}
void Sleep(uint32_t milliseconds) {
    gNow += milliseconds / 1000.0;
}

// What the test keeps of each frame: every playback by name.
struct PlaybackState {
    std::string name;
    double time;
    float weight;
    bool enabled;
};
struct FrameState {
    double clock;
    size_t eventLines; // event lines written by the end of the frame
    std::vector<PlaybackState> playbacks;
};

DemoPlaybackScript* gScript = nullptr;
ClipPlayerComponent* gPlayer = nullptr;
std::vector<FrameState> gFrames;

void TickPlayers() {
    CoreString lines;
    if (!FrameClock::Instance().IsSecondPhase())
        gScript->BeforeTick(FrameClock::Instance().GetTime(), lines);
    PlaybackManager::Instance()->UpdateAll();
}

void KeepFrame(int32_t frame, const FrameClock& clock, void*) {
    CoreString line;
    gScript->AfterFrame(frame, clock.GetTime(), line);
    FrameState state{clock.GetTime(), gEventLines.size(), {}};
    for (const ClipPlayback* playback : gPlayer->Playbacks()) {
        state.playbacks.push_back({playback->GetName().c_str(), playback->GetTime(), playback->GetWeight(),
                                   playback->HasFlags(kPlaybackEnabled)});
    }
    gFrames.push_back(state);
}

const PlaybackState* Find(const FrameState& frame, const char* name) {
    for (const PlaybackState& playback : frame.playbacks) {
        if (playback.name == name)
            return &playback;
    }
    return nullptr;
}

const std::string kQueuedName = std::string(kDemoQueuedClip) + kQueuedDuplicateSuffix;

// The demo content, written into a folder of the test's own, has its scene loaded with the world
// running so the player starts its default clip.
class DemoPlaybackTest : public AppEngineTest {
protected:
    void SetUp() override {
        folder_ =
            std::string("demo_playback_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        FrameClock::Instance().Reset();
        CullingRegistry::Instance().ClearViewVolume();
        gEventLines.clear();
        gFrames.clear();
        gNow = 0.0;
    }

    void TearDown() override {
        DestroyScene(scene_);
        SetWorldRunning(false);
        SetCurrentObjectStore(nullptr);
        SetDemoEventsOutput(nullptr);
        FrameClock::Instance().Reset();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    void Load() {
        InstallObjectStoreGlue(store_);
        SetCurrentObjectStore(&store_);
        SetWorldRunning(true);
        ASSERT_TRUE(
            LoadDemoScene(store_, ContentFilePath(folder_.c_str(), kDemoSceneFileName).c_str(), scene_));
        player_ = FindDemoClipPlayer(scene_);
        ASSERT_NE(player_, nullptr);
    }

    std::string folder_;
    SerializedFileStore store_;
    LoadedScene scene_;
    ClipPlayerComponent* player_ = nullptr;
};

TEST_F(DemoPlaybackTest, TheRootsClipPlayerLoadsBackWithBothClipsAndStartsTheDefault) {
    LogCapture capture;
    ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_EQ(scene_.roots.size(), 1u);
    EXPECT_EQ(player_->GetEntity(), scene_.roots[0]);
    ASSERT_EQ(player_->GetClipCount(), kDemoClipCount);
    // Both references resolve to the clips the scene file holds.
    const char* names[] = {"Lantern Swing", "Lantern Sway"};
    for (int i = 0; i < kDemoClipCount; ++i) {
        SCOPED_TRACE(names[i]);
        auto* clip = player_->Clips()[i].GetAs<KeyframeClip>();
        ASSERT_NE(clip, nullptr);
        EXPECT_STREQ(clip->GetName(), names[i]);
        EXPECT_NE(std::find(scene_.objects.begin(), scene_.objects.end(), clip), scene_.objects.end());
    }
    EXPECT_EQ(player_->GetDefaultClip(), player_->Clips()[0].GetAs<KeyframeClip>());
    EXPECT_TRUE(player_->GetPlayAutomatically());
    // Activation started the default clip alone, and put the player in the manager's list.
    EXPECT_TRUE(player_->IsClipActive(kDemoQueuedClip));
    EXPECT_FALSE(player_->IsClipActive(kDemoCrossFadeClip));
    EXPECT_TRUE(player_->IsInManagerList());
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(DemoPlaybackTest, FramesAdvanceCrossFadeStartTheQueuedClipAndFireEventsInOrder) {
    // Written without a run time, as the build writes it: a script component made while one is
    // bound reports that it names no script yet.
    ASSERT_TRUE(WriteDemoContent(folder_.c_str()));
    ScopedInProcessScriptRuntime runtime;
    ASSERT_TRUE(runtime.bound());
    ASSERT_TRUE(RegisterDemoEventsClass());
    SetDemoEventsOutput(&CollectEventLine);
    LogCapture capture;
    ASSERT_NO_FATAL_FAILURE(Load());

    DemoPlaybackScript script(player_);
    gScript = &script;
    gPlayer = player_;
    FrameLoopSettings settings;
    settings.update = &TickPlayers;
    ASSERT_EQ(RunFrameLoop(settings, {&ReadClock, &Sleep}, &KeepFrame, nullptr), kFrameLoopDefaultFrames);
    gScript = nullptr;
    gPlayer = nullptr;
    EXPECT_TRUE(script.CrossFaded());
    EXPECT_TRUE(script.QueuedStarted());

    // Before the cross-fade the default clip runs with the clock at full weight.
    const FrameState& early = gFrames[9];
    const PlaybackState* swing = Find(early, kDemoQueuedClip);
    ASSERT_NE(swing, nullptr);
    EXPECT_NEAR(swing->time, early.clock, 1e-6);
    EXPECT_EQ(swing->weight, 1.0f);
    EXPECT_TRUE(swing->enabled);

    // During the cross-fade the weights move against each other; after it the sway plays alone.
    size_t fadeFrame = 0;
    while (fadeFrame < gFrames.size() && gFrames[fadeFrame].clock < kDemoCrossFadeTime)
        ++fadeFrame;
    ASSERT_LT(fadeFrame + 8, gFrames.size());
    const PlaybackState* swingBefore = Find(gFrames[fadeFrame + 1], kDemoQueuedClip);
    const PlaybackState* swingAfter = Find(gFrames[fadeFrame + 8], kDemoQueuedClip);
    const PlaybackState* swayBefore = Find(gFrames[fadeFrame + 1], kDemoCrossFadeClip);
    const PlaybackState* swayAfter = Find(gFrames[fadeFrame + 8], kDemoCrossFadeClip);
    ASSERT_TRUE(swingBefore && swingAfter && swayBefore && swayAfter);
    EXPECT_GT(swingBefore->weight, swingAfter->weight);
    EXPECT_LT(swayBefore->weight, swayAfter->weight);
    EXPECT_GT(swayAfter->time, swayBefore->time);
    const FrameState& settled = gFrames[fadeFrame + 18];
    EXPECT_FALSE(Find(settled, kDemoQueuedClip)->enabled);
    EXPECT_EQ(Find(settled, kDemoCrossFadeClip)->weight, 1.0f);

    // The queued duplicate waits, disabled, until the sway has the fade's length left, then fades in.
    const PlaybackState* queued = Find(settled, kQueuedName.c_str());
    ASSERT_NE(queued, nullptr);
    EXPECT_FALSE(queued->enabled);
    const FrameState& last = gFrames.back();
    queued = Find(last, kQueuedName.c_str());
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(queued->enabled);
    EXPECT_GT(queued->time, 0.0);
    EXPECT_GT(queued->weight, 0.0f);
    EXPECT_TRUE(player_->PlayQueue().empty());

    const std::vector<std::string> expected = {
        "    DemoEvents.OnFlicker on World: string \"bright\"",
        "    DemoEvents.OnGlow on World: float 1.00",
        "    DemoEvents.OnCue on World: event OnCue at 0.75 (float 0.50, int 2, string \"sway\"), "
        "from a playing clip",
        "    DemoEvents.OnChime on World: int 4",
        "    DemoEvents.OnGlow on World: float 0.40",
    };
    EXPECT_EQ(gEventLines, expected);
    EXPECT_EQ(capture.Count(), 0u);
    for (const CapturedLog& log : capture.Entries())
        ADD_FAILURE() << log.text << " (" << log.file << ":" << log.line << ")";
}

} // namespace
