// Each effect filter heard in the rendered mix: the filters' units run on the master group, as a
// listener's do, and a tone plays through them. The gains, copies, harmonics, swings and tails are
// measured on the left channel against the same tone with the filter disabled (bypassed).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "audio/chorus_effect.h"
#include "audio/distortion_effect.h"
#include "audio/echo_effect.h"
#include "audio/high_pass_effect.h"
#include "audio/low_pass_effect.h"
#include "audio/reverb_effect.h"
#include "tests/audio/effect_filter_test_support.h"
#include "tests/support/audio_test_system.h"

namespace {

// The frame counts and filter formulas below are worked out for this rate; SetUp checks that the
// system really runs at it.
constexpr int32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// The left channel of interleaved samples.
std::vector<float> Left(const std::vector<float>& samples, int32_t channels) {
    std::vector<float> left;
    for (size_t i = 0; i < samples.size(); i += static_cast<size_t>(channels))
        left.push_back(samples[i]);
    return left;
}

// The sum stops at the signal's end but is still divided by count, so a window that runs past the
// end reads as if padded with silence.
double Rms(const std::vector<float>& signal, size_t first, size_t count) {
    double sum = 0.0;
    for (size_t i = first; i < first + count && i < signal.size(); ++i)
        sum += static_cast<double>(signal[i]) * signal[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// The amplitude of one frequency over a window of whole periods (a single DFT bin).
double Amplitude(const std::vector<float>& signal, size_t first, size_t count, double frequency) {
    std::complex<double> sum = 0.0;
    // There is no bounds check here: the caller must make sure that first + count is within the
    // signal.
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(signal[first + i]) * std::polar(1.0, -2.0 * kPi * frequency * i / kRate);
    // A sine of amplitude A sums to A * count / 2 at its own frequency, hence the factor of two.
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

// The magnitude of a resonant second-order low-pass or high-pass (bilinear transform) at a
// frequency; resonance 1 is the maximally flat response, Q = resonance / sqrt(2).
double BiquadGain(bool highPass, double cutoff, double resonance, double frequency) {
    const double w0 = 2.0 * kPi * cutoff / kRate;
    // This is sin(w0) / (2Q). At the cutoff the gain equals Q, so resonance 1 gives about 0.707
    // there and resonance 4 about 2.83.
    const double alpha = std::sin(w0) / (2.0 * resonance / std::sqrt(2.0));
    const double c = std::cos(w0);
    // The scale makes the pass band's gain 1. For the low-pass at zero frequency, the numerator 4
    // * (1 - c) / 2 equals the denominator 2 - 2c.
    const double edge = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    // This is a delay of one sample at the tone's frequency, so z * z is a delay of two.
    const std::complex<double> z = std::polar(1.0, -2.0 * kPi * frequency / kRate);
    const std::complex<double> numerator = edge * (1.0 + (highPass ? -2.0 : 2.0) * z + z * z);
    const std::complex<double> denominator = (1.0 + alpha) - 2.0 * c * z + (1.0 - alpha) * z * z;
    return std::abs(numerator / denominator);
}

} // namespace

class EffectFilterOutputTest : public EffectFilterSoundTest {
protected:
    void SetUp() override {
        EffectFilterSoundTest::SetUp();
        UseDriver(kAudioSpeakerModeStereo);
        AudioLibrary::SetSteppedFramesPerUpdate(0);
        Start();
        int32_t rate = 0;
        ASSERT_EQ(FMOD_System_GetSoftwareFormat(system(), &rate, nullptr, nullptr, nullptr, nullptr, nullptr),
                  kAudioOk);
        // A fatal failure in SetUp keeps the test body from running, so no level is measured at a
        // wrong rate.
        ASSERT_EQ(rate, kRate);
    }

    AudioSystem* system() const { return sound_->GetLibrarySystem(); }

    // A filter of the class whose unit runs on the master group.
    template <class Effect> Effect* AddOnMaster() {
        // The cast is unchecked: kTypeId must be the type id of Effect itself.
        auto* filter = static_cast<Effect*>(AddFilter(Effect::kTypeId));
        EXPECT_NE(filter->GetDsp(), nullptr);
        EXPECT_EQ(FMOD_ChannelGroup_AddDSP(sound_->GetMasterGroup(), filter->GetDsp(), nullptr), kAudioOk);
        return filter;
    }

    // The left channel of a tone played for toneFrames, then of silence up to totalFrames.
    std::vector<float> Render(double frequency, float amplitude, uint32_t toneFrames, uint32_t totalFrames) {
        AudioTestTone tone;
        tone.frequency = frequency;
        tone.amplitude = amplitude;
        AudioChannel* channel = nullptr;
        std::vector<float> samples;
        int32_t channels = 0;
        // Takes out whatever was rendered earlier, so that the first sample returned belongs to
        // this tone.
        EXPECT_EQ(AudioLibrary::TakeRenderedOutput(system(), &samples, &channels), kAudioOk);
        EXPECT_EQ(FMOD_System_PlayDSP(system(), -1, MakeAudioTestTone(system(), &tone), false, &channel),
                  kAudioOk);
        EXPECT_EQ(AudioLibrary::RenderFrames(system(), toneFrames), kAudioOk);
        // From here on only what the effects still hold can be heard. Stopping also keeps this
        // tone out of the next Render.
        FMOD_Channel_Stop(channel);
        if (totalFrames > toneFrames)
            EXPECT_EQ(AudioLibrary::RenderFrames(system(), totalFrames - toneFrames), kAudioOk);
        samples.clear();
        EXPECT_EQ(AudioLibrary::TakeRenderedOutput(system(), &samples, &channels), kAudioOk);
        EXPECT_EQ(channels, 2);
        return Left(samples, channels);
    }

    // The settled level of a steady tone.
    double ToneLevel(double frequency) {
        // Renders 0.4 s and measures the last 0.2 s, which leaves the filter time to settle. The
        // window holds whole periods of the tones used, 50 of them at 250 Hz.
        const std::vector<float> left = Render(frequency, 0.5f, 2 * kRate / 5, 2 * kRate / 5);
        return Rms(left, kRate / 5, kRate / 5);
    }
};

TEST_F(EffectFilterOutputTest, LowAndHighPassGainsFollowTheBiquadResponse) {
    struct Case {
        bool highPass;
        float cutoff;
        float resonance;
        double frequency;
    };
    const Case cases[] = {
        {false, 1000.0f, 1.0f, 250.0},  {false, 1000.0f, 1.0f, 1000.0}, {false, 1000.0f, 1.0f, 4000.0},
        {false, 2000.0f, 4.0f, 2000.0}, {true, 1000.0f, 1.0f, 250.0},   {true, 1000.0f, 1.0f, 1000.0},
        {true, 1000.0f, 1.0f, 4000.0},  {true, 500.0f, 3.0f, 500.0},
    };
    LowPassEffect* lowPass = AddOnMaster<LowPassEffect>();
    HighPassEffect* highPass = AddOnMaster<HighPassEffect>();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.highPass ? "high-pass " : "low-pass ") << c.cutoff << " Hz, resonance "
                     << c.resonance << ", tone " << c.frequency << " Hz");
        // Both units stay on the master group for every row, so both are switched off first;
        // otherwise the previous row's filter would colour the dry level.
        lowPass->SetEnabled(false);
        highPass->SetEnabled(false);
        const double dry = ToneLevel(c.frequency);
        if (c.highPass) {
            // No PushParameters follows, so the test relies on SetEnabled to bring the new values
            // to the unit.
            highPass->cutoff = c.cutoff;
            highPass->resonance = c.resonance;
            highPass->SetEnabled(true);
        } else {
            lowPass->SetCutoff(c.cutoff);
            lowPass->SetResonance(c.resonance);
            lowPass->SetEnabled(true);
        }
        const double expected = BiquadGain(c.highPass, c.cutoff, c.resonance, c.frequency);
        // The fixed part of the tolerance matters for small gains: the low-pass at 1000 Hz passes
        // a 4000 Hz tone at about 0.06, where two percent would allow only 0.0012.
        EXPECT_NEAR(ToneLevel(c.frequency) / dry, expected, 0.02 * expected + 0.002);
    }
}

