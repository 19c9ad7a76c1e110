/*
 * Gives each test its own sound system over the library's test output and takes it down again.
 * SetUp chooses the output and driver before the object exists and turns the call log on last, so
 * creation leaves no calls in it. The first Update is left to Start, which then empties both logs,
 * so a test sees just its own calls and messages.
 */
#include "tests/audio/sound_system_fixture.h"

#include <algorithm>

#include "core/managers/manager_table.h"
#include "core/objects/object_registry.h"

void SoundSystemTest::SetUp() {
    ScriptSceneTest::SetUp();
    AudioLibrary::ResetSettings();
    AudioLibrary::SetDefaultOutput(kAudioOutputTest);
    UseDriver(kAudioSpeakerMode5Point1);
    sound_ = static_cast<SoundSystem*>(NewObject(SoundSystem::kTypeId));
    ASSERT_NE(sound_, nullptr);
    GetManagerTable().Set(kManagerSlotSound, sound_);
    AudioLibrary::EnableCallLog(true);
}

// The sound system goes first: its shutdown still reaches the clips that the scene's teardown frees.
void SoundSystemTest::TearDown() {
    DestroyObjectLocked(sound_);
    sound_ = nullptr;
    ScriptSceneTest::TearDown();
    AudioLibrary::ResetSettings();
}

void SoundSystemTest::UseDriver(int32_t speakerMode, uint32_t refusedModes) {
    AudioLibrary::TestDriver driver;
    driver.name = "test speakers";
    driver.speakerMode = speakerMode;
    driver.refusedModes = refusedModes;
    AudioLibrary::SetTestDrivers({driver});
}

// Cuts each logged line at its opening parenthesis. A line without one stays whole, because find
// then gives npos.
std::vector<std::string> SoundSystemTest::TakeCallNames() {
    std::vector<std::string> names;
    for (const std::string& line : AudioLibrary::TakeCallLog())
        names.push_back(line.substr(0, line.find('(')));
    return names;
}

bool SoundSystemTest::Called(const std::vector<std::string>& names, const char* function) {
    return std::find(names.begin(), names.end(), function) != names.end();
}

void SoundSystemTest::Start() {
    sound_->Update();
    ASSERT_NE(sound_->GetMainGroup(), nullptr) << sound_->GetLastErrorText();
    AudioLibrary::TakeCallLog();
    log_.Clear();
}
