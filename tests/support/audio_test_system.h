#pragma once
// A fixture for tests of the audio library and of what stands on it: settings reset, a stepped
// output (nothing plays, RenderFrames mixes on demand, Update mixes nothing unless asked), and a
// system made and initialised, released in TearDown. Tone units play through FMOD_System_PlayDSP,
// which needs no sound data: a sine or a constant of a chosen level, mono.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "services/audio/audio_library.h"

struct AudioTestTone {
    double frequency = 0.0; // 0: a constant
    float amplitude = 0.5f;
    double phase = 0.0;
    uint32_t reads = 0;

    static AudioResult Create(AudioDspState* state) {
        return FMOD_DSP_GetUserData(state->instance, &state->pluginData);
    }
    static AudioResult Read(AudioDspState* state, float*, float* output, uint32_t length, int32_t,
                            int32_t outChannels) {
        auto* tone = static_cast<AudioTestTone*>(state->pluginData);
        ++tone->reads;
        for (uint32_t i = 0; i < length; ++i) {
            float value = tone->amplitude;
            if (tone->frequency > 0.0) {
                value = tone->amplitude * static_cast<float>(std::sin(tone->phase));
                tone->phase += 2.0 * 3.14159265358979323846 * tone->frequency / 48000.0;
            }
            for (int32_t c = 0; c < outChannels; ++c) {
                output[i * outChannels + c] = value;
            }
        }
        return kAudioOk;
    }
};

// A mono unit of system playing tone (which must outlive it).
inline AudioDsp* MakeAudioTestTone(AudioSystem* system, AudioTestTone* tone) {
    AudioDspDescription description = {};
    strcpy(description.name, "test tone");
    description.channels = 1;
    description.create = &AudioTestTone::Create;
    description.read = &AudioTestTone::Read;
    description.userData = tone;
    AudioDsp* dsp = nullptr;
    EXPECT_EQ(FMOD_System_CreateDSP(system, &description, &dsp), kAudioOk);
    return dsp;
}

// Rising zero crossings of one channel of interleaved stereo: a pitch measure that needs no window.
inline size_t AudioRisingCrossings(const std::vector<float>& stereo, int32_t channel) {
    size_t count = 0;
    for (size_t i = 1; i < stereo.size() / 2; ++i) {
        count += stereo[(i - 1) * 2 + channel] < 0.0f && stereo[i * 2 + channel] >= 0.0f;
    }
    return count;
}

class AudioTestSystem : public ::testing::Test {
protected:
    void SetUp() override {
        AudioLibrary::ResetSettings();
        AudioLibrary::SetDefaultOutput(kAudioOutputNoSoundStepped);
        AudioLibrary::SetSteppedFramesPerUpdate(0);
        ASSERT_EQ(FMOD_System_Create(&system_), kAudioOk);
        ASSERT_EQ(FMOD_System_Init(system_, maxChannels_, 0, nullptr), kAudioOk);
    }
    void TearDown() override {
        if (system_ != nullptr) {
            EXPECT_EQ(FMOD_System_Release(system_), kAudioOk);
        }
        AudioLibrary::ResetSettings();
    }

    AudioDsp* MakeTone(AudioTestTone* tone) { return MakeAudioTestTone(system_, tone); }
    AudioChannel* PlayTone(AudioTestTone* tone, bool paused = false) {
        AudioChannel* channel = nullptr;
        EXPECT_EQ(FMOD_System_PlayDSP(system_, -1, MakeTone(tone), paused, &channel), kAudioOk);
        return channel;
    }
    // Renders frames and answers them (interleaved, the output's channels).
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> samples;
        EXPECT_EQ(AudioLibrary::RenderFrames(system_, frames), kAudioOk);
        EXPECT_EQ(AudioLibrary::TakeRenderedOutput(system_, &samples, nullptr), kAudioOk);
        return samples;
    }

    AudioSystem* system_ = nullptr;
    int32_t maxChannels_ = 16;
};
