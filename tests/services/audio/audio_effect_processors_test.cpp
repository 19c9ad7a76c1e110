/*
 * Tests the built-in effect units directly, without a system or mixer. Make creates a unit by type
 * and sets parameters by index, Sine supplies interleaved input, Processed pushes it through in
 * blocks, and SettledRms or CrossingSpread reduces the result to one number. Units carry state
 * such as delay lines and swing phase from one Process call to the next, so each measurement takes
 * a fresh unit and feeds its blocks in order. The parameter tests check rules shared across the
 * types: values are clamped, while bad indexes and NaN are refused.
 */
#include "services/audio/audio_library_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// One millisecond is 48 frames at this rate, the factor behind the frame numbers expected in the
// delay tests.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 1024;

std::unique_ptr<AudioEffectProcessor> Make(int32_t type,
                                           std::initializer_list<std::pair<int32_t, float>> values) {
    std::unique_ptr<AudioEffectProcessor> effect = CreateAudioEffectProcessor(type, kRate);
    // EXPECT lets the function carry on after a failure, hence the null check inside the loop.
    EXPECT_NE(effect, nullptr);
    for (const auto& [index, value] : values) {
        if (effect) {
            EXPECT_EQ(effect->SetParameter(index, value), kAudioOk);
        }
    }
    return effect;
}

