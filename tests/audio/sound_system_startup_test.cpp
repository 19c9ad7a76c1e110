// The sound system's start-up, restart and shutdown on the audio library's test drivers.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_result_text.h"
#include "audio/script_sample_buffers.h"
#include "audio/sound_system.h"
#include "services/log/log_service.h"
#include "tests/audio/sound_system_fixture.h"

namespace {

// The source name handed to CountAt together with a line constant and a log mode, so a test pins
// down which check wrote the entry as well as how many entries there are.
constexpr const char* kSource = "sound_system.cpp";

// Asks the library for the mode it runs in, not the SoundSystem's fields. The two can differ:
// appliedSpeakerMode holds the requested mode even when the library was started in a lower one.
// The -1 keeps a query that writes nothing from looking like a real mode.
int32_t LibrarySpeakerMode(SoundSystem* sound) {
    int32_t mode = -1;
    EXPECT_EQ(FMOD_System_GetSpeakerMode(sound->GetLibrarySystem(), &mode), kAudioOk);
    return mode;
}

// No explicit start: the first Update starts the library itself. The sequence is compared whole,
// so an added, dropped or swapped library call fails the test.
TEST_F(SoundSystemTest, FirstUpdateStartsTheLibraryInItsOrder) {
    sound_->Update();
    const std::vector<std::string> expected = {
        "FMOD_System_Create",
        "FMOD_System_GetNumDrivers",
        "FMOD_System_GetDriver",
        "FMOD_System_GetDriverCaps",
        "FMOD_System_SetSpeakerMode",
        "FMOD_System_Init",
        "FMOD_System_SetStreamBufferSize",
        "FMOD_System_SetCallback",
        "FMOD_System_Set3DRolloffCallback",
        "FMOD_System_CreateChannelGroup",
        "FMOD_System_GetMasterChannelGroup",
        "FMOD_ChannelGroup_AddGroup",
        "FMOD_System_CreateChannelGroup",
        "FMOD_ChannelGroup_AddGroup",
        "FMOD_System_CreateChannelGroup",
        "FMOD_ChannelGroup_SetVolume",
        "FMOD_System_GetDSPBufferSize",
        "FMOD_System_GetSoftwareFormat",
        // The first frame's settings push follows the start-up.
        "FMOD_ChannelGroup_SetVolume",
        "FMOD_System_Set3DSettings",
    };
    std::vector<std::string> library;
    // Only names with the FMOD_ prefix take part in the order check; whatever else was recorded is
    // left out.
    for (const std::string& name : TakeCallNames()) {
        if (name.compare(0, 5, "FMOD_") == 0)
            library.push_back(name);
    }
    EXPECT_EQ(library, expected);
    EXPECT_EQ(log_.Count(), 0u);
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioOk);

    uint32_t size = 0;
    uint32_t unit = 0;
    ASSERT_EQ(FMOD_System_GetStreamBufferSize(sound_->GetLibrarySystem(), &size, &unit), kAudioOk);
    EXPECT_EQ(size, kSoundSystemStreamBufferBytes);
    EXPECT_EQ(unit, kAudioTimeUnitRawBytes);
    // Both groups must sit directly under the master group, neither below the other. This is the
    // effect of the two AddGroup calls in the expected list.
    AudioChannelGroup* parent = nullptr;
    ASSERT_EQ(FMOD_ChannelGroup_GetParentGroup(sound_->GetSecondGroup(), &parent), kAudioOk);
    EXPECT_EQ(parent, sound_->GetMasterGroup());
    ASSERT_EQ(FMOD_ChannelGroup_GetParentGroup(sound_->GetMainGroup(), &parent), kAudioOk);
    EXPECT_EQ(parent, sound_->GetMasterGroup());
}

