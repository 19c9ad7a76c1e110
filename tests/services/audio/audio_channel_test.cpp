/*
 * Covers a single channel from start to end: level and pan, resampling, frame-exact start and
 * stop, pause and mute, handle lifetime and the choice of a slot when all are busy. The fixture
 * tests play a test tone, change the channel, render interleaved stereo and compare samples or the
 * tone's read counter. After a stop, a scheduled end, the release of the source or the loss of its
 * slot, calls such as IsPlaying answer with an invalid handle. The stealing test builds its own
 * system because it needs exactly three slots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_library.h"
#include "tests/support/audio_test_system.h"

namespace {

class AudioChannelTest : public AudioTestSystem {};

TEST_F(AudioChannelTest, VolumeAndPanSetTheLevelOfEachSide) {
    struct Case {
        float volume;
        float pan;
        float left;
        float right;
    };
    // The centre gives each side sqrt(0.5) rather than one half, which keeps the summed power the
    // same as at either edge: 0.5 + 0.5 = 1.
    const float half = std::sqrt(0.5f);
    const Case cases[] = {
        {1.0f, 0.0f, 0.5f * half, 0.5f * half},   {1.0f, -1.0f, 0.5f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.5f},
        {0.5f, 0.0f, 0.25f * half, 0.25f * half}, {0.0f, 0.0f, 0.0f, 0.0f},
    };
    AudioTestTone tone; // constant 0.5
    AudioChannel* channel = PlayTone(&tone);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        ASSERT_EQ(FMOD_Channel_SetVolume(channel, c.volume), kAudioOk);
        ASSERT_EQ(FMOD_Channel_SetPan(channel, c.pan), kAudioOk);
        // 1030 frames run six past the first block of 1024, so index 2059, the right sample of
        // frame 1029, shows that the level holds in the second block too.
        std::vector<float> out = Render(1030);
        EXPECT_NEAR(out[0], c.left, 1e-6f);
        EXPECT_NEAR(out[1], c.right, 1e-6f);
        EXPECT_NEAR(out[2059], c.right, 1e-6f);
    }
}

// A 1 kHz tone played at half and at 1.5 times its rate comes out at 500 Hz and 1.5 kHz, at its
// level: the resampler neither drops nor repeats.
TEST_F(AudioChannelTest, FrequencyResamplesToTheRightPitchAndLevel) {
    struct Case {
        float frequency;
        size_t crossings; // in one second
    };
    // Pitch scales with frequency / 48000: 44100 gives 918.75 crossings, written as 919 and
    // covered by the tolerance of one.
    const Case cases[] = {{48000.0f, 1000}, {24000.0f, 500}, {72000.0f, 1500}, {44100.0f, 919}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        AudioTestTone tone;
        tone.frequency = 1000.0;
        AudioChannel* channel = PlayTone(&tone);
        // Hard left keeps the full 0.5 on the side measured below; the centre would lower it to
        // 0.354.
        ASSERT_EQ(FMOD_Channel_SetPan(channel, -1.0f), kAudioOk);
        ASSERT_EQ(FMOD_Channel_SetFrequency(channel, c.frequency), kAudioOk);
        std::vector<float> out = Render(48000);
        EXPECT_NEAR(static_cast<double>(AudioRisingCrossings(out, 0)), static_cast<double>(c.crossings), 1.0);
        float peak = 0.0f;
        for (size_t i = 0; i < out.size(); i += 2) {
            peak = std::max(peak, std::fabs(out[i]));
        }
        EXPECT_NEAR(peak, 0.5f, 0.01f);
        // Without this the old sound would mix into the next case, and the channel would go on
        // reading from a tone that is about to go out of scope.
        ASSERT_EQ(FMOD_Channel_Stop(channel), kAudioOk);
    }
}

// Start and end by the DSP clock, exact to the frame, across a block boundary.
TEST_F(AudioChannelTest, DelayStartsAndEndsAtTheExactFrame) {
    AudioTestTone tone;
    AudioChannel* channel = PlayTone(&tone);
    // Delays are absolute clock values: with the clock at 100000, a start of 101500 is output
    // frame 1500, and an end of 102049 is frame 2049, the first silent one.
    ASSERT_EQ(AudioLibrary::SetDspClock(system_, 0, 100000), kAudioOk);
    ASSERT_EQ(FMOD_Channel_SetDelay(channel, kAudioDelayDspClockStart, 0, 101500), kAudioOk);
    ASSERT_EQ(FMOD_Channel_SetDelay(channel, kAudioDelayDspClockEnd, 0, 102049), kAudioOk);
    // The 64-bit clock travels as two 32-bit halves; the 9 shows that the high half is really
    // written.
    uint32_t high = 9, low = 0;
    ASSERT_EQ(FMOD_Channel_GetDelay(channel, kAudioDelayDspClockStart, &high, &low), kAudioOk);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 101500u);
    std::vector<float> out = Render(3000);
    EXPECT_EQ(out[1499 * 2], 0.0f);
    EXPECT_GT(out[1500 * 2], 0.3f);
    // Frame 2048 opens the third block, so the end falls one frame into it.
    EXPECT_GT(out[2048 * 2], 0.3f);
    EXPECT_EQ(out[2049 * 2], 0.0f);
    AudioBool playing = true;
    // Reaching the end time ends the channel as a stop would, so the handle is dead without a call
    // to Stop.
    EXPECT_EQ(FMOD_Channel_IsPlaying(channel, &playing), kAudioErrInvalidHandle);
}

TEST_F(AudioChannelTest, PausedChannelIsSilentAndDoesNotAdvance) {
    AudioTestTone tone;
    tone.frequency = 100.0;
    AudioChannel* channel = PlayTone(&tone, true);
    std::vector<float> out = Render(2048);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    // Nothing is read ahead while paused, which is why the sine can begin at phase zero after
    // resuming.
    EXPECT_EQ(tone.reads, 0u);
    AudioBool paused = false;
    ASSERT_EQ(FMOD_Channel_GetPaused(channel, &paused), kAudioOk);
    EXPECT_TRUE(paused);
    ASSERT_EQ(FMOD_Channel_SetPaused(channel, false), kAudioOk);
    out = Render(2048);
    EXPECT_EQ(out[0], 0.0f); // the sine starts from its beginning
    // A period at 100 Hz is 480 frames, so frame 120 is the crest, about 0.354 per side at the
    // centre.
    EXPECT_GT(out[2 * 120], 0.2f);
    ASSERT_EQ(FMOD_Channel_SetMute(channel, true), kAudioOk);
    out = Render(1024);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    EXPECT_GT(tone.reads, 2u); // muted still runs
}

// A stopped channel answers "invalid handle" at once and writes none of its outputs; its user
// data answers until the slot plays something else.
TEST_F(AudioChannelTest, StaleHandlesAnswerInvalidHandle) {
    AudioTestTone tone;
    AudioChannel* channel = PlayTone(&tone);
    int marker = 0;
    ASSERT_EQ(FMOD_Channel_SetUserData(channel, &marker), kAudioOk);
    ASSERT_EQ(FMOD_Channel_Stop(channel), kAudioOk);
    // The odd starting value reveals any write by the failing call.
    float volume = -2.0f;
    AudioChannelGroup* group = nullptr;
    EXPECT_EQ(FMOD_Channel_GetVolume(channel, &volume), kAudioErrInvalidHandle);
    EXPECT_EQ(volume, -2.0f);
    EXPECT_EQ(FMOD_Channel_GetChannelGroup(channel, &group), kAudioErrInvalidHandle);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 1.0f), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_Channel_Stop(channel), kAudioErrInvalidHandle);
    void* userData = nullptr;
    EXPECT_EQ(FMOD_Channel_GetUserData(channel, &userData), kAudioOk);
    EXPECT_EQ(userData, &marker);

    std::vector<AudioChannel*> others;
    // Filling every slot forces the stopped one to be reused. The old handle then fails even for
    // user data, and the new channel in that slot has a different handle value.
    for (int i = 0; i < maxChannels_; ++i) {
        others.push_back(PlayTone(&tone));
    }
    EXPECT_EQ(FMOD_Channel_GetUserData(channel, &userData), kAudioErrInvalidHandle);
    EXPECT_EQ(std::count(others.begin(), others.end(), channel), 0);
}

// A released unit ends the channels that play it.
TEST_F(AudioChannelTest, ReleasingTheSourceUnitEndsItsChannel) {
    AudioTestTone tone;
    // Made by hand instead of through PlayTone because the test needs the unit itself to release
    // it.
    AudioDsp* dsp = MakeTone(&tone);
    AudioChannel* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlayDSP(system_, -1, dsp, false, &channel), kAudioOk);
    ASSERT_EQ(FMOD_DSP_Release(dsp), kAudioOk);
    AudioBool playing = false;
    EXPECT_EQ(FMOD_Channel_IsPlaying(channel, &playing), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_DSP_SetBypass(dsp, true), kAudioErrInvalidHandle);
}

// With every slot busy, a new voice takes the least important one (then the quietest, then the
// oldest), and none when all matter more than it.
TEST(AudioChannelStealing, LeastImportantChannelIsStolen) {
    // The default output belongs to the library rather than to one system, so it is reset before
    // and after to keep this test from affecting others.
    AudioLibrary::ResetSettings();
    AudioLibrary::SetDefaultOutput(kAudioOutputNoSoundStepped);
    AudioSystem* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), kAudioOk);
    ASSERT_EQ(FMOD_System_Init(system, 3, 0, nullptr), kAudioOk);
    AudioTestTone tone;
    AudioDsp* dsp = MakeAudioTestTone(system, &tone);
    AudioChannel* channels[3] = {};
    // A larger number means less important: the two at 200 go before the one at 10 and, being
    // equally loud, are told apart by age.
    const int32_t priorities[3] = {10, 200, 200};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(FMOD_System_PlayDSP(system, -1, dsp, false, &channels[i]), kAudioOk);
        ASSERT_EQ(FMOD_Channel_SetPriority(channels[i], priorities[i]), kAudioOk);
    }
    AudioChannel* newcomer = nullptr;
    ASSERT_EQ(FMOD_System_PlayDSP(system, -1, dsp, false, &newcomer), kAudioOk);
    AudioBool playing = false;
    EXPECT_EQ(FMOD_Channel_IsPlaying(channels[0], &playing), kAudioOk);
    EXPECT_EQ(FMOD_Channel_IsPlaying(channels[1], &playing), kAudioErrInvalidHandle); // the older of the two
    EXPECT_EQ(FMOD_Channel_IsPlaying(channels[2], &playing), kAudioOk);

    // Zero is the most important value, so a newcomer at its default priority finds no channel
    // that matters less than itself.
    for (AudioChannel* keep : {channels[0], channels[2], newcomer}) {
        ASSERT_EQ(FMOD_Channel_SetPriority(keep, 0), kAudioOk);
    }
    AudioChannel* refused = nullptr;
    EXPECT_EQ(FMOD_System_PlayDSP(system, -1, dsp, false, &refused), kAudioErrChannelAlloc);
    // Three slots are indexed 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(FMOD_System_PlayDSP(system, 3, dsp, false, &refused), kAudioErrInvalidParam);
    // A slot asked for by index is taken whatever plays there.
    ASSERT_EQ(FMOD_System_PlayDSP(system, 0, dsp, false, &refused), kAudioOk);
    EXPECT_EQ(FMOD_Channel_IsPlaying(channels[0], &playing), kAudioErrInvalidHandle);
    ASSERT_EQ(FMOD_System_Release(system), kAudioOk);
    AudioLibrary::ResetSettings();
}

} // namespace