// Every channel gets the same samples, so a stereo test can hold both sides to the same limits.
std::vector<float> Sine(float frequency, float amplitude, uint32_t frames, int32_t channels) {
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (uint32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            out[f * channels + c] = amplitude * std::sin(6.28318531f * frequency * f / kRate);
    return out;
}

// Runs the whole input through in mixer-sized blocks, in place, as the mixer does.
std::vector<float> Processed(AudioEffectProcessor& effect, std::vector<float> signal, int32_t channels) {
    const uint32_t frames = static_cast<uint32_t>(signal.size() / channels);
    for (uint32_t at = 0; at < frames; at += kBlock) {
        float* block = signal.data() + static_cast<size_t>(at) * channels;
        // The last block may be shorter: 9600 frames make nine blocks of 1024 and one of 384. The
        // signal is a by-value copy, so the caller's input survives for comparison.
        effect.Process(block, block, std::min(kBlock, frames - at), channels);
    }
    return signal;
}

// The level of one channel over the second half, after the effect has settled.
float SettledRms(const std::vector<float>& signal, int32_t channels, int32_t channel) {
    const size_t frames = signal.size() / channels;
    double sum = 0.0;
    for (size_t f = frames / 2; f < frames; ++f)
        sum += signal[f * channels + channel] * signal[f * channels + channel];
    // The divisor is the number of frames summed even for an odd total: of 5 frames, 2, 3 and 4
    // are summed, and 5 - 2 = 3. The signal must not be empty, or this divides zero by zero.
    return static_cast<float>(std::sqrt(sum / (frames - frames / 2)));
}

TEST(AudioEffectProcessor, FiltersPassTheirBandAndStopTheOther) {
    struct Case {
        const char* name;
        int32_t type;
        float frequency;
        float minimumGain;
        float maximumGain;
    };
    // About 0.354, the level of the unfiltered sine, so a gain of 1 means unchanged.
    const float kSineRms = 0.5f / std::sqrt(2.0f);
    const Case cases[] = {
        {"low-pass keeps 100 Hz", kAudioDspTypeLowPass, 100.0f, 0.95f, 1.02f},
        {"low-pass stops 10 kHz", kAudioDspTypeLowPass, 10000.0f, 0.0f, 0.02f},
        {"high-pass stops 100 Hz", kAudioDspTypeHighPass, 100.0f, 0.0f, 0.02f},
        {"high-pass keeps 10 kHz", kAudioDspTypeHighPass, 10000.0f, 0.95f, 1.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cutoff of 1000 Hz lies a factor of ten from either tone. The measured half, 4800
        // frames, holds whole periods of both, 10 at 100 Hz and 1000 at 10 kHz, so the level is
        // not skewed by a cut-off period.
        std::unique_ptr<AudioEffectProcessor> filter = Make(c.type, {{0, 1000.0f}});
        const std::vector<float> out = Processed(*filter, Sine(c.frequency, 0.5f, 9600, 2), 2);
        for (int32_t channel = 0; channel < 2; ++channel) {
            const float gain = SettledRms(out, 2, channel) / kSineRms;
            EXPECT_GE(gain, c.minimumGain);
            EXPECT_LE(gain, c.maximumGain);
        }
    }
}

TEST(AudioEffectProcessor, ResonanceRaisesThePeakAtTheCutoff) {
    std::unique_ptr<AudioEffectProcessor> flat = Make(kAudioDspTypeLowPass, {{0, 1000.0f}, {1, 1.0f}});
    std::unique_ptr<AudioEffectProcessor> sharp = Make(kAudioDspTypeLowPass, {{0, 1000.0f}, {1, 10.0f}});
    // Kept quiet so that even a tenfold rise at the cutoff only reaches 1.0.
    const std::vector<float> tone = Sine(1000.0f, 0.1f, 9600, 1);
    EXPECT_GT(SettledRms(Processed(*sharp, tone, 1), 1, 0),
              5.0f * SettledRms(Processed(*flat, tone, 1), 1, 0));
}

TEST(AudioEffectProcessor, EchoRepeatsAtTheDelayAndDecays) {
    // 100 ms at 48 kHz is 4800 frames; the repeats cross block boundaries.
    std::unique_ptr<AudioEffectProcessor> echo =
        Make(kAudioDspTypeEcho, {{0, 100.0f}, {1, 0.5f}, {3, 0.25f}});
    // 20000 frames leave room for four repeats, at 4800, 9600, 14400 and 19200.
    std::vector<float> impulse(20000 * 2, 0.0f);
    impulse[0] = 1.0f;  // left only
    // The opposite sign and the shift by one frame make any leak from one side into the other show
    // up.
    impulse[3] = -1.0f; // right, one frame later
    const std::vector<float> out = Processed(*echo, impulse, 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t frame = i / 2;
        const bool left = i % 2 == 0;
        const size_t start = left ? 0 : 1;
        // Traced for the left side: frame 0 gives 0.25, frame 4800 gives 0.5 to the power 0 = 1,
        // frame 9600 gives 0.5 and frame 19200 gives 0.125. Decay therefore acts from the second
        // repeat on, and every other frame must be silent.
        float expected = 0.0f;
        if (frame == start)
            expected = 0.25f; // the dry mix
        else if (frame >= 4800 + start && (frame - start) % 4800 == 0)
            expected = std::pow(0.5f, static_cast<float>((frame - start) / 4800 - 1));
        if (!left)
            expected = -expected;
        ASSERT_NEAR(out[i], expected, 1e-6f) << "frame " << frame << (left ? " left" : " right");
    }
}

TEST(AudioEffectProcessor, AShorterEchoDelayKeepsWhatTheLineHolds) {
    // An impulse at frame 0 with a 200 ms delay; 100 ms later the delay drops to 150 ms, so the
    // held impulse comes back at 150 ms rather than being lost with the line.
    std::unique_ptr<AudioEffectProcessor> echo = Make(kAudioDspTypeEcho, {{0, 200.0f}, {1, 0.0f}, {3, 0.0f}});
    // Dry mix and decay are both zero, so the impulse itself vanishes from the output and exactly
    // one repeat is left to find.
    std::vector<float> signal(9600, 0.0f);
    signal[0] = 1.0f;
    echo->Process(signal.data(), signal.data(), 4800, 1);
    ASSERT_EQ(echo->SetParameter(0, 150.0f), kAudioOk);
    // 150 ms is 7200 frames, so the impulse taken in by the first call comes out 2400 frames into
    // this one.
    echo->Process(signal.data() + 4800, signal.data() + 4800, 4800, 1);
    for (size_t frame = 0; frame < signal.size(); ++frame)
        ASSERT_EQ(signal[frame], frame == 7200 ? 1.0f : 0.0f) << "frame " << frame;
}

TEST(AudioEffectProcessor, DistortionClipsLoudSignalsAndLeavesThemAtLevelZero) {
    const std::vector<float> loud = Sine(440.0f, 0.95f, 4800, 1);
    std::unique_ptr<AudioEffectProcessor> off = Make(kAudioDspTypeDistortion, {{0, 0.0f}});
    // Compared without a tolerance: level zero has to hand on the very same values, not merely
    // close ones.
    EXPECT_EQ(Processed(*off, loud, 1), loud);

    std::unique_ptr<AudioEffectProcessor> hard = Make(kAudioDspTypeDistortion, {{0, 0.9f}});
    const std::vector<float> out = Processed(*hard, loud, 1);
    // The comparator ranks by magnitude, but max_element yields the signed sample, so a negative
    // peak still needs the outer fabs.
    const float peak = std::fabs(*std::max_element(
        out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_LE(peak, 1.0f);
    // A sine's peak is 1.41 times its level; a clipped one is squarer.
    EXPECT_LT(peak / SettledRms(out, 1, 0), 1.2f);
    // Quiet signals are driven up, not only loud ones cut.
    std::unique_ptr<AudioEffectProcessor> driven = Make(kAudioDspTypeDistortion, {{0, 0.9f}});
    EXPECT_GT(SettledRms(Processed(*driven, Sine(440.0f, 0.05f, 4800, 1), 1), 1, 0),
              2.0f * 0.05f / std::sqrt(2.0f));
}

// The spread of the gaps between upward zero crossings, in frames: 0 for a steady pitch.
float CrossingSpread(const std::vector<float>& signal) {
    std::vector<float> gaps;
    float last = -1.0f;
    // Starts 100 ms in, so that the filling of the delay line is not taken for a change of pitch.
    // The index counts frames, so the signal must be mono.
    for (size_t i = 4800; i + 1 < signal.size(); ++i) {
        if (signal[i] <= 0.0f && signal[i + 1] > 0.0f) {
            // Places the crossing on a straight line between two samples: -0.25 followed by 0.75
            // gives i + 0.25. The condition above keeps the divisor below zero, so it cannot
            // vanish.
            const float at = i + signal[i] / (signal[i] - signal[i + 1]);
            if (last >= 0.0f)
                gaps.push_back(at - last);
            last = at;
        }
    }
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    // Fewer than two crossings leave no gap to measure, and low and high then point at the end and
    // must not be read. The huge value keeps a silent result from passing as a steady pitch.
    return gaps.empty() ? 1e9f : *high - *low;
}

TEST(AudioEffectProcessor, ChorusSwingsThePitchOfItsCopies) {
    const std::vector<float> tone = Sine(1000.0f, 0.5f, 48000, 1);
    // Only the first copy heard: a 10 ms delay swinging by half of it five times a second.
    std::unique_ptr<AudioEffectProcessor> swinging = Make(
        kAudioDspTypeChorus, {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, 10.0f}, {5, 5.0f}, {6, 0.5f}});
    std::unique_ptr<AudioEffectProcessor> still = Make(
        kAudioDspTypeChorus, {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, 10.0f}, {5, 5.0f}, {6, 0.0f}});
    // Crossing positions are floats, which near frame 48000 move in steps of 1/256 of a frame, so
    // the limit has to leave room for rounding.
    EXPECT_LT(CrossingSpread(Processed(*still, tone, 1)), 0.05f);
    // A period at 1 kHz is 48 frames, so a spread above 2 means that the pitch moves by more than
    // 4 percent.
    EXPECT_GT(CrossingSpread(Processed(*swinging, tone, 1)), 2.0f);
}

TEST(AudioEffectProcessor, ChorusSwingGoesOnAcrossBlocksOfAnySize) {
    // The swing's phase is carried from block to block: short odd blocks give what whole ones give.
    const std::vector<float> tone = Sine(700.0f, 0.5f, 24000, 2);
    const std::initializer_list<std::pair<int32_t, float>> settings = {{4, 10.0f}, {5, 3.0f}, {6, 0.5f}};
    std::unique_ptr<AudioEffectProcessor> whole = Make(kAudioDspTypeChorus, settings);
    std::unique_ptr<AudioEffectProcessor> pieces = Make(kAudioDspTypeChorus, settings);
    const std::vector<float> expected = Processed(*whole, tone, 2);
    std::vector<float> got = tone;
    // 37 does not divide 24000: the loop makes 648 full pieces and a last one of 24 frames, and
    // the pieces straddle the 1024-frame boundaries of the other run.
    constexpr uint32_t kPiece = 37;
    for (uint32_t at = 0; at < 24000; at += kPiece) {
        float* block = got.data() + static_cast<size_t>(at) * 2;
        pieces->Process(block, block, std::min(kPiece, 24000 - at), 2);
    }
    float worst = 0.0f;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] - expected[i]));
    EXPECT_LT(worst, 1e-3f);
}