// Modes are compared by the number of their constant, and a request above the driver's mode
// becomes the driver's mode. In the first case 7.1 is requested on a 5.1 driver: the library runs
// 5.1, driverSpeakerMode is 5.1 and appliedSpeakerMode ends as 7.1.
TEST_F(SoundSystemTest, StartUpLowersAModeTheDriverLacksExceptTheMatrix) {
    struct Case {
        const char* label;
        int32_t requested;
        int32_t driverMode;
        int32_t started;
    };
    const Case cases[] = {
        {"above the driver: the driver's mode", kAudioSpeakerMode7Point1, kAudioSpeakerMode5Point1,
         kAudioSpeakerMode5Point1},
        {"below the driver: as asked", kAudioSpeakerModeQuad, kAudioSpeakerMode5Point1,
         kAudioSpeakerModeQuad},
        {"the matrix mode stays above a stereo driver", kAudioSpeakerModeMatrix, kAudioSpeakerModeStereo,
         kAudioSpeakerModeMatrix},
        {"6.1 is above 7.1 in number: lowered", kAudioSpeakerMode6Point1, kAudioSpeakerMode7Point1,
         kAudioSpeakerMode7Point1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The library starts once per object, in its first Update, so each case needs a new
        // object. The driver and the requested mode must both be in place before that Update,
        // which is where they take effect.
        DestroyObjectLocked(sound_);
        UseDriver(c.driverMode);
        sound_ = static_cast<SoundSystem*>(NewObject(SoundSystem::kTypeId));
        sound_->requestedSpeakerMode = c.requested;
        sound_->Update();
        // A main group is the sign of a completed start-up throughout these tests; after a failed
        // one it is still null.
        ASSERT_NE(sound_->GetMainGroup(), nullptr);
        EXPECT_EQ(LibrarySpeakerMode(sound_), c.started);
        EXPECT_EQ(sound_->driverSpeakerMode, c.driverMode);
        // The applied mode is the requested one once the start-up completes: no restart follows.
        EXPECT_EQ(sound_->appliedSpeakerMode, c.requested);
        // Empties the call record, so the check below sees only what the second frame does.
        TakeCallNames();
        sound_->Update();
        EXPECT_FALSE(Called(TakeCallNames(), "FMOD_System_Close"));
    }
}

TEST_F(SoundSystemTest, ARefusedModeLogsOnceAndStartsInStereoWithoutARestartLoop) {
    // The second argument is a bit mask of the modes the driver refuses. Quad is below the
    // driver's 5.1, so the lowering rule leaves the request alone and the library gets to refuse
    // it.
    UseDriver(kAudioSpeakerMode5Point1, 1u << kAudioSpeakerModeQuad);
    sound_->requestedSpeakerMode = kAudioSpeakerModeQuad;
    sound_->Update();
    ASSERT_NE(sound_->GetMainGroup(), nullptr);
    EXPECT_EQ(LibrarySpeakerMode(sound_), kAudioSpeakerModeStereo);
    EXPECT_EQ(log_.CountAt(kSoundSystemSpeakerModeLine, kLogModeError, kSource), 1u);
    // One entry at the speaker mode line and one in total: the refusal is reported and the retry
    // adds nothing.
    EXPECT_EQ(log_.Count(), 1u);
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioOk) << "the stereo retry succeeded";

    // A restart follows when the applied mode differs from the requested one. If stereo were left
    // as the applied mode after the retry, each of these frames would close and start the library
    // again and log the refusal once more.
    for (int frame = 0; frame < 3; ++frame)
        sound_->Update();
    // The record has not been emptied since the test began, so this also covers the first frame:
    // the stereo retry happens without closing the library.
    EXPECT_FALSE(Called(TakeCallNames(), "FMOD_System_Close"));
    EXPECT_EQ(log_.Count(), 1u);
}

TEST_F(SoundSystemTest, WithoutADriverTheStartUpCompletesOnTheNoSoundOutput) {
    // An empty driver list is a normal condition here, not an error: the start-up goes on to
    // create its groups and sample buffers, and nothing is logged.
    AudioLibrary::SetTestDrivers({});
    sound_->Update();
    ASSERT_NE(sound_->GetMainGroup(), nullptr);
    int32_t output = -1;
    ASSERT_EQ(FMOD_System_GetOutput(sound_->GetLibrarySystem(), &output), kAudioOk);
    EXPECT_EQ(output, kAudioOutputNoSound);
    EXPECT_EQ(log_.Count(), 0u);
    ASSERT_NE(sound_->GetScriptSampleBuffers(), nullptr);
}