TEST_F(EffectFilterOutputTest, TheEchoRepeatsTheSoundAtItsDelayByItsDecay) {
    EchoEffect* echo = AddOnMaster<EchoEffect>();
    echo->delay = 100;
    echo->decayRatio = 0.5f;
    echo->wetMix = 0.5f;
    echo->dryMix = 1.0f;
    echo->PushParameters();
    // 20 ms of a 1 kHz tone (whole periods), then silence.
    const std::vector<float> left = Render(1000.0, 0.5f, 960, 16000);
    // The windows below are counted from the first audible sample, because the output may start
    // late. If nothing is heard, onset is the signal's size and the assertion fails.
    const size_t onset = static_cast<size_t>(
        std::find_if(left.begin(), left.end(), [](float v) { return std::fabs(v) > 1e-4f; }) - left.begin());
    ASSERT_LT(onset, 1024u);
    const size_t delay = kRate / 10;
    // The tone lasts 960 frames; the window covers frames 100 to 860 after the onset and so stays
    // clear of both edges.
    const double dry = Rms(left, onset + 100, 760);
    ASSERT_GT(dry, 0.05);
    // Covers frames 1100 to 4700 after the onset, between the end of the tone at 960 and the first
    // copy at 4800.
    EXPECT_LT(Rms(left, onset + 1100, delay - 1200), 1e-4 * dry) << "nothing between the copies";
    EXPECT_NEAR(Rms(left, onset + delay + 100, 760) / dry, 0.5, 0.01) << "the first copy: the wet mix";
    // The second copy has gone through the wet mix and one decay: 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(Rms(left, onset + 2 * delay + 100, 760) / dry, 0.25, 0.01) << "then the decay";
    EXPECT_LT(Rms(left, onset + delay - 200, 150), 1e-4 * dry) << "no copy before the delay";
}