TEST(AudioEffectProcessor, ParametersClampToTheirRanges) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t index;
        float value;
        float kept;
    };
    const Case cases[] = {
        {"echo delay below", kAudioDspTypeEcho, 0, 5.0f, 10.0f},
        {"echo delay above", kAudioDspTypeEcho, 0, 10000.0f, 5000.0f},
        {"echo decay above", kAudioDspTypeEcho, 1, 1.5f, 1.0f},
        {"low-pass cutoff below", kAudioDspTypeLowPass, 0, 1.0f, 10.0f},
        {"low-pass cutoff above", kAudioDspTypeLowPass, 0, 30000.0f, 22000.0f},
        {"low-pass resonance below", kAudioDspTypeLowPass, 1, 0.5f, 1.0f},
        {"high-pass resonance above", kAudioDspTypeHighPass, 1, 20.0f, 10.0f},
        {"distortion level above", kAudioDspTypeDistortion, 0, 2.0f, 1.0f},
        {"chorus delay below", kAudioDspTypeChorus, 4, 0.0f, 0.1f},
        {"chorus rate above", kAudioDspTypeChorus, 5, 50.0f, 20.0f},
        {"reverb room below", kAudioDspTypeSfxReverb, 1, -20000.0f, -10000.0f},
        {"reverb reflections above", kAudioDspTypeSfxReverb, 5, 5000.0f, 1000.0f},
        {"reverb level above", kAudioDspTypeSfxReverb, 7, 5000.0f, 2000.0f},
        {"reverb decay below", kAudioDspTypeSfxReverb, 3, 0.0f, 0.1f},
        {"reverb delay above", kAudioDspTypeSfxReverb, 8, 1.0f, 0.1f},
        {"reverb LF reference above", kAudioDspTypeSfxReverb, 13, 5000.0f, 1000.0f},
        {"in range kept", kAudioDspTypeSfxReverb, 11, 3000.0f, 3000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Make also expects kAudioOk from SetParameter, so a value out of range is accepted and
        // stored at the nearest limit: an echo delay of 5 is read back as 10.
        std::unique_ptr<AudioEffectProcessor> effect = Make(c.type, {{c.index, c.value}});
        float value = -1.0f;
        ASSERT_EQ(effect->GetParameter(c.index, &value), kAudioOk);
        EXPECT_FLOAT_EQ(value, c.kept);
    }
}

