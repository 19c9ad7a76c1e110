/*
 * Checks reverb zones, ambient reverb and a built-in low-pass unit by rendering sound and
 * measuring it. The reverb tests play a short burst and judge what is still heard after its end,
 * so dry sound cannot be mistaken for reverb. Loudness limits of 1e-3 for a tail and 1e-4 for
 * silence leave a gap between the two outcomes. Renders advance the mixer, so their order and
 * length matter: a tail left by one measurement would be heard in the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"
#include "tests/support/audio_test_system.h"

namespace {

class Audio3DReverbTest : public AudioTestSystem {
protected:
    // The loudness of what is heard after a 1024-frame burst has ended.
    float TailAfterBurst() {
        AudioTestTone tone;
        AudioChannel* channel = PlayTone(&tone);
        uint32_t low = 0;
        EXPECT_EQ(FMOD_System_GetDSPClock(system_, nullptr, &low), kAudioOk);
        // The end is set on the mixer's own clock, 1024 frames from now. The high word is passed
        // as 0, so this holds while the clock still fits in 32 bits.
        EXPECT_EQ(FMOD_Channel_SetDelay(channel, kAudioDelayDspClockEnd, 0, low + 1024), kAudioOk);
        std::vector<float> out = Render(8192);
        double sum = 0.0;
        // Samples are interleaved stereo, so 2048 * 2 skips 2048 frames: the burst of 1024 and as
        // many again for it to settle. The result is the root mean square of the other 6144
        // frames.
        for (size_t i = 2048 * 2; i < out.size(); ++i) {
            sum += static_cast<double>(out[i]) * out[i];
        }
        return static_cast<float>(std::sqrt(sum / static_cast<double>(out.size() - 2048 * 2)));
    }
};

// Starts from the properties that mean no reverb and raises the levels. FMOD gives these levels in
// hundredths of a decibel, so 0 means unattenuated; the decay and delay times are in seconds.
AudioReverbProperties Hall() {
    AudioReverbProperties hall = AudioReverbOffProperties();
    hall.room = 0;
    hall.roomHF = 0;
    hall.reflections = 0;
    hall.reverb = 0;
    hall.decayTime = 2.0f;
    hall.reflectionsDelay = 0.01f;
    hall.reverbDelay = 0.02f;
    return hall;
}

// A zone is heard where the listener stands inside its reach, and not beyond it or when inactive.
TEST_F(Audio3DReverbTest, ZonesAreHeardByTheListenersPosition) {
    struct Case {
        const char* name;
        AudioVector listener;
        bool active;
        bool tail;
    };
    // The zone is full up to distance 5 and ends at 10, so 1 lies well inside and 100 far outside.
    // The last case repeats the first position, leaving the active flag as the sole difference.
    const Case cases[] = {
        {"listener inside the zone", {1.0f, 0.0f, 0.0f}, true, true},
        {"listener beyond its maximum distance", {100.0f, 0.0f, 0.0f}, true, false},
        {"zone inactive", {1.0f, 0.0f, 0.0f}, false, false},
    };
    AudioReverb* reverb = nullptr;
    ASSERT_EQ(FMOD_System_CreateReverb(system_, &reverb), kAudioOk);
    const AudioReverbProperties hall = Hall();
    ASSERT_EQ(FMOD_Reverb_SetProperties(reverb, &hall), kAudioOk);
    const AudioVector centre{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(FMOD_Reverb_Set3DAttributes(reverb, &centre, 5.0f, 10.0f), kAudioOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(FMOD_System_Set3DListenerAttributes(system_, 0, &c.listener, nullptr, nullptr, nullptr),
                  kAudioOk);
        ASSERT_EQ(FMOD_Reverb_SetActive(reverb, c.active), kAudioOk);
        float tail = TailAfterBurst();
        if (c.tail) {
            EXPECT_GT(tail, 1e-3f);
        } else {
            EXPECT_LT(tail, 1e-4f);
        }
        Render(48000); // let what is left die away
    }
    AudioReverbProperties got{};
    ASSERT_EQ(FMOD_Reverb_GetProperties(reverb, &got), kAudioOk);
    EXPECT_EQ(got.decayTime, 2.0f);
    ASSERT_EQ(FMOD_Reverb_Release(reverb), kAudioOk);
    AudioBool active = false;
    // A released reverb must be recognised as an invalid handle, not answered from its old state.
    EXPECT_EQ(FMOD_Reverb_GetActive(reverb, &active), kAudioErrInvalidHandle);
}

// The ambient properties are heard where no zone reaches.
TEST_F(Audio3DReverbTest, AmbientReverbFillsWhereNoZoneReaches) {
    // Measured first to show that the system is silent after a burst until ambient properties are
    // set.
    EXPECT_LT(TailAfterBurst(), 1e-4f);
    const AudioReverbProperties hall = Hall();
    ASSERT_EQ(FMOD_System_SetReverbAmbientProperties(system_, &hall), kAudioOk);
    EXPECT_GT(TailAfterBurst(), 1e-3f);
}

// A zone switched off while its tail rings, then on again with nothing playing, is silent: the
// tail it held is not heard again.
TEST_F(Audio3DReverbTest, AZoneBackOnStartsWithoutItsOldTail) {
    AudioReverb* reverb = nullptr;
    ASSERT_EQ(FMOD_System_CreateReverb(system_, &reverb), kAudioOk);
    AudioReverbProperties hall = Hall();
    // With a decay this long the old tail would still be loud after the short pause below, so
    // silence cannot come from it having died away.
    hall.decayTime = 10.0f;
    ASSERT_EQ(FMOD_Reverb_SetProperties(reverb, &hall), kAudioOk);
    const AudioVector centre{0.0f, 0.0f, 0.0f};
    ASSERT_EQ(FMOD_Reverb_Set3DAttributes(reverb, &centre, 5.0f, 10.0f), kAudioOk);
    ASSERT_EQ(FMOD_Reverb_SetActive(reverb, true), kAudioOk);
    ASSERT_GT(TailAfterBurst(), 1e-3f);
    ASSERT_EQ(FMOD_Reverb_SetActive(reverb, false), kAudioOk);
    // Lets the mixer run while the zone is off; otherwise it might not notice the change before
    // the zone is on again.
    Render(1024);
    ASSERT_EQ(FMOD_Reverb_SetActive(reverb, true), kAudioOk);
    const std::vector<float> out = Render(2048);
    float peak = 0.0f;
    for (float sample : out) {
        peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_LT(peak, 1e-6f);
}

// A built-in unit in a chain: a low-pass takes a high tone away, bypassed it lets it through.
TEST_F(Audio3DReverbTest, BuiltInUnitRunsInAGroupsChain) {
    AudioDsp* lowPass = nullptr;
    ASSERT_EQ(FMOD_System_CreateDSPByType(system_, kAudioDspTypeLowPass, &lowPass), kAudioOk);
    // Parameter 0 of FMOD's low-pass is the cutoff in hertz. The 9000 Hz tone used below lies far
    // above it.
    ASSERT_EQ(FMOD_DSP_SetParameter(lowPass, 0, 300.0f), kAudioOk);
    int32_t type = 0;
    ASSERT_EQ(FMOD_DSP_GetType(lowPass, &type), kAudioOk);
    EXPECT_EQ(type, kAudioDspTypeLowPass);
    AudioChannelGroup* master = nullptr;
    ASSERT_EQ(FMOD_System_GetMasterChannelGroup(system_, &master), kAudioOk);
    ASSERT_EQ(FMOD_ChannelGroup_AddDSP(master, lowPass, nullptr), kAudioOk);
    AudioTestTone tone;
    tone.frequency = 9000.0;
    PlayTone(&tone);
    // Skips the first 2048 samples, which are 1024 stereo frames, so the change of filter state
    // does not count toward the peak.
    auto peakAfterSettling = [&]() {
        std::vector<float> out = Render(4096);
        return *std::max_element(out.begin() + 2048, out.end());
    };
    EXPECT_LT(peakAfterSettling(), 0.02f);
    ASSERT_EQ(FMOD_DSP_SetBypass(lowPass, true), kAudioOk);
    // A centred voice reaches each side at 0.5 * sqrt(0.5), about 0.354, so bypassing must bring
    // back the full level.
    EXPECT_NEAR(peakAfterSettling(), 0.5f * std::sqrt(0.5f), 0.01f);
    AudioDsp* unknown = nullptr;
    EXPECT_NE(FMOD_System_CreateDSPByType(system_, 99, &unknown), kAudioOk);
    EXPECT_EQ(unknown, nullptr);
}

} // namespace