TEST_F(EffectFilterOutputTest, DistortionAddsOddHarmonicsThatGrowWithTheLevel) {
    DistortionEffect* distortion = AddOnMaster<DistortionEffect>();
    // 440 Hz fits 44 whole periods in 4800 frames.
    const auto thirdHarmonic = [&] {
        const std::vector<float> left = Render(440.0, 0.5f, 9600, 9600);
        // 1320 Hz is three times the tone and fits 132 whole periods in the window. Dividing by
        // the fundamental takes the overall gain out of the result. The first 4800 frames are left
        // for settling.
        return Amplitude(left, 4800, 4800, 1320.0) / Amplitude(left, 4800, 4800, 440.0);
    };
    distortion->SetEnabled(false);
    const double clean = thirdHarmonic();
    distortion->level = 0.3f;
    distortion->SetEnabled(true);
    const double mild = thirdHarmonic();
    distortion->level = 0.9f;
    distortion->PushParameters();
    const double hard = thirdHarmonic();
    EXPECT_LT(clean, 1e-3);
    EXPECT_GT(mild, 0.02);
    EXPECT_GT(hard, 2.0 * mild);
}

TEST_F(EffectFilterOutputTest, TheChorusSwingsTheLevelOfASteadyToneOnlyWhileItsDelaysSwing) {
    ChorusEffect* chorus = AddOnMaster<ChorusEffect>();
    // The envelope over 10 ms windows through one and a quarter swings (0.8 Hz).
    const auto envelopeSpread = [&] {
        const std::vector<float> left = Render(1000.0, 0.25f, 66000, 66000);
        double low = 1e9;
        double high = 0.0;
        // A window of 480 frames holds ten whole periods of the tone, so a steady tone gives the
        // same level in each and the spread shows only the effect.
        for (size_t at = 6000; at + 480 <= left.size(); at += 480) {
            const double level = Rms(left, at, 480);
            low = std::min(low, level);
            high = std::max(high, level);
        }
        return high / low;
    };
    // Measured with the filter's initial settings; only the depth is changed for the second run.
    const double swinging = envelopeSpread();
    chorus->depth = 0.0f;
    chorus->PushParameters();
    const double still = envelopeSpread();
    EXPECT_GT(swinging, 1.5);
    EXPECT_LT(still, 1.02);
}

TEST_F(EffectFilterOutputTest, TheReverbTailDecaysSixtyDecibelsOverTheDecayTime) {
    ReverbEffect* reverb = AddOnMaster<ReverbEffect>();
    // Only the late tail, undamped at high frequencies, with no dry sound.
    reverb->dryLevel = -10000.0f;
    reverb->room = 0.0f;
    reverb->reverb = 0.0f;
    reverb->reflections = -10000.0f;
    reverb->decayHFRatio = 1.0f;
    for (float decayTime : {1.0f, 2.5f}) {
        SCOPED_TRACE(decayTime);
        reverb->decayTime = decayTime;
        reverb->PushParameters();
        // Whatever the last tail left dies away first.
        AudioLibrary::RenderFrames(system(), 6 * kRate);
        const std::vector<float> left = Render(440.0, 0.5f, kRate / 10, 2 * kRate);
        const size_t stop = kRate / 10;
        // The two windows start 0.2 s and 0.7 s after the tone stops. Over that half second the
        // level should drop by 30 dB at a decay time of 1 s and by 12 dB at 2.5 s.
        const double early = Rms(left, stop + kRate / 5, kRate / 10);
        const double late = Rms(left, stop + 7 * kRate / 10, kRate / 10);
        ASSERT_GT(early, 1e-3) << "a tail is heard after the tone stops";
        const double dropDb = 20.0 * std::log10(early / late);
        EXPECT_NEAR(dropDb, 60.0 * 0.5 / decayTime, 4.0);
    }
    // Without the room the effect passes only its dry level.
    reverb->room = -10000.0f;
    reverb->dryLevel = 0.0f;
    reverb->PushParameters();
    const std::vector<float> left = Render(440.0, 0.5f, kRate / 10, kRate / 2);
    // This window lies in the second half of the tone, where the dry sound must come through. The
    // next one starts 10 ms after the tone stops and must find no tail.
    EXPECT_GT(Rms(left, kRate / 20, kRate / 20), 0.05);
    EXPECT_LT(Rms(left, kRate / 10 + 480, kRate / 5), 1e-5);
}
