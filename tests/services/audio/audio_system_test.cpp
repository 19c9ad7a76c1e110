/*
 * Drives audio systems through their lifetime of create, set up, initialise, render, close and
 * release, and checks the result code at each stage. Tests on the fixture get an initialised
 * stepped system, whose clock moves as Update or RenderFrames asks for frames. The others create
 * their own, because they need a different output, test drivers or no initialisation. Default
 * output and test drivers belong to the library and not to one system, so they are set before
 * Create and reset afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "services/audio/audio_library.h"
#include "services/os/os_shims.h"
#include "tests/support/audio_test_system.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"

namespace {

class AudioSystemTest : public AudioTestSystem {};

// A system that is not initialised refuses what needs a running mixer, cleanly.
TEST(AudioSystemLifetime, CallsBeforeInitFailCleanly) {
    AudioLibrary::ResetSettings();
    AudioSystem* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), kAudioOk);
    // A marker value: the refused call must leave the out parameter alone.
    uint32_t high = 7;
    AudioChannelGroup* master = nullptr;
    EXPECT_EQ(FMOD_System_Update(system), kAudioErrUninitialized);
    EXPECT_EQ(FMOD_System_GetDSPClock(system, &high, nullptr), kAudioErrUninitialized);
    EXPECT_EQ(high, 7u);
    EXPECT_EQ(FMOD_System_GetMasterChannelGroup(system, &master), kAudioErrUninitialized);
    // The sound is null as well, but the missing initialisation is what gets reported.
    EXPECT_EQ(FMOD_System_PlaySound(system, -1, nullptr, false, nullptr), kAudioErrUninitialized);
    EXPECT_EQ(AudioLibrary::PreCreateSetting(5), kAudioOk);
    EXPECT_EQ(FMOD_System_Release(system), kAudioOk);
}

TEST(AudioSystemLifetime, NullHandlesAnswerInvalidParameter) {
    float volume = 0.0f;
    EXPECT_EQ(FMOD_System_Update(nullptr), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_Channel_SetVolume(nullptr, 1.0f), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_ChannelGroup_GetVolume(nullptr, &volume), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_DSP_SetBypass(nullptr, true), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_Reverb_SetActive(nullptr, true), kAudioErrInvalidParam);
}

TEST_F(AudioSystemTest, SettingsOfTheOutputAreForBeforeInit) {
    // The fixture has already initialised the system, which is why the setters below and a second
    // Init are refused while the getters answer.
    int32_t output = -1;
    EXPECT_EQ(FMOD_System_GetOutput(system_, &output), kAudioOk);
    EXPECT_EQ(output, kAudioOutputNoSoundStepped);
    EXPECT_EQ(FMOD_System_SetOutput(system_, kAudioOutputWavWriter), kAudioErrInitialized);
    EXPECT_EQ(FMOD_System_SetSpeakerMode(system_, kAudioSpeakerModeQuad), kAudioErrInitialized);
    EXPECT_EQ(FMOD_System_Init(system_, 8, 0, nullptr), kAudioErrInitialized);
    uint32_t length = 0;
    int32_t count = 0;
    EXPECT_EQ(FMOD_System_GetDSPBufferSize(system_, &length, &count), kAudioOk);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(count, 4);
    int32_t rate = 0, format = 0, channels = 0, inputs = 0, resample = 0, bits = 0;
    EXPECT_EQ(FMOD_System_GetSoftwareFormat(system_, &rate, &format, &channels, &inputs, &resample, &bits),
              kAudioOk);
    // Compared as one list, so a failure prints all six values together.
    EXPECT_EQ(std::vector<int32_t>({rate, format, channels, inputs, resample, bits}),
              std::vector<int32_t>({48000, kAudioFormatFloat, 2, 8, 1, 32}));
}

// Close invalidates channels and groups, user units survive, and the handle initialises again.
TEST_F(AudioSystemTest, CloseInvalidatesChannelsAndGroupsButNotUnits) {
    AudioTestTone tone;
    AudioDsp* dsp = MakeTone(&tone);
    AudioChannel* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlayDSP(system_, -1, dsp, false, &channel), kAudioOk);
    AudioChannelGroup* group = nullptr;
    ASSERT_EQ(FMOD_System_CreateChannelGroup(system_, "music", &group), kAudioOk);
    // The unit is played by a channel and also sits in the group, so it is in use twice when the
    // system closes.
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(group, dsp, nullptr), kAudioOk);

    ASSERT_EQ(FMOD_System_Close(system_), kAudioOk);
    float volume = -1.0f;
    void* userData = nullptr;
    int32_t type = -1;
    // Even user data is refused now, and volume keeps its marker through both failed reads.
    EXPECT_EQ(FMOD_Channel_GetVolume(channel, &volume), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_Channel_GetUserData(channel, &userData), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_ChannelGroup_GetVolume(group, &volume), kAudioErrInvalidHandle);
    EXPECT_EQ(volume, -1.0f);
    EXPECT_EQ(FMOD_DSP_GetType(dsp, &type), kAudioOk);
    EXPECT_EQ(type, 0);

    ASSERT_EQ(FMOD_System_Init(system_, 4, 0, nullptr), kAudioOk);
    AudioChannel* again = nullptr;
    ASSERT_EQ(FMOD_System_PlayDSP(system_, -1, dsp, false, &again), kAudioOk);
    // The new channel must not bring the old handle back to life, even if it takes the same place.
    EXPECT_EQ(FMOD_Channel_GetVolume(channel, &volume), kAudioErrInvalidHandle);
    // 0.5 times the square root of one half is about 0.354, the first left sample: the unit that
    // outlived the close still sounds after the restart.
    EXPECT_EQ(Render(16)[0], 0.5f * std::sqrt(0.5f));
}

// A mix started on another thread waits while the DSP lock is held (nested locks count), and runs
// once it is let go.
TEST_F(AudioSystemTest, TheDspLockHoldsTheMixerOffUntilItIsLetGo) {
    EXPECT_EQ(FMOD_System_LockDSP(nullptr), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_System_UnlockDSP(nullptr), kAudioErrInvalidParam);
    // Locked twice by this thread, so the mixer may run only after two unlocks.
    ASSERT_EQ(FMOD_System_LockDSP(system_), kAudioOk);
    ASSERT_EQ(FMOD_System_LockDSP(system_), kAudioOk);
    std::atomic<bool> mixed{false};
    std::thread mixer([&] {
        EXPECT_EQ(AudioLibrary::RenderFrames(system_, 256), kAudioOk);
        mixed = true;
    });
    // Gives the thread time to start and reach the lock. A slow start cannot make the check fail
    // by mistake, because mixed is set after rendering.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(mixed.load());
    ASSERT_EQ(FMOD_System_UnlockDSP(system_), kAudioOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(mixed.load()) << "one of two locks is still held";
    ASSERT_EQ(FMOD_System_UnlockDSP(system_), kAudioOk);
    // Joining has to wait for the second unlock; before it the thread could not finish.
    mixer.join();
    EXPECT_TRUE(mixed.load());
}

TEST_F(AudioSystemTest, DspClockAdvancesByTheFramesRenderedAndCanBeSet) {
    // 1500 is no multiple of the 1024-frame buffer, so the clock is seen to count frames and not
    // blocks.
    ASSERT_EQ(AudioLibrary::RenderFrames(system_, 1500), kAudioOk);
    uint32_t high = 9, low = 0;
    ASSERT_EQ(FMOD_System_GetDSPClock(system_, &high, &low), kAudioOk);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 1500u);
    // 0xfffffff0 plus 32 passes the low word's end by 16: high goes from 1 to 2 and low becomes
    // 16.
    ASSERT_EQ(AudioLibrary::SetDspClock(system_, 1, 0xfffffff0u), kAudioOk);
    ASSERT_EQ(AudioLibrary::RenderFrames(system_, 32), kAudioOk);
    ASSERT_EQ(FMOD_System_GetDSPClock(system_, &high, &low), kAudioOk);
    EXPECT_EQ(high, 2u); // carried into the high word
    EXPECT_EQ(low, 16u);
    std::vector<float> samples;
    int32_t channels = 0;
    ASSERT_EQ(AudioLibrary::TakeRenderedOutput(system_, &samples, &channels), kAudioOk);
    // Both renders are in the output, two samples a frame, 3064 in all; setting the clock discards
    // nothing.
    EXPECT_EQ(samples.size(), (1500u + 32u) * 2u);
    EXPECT_EQ(channels, 2);
}

TEST_F(AudioSystemTest, UpdateRendersTheSteppedFrameCount) {
    AudioLibrary::SetSteppedFramesPerUpdate(700);
    ASSERT_EQ(FMOD_System_Update(system_), kAudioOk);
    ASSERT_EQ(FMOD_System_Update(system_), kAudioOk);
    uint32_t low = 0;
    ASSERT_EQ(FMOD_System_GetDSPClock(system_, nullptr, &low), kAudioOk);
    EXPECT_EQ(low, 1400u);
}

// What nobody takes stays bounded: the newest minute is kept.
TEST_F(AudioSystemTest, RenderedOutputKeepsTheNewestMinute) {
    AudioTestTone tone;
    AudioChannel* channel = PlayTone(&tone);
    // The tone starts at frame 3647990, ten before the end of 76 seconds, so it marks the tail of
    // the output.
    ASSERT_EQ(FMOD_Channel_SetDelay(channel, kAudioDelayDspClockStart, 0, 48000 * 76 - 10), kAudioOk);
    ASSERT_EQ(AudioLibrary::RenderFrames(system_, 48000 * 76), kAudioOk);
    std::vector<float> samples;
    ASSERT_EQ(AudioLibrary::TakeRenderedOutput(system_, &samples, nullptr), kAudioOk);
    ASSERT_EQ(samples.size(), 48000u * 60u * 2u);
    // Ten stereo frames are 20 samples. Index 20 from the end is the tone's first left sample, and
    // 21 is the right sample of the silent frame before it.
    EXPECT_EQ(samples[samples.size() - 21], 0.0f);
    EXPECT_GT(samples[samples.size() - 20], 0.3f); // the tone's first frame, ten before the end
}

int32_t gDeviceCallbacks = 0;
int32_t gDeviceCallbackType = -1;
// Counts and notes the type in globals, since a plain function has no captures to keep them in.
// The library's answer to the nested call is passed on as the callback's result.
AudioResult CountDeviceChange(AudioSystem* system, int32_t type, void*, void*) {
    ++gDeviceCallbacks;
    gDeviceCallbackType = type;
    // A callback may call back in.
    int32_t drivers = 0;
    return FMOD_System_GetNumDrivers(system, &drivers);
}

TEST_F(AudioSystemTest, DeviceListChangeRaisesCallbackZeroAtTheNextUpdateOnce) {
    gDeviceCallbacks = 0;
    ASSERT_EQ(FMOD_System_SetCallback(system_, &CountDeviceChange), kAudioOk);
    // The trigger just leaves a mark for Update. The first Update uses it up, so the second raises
    // nothing.
    AudioLibrary::TriggerDeviceListChange();
    EXPECT_EQ(gDeviceCallbacks, 0); // not from the trigger itself
    ASSERT_EQ(FMOD_System_Update(system_), kAudioOk);
    EXPECT_EQ(gDeviceCallbacks, 1);
    EXPECT_EQ(gDeviceCallbackType, kAudioCallbackDeviceListChanged);
    ASSERT_EQ(FMOD_System_Update(system_), kAudioOk);
    EXPECT_EQ(gDeviceCallbacks, 1);
}

TEST_F(AudioSystemTest, InjectedResultsAnswerTheNextCallsAndDoNothing) {
    AudioTestTone tone;
    AudioChannel* channel = PlayTone(&tone);
    // Good for two calls: they answer the error and leave the volume at 1.0, and the third is
    // carried out.
    AudioLibrary::InjectResult("FMOD_Channel_SetVolume", kAudioErrInternal, 2);
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 0.25f), kAudioErrInternal);
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 0.25f), kAudioErrInternal);
    float volume = 0.0f;
    ASSERT_EQ(FMOD_Channel_GetVolume(channel, &volume), kAudioOk);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 0.25f), kAudioOk);

    // A count of -1 does not run out; the result stays until it is cleared.
    AudioLibrary::InjectResult("FMOD_System_Update", kAudioErrNotReady, -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FMOD_System_Update(system_), kAudioErrNotReady);
    }
    AudioLibrary::ClearInjectedResults();
    EXPECT_EQ(FMOD_System_Update(system_), kAudioOk);
}

TEST_F(AudioSystemTest, CallLogNamesCallsArgumentsAndHandles) {
    AudioTestTone tone;
    AudioDsp* dsp = MakeTone(&tone);
    // Switched on after the tone is made, so the play is the first line in the log.
    AudioLibrary::EnableCallLog(true);
    AudioChannel* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlayDSP(system_, -1, dsp, false, &channel), kAudioOk);
    ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.5f), kAudioOk);
    AudioLibrary::EnableCallLog(false);
    ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.25f), kAudioOk);
    std::vector<std::string> log = AudioLibrary::TakeCallLog();
    ASSERT_EQ(log.size(), 2u);
    // rfind from position 0 tests for a prefix. The rest of the line is left open because the
    // handle's number is not fixed.
    EXPECT_EQ(log[0].rfind("FMOD_System_PlayDSP(-1,#", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "FMOD_Channel_SetVolume(0.5)");
    EXPECT_TRUE(AudioLibrary::TakeCallLog().empty());
}

// The test output: drivers as set, refused speaker modes, a failing driver, and none at all.
TEST(AudioTestDrivers, DriversModesAndFailures) {
    AudioLibrary::ResetSettings();
    AudioLibrary::TestDriver stereo;
    stereo.name = "Speakers";
    // One bit for each speaker mode the driver refuses.
    stereo.refusedModes = 1u << kAudioSpeakerMode7Point1;
    AudioLibrary::TestDriver failing;
    failing.name = "Broken";
    failing.initResult = kAudioErrOutputInit;
    AudioLibrary::SetTestDrivers({stereo, failing});
    AudioLibrary::SetDefaultOutput(kAudioOutputTest);
    AudioSystem* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), kAudioOk);
    int32_t count = 0;
    char name[5] = {};
    ASSERT_EQ(FMOD_System_GetNumDrivers(system, &count), kAudioOk);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(FMOD_System_GetDriverInfo(system, 0, name, sizeof(name), nullptr), kAudioOk);
    EXPECT_STREQ(name, "Spea"); // cut to the room given
    EXPECT_EQ(FMOD_System_GetDriverInfo(system, 2, name, sizeof(name), nullptr), kAudioErrInvalidParam);
    // The mode is a real one that driver 0 refuses; 9 is no mode at all and gets a different
    // error.
    EXPECT_EQ(FMOD_System_SetSpeakerMode(system, kAudioSpeakerMode7Point1), kAudioErrInvalidSpeakerMode);
    EXPECT_EQ(FMOD_System_SetSpeakerMode(system, 9), kAudioErrInvalidParam);
    EXPECT_EQ(FMOD_System_SetSpeakerMode(system, kAudioSpeakerMode5Point1), kAudioOk);

    // The failed Init leaves the system uninitialised but usable: choosing the other driver and
    // trying again succeeds.
    ASSERT_EQ(FMOD_System_SetDriver(system, 1), kAudioOk);
    EXPECT_EQ(FMOD_System_Init(system, 8, 0, nullptr), kAudioErrOutputInit);
    EXPECT_EQ(FMOD_System_Update(system), kAudioErrUninitialized);
    ASSERT_EQ(FMOD_System_SetDriver(system, 0), kAudioOk);
    ASSERT_EQ(FMOD_System_Init(system, 8, 0, nullptr), kAudioOk);
    EXPECT_EQ(FMOD_System_SetDriver(system, 0), kAudioOk); // after a device change, once running
    EXPECT_EQ(FMOD_System_SetDriver(system, 2), kAudioErrInvalidParam);
    std::vector<float> samples;
    int32_t channels = 0;
    ASSERT_EQ(AudioLibrary::RenderFrames(system, 10), kAudioOk);
    ASSERT_EQ(AudioLibrary::TakeRenderedOutput(system, &samples, &channels), kAudioOk);
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(samples.size(), 60u);
    EXPECT_EQ(FMOD_System_Release(system), kAudioOk);

    // No driver: one warning, and the system runs without sound (paced: no stepped rendering).
    AudioLibrary::SetTestDrivers({});
    LogCapture log;
    ASSERT_EQ(FMOD_System_Create(&system), kAudioOk);
    ASSERT_EQ(FMOD_System_Init(system, 8, 0, nullptr), kAudioOk);
    int32_t output = -1;
    ASSERT_EQ(FMOD_System_GetOutput(system, &output), kAudioOk);
    EXPECT_EQ(output, kAudioOutputNoSound);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(AudioLibrary::RenderFrames(system, 10), kAudioErrUnsupported);
    EXPECT_EQ(FMOD_System_Release(system), kAudioOk);
    AudioLibrary::ResetSettings();
}

// The WAV writer's file holds exactly the frames rendered, as 16-bit PCM, with sizes patched at Close.
TEST(AudioWavWriterOutput, FileEqualsTheFramesRendered) {
    const std::string path = ::testing::TempDir() + "audio_wav_writer_output.wav";
    AudioLibrary::ResetSettings();
    AudioLibrary::SetDefaultOutput(kAudioOutputWavWriter);
    AudioLibrary::SetWavWriterPath(path.c_str());
    AudioLibrary::SetSteppedFramesPerUpdate(1000);
    AudioSystem* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), kAudioOk);
    ASSERT_EQ(FMOD_System_Init(system, 8, 0, nullptr), kAudioOk);
    AudioTestTone tone;
    tone.frequency = 440.0;
    tone.amplitude = 1.2f; // saturates at the top of each wave
    AudioDsp* dsp = MakeAudioTestTone(system, &tone);
    AudioChannel* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlayDSP(system, -1, dsp, false, &channel), kAudioOk);
    // Hard left gives the left side the full 1.2. At centre it would be about 0.85 and nothing
    // would saturate.
    ASSERT_EQ(FMOD_Channel_SetPan(channel, -1.0f), kAudioOk);
    // Update brings 1000 frames and the direct render 333, so the file has to join both into 1333.
    ASSERT_EQ(FMOD_System_Update(system), kAudioOk);
    ASSERT_EQ(AudioLibrary::RenderFrames(system, 333), kAudioOk);
    std::vector<float> rendered;
    ASSERT_EQ(AudioLibrary::TakeRenderedOutput(system, &rendered, nullptr), kAudioOk);
    ASSERT_EQ(FMOD_System_Close(system), kAudioOk);
    ASSERT_EQ(FMOD_System_Release(system), kAudioOk);
    AudioLibrary::ResetSettings();

    // The file is read after Close has patched the sizes, and removed before the checks so that a
    // failed one does not leave it behind.
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::remove(path.c_str());
    ASSERT_EQ(rendered.size(), 1333u * 2u);
    // A 44-byte header, then two bytes a sample: 44 + 2666 * 2 = 5376.
    ASSERT_EQ(bytes.size(), 44u + rendered.size() * 2u);
    // Little-endian. The top byte is made unsigned before the shift, so a set high bit does not
    // land in an int's sign.
    auto u32 = [&](size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
               static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte chunk header, 5368 here. Offset 24 holds the sample
    // rate and 40 the size of the data, 5332.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(40), rendered.size() * 2u);
    bool saturated = false;
    for (size_t i = 0; i < rendered.size(); ++i) {
        int16_t value = static_cast<int16_t>(bytes[44 + i * 2] | bytes[45 + i * 2] << 8);
        // The expected value clamps first and then scales: 1.2 becomes 32767 and -1.2 becomes
        // -32767, not -32768.
        float clamped = std::max(-1.0f, std::min(1.0f, rendered[i]));
        ASSERT_EQ(value, static_cast<int16_t>(std::lrint(clamped * 32767.0f))) << "sample " << i;
        saturated = saturated || value == 32767;
    }
    EXPECT_TRUE(saturated);
}

} // namespace

namespace {

// Paced outputs mix on their own thread in real time: the clock runs without Update, and Close
// stops the thread while the caller holds the library.
TEST(AudioPacedOutput, NoSoundAdvancesTheClockOnItsOwn) {
    struct Case {
        const char* name;
        int32_t output;
        size_t warnings;
    };
    // Without a device (Wine here has no endpoint; the host leg none at all) the Win32 output runs
    // as paced no sound, after one warning.
    const Case cases[] = {{"no sound", kAudioOutputNoSound, 0},
                          {"Win32 without a device", kAudioOutputWin32, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioLibrary::ResetSettings();
        LogCapture log;
        AudioSystem* system = nullptr;
        ASSERT_EQ(FMOD_System_Create(&system), kAudioOk);
        ASSERT_EQ(FMOD_System_SetOutput(system, c.output), kAudioOk);
        ASSERT_EQ(FMOD_System_Init(system, 8, 0, nullptr), kAudioOk);
        int32_t output = -1;
        ASSERT_EQ(FMOD_System_GetOutput(system, &output), kAudioOk);
        // The Win32 case asked for another output and reads back the one it fell back to.
        EXPECT_EQ(output, kAudioOutputNoSound);
        EXPECT_EQ(log.Count(), c.warnings);
        uint32_t low = 0;
        // Polls for about 2 seconds at most, though 2048 frames take some 43 ms, so a busy machine
        // has plenty of room.
        for (int waited = 0; waited < 2000 && low < 2048; waited += 10) {
            OsSleepMilliseconds(10);
            ASSERT_EQ(FMOD_System_GetDSPClock(system, nullptr, &low), kAudioOk);
        }
        EXPECT_GE(low, 2048u);
        EXPECT_EQ(low % 1024, 0u); // whole blocks
        // The mixing thread is still running here, and Close has to stop it before the system is
        // released.
        ASSERT_EQ(FMOD_System_Close(system), kAudioOk);
        ASSERT_EQ(FMOD_System_Release(system), kAudioOk);
    }
    AudioLibrary::ResetSettings();
}

} // namespace