TEST_F(SoundSystemTest, AFailingStepStopsTheStartUpWithOneReportAndTheLastError) {
    struct Case {
        const char* function;
        const char* nextCall; // made only when the step succeeds
    };
    const Case cases[] = {
        {"FMOD_System_GetNumDrivers", "FMOD_System_GetDriverCaps"},
        {"FMOD_System_GetDriverCaps", "FMOD_System_SetSpeakerMode"},
        {"FMOD_System_Init", "FMOD_System_SetStreamBufferSize"},
        {"FMOD_System_SetStreamBufferSize", "FMOD_System_SetCallback"},
        {"FMOD_System_SetCallback", "FMOD_System_Set3DRolloffCallback"},
        {"FMOD_System_GetMasterChannelGroup", "FMOD_ChannelGroup_AddGroup"},
        {"FMOD_ChannelGroup_AddGroup", "FMOD_System_GetDSPBufferSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // A new object per case, because a start-up that failed is not tried again by the next
        // Update. The log and the call record are emptied as well, so the counts below belong to
        // this case alone.
        DestroyObjectLocked(sound_);
        sound_ = static_cast<SoundSystem*>(NewObject(SoundSystem::kTypeId));
        log_.Clear();
        TakeCallNames();
        // The last argument limits the failure to one call. The other steps run normally, so a
        // start-up that carried on past the failure would reach nextCall and be caught.
        AudioLibrary::InjectResult(c.function, kAudioErrInternal, 1);
        sound_->Update();
        AudioLibrary::ClearInjectedResults();
        EXPECT_FALSE(Called(TakeCallNames(), c.nextCall));
        EXPECT_NE(sound_->GetLibrarySystem(), nullptr) << "the handle stays for the next attempt";
        EXPECT_EQ(sound_->GetLastErrorCode(), kAudioErrInternal);
        EXPECT_EQ(sound_->GetLastErrorText(), AudioResultText(kAudioErrInternal));
        ASSERT_EQ(log_.CountAt(kSoundSystemCheckResultLine, kLogModeError, kSource), 1u);
        EXPECT_EQ(log_.Count(), 1u);
        // Only the end of the entry is compared: it must finish with the library's result text,
        // and whatever precedes it is left open.
        const std::string text = log_.Entries()[0].text;
        EXPECT_EQ(text.compare(text.size() - std::string(AudioResultText(kAudioErrInternal)).size(),
                               std::string::npos, AudioResultText(kAudioErrInternal)),
                  0)
            << text;
    }
}

// These four calls may fail without harm: the start-up goes on, keeps the last error at kAudioOk
// and logs nothing. The log is not cleared between the rounds, so it must stay empty through all
// of them.
TEST_F(SoundSystemTest, StepsWhoseResultIsIgnoredDoNotStopTheStartUp) {
    for (const char* function : {"FMOD_System_GetDriver", "FMOD_System_GetDSPBufferSize",
                                 "FMOD_System_GetSoftwareFormat", "FMOD_ChannelGroup_SetVolume"}) {
        SCOPED_TRACE(function);
        DestroyObjectLocked(sound_);
        sound_ = static_cast<SoundSystem*>(NewObject(SoundSystem::kTypeId));
        // For FMOD_ChannelGroup_SetVolume the single failure falls on the start-up's own call,
        // which comes before the one in the frame's settings push.
        AudioLibrary::InjectResult(function, kAudioErrInternal, 1);
        sound_->Update();
        AudioLibrary::ClearInjectedResults();
        EXPECT_NE(sound_->GetMainGroup(), nullptr);
        EXPECT_EQ(sound_->GetLastErrorCode(), kAudioOk);
        EXPECT_EQ(log_.Count(), 0u);
    }
}

// The failed start-up leaves the lowered mode applied, which differs from the request: the same
// frame's restart starts the library again on the handle it has.
TEST_F(SoundSystemTest, AStartUpThatFailsAfterLoweringTheModeIsRetriedByTheRestart) {
    sound_->requestedSpeakerMode = kAudioSpeakerMode7Point1; // the driver has 5.1
    AudioLibrary::InjectResult("FMOD_System_Init", kAudioErrOutputInit, 1);
    sound_->Update();
    const std::vector<std::string> calls = TakeCallNames();
    // Both attempts fall within one Update: the first Init fails, the restart calls Init again,
    // and the injected failure is used up by then.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FMOD_System_Init"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "FMOD_System_Create"), 1);
    EXPECT_EQ(log_.CountAt(kSoundSystemCheckResultLine, kLogModeError, kSource), 1u);
    EXPECT_NE(sound_->GetMainGroup(), nullptr);
    // The successful second attempt sets the applied mode to the requested 7.1 while the library
    // runs 5.1. With the two fields equal, later frames have no reason to restart.
    EXPECT_EQ(sound_->appliedSpeakerMode, kAudioSpeakerMode7Point1);
    EXPECT_EQ(LibrarySpeakerMode(sound_), kAudioSpeakerMode5Point1);

    // Without a lowered mode a failed start-up stays failed: nothing differs to restart for.
    DestroyObjectLocked(sound_);
    sound_ = static_cast<SoundSystem*>(NewObject(SoundSystem::kTypeId));
    // One failure for two frames: a second attempt would succeed and create a main group. The null
    // group below therefore shows that no later frame tried again.
    AudioLibrary::InjectResult("FMOD_System_Init", kAudioErrOutputInit, 1);
    sound_->Update();
    sound_->Update();
    EXPECT_EQ(sound_->GetMainGroup(), nullptr);
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioErrOutputInit);
}