TEST(AudioEffectProcessor, BadIndexesAndValuesAreRefused) {
    struct Case {
        int32_t type;
        int32_t count;
    };
    const Case cases[] = {{kAudioDspTypeLowPass, 2}, {kAudioDspTypeHighPass, 2},
                          {kAudioDspTypeEcho, 5},    {kAudioDspTypeDistortion, 1},
                          {kAudioDspTypeChorus, 8},  {kAudioDspTypeSfxReverb, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<AudioEffectProcessor> effect = CreateAudioEffectProcessor(c.type, kRate);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->ParameterCount(), c.count);
        float before = 0.0f;
        ASSERT_EQ(effect->GetParameter(0, &before), kAudioOk);
        // Valid indexes run from 0 to count - 1, so c.count is the first one past the end, and 37
        // is past it for every type listed.
        for (int32_t index : {-1, c.count, 37}) {
            EXPECT_EQ(effect->SetParameter(index, 1.0f), kAudioErrInvalidParam);
            float value = 0.0f;
            EXPECT_EQ(effect->GetParameter(index, &value), kAudioErrInvalidParam);
        }
        // NaN compares false with both limits, so clamping has no answer for it. It is refused,
        // and the stored value has to stay as it was.
        EXPECT_EQ(effect->SetParameter(0, std::nanf("")), kAudioErrInvalidParam);
        EXPECT_EQ(effect->GetParameter(0, nullptr), kAudioErrInvalidParam);
        float after = 0.0f;
        ASSERT_EQ(effect->GetParameter(0, &after), kAudioOk);
        EXPECT_EQ(after, before);
    }
    // The factory answers a type it has no processor for with null rather than an error code, so a
    // caller has to test the pointer.
    for (int32_t type : {0, 1, 7, 16, 18, 0x10000})
        EXPECT_EQ(CreateAudioEffectProcessor(type, kRate), nullptr) << type;
}

TEST(AudioEffectProcessor, ReverbUnitKeepsTheDrySignalAndAddsATail) {
    const std::vector<float> burst = [] {
        std::vector<float> signal = Sine(500.0f, 0.5f, 48000, 2);
        // Keeps the first 4800 frames, 100 ms, of the sine and silences the rest; the factor 2
        // turns frames into stereo samples.
        std::fill(signal.begin() + 4800 * 2, signal.end(), 0.0f);
        return signal;
    }();
    // Its own defaults leave the room silent: the unit passes its input on untouched.
    std::unique_ptr<AudioEffectProcessor> quiet = CreateAudioEffectProcessor(kAudioDspTypeSfxReverb, kRate);
    EXPECT_EQ(Processed(*quiet, burst, 2), burst);

    std::unique_ptr<AudioEffectProcessor> room =
        Make(kAudioDspTypeSfxReverb, {{0, -10000.0f}, {1, 0.0f}, {3, 2.0f}, {7, 0.0f}});
    const std::vector<float> out = Processed(*room, burst, 2);
    // No dry signal: nothing before the reverb's delays have passed.
    EXPECT_EQ(out[0], 0.0f);
    double tail = 0.0;
    // Covers 200 to 400 ms. The input has been silent since 100 ms, so what is summed here comes
    // from the reverb alone.
    for (size_t i = 9600 * 2; i < 19200 * 2; ++i)
        tail += out[i] * out[i];
    // Over the 19200 samples summed, a total of 1 corresponds to a level of about 0.007.
    EXPECT_GT(tail, 1.0);
}

} // namespace
