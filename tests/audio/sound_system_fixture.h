#pragma once
// A sound system over the audio library's test output, in manager slot 3, on a scene with every
// built-in class and the script run time bound. The library's settings go back to their defaults
// around each test, so drivers, injected results and the call log never leak between tests.

#include <string>
#include <vector>

#include "audio/sound_system.h"
#include "services/audio/audio_library.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_scene.h"

class SoundSystemTest : public ScriptSceneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // One stereo driver reporting speakerMode and refusing the modes of refusedModes (bit m: mode m).
    static void UseDriver(int32_t speakerMode, uint32_t refusedModes = 0);
    // The library's calls since the last take, by function name only ("FMOD_System_Init"): the
    // arguments are checked where a test needs them.
    static std::vector<std::string> TakeCallNames();
    static bool Called(const std::vector<std::string>& names, const char* function);
    // Start-up on the first Update, then the call log is cleared.
    void Start();

    SoundSystem* sound_ = nullptr;
    LogCapture log_;
};