TEST_F(SoundSystemTest, SetSpeakerModeRestartsAtOnceOnTheSameLibrarySystem) {
    Start();
    AudioSystem* handle = sound_->GetLibrarySystem();
    sound_->SetSpeakerMode(kAudioSpeakerModeStereo);
    // Also relies on Start() leaving the call record empty.
    EXPECT_TRUE(TakeCallNames().empty()) << "the applied mode: nothing to do";

    // The restart happens inside this call, with no Update in between. It closes and initialises
    // the library without releasing it, so a handle obtained earlier stays usable, while the
    // groups and the sample buffers exist again afterwards.
    sound_->SetSpeakerMode(kAudioSpeakerModeQuad);
    const std::vector<std::string> calls = TakeCallNames();
    EXPECT_TRUE(Called(calls, "FMOD_System_Close"));
    EXPECT_TRUE(Called(calls, "FMOD_System_Init"));
    EXPECT_FALSE(Called(calls, "FMOD_System_Create"));
    EXPECT_FALSE(Called(calls, "FMOD_System_Release"));
    EXPECT_EQ(sound_->GetLibrarySystem(), handle);
    EXPECT_EQ(LibrarySpeakerMode(sound_), kAudioSpeakerModeQuad);
    EXPECT_EQ(sound_->appliedSpeakerMode, kAudioSpeakerModeQuad);
    EXPECT_NE(sound_->GetMainGroup(), nullptr);
    EXPECT_NE(sound_->GetScriptSampleBuffers(), nullptr);
}

