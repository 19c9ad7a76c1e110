/*
 * Checks the voice mixer and the panning maths against values worked out by hand or by a plainer
 * loop. The mixer tests build a block from a source, a 32.32 fixed-point start fraction and step,
 * and a gain table, then compare the outputs sample by sample. The panning tests call the gain and
 * rolloff functions directly and share no state with the mixer.
 */
#include "services/audio/audio_voice_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "services/audio/audio_3d_panning.h"

namespace {

// One whole source frame in 32.32 fixed point, so kOne / 2 advances half a source frame for each
// output frame.
constexpr uint64_t kOne = 1ull << 32;

// The fast loop sums what the plain loop sums, across source layouts, steps, start fractions and
// frame counts that leave a tail after the four-frame steps.
TEST(AudioVoiceMix, FastLoopMatchesTheScalarReference) {
    struct Case {
        const char* name;
        int32_t sources;
        int32_t outputs;
        uint64_t step;
        uint32_t fraction;
        uint32_t frames;
    };
    const Case cases[] = {
        {"mono to stereo, 44.1 into 48 kHz", 1, 2, kOne * 44100 / 48000, 0, 1024},
        {"mono to stereo, odd tail, half-frame start", 1, 2, kOne * 3 / 2, 0x80000000u, 1023},
        {"mono to stereo, unit step", 1, 2, kOne, 0, 7},
        {"stereo to stereo, slowed", 2, 2, kOne / 3, 0x40000000u, 1024},
        {"mono to 5.1", 1, 6, kOne * 2, 0x10000000u, 301},
        {"stereo to mono", 2, 1, kOne * 5 / 4, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the final position plus the right-hand neighbour that interpolation reads. With
        // step 1.5, start 0.5 and 1023 frames the end is 1535, so 1537 frames are made; the last
        // output sits at 1533.5 and needs frames 1533 and 1534.
        size_t sourceFrames = static_cast<size_t>((c.fraction + c.step * c.frames) >> 32) + 2;
        std::vector<float> source(sourceFrames * c.sources);
        for (size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
        }
        std::vector<float> gains(static_cast<size_t>(c.sources * c.outputs));
        for (size_t i = 0; i < gains.size(); ++i) {
            // Each gain differs, so a loop that mixes up two routes gives a different sum.
            gains[i] = 0.25f + 0.1f * static_cast<float>(i);
        }
        AudioVoiceBlock block{source.data(), c.sources, c.fraction, c.step,
                              gains.data(),  c.outputs, c.frames};
        // Both outputs start at the same nonzero level, which exposes a loop that overwrites where
        // the other one adds.
        std::vector<float> fast(static_cast<size_t>(c.frames) * c.outputs, 0.125f);
        std::vector<float> plain = fast;
        std::vector<float> voice(static_cast<size_t>(c.frames) * c.sources);
        MixVoiceBlock(block, voice.data(), fast.data());
        MixVoiceBlockScalar(block, plain.data());
        for (size_t i = 0; i < fast.size(); ++i) {
            ASSERT_NEAR(fast[i], plain[i], 1e-5f) << "sample " << i;
        }
    }
}

// Linear interpolation lands between source frames in proportion to the fraction.
TEST(AudioVoiceMix, ResamplerInterpolatesBetweenFrames) {
    const float source[] = {0.0f, 1.0f, 3.0f, 3.0f};
    const float gains[] = {1.0f};
    AudioVoiceBlock block{source, 1, 0x40000000u, kOne / 2, gains, 1, 4};
    float voice[4] = {};
    ResampleVoiceBlock(block, voice);
    EXPECT_FLOAT_EQ(voice[0], 0.25f);
    EXPECT_FLOAT_EQ(voice[1], 0.75f);
    EXPECT_FLOAT_EQ(voice[2], 1.5f); // 1.25 frames in: a quarter of the way from 1 to 3
    EXPECT_FLOAT_EQ(voice[3], 2.5f);
}

TEST(AudioPanning, MonoPansAtConstantPowerAndStereoBalances) {
    struct Case {
        float pan;
        float left;
        float right;
    };
    const Case mono[] = {{-1.0f, 1.0f, 0.0f}, {0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}, {1.0f, 0.0f, 1.0f}};
    for (const Case& c : mono) {
        SCOPED_TRACE(c.pan);
        float gains[2];
        AudioPanGains(c.pan, 0.5f, 1, 2, gains);
        EXPECT_NEAR(gains[0], 0.5f * c.left, 1e-6f);
        EXPECT_NEAR(gains[1], 0.5f * c.right, 1e-6f);
        // Squared gains sum to the squared volume at every pan tested: 0.5 x 0.5 = 0.25.
        EXPECT_NEAR(gains[0] * gains[0] + gains[1] * gains[1], 0.25f, 1e-6f);
    }
    float stereo[4];
    AudioPanGains(0.5f, 1.0f, 2, 2, stereo);
    EXPECT_FLOAT_EQ(stereo[0], 0.5f); // left in to left out, halved
    EXPECT_FLOAT_EQ(stereo[1], 0.0f);
    EXPECT_FLOAT_EQ(stereo[2], 0.0f);
    EXPECT_FLOAT_EQ(stereo[3], 1.0f);
}

TEST(AudioPanning, RolloffCurves) {
    struct Case {
        const char* name;
        float distance;
        // Gain is min / (min + scale x (distance - min)): at 4 this is 2 / (2 + 2) = 0.5.
        float logarithmic;
        // Falls evenly from min to max: at 4 it is 1 - 2 / 8 = 0.75.
        float linear;
    };
    // min 2, max 10, rolloff scale 1
    const Case cases[] = {
        {"inside the minimum", 1.0f, 1.0f, 1.0f},        {"at the minimum", 2.0f, 1.0f, 1.0f},
        {"twice the minimum", 4.0f, 0.5f, 0.75f},        {"at the maximum", 10.0f, 0.2f, 0.0f},
        {"beyond the maximum: held", 50.0f, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(AudioLogRolloff(c.distance, 2.0f, 10.0f, 1.0f), c.logarithmic, 1e-6f);
        EXPECT_NEAR(AudioLinearRolloff(c.distance, 2.0f, 10.0f), c.linear, 1e-6f);
    }
    EXPECT_NEAR(AudioLogRolloff(4.0f, 2.0f, 10.0f, 3.0f), 0.25f, 1e-6f); // min / (min + 3 x 2)
}

} // namespace
