// The emitter's distance gain: the three modes around the minimum and maximum distance, the
// rolloff scale, the custom curve's Hermite shape, unknown modes, the library's rolloff callback,
// the old rolloff's conversion into a curve, and the gain heard in rendered output.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "audio/sound_system.h"
#include "core/entities/transform_component.h"
#include "tests/audio/owned_emitter.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/audio_test_system.h"

namespace {

// The emitter's attenuation settings written in place: the setters' clamps are not under test.
void Configure(SoundEmitter& emitter, int32_t mode, float minimum, float maximum) {
    emitter.SetAttenuationMode(mode);
    emitter.SetMinDistance(minimum);
    emitter.SetMaxDistance(maximum);
}

} // namespace

// A sound system in its manager slot gives the rolloff scale; it need not be started.
class SoundEmitterAttenuationTest : public SoundSystemTest {};

TEST_F(SoundEmitterAttenuationTest, EachModeAroundTheMinimumAndMaximumDistance) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int32_t mode;
        float minimum;
        float maximum;
        float rolloffScale;
        float distance;
        float gain;
    };
    const Case cases[] = {
        {"log inside the minimum is held at 1", kSoundAttenuationLogarithmic, 1.0f, 500.0f, 1.0f, 0.5f, 1.0f},
        {"log at the minimum", kSoundAttenuationLogarithmic, 1.0f, 500.0f, 1.0f, 1.0f, 1.0f},
        {"log at twice the minimum", kSoundAttenuationLogarithmic, 1.0f, 500.0f, 1.0f, 2.0f, 0.5f},
        {"log at four times a minimum of 2", kSoundAttenuationLogarithmic, 2.0f, 500.0f, 1.0f, 8.0f, 0.25f},
        {"log goes on falling beyond the maximum", kSoundAttenuationLogarithmic, 1.0f, 10.0f, 1.0f, 20.0f,
         0.05f},
        {"log with a minimum of 0 is silent", kSoundAttenuationLogarithmic, 0.0f, 10.0f, 1.0f, 0.0f, 0.0f},
        {"log scale 2: distance 3 is heard as 5", kSoundAttenuationLogarithmic, 1.0f, 500.0f, 2.0f, 3.0f,
         0.2f},
        {"log scale 2 leaves distances inside the minimum", kSoundAttenuationLogarithmic, 2.0f, 500.0f, 2.0f,
         1.5f, 1.0f},
        {"log scale 0.5 draws distances in", kSoundAttenuationLogarithmic, 1.0f, 500.0f, 0.5f, 5.0f,
         1.0f / 3.0f},
        {"linear inside the minimum is held at 1", kSoundAttenuationLinear, 1.0f, 11.0f, 1.0f, 0.0f, 1.0f},
        {"linear at the minimum", kSoundAttenuationLinear, 1.0f, 11.0f, 1.0f, 1.0f, 1.0f},
        {"linear half way", kSoundAttenuationLinear, 1.0f, 11.0f, 1.0f, 6.0f, 0.5f},
        {"linear at the maximum", kSoundAttenuationLinear, 1.0f, 11.0f, 1.0f, 11.0f, 0.0f},
        {"linear beyond the maximum is held at 0", kSoundAttenuationLinear, 1.0f, 11.0f, 1.0f, 30.0f, 0.0f},
        {"linear ignores the rolloff scale", kSoundAttenuationLinear, 1.0f, 11.0f, 2.0f, 6.0f, 0.5f},
        {"linear with max = min is 1 everywhere", kSoundAttenuationLinear, 4.0f, 4.0f, 1.0f, 100.0f, 1.0f},
        {"curve at the emitter", kSoundAttenuationCustom, 1.0f, 10.0f, 1.0f, 0.0f, 1.0f},
        {"curve half way (flat ends)", kSoundAttenuationCustom, 1.0f, 10.0f, 1.0f, 5.0f, 0.5f},
        {"curve a quarter of the way: smooth step", kSoundAttenuationCustom, 1.0f, 10.0f, 1.0f, 2.5f,
         0.84375f},
        {"curve at the maximum", kSoundAttenuationCustom, 1.0f, 10.0f, 1.0f, 10.0f, 0.0f},
        {"curve beyond the maximum holds the last key", kSoundAttenuationCustom, 1.0f, 10.0f, 1.0f, 25.0f,
         0.0f},
        {"curve with a maximum of 0 is 1", kSoundAttenuationCustom, 0.0f, 0.0f, 1.0f, 3.0f, 1.0f},
        {"log of no distance is silent", kSoundAttenuationLogarithmic, 1.0f, 10.0f, 2.0f, kNaN, 0.0f},
        {"linear of no distance is silent", kSoundAttenuationLinear, 1.0f, 11.0f, 1.0f, kNaN, 0.0f},
        {"curve of no distance is silent", kSoundAttenuationCustom, 1.0f, 10.0f, 1.0f, kNaN, 0.0f},
        {"mode 3 is 1", 3, 1.0f, 10.0f, 1.0f, 50.0f, 1.0f},
        {"mode -1 is 1", -1, 1.0f, 10.0f, 1.0f, 50.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmitterPtr emitter = NewEmitter();
        Configure(*emitter, c.mode, c.minimum, c.maximum);
        sound_->rolloffScale = c.rolloffScale;
        EXPECT_FLOAT_EQ(emitter->EvaluateAttenuation(c.distance), c.gain);
    }
}