TEST_F(SoundSystemTest, AfterShutdownOnlyARestartStartsTheLibraryAgain) {
    Start();
    // Shutdown drops the groups and the sample buffers but keeps the library handle, which is what
    // lets Reinitialize start again without creating a new system.
    sound_->Shutdown();
    EXPECT_EQ(sound_->GetMainGroup(), nullptr);
    EXPECT_EQ(sound_->GetMasterGroup(), nullptr);
    EXPECT_EQ(sound_->GetScriptSampleBuffers(), nullptr);
    EXPECT_NE(sound_->GetLibrarySystem(), nullptr);
    TakeCallNames();

    // The lazy start is not repeated after a shutdown, so code that keeps updating the system does
    // not bring the sound back by accident.
    sound_->Update();
    EXPECT_FALSE(Called(TakeCallNames(), "FMOD_System_Init"));
    sound_->Reinitialize();
    EXPECT_TRUE(Called(TakeCallNames(), "FMOD_System_Init"));
    EXPECT_NE(sound_->GetMainGroup(), nullptr);
}

TEST_F(SoundSystemTest, StartUpMakesTheSampleBuffersForTheWidestBlock) {
    Start();
    ScriptSampleBuffers* buffers = sound_->GetScriptSampleBuffers();
    ASSERT_NE(buffers, nullptr);
    uint32_t blockFrames = 0;
    int32_t outputChannels = 0;
    int32_t maxInputChannels = 0;
    // The library accepts null for the values the caller does not want; only the block length and
    // the two channel counts are needed here.
    FMOD_System_GetDSPBufferSize(sound_->GetLibrarySystem(), &blockFrames, nullptr);
    FMOD_System_GetSoftwareFormat(sound_->GetLibrarySystem(), nullptr, nullptr, &outputChannels,
                                  &maxInputChannels, nullptr, nullptr);
    EXPECT_EQ(buffers->FirstSize(), kScriptSampleFirstSize);
    // The second buffer must hold one block at the larger of the two channel counts. With blocks
    // of 1024 frames, 2 output channels and 6 input channels it would be 1024 * 6 = 6144.
    EXPECT_EQ(buffers->SecondSize(),
              static_cast<int32_t>(blockFrames) * std::max(outputChannels, maxInputChannels));
    EXPECT_TRUE(buffers->IsValid());
}

TEST_F(SoundSystemTest, UpdatePushesTheStoredSettingsEveryFrame) {
    Start();
    // Writing these fields reaches the library only with the next Update. The test values are
    // exact in binary, so the comparisons below need no tolerance.
    sound_->masterVolume = 0.5f;
    sound_->dopplerScale = 2.0f;
    sound_->rolloffScale = 3.0f;
    sound_->Update();
    float volume = 0.0f;
    ASSERT_EQ(FMOD_ChannelGroup_GetVolume(sound_->GetMainGroup(), &volume), kAudioOk);
    EXPECT_EQ(volume, 0.5f);
    float doppler = 0.0f;
    float distance = 0.0f;
    float rolloff = 0.0f;
    ASSERT_EQ(FMOD_System_Get3DSettings(sound_->GetLibrarySystem(), &doppler, &distance, &rolloff), kAudioOk);
    EXPECT_EQ(doppler, 2.0f);
    // The middle value is the distance factor; it stays at 1 whatever the other two scales are.
    EXPECT_EQ(distance, 1.0f);
    EXPECT_EQ(rolloff, 3.0f);

    // SetVolume lasts until the next frame pushes the stored volume again.
    sound_->SetVolume(0.25f);
    FMOD_ChannelGroup_GetVolume(sound_->GetMainGroup(), &volume);
    EXPECT_EQ(volume, 0.25f);
    // SetVolume changes the library's volume and appliedMasterVolume but not masterVolume. So 0.25
    // holds until the next Update writes the stored 0.5 over it; a lasting change has to go into
    // masterVolume.
    EXPECT_EQ(sound_->appliedMasterVolume, 0.25f);
    EXPECT_EQ(sound_->masterVolume, 0.5f);
    sound_->Update();
    FMOD_ChannelGroup_GetVolume(sound_->GetMainGroup(), &volume);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(sound_->appliedMasterVolume, 0.5f);
}

TEST_F(SoundSystemTest, TheUpdateClearsThePausedFlagAfterTheLazyStart) {
    // Set before the library has started, so a single Update has to do both the lazy start and the
    // clearing.
    sound_->paused = 1;
    sound_->Update();
    EXPECT_EQ(sound_->paused, 0);
}

