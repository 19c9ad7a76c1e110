// The sound system's answer to the library's device-list callback.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_result_text.h"
#include "audio/sound_system.h"
#include "services/log/log_service.h"
#include "tests/audio/sound_system_fixture.h"

namespace {

// Checks the device-list handler by two routes: a change triggered in the library and delivered by
// the sound system's update, and direct calls to the static handler with chosen arguments. The
// evidence is the library's call log and the captured log lines. Both accumulate, so call logs are
// drained before a measured step, and log counts build on those checked earlier in the same test.
constexpr const char* kCallbackSource = "sound_device_callback.cpp";

// The library raises the change from its update; the first driver is chosen again.
TEST_F(SoundSystemTest, AChangedDeviceListTakesTheFirstDriverAgain) {
    Start();
    AudioLibrary::TriggerDeviceListChange();
    sound_->UpdateComponents();
    std::vector<std::string> lines = AudioLibrary::TakeCallLog();
    std::vector<std::string> afterUpdate;
    bool updating = false;
    for (const std::string& line : lines) {
        // The flag latches at the first update entry, so start-up calls are dropped and all later
        // ones kept; 18 is the length of the prefix, so arguments don't matter.
        updating = updating || line.compare(0, 18, "FMOD_System_Update") == 0;
        if (updating)
            afterUpdate.push_back(line);
    }
    EXPECT_EQ(afterUpdate, (std::vector<std::string>{"FMOD_System_Update()", "FMOD_System_GetNumDrivers()",
                                                     "FMOD_System_SetDriver(0)"}));
    EXPECT_EQ(log_.Count(), 0u);

    // Only the next choice fails.
    AudioLibrary::InjectResult("FMOD_System_SetDriver", kAudioErrInternal, 1);
    AudioLibrary::TriggerDeviceListChange();
    sound_->UpdateComponents();
    EXPECT_EQ(log_.CountAt(kSoundSystemDeviceCallbackLine, kLogModeError, kCallbackSource), 1u);
    EXPECT_EQ(log_.CountContaining(AudioResultText(kAudioErrInternal)), 1u);
    EXPECT_EQ(log_.Count(), 1u);
}

TEST_F(SoundSystemTest, TheCallbackAnswersWithoutChoosingWhenThereIsNothingToChoose) {
    Start();
    AudioSystem* system = sound_->GetLibrarySystem();
    struct Case {
        const char* label;
        int32_t type;
        bool noDrivers;
        AudioResult countResult;
        AudioResult answer;
    };
    const Case cases[] = {
        {"another callback type", 1, false, kAudioOk, kAudioOk},
        {"the count fails", kAudioCallbackDeviceListChanged, false, kAudioErrInternal, kAudioErrInternal},
        {"no driver left", kAudioCallbackDeviceListChanged, true, kAudioOk, kAudioOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The first two cases keep one driver, so a missing choice there can't be blamed on an
        // empty list.
        AudioLibrary::SetTestDrivers(c.noDrivers
                                         ? std::vector<AudioLibrary::TestDriver>{}
                                         : std::vector<AudioLibrary::TestDriver>{AudioLibrary::TestDriver{}});
        if (c.countResult != kAudioOk)
            AudioLibrary::InjectResult("FMOD_System_GetNumDrivers", c.countResult, 1);
        // Drops the calls made by the setup.
        TakeCallNames();
        EXPECT_EQ(SoundSystem::OnDeviceListChanged(system, c.type, nullptr, nullptr), c.answer);
        EXPECT_FALSE(Called(TakeCallNames(), "FMOD_System_SetDriver"));
        AudioLibrary::ClearInjectedResults();
    }
    // Even the failed count is only returned, not logged.
    EXPECT_EQ(log_.Count(), 0u);
}

} // namespace
