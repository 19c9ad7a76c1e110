/*
 * Plays short sine sounds through the audio system and checks both the rendered mix and what the
 * channel handles answer afterwards. SineWav builds the file bytes, Open turns them into a sound
 * and Play starts it hard left, so that pitch and level can be read from the first channel of what
 * Render returns. Playback advances as Render asks for frames, so a test renders up to the moment
 * it wants to look at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_library.h"
#include "tests/support/audio_test_system.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

// A mono 16-bit WAV of frames frames of a sine at 44.1 kHz.
std::vector<uint8_t> SineWav(uint32_t frames, double frequency, double amplitude) {
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < frames; ++i) {
        // Rounds to the nearest step instead of cutting toward zero. At 441 Hz a period is exactly
        // 100 frames, so frame 25 is the crest: amplitude 0.5 gives about 16383.
        auto value = static_cast<int16_t>(
            std::lrint(amplitude * 32767.0 * std::sin(2.0 * 3.14159265358979 * frequency * i / 44100.0)));
        // WAV samples are little-endian, so the low byte goes first. The high byte is taken from
        // the unsigned value: -2 is 0xfffe and gives 0xfe, then 0xff.
        samples.push_back(static_cast<uint8_t>(value));
        samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
    }
    return WavBytesBuilder().Format(1, 1, 44100, 16).Data(samples).Finish();
}

class AudioSoundPlaybackTest : public AudioTestSystem {
protected:
    // Opens the bytes as a 2D in-memory sound and adds the caller's loop mode. A failed open is
    // recorded without stopping the test.
    AudioSound* Open(const std::vector<uint8_t>& bytes, AudioMode mode) {
        AudioCreateSoundInfo info = {};
        info.size = sizeof(info);
        info.length = static_cast<uint32_t>(bytes.size());
        AudioSound* sound = nullptr;
        EXPECT_EQ(FMOD_System_CreateSound(system_, reinterpret_cast<const char*>(bytes.data()),
                                          FMOD_OPENMEMORY | FMOD_2D | mode, &info, &sound),
                  kAudioOk);
        return sound;
    }
    // Channel -1 asks for any free channel, started unpaused. Panning hard left puts the whole
    // level into the first output channel, so a 0.5 sine can be expected to peak at 0.5 there.
    AudioChannel* Play(AudioSound* sound) {
        AudioChannel* channel = nullptr;
        EXPECT_EQ(FMOD_System_PlaySound(system_, -1, sound, false, &channel), kAudioOk);
        EXPECT_EQ(FMOD_Channel_SetPan(channel, -1.0f), kAudioOk);
        return channel;
    }
};

// A 44.1 kHz sound is resampled to the 48 kHz mix at its own pitch and level.
TEST_F(AudioSoundPlaybackTest, SoundPlaysAtItsPitchAndLevelThroughResampling) {
    std::vector<uint8_t> wav = SineWav(44100, 441.0, 0.5);
    AudioSound* sound = Open(wav, FMOD_LOOP_OFF);
    AudioChannel* channel = Play(sound);
    std::vector<float> out = Render(48000);
    // One second of output should hold one upward zero crossing for each period; played without
    // rate conversion the tone would give 480.
    EXPECT_NEAR(static_cast<double>(AudioRisingCrossings(out, 0)), 441.0, 1.0);
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); i += 2) {
        peak = std::max(peak, std::fabs(out[i]));
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // One second of sound in one second and a bit of mix: it has ended.
    Render(2048);
    AudioBool playing = true;
    EXPECT_EQ(FMOD_Channel_IsPlaying(channel, &playing), kAudioErrInvalidHandle);
}

TEST_F(AudioSoundPlaybackTest, LoopingSoundPlaysOnAndOneShotEnds) {
    std::vector<uint8_t> wav = SineWav(400, 441.0, 0.5); // four whole periods, so the loop is seamless
    AudioSound* sound = Open(wav, FMOD_LOOP_NORMAL);
    AudioChannel* looping = Play(sound);
    std::vector<float> out = Render(48000);
    // 48000 output frames are 44100 source frames, about 110 passes of the 400-frame sound. A jump
    // at the seam would upset the count.
    EXPECT_NEAR(static_cast<double>(AudioRisingCrossings(out, 0)), 441.0, 2.0);
    AudioBool playing = false;
    EXPECT_EQ(FMOD_Channel_IsPlaying(looping, &playing), kAudioOk);
    // Turning looping off lets the current pass run out. At most 400 source frames remain, about
    // 436 output frames, so 2048 is enough.
    ASSERT_EQ(FMOD_Channel_SetMode(looping, FMOD_LOOP_OFF), kAudioOk);
    Render(2048);
    EXPECT_EQ(FMOD_Channel_IsPlaying(looping, &playing), kAudioErrInvalidHandle);
}

TEST_F(AudioSoundPlaybackTest, PositionFollowsThePlayedFrames) {
    std::vector<uint8_t> wav = SineWav(44100, 441.0, 0.5);
    AudioSound* sound = Open(wav, FMOD_LOOP_OFF);
    AudioChannel* channel = Play(sound);
    ASSERT_EQ(FMOD_Channel_SetPosition(channel, 22050, kAudioTimeUnitPcm), kAudioOk);
    Render(4800); // 4410 source frames
    uint32_t position = 0;
    ASSERT_EQ(FMOD_Channel_GetPosition(channel, &position, kAudioTimeUnitPcm), kAudioOk);
    EXPECT_NEAR(static_cast<double>(position), 22050.0 + 4410.0, 1.0);
    ASSERT_EQ(FMOD_Channel_GetPosition(channel, &position, kAudioTimeUnitMs), kAudioOk);
    // Frame 26460 at 44.1 kHz is 600 ms.
    EXPECT_NEAR(static_cast<double>(position), 600.0, 1.0);
    // Positions run from 0 to 44099 here; the length itself is already past the end.
    EXPECT_EQ(FMOD_Channel_SetPosition(channel, 44100, kAudioTimeUnitPcm), kAudioErrInvalidPosition);
}

TEST_F(AudioSoundPlaybackTest, ReleasingTheSoundEndsItsChannelsAtOnce) {
    std::vector<uint8_t> wav = SineWav(44100, 441.0, 0.5);
    // Looping, so the channel cannot run out by itself and the release is what ends it.
    AudioSound* sound = Open(wav, FMOD_LOOP_NORMAL);
    AudioChannel* channel = Play(sound);
    int marker = 0;
    ASSERT_EQ(FMOD_Channel_SetUserData(channel, &marker), kAudioOk);
    ASSERT_EQ(FMOD_Sound_Release(sound), kAudioOk);
    AudioSound* current = nullptr;
    EXPECT_EQ(FMOD_Channel_GetCurrentSound(channel, &current), kAudioErrInvalidHandle);
    EXPECT_EQ(current, nullptr);
    void* userData = nullptr;
    // User data stays readable on the ended channel, though its sound can no longer be asked for.
    EXPECT_EQ(FMOD_Channel_GetUserData(channel, &userData), kAudioOk);
    EXPECT_EQ(userData, &marker);
    std::vector<float> out = Render(1024);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
    EXPECT_EQ(FMOD_System_PlaySound(system_, -1, sound, false, &channel), kAudioErrInvalidHandle);
}

// A stream has one read head: playing it again ends the channel that held it.
TEST_F(AudioSoundPlaybackTest, PlayingAStreamAgainEndsItsFirstChannel) {
    std::vector<uint8_t> wav = SineWav(44100, 441.0, 0.5);
    AudioCreateSoundInfo info = {};
    info.size = sizeof(info);
    info.length = static_cast<uint32_t>(wav.size());
    AudioSound* stream = nullptr;
    ASSERT_EQ(FMOD_System_CreateStream(system_, reinterpret_cast<const char*>(wav.data()),
                                       FMOD_OPENMEMORY | FMOD_2D, &info, &stream),
              kAudioOk);
    AudioChannel* first = Play(stream);
    Render(2048);
    AudioChannel* second = Play(stream);
    AudioBool playing = false;
    EXPECT_EQ(FMOD_Channel_IsPlaying(first, &playing), kAudioErrInvalidHandle);
    EXPECT_EQ(FMOD_Channel_IsPlaying(second, &playing), kAudioOk);
    int32_t count = 0;
    ASSERT_EQ(FMOD_System_GetChannelsPlaying(system_, &count), kAudioOk);
    EXPECT_EQ(count, 1);
}

} // namespace