// Before the start-up there is no library system, and each of these services must notice that
// itself: it makes no library call and answers null where it has a result.
TEST_F(SoundSystemTest, WithoutALibrarySystemTheServicesCallNothing) {
    const AudioVector zero = {0.0f, 0.0f, 0.0f};
    sound_->SetVolume(0.5f);
    sound_->SetListenerAttributes(zero, zero, zero, zero);
    sound_->UpdateComponents();
    sound_->UpdateComponentsSecondPhase();
    EXPECT_EQ(sound_->PlaySound(nullptr, true), nullptr);
    EXPECT_EQ(
        sound_->CreateStreamFromSource(nullptr, true, kAudioSoundTypeWav, kAudioFormatPcm16, 44100, 1, true),
        nullptr);
    EXPECT_EQ(sound_->CreateDecoderStream(nullptr, true), nullptr);
    EXPECT_TRUE(TakeCallNames().empty());
    // The ignored SetVolume(0.5f) is not remembered either: the applied volume is still 1.
    EXPECT_EQ(sound_->appliedMasterVolume, 1.0f);

    // Creating a sound before the start-up is the caller's fault: recorded, not sent on.
    EXPECT_EQ(sound_->CreateSound("tone.wav", nullptr, FMOD_CREATESAMPLE), nullptr);
    EXPECT_TRUE(TakeCallNames().empty());
    EXPECT_EQ(sound_->GetLastErrorCode(), kAudioErrUninitialized);
    EXPECT_EQ(sound_->GetLastErrorText(), AudioResultText(kAudioErrUninitialized));
    EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SoundSystemTest, TheListenerGoesToListenerZero) {
    Start();
    const AudioVector position = {1.0f, 2.0f, 3.0f};
    const AudioVector velocity = {0.5f, 0.0f, 0.0f};
    const AudioVector forward = {0.0f, 0.0f, 1.0f};
    const AudioVector up = {0.0f, 1.0f, 0.0f};
    // Each vector has its marked component where its neighbour has a different value, so swapped
    // arguments show up: with forward and up exchanged, got[2].z would be 0 instead of 1.
    sound_->SetListenerAttributes(position, velocity, forward, up);
    AudioVector got[4] = {};
    ASSERT_EQ(FMOD_System_Get3DListenerAttributes(sound_->GetLibrarySystem(), 0, &got[0], &got[1], &got[2],
                                                  &got[3]),
              kAudioOk);
    EXPECT_EQ(got[0].z, 3.0f);
    EXPECT_EQ(got[1].x, 0.5f);
    EXPECT_EQ(got[2].z, 1.0f);
    EXPECT_EQ(got[3].y, 1.0f);
}

TEST_F(SoundSystemTest, UpdateComponentsRunsTheLibraryUpdate) {
    Start();
    sound_->UpdateComponents();
    EXPECT_TRUE(Called(TakeCallNames(), "FMOD_System_Update"));
    // The second phase must leave the library update alone, or the library would be updated twice
    // a frame. The check above already emptied the record, so only this call is seen.
    sound_->UpdateComponentsSecondPhase();
    EXPECT_FALSE(Called(TakeCallNames(), "FMOD_System_Update"));
}

TEST_F(SoundSystemTest, TheSystemIsTheManagerInSlotThree) {
    EXPECT_EQ(GetSoundSystem(), sound_);
    EXPECT_EQ(sound_->GetTypeId(), 11);
    EXPECT_TRUE(IsDerivedFrom(SoundSystem::kTypeId, 6));
    // Destroying the object must also take it out of the lookup, so that GetSoundSystem() answers
    // null and not a dangling pointer. The fixture's own pointer is cleared by hand.
    DestroyObjectLocked(sound_);
    sound_ = nullptr;
    EXPECT_EQ(GetSoundSystem(), nullptr);
}

} // namespace
