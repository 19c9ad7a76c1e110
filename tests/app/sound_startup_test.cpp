// The engine's start-up makes the sound system before any content, and the frame loop drives it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/frame_loop.h"
#include "audio/sound_system.h"
#include "core/managers/manager_table.h"
#include "services/frame_clock/frame_clock.h"
#include "tests/app/app_engine_test.h"

namespace {

using SoundStartupTest = AppEngineTest;

// Stopping must empty the slot as well as end the library, and a second start in the same process
// must fill it again.
TEST_F(SoundStartupTest, TheSoundSystemIsInSlotThreeWithItsLibraryStarted) {
    SoundSystem* sound = GetSoundSystem();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(GetManagerFromSlot(kManagerSlotSound), sound);
    EXPECT_NE(sound->GetLibrarySystem(), nullptr);
    EXPECT_NE(sound->GetMainGroup(), nullptr) << sound->GetLastErrorText();

    StopEngine();
    EXPECT_EQ(GetManagerFromSlot(kManagerSlotSound), nullptr);
    StartEngine(); // the suite's teardown stops it again
    EXPECT_NE(GetSoundSystem(), nullptr);
}

// The frame's events: the library's calls and the two update phases, in order.
std::vector<std::string> gEvents;

// Drains the library's log into gEvents, keeping only the function name before the parenthesis so
// that arguments do not matter to the comparison.
void TakeLibraryCalls() {
    for (const std::string& line : AudioLibrary::TakeCallLog())
        gEvents.push_back(line.substr(0, line.find('(')));
}

void RecordPhase() {
    // Calls logged since the last drain came before this phase, so they are added first; otherwise
    // the order in gEvents would be wrong.
    TakeLibraryCalls();
    gEvents.push_back(FrameClock::Instance().IsSecondPhase() ? "second phase" : "first phase");
}

double StillClock() {
    return 0.0;
}

void NoSleep(uint32_t) {}

TEST_F(SoundStartupTest, TheFrameLoopRunsTheSoundAroundTheTwoPhases) {
    gEvents.clear();
    AudioLibrary::EnableCallLog(true);
    // Throws away lines already in the log, so that only the frame's own calls are compared.
    AudioLibrary::TakeCallLog();
    FrameLoopSettings settings;
    settings.frameCount = 1;
    settings.update = &RecordPhase;
    ASSERT_EQ(RunFrameLoop(settings, {&StillClock, &NoSleep}, nullptr, nullptr), 1);
    // Picks up calls made after the second phase. The expected list ends with that phase, so any
    // such call fails the test.
    TakeLibraryCalls();
    // The log switch is static and outlives this test, so it is turned off again.
    AudioLibrary::EnableCallLog(false);
    FrameClock::Instance().Reset();
    const std::vector<std::string> expected = {
        "FMOD_ChannelGroup_SetVolume", "FMOD_System_Set3DSettings", "first phase",
        "FMOD_System_GetDSPClock",     "FMOD_System_Update",        "second phase",
    };
    EXPECT_EQ(gEvents, expected);
}

} // namespace