TEST_F(SoundEmitterAttenuationTest, TheCustomCurveIsEvaluatedAsAHermiteCubic) {
    EmitterPtr emitter = NewEmitter();
    Configure(*emitter, kSoundAttenuationCustom, 1.0f, 20.0f);
    FloatKeyCurve& curve = emitter->CustomCurve();
    curve.EraseKeys(0, curve.GetKeyCount());
    // Rising from the start (out slope 2 per unit of normalised distance), flat into the end.
    curve.InsertKey(FloatKey(0.0f, 0.2f, 0.0f, 2.0f));
    curve.InsertKey(FloatKey(1.0f, 0.8f, 0.0f, 0.0f));
    struct Case {
        float distance;
        float gain;
    };
    // u = distance / 20: 0.2 h00 + 2 h10 + 0.8 h01, which a straight line between the keys misses.
    const Case cases[] = {{0.0f, 0.2f}, {5.0f, 0.575f}, {10.0f, 0.75f}, {15.0f, 0.8f}, {20.0f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(emitter->EvaluateAttenuation(c.distance), c.gain, 1e-6f);
    }
    // A curve that leaves 0..1 is clamped.
    curve.GetKey(1).value = 1.6f;
    curve.InvalidateCache();
    EXPECT_EQ(emitter->EvaluateAttenuation(20.0f), 1.0f);
    curve.GetKey(1).value = -0.5f;
    curve.InvalidateCache();
    EXPECT_EQ(emitter->EvaluateAttenuation(20.0f), 0.0f);
}

TEST_F(SoundEmitterAttenuationTest, EvaluationLeavesTheCurvesCacheUntouched) {
    // The mixer thread evaluates the custom curve while the main thread may sample it: the gain is
    // read without writing the curve's cache.
    EmitterPtr emitter = NewEmitter();
    Configure(*emitter, kSoundAttenuationCustom, 1.0f, 10.0f);
    FloatKeyCurve& curve = emitter->CustomCurve();
    curve.InvalidateCache();
    EXPECT_FLOAT_EQ(emitter->EvaluateAttenuation(5.0f), 0.5f);
    EXPECT_EQ(curve.GetWrappedCache().startTime, kCurveInfinity) << "the evaluation filled the cache";

    // A cache the main thread filled is neither used nor changed.
    EXPECT_FLOAT_EQ(curve.SampleWrapped(0.5f), 0.5f);
    const float start = curve.GetWrappedCache().startTime;
    EXPECT_FLOAT_EQ(emitter->EvaluateAttenuation(2.5f), 0.84375f);
    EXPECT_EQ(curve.GetWrappedCache().startTime, start);
}

// With a started sound system: the callback the library calls, and what is heard.
class SoundEmitterRolloffTest : public SoundClipTest {
protected:
    AudioChannel* PlayTone(bool paused) {
        AudioSystem* library = sound_->GetLibrarySystem();
        AudioChannel* channel = nullptr;
        EXPECT_EQ(FMOD_System_PlayDSP(library, -1, MakeAudioTestTone(library, &tone_), paused, &channel),
                  kAudioOk);
        return channel;
    }
    // The output's level over the last of four blocks: every channel's samples, summed squared.
    double Level() {
        const std::vector<float> samples = Render(4096);
        double energy = 0.0;
        for (size_t i = samples.size() - samples.size() / 4; i < samples.size(); ++i)
            energy += static_cast<double>(samples[i]) * samples[i];
        return std::sqrt(energy);
    }
    void UpdateBothPasses() {
        sound_->UpdateComponents();
        sound_->UpdateComponentsSecondPhase();
    }

    AudioTestTone tone_; // a constant level
};

namespace {

// Each mode at a distance where its gain is plain, heard straight ahead of the library's listener.
struct HeardCase {
    const char* name;
    int32_t mode;
    float minimum;
    float maximum;
    float distance;
    float gain;
};
const HeardCase kHeardCases[] = {
    {"logarithmic", kSoundAttenuationLogarithmic, 1.0f, 100.0f, 4.0f, 0.25f},
    {"linear", kSoundAttenuationLinear, 1.0f, 11.0f, 6.0f, 0.5f},
    {"custom curve", kSoundAttenuationCustom, 1.0f, 10.0f, 2.5f, 0.84375f},
    {"beyond the linear maximum", kSoundAttenuationLinear, 1.0f, 11.0f, 20.0f, 0.0f},
};

} // namespace

TEST_F(SoundEmitterRolloffTest, TheCallbackAnswersTheChannelsEmitterGain) {
    EmitterPtr emitter = NewEmitter();
    Configure(*emitter, kSoundAttenuationLinear, 2.0f, 6.0f);
    AudioChannel* channel = PlayTone(true);
    EXPECT_EQ(SoundEmitter::RolloffCallback(channel, 4.0f), 0.0f) << "no emitter";

    ASSERT_EQ(FMOD_Channel_SetUserData(channel, emitter.get()), kAudioOk);
    EXPECT_EQ(SoundEmitter::FromChannel(channel), emitter.get());
    EXPECT_FLOAT_EQ(SoundEmitter::RolloffCallback(channel, 4.0f), 0.5f);

    // A one-shot's user data is its record's address with bit 0 set.
    DetachedChannelRecord record{channel, nullptr, 1.0f, emitter.get()};
    ASSERT_EQ(
        FMOD_Channel_SetUserData(channel, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&record) | 1u)),
        kAudioOk);
    EXPECT_EQ(SoundEmitter::FromChannel(channel), emitter.get());
    EXPECT_FLOAT_EQ(SoundEmitter::RolloffCallback(channel, 5.0f), 0.25f);

    EXPECT_EQ(SoundEmitter::FromChannel(nullptr), nullptr);
    EXPECT_EQ(SoundEmitter::RolloffCallback(nullptr, 1.0f), 0.0f);
    FMOD_Channel_Stop(channel); // its user data is about to go
}

// The mixer's thread reads the custom curve through the rolloff callback: every operation of the
// emitter that rebuilds it holds the mixer off for the whole change, and a mix asked for meanwhile
// on another thread waits for it.
TEST_F(SoundEmitterRolloffTest, TheCurveIsRebuiltOnlyWhileTheMixerIsHeldOff) {
    EmitterPtr emitter = NewEmitter();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"validate", [&] { emitter->Validate(); }},
        {"reset", [&] { emitter->Reset(); }},
        {"the old rolloff's curve", [&] { emitter->BuildLogRolloffCurve(1.0f, 0.0f, 1.0f); }},
    };
    AudioLibrary::EnableCallLog(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeCallNames();
        c.change();
        const std::vector<std::string> calls = TakeCallNames();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "FMOD_System_LockDSP");
        EXPECT_EQ(calls.back(), "FMOD_System_UnlockDSP");
    }
    AudioLibrary::EnableCallLog(false);

    std::atomic<bool> mixed{false};
    std::thread mixer;
    {
        SoundMixerLock hold;
        mixer = std::thread([&] {
            EXPECT_EQ(AudioLibrary::RenderFrames(sound_->GetLibrarySystem(), 64), kAudioOk);
            mixed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(mixed.load());
    }
    mixer.join();
    EXPECT_TRUE(mixed.load());
}

TEST_F(SoundEmitterRolloffTest, AChannelAtADistanceIsHeardAtItsModesGain) {
    for (const HeardCase& c : kHeardCases) {
        SCOPED_TRACE(c.name);
        EmitterPtr emitter = NewEmitter();
        Configure(*emitter, c.mode, c.minimum, c.maximum);
        AudioChannel* channel = PlayTone(true);
        ASSERT_EQ(FMOD_Channel_SetMode(channel, FMOD_3D | FMOD_3D_CUSTOMROLLOFF), kAudioOk);
        ASSERT_EQ(FMOD_Channel_SetUserData(channel, emitter.get()), kAudioOk);
        // At the listener (every mode's full gain), then straight ahead of it: the pan stays centred,
        // so only the distance changes between the measures.
        const AudioVector near{0.0f, 0.0f, 0.0f};
        ASSERT_EQ(FMOD_Channel_Set3DAttributes(channel, &near, nullptr), kAudioOk);
        ASSERT_EQ(FMOD_Channel_SetPaused(channel, false), kAudioOk);
        const double full = Level();
        const AudioVector far{0.0f, 0.0f, c.distance};
        ASSERT_EQ(FMOD_Channel_Set3DAttributes(channel, &far, nullptr), kAudioOk);
        const double heard = Level();
        ASSERT_GT(full, 0.1);
        EXPECT_NEAR(heard / full, c.gain, 1e-4);
        FMOD_Channel_Stop(channel);
    }
}

// The same through an emitter on an entity playing a 3D clip, placed by the component updates.
TEST_F(SoundEmitterRolloffTest, AClipPlayedAtADistanceIsHeardAtItsModesGain) {
    for (const HeardCase& c : kHeardCases) {
        SCOPED_TRACE(c.name);
        SceneEntity* entity = NewEntity("emitter");
        TransformComponent* transform = AddComponent<TransformComponent>(entity);
        SoundEmitter* emitter = AddComponent<SoundEmitter>(entity);
        emitter->SetClip(WavClip(std::vector<int16_t>(48000, 8192), 1, true));
        // The jump to the far place must not be heard as motion.
        emitter->SetDopplerLevel(0.0f);
        Configure(*emitter, c.mode, c.minimum, c.maximum);
        // At the library's listener first (every mode's full gain), then straight ahead of it.
        emitter->Play(0, 0);
        UpdateBothPasses();
        const double full = Level();
        transform->SetLocalPosition(Vector3(0.0f, 0.0f, c.distance));
        UpdateBothPasses();
        const double heard = Level();
        ASSERT_GT(full, 0.1);
        EXPECT_NEAR(heard / full, c.gain, 1e-4);
        emitter->Stop();
    }
}

// The old logarithmic rolloff as a curve keyed by normalised distance.
TEST_F(SoundEmitterAttenuationTest, TheOldRolloffBecomesACurveOverNormalisedDistance) {
    EmitterPtr emitter = NewEmitter();
    emitter->SetMaxDistance(10.0f);
    emitter->SetVolume(0.8f);
    emitter->BuildLogRolloffCurve(1.0f, 0.1f, 0.8f);
    const FloatKeyCurve& curve = emitter->CustomCurve();
    // Keys at distances 0, 1, 2, 4, 8 and the maximum 10.
    const float times[] = {0.0f, 0.1f, 0.2f, 0.4f, 0.8f, 1.0f};
    // 0.8 / x bounded to 0.1..0.8; at 0 the denominator is 0, which gives the volume.
    const float values[] = {0.8f, 0.8f, 0.4f, 0.2f, 0.1f, 0.1f};
    ASSERT_EQ(curve.GetKeyCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(curve.GetKey(i).time, times[i]);
        EXPECT_FLOAT_EQ(curve.GetKey(i).value, values[i]);
    }
    EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);
    EXPECT_EQ(curve.GetKey(5).inSlope, 0.0f);
    // At distance 2 the slope of 0.8 / x is -0.2 per distance unit, -2 per normalised unit (the
    // difference quotients over 2 / 100 land within a percent of it).
    EXPECT_NEAR(curve.GetKey(2).inSlope, -2.0f, 0.03f);
    EXPECT_NEAR(curve.GetKey(2).outSlope, -2.0f, 0.03f);
    // At distance 1 the upper bound holds the gain on the way in; on the way out it falls as 0.8 / x.
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.0f);
    EXPECT_NEAR(curve.GetKey(1).outSlope, -7.92f, 0.01f);
}

TEST_F(SoundEmitterAttenuationTest, TheOldRolloffWithinTheFirstDoublingHasOnlyItsEnds) {
    EmitterPtr emitter = NewEmitter();
    emitter->SetMinDistance(0.0f);
    emitter->SetMaxDistance(kEmitterFirstDoublingDistance);
    emitter->BuildLogRolloffCurve(2.0f, 0.0f, 1.0f);
    const FloatKeyCurve& curve = emitter->CustomCurve();
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).time, 1.0f);
    EXPECT_FLOAT_EQ(curve.GetKey(1).value, 1.0f); // 1 / ((1 - 1) x 2 + 1)
}
