/*
 * Feeds the reverb impulses, steady input and silence, and judges it by the samples that come out:
 * decay time, share of high frequencies, time of arrival and exact silence. Tail or the off
 * properties set the sound, ImpulseResponse runs it through a new processor, and the measuring
 * helpers reduce the result to a number. The processor adds its wet signal to the output instead
 * of replacing it, and it carries its state from block to block, so output buffers start from
 * known values and blocks must be fed in order.
 */
#include "services/audio/audio_library_parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 1024;

// Only the late tail, at full level and one decay rate unless a case says otherwise.
AudioReverbProperties Tail(float decayTime) {
    // Starting from the off properties leaves the reflections silent, so they can't disturb a
    // measurement of the tail.
    AudioReverbProperties p = AudioReverbOffProperties();
    p.room = 0;
    p.roomHF = 0;
    p.reverb = 0;
    p.decayTime = decayTime;
    // At a ratio of 1 high frequencies decay as slowly as the rest, so one decay time describes
    // the whole tail.
    p.decayHFRatio = 1.0f;
    p.reflectionsDelay = 0.0f;
    p.reverbDelay = 0.01f;
    return p;
}

// The stereo wet answer to an impulse on both channels, frames long.
std::vector<float> ImpulseResponse(const AudioReverbProperties& properties, uint32_t frames) {
    // A new processor for each response, so no earlier tail rings into it.
    AudioReverbProcessor reverb(kRate);
    reverb.SetProperties(properties);
    std::vector<float> in(static_cast<size_t>(frames) * 2, 0.0f);
    in[0] = in[1] = 1.0f;
    std::vector<float> out(in.size(), 0.0f);
    // The last block may be short: 9600 frames make nine blocks of 1024 and one of 384. Offsets
    // are doubled because the samples are interleaved stereo.
    for (uint32_t at = 0; at < frames; at += kBlock)
        reverb.Process(in.data() + at * 2, out.data() + at * 2, std::min(kBlock, frames - at), 2);
    return out;
}

// The decay time read off the backward-integrated energy: three times the time it takes to fall
// from -5 dB to -25 dB.
float MeasuredDecayTime(const std::vector<float>& response) {
    const size_t frames = response.size() / 2;
    // remaining[f] is the energy from frame f to the end, with an extra zero entry to start the
    // sum. It never rises as f grows, so a level is crossed once, where the raw samples would
    // swing across it many times.
    std::vector<double> remaining(frames + 1, 0.0);
    for (size_t f = frames; f-- > 0;)
        remaining[f] =
            remaining[f + 1] + response[2 * f] * response[2 * f] + response[2 * f + 1] * response[2 * f + 1];
    auto firstBelow = [&](double decibels) {
        // Divided by 10 and not 20 because these are energies: -5 dB is about 0.316 of the total,
        // -25 dB about 0.00316.
        const double limit = remaining[0] * std::pow(10.0, decibels / 10.0);
        for (size_t f = 0; f < frames; ++f)
            if (remaining[f] < limit)
                return static_cast<double>(f);
        return static_cast<double>(frames);
    };
    // A fall of 20 dB times three stands for 60 dB. With a decay time of 1.5 s the two levels lie
    // about 24000 frames apart, and 3 x 24000 / 48000 = 1.5.
    return static_cast<float>(3.0 * (firstBelow(-25.0) - firstBelow(-5.0)) / kRate);
}

TEST(AudioReverbProcessor, TailFallsSixtyDecibelsInTheDecayTime) {
    for (float decayTime : {0.4f, 1.5f, 4.0f}) {
        SCOPED_TRACE(decayTime);
        // At 1.2 decay times the tail is about 72 dB down, so cutting it there hardly moves the
        // -25 dB point.
        const std::vector<float> response =
            ImpulseResponse(Tail(decayTime), static_cast<uint32_t>(1.2f * decayTime * kRate));
        EXPECT_NEAR(MeasuredDecayTime(response), decayTime, 0.15f * decayTime);
    }
}

// The share of the energy in the first differences (the high end) between 0.3 and 0.6 s.
double HighShare(const std::vector<float>& response) {
    double all = 0.0;
    double high = 0.0;
    // Skips the onset and reads the left channel of an established tail. The window starts well
    // past frame 0, so the sample before it exists.
    for (size_t f = kRate * 3 / 10; f < kRate * 6 / 10; ++f) {
        all += response[2 * f] * response[2 * f];
        // The difference of neighbouring samples is small for low frequencies and large for high
        // ones. Dividing by the plain energy takes the overall level out, so tails of different
        // loudness compare fairly.
        const float d = response[2 * f] - response[2 * f - 2];
        high += d * d;
    }
    return high / all;
}

TEST(AudioReverbProcessor, HighFrequenciesDieSoonerByTheDecayRatio) {
    AudioReverbProperties damped = Tail(2.0f);
    damped.decayHFRatio = 0.2f;
    damped.hfReference = 2000.0f;
    // Just long enough for the window of HighShare, which ends before frame 28800.
    const uint32_t frames = kRate * 6 / 10 + 1;
    EXPECT_LT(HighShare(ImpulseResponse(damped, frames)),
              0.5 * HighShare(ImpulseResponse(Tail(2.0f), frames)));
}

TEST(AudioReverbProcessor, EachPartArrivesAfterItsDelay) {
    // The reverb delay counts from the reflections, not from the impulse: the tail is due at 0.05
    // + 0.03 = 0.08 s, frame 3840, and the reflections at 0.05 s, frame 2400.
    struct Case {
        const char* name;
        int32_t reflections;
        int32_t reverb;
        float diffusion;
        float firstSeconds; // where the first sound is heard
        float lastSeconds;  // nothing after it (0: a tail goes on)
    };
    const Case cases[] = {
        {"reflections alone", 0, -10000, 100.0f, 0.05f, 0.1f},
        {"tail alone, diffused", -10000, 0, 100.0f, 0.08f, 0.0f},
        {"tail alone, not diffused", -10000, 0, 0.0f, 0.08f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioReverbProperties p = AudioReverbOffProperties();
        p.room = 0;
        p.reflections = c.reflections;
        p.reverb = c.reverb;
        p.diffusion = c.diffusion;
        p.reflectionsDelay = 0.05f;
        p.reverbDelay = 0.03f;
        const std::vector<float> response = ImpulseResponse(p, kRate / 5);
        // The size means nothing was heard. A silent response then gives frame 9600, which fails
        // the check below.
        size_t first = response.size();
        for (size_t i = 0; i < response.size() && first == response.size(); ++i)
            if (response[i] != 0.0f)
                first = i;
        // Halving turns the interleaved index into a frame; two frames of slack allow for rounding
        // of the delays.
        EXPECT_NEAR(static_cast<double>(first / 2), c.firstSeconds * kRate, 2.0);
        if (c.lastSeconds > 0.0f) {
            // Begins at frame 4800, index 9600, and needs exact zeros up to the end at 0.2 s.
            for (size_t i = static_cast<size_t>(c.lastSeconds * kRate) * 2; i < response.size(); ++i)
                ASSERT_EQ(response[i], 0.0f) << i;
        }
    }
}

TEST(AudioReverbProcessor, OffPropertiesAddNothingEvenAfterATail) {
    AudioReverbProcessor reverb(kRate);
    std::vector<float> in(kBlock * 2, 0.5f);
    // Prefilled with a value other than zero, so both overwriting the output and adding to it
    // would show.
    std::vector<float> out(in.size(), 0.25f);
    reverb.Process(in.data(), out.data(), kBlock, 2);
    EXPECT_EQ(out, std::vector<float>(in.size(), 0.25f)) << "a new processor is off";

    reverb.SetProperties(Tail(3.0f));
    reverb.Process(in.data(), out.data(), kBlock, 2);
    // The tail is still ringing and the input still sounding here; switching off must silence both
    // at once.
    reverb.SetProperties(AudioReverbOffProperties());
    std::fill(out.begin(), out.end(), 0.25f);
    reverb.Process(in.data(), out.data(), kBlock, 2);
    EXPECT_EQ(out, std::vector<float>(in.size(), 0.25f));
}

TEST(AudioReverbProcessor, TailDecaysToExactZeroWithoutDenormals) {
    AudioReverbProperties p = Tail(0.5f);
    p.reflections = 0;
    p.decayHFRatio = 0.3f;
    // 24 decay times, about 1440 dB of fall. The smallest normal float lies near -758 dB, so a
    // plain exponential decay would enter the subnormal range about halfway through.
    const std::vector<float> response = ImpulseResponse(p, 12 * kRate);
    for (size_t i = 0; i < response.size(); ++i)
        ASSERT_NE(std::fpclassify(response[i]), FP_SUBNORMAL) << i;
    for (size_t i = response.size() - kBlock * 2; i < response.size(); ++i)
        ASSERT_EQ(response[i], 0.0f) << i;
}

TEST(AudioReverbProcessor, MonoAndWideMixesHearTheTail) {
    for (int32_t channels : {1, 6}) {
        SCOPED_TRACE(channels);
        AudioReverbProcessor reverb(kRate);
        reverb.SetProperties(Tail(1.0f));
        std::vector<float> in(kBlock * channels, 0.0f);
        // The impulse goes into the first channel alone, yet every channel of the mix has to carry
        // some of the tail.
        in[0] = 1.0f;
        std::vector<float> out(in.size(), 0.0f);
        std::fill(in.begin() + 1, in.end(), 0.0f);
        double energy[8] = {};
        for (int block = 0; block < 8; ++block) {
            reverb.Process(in.data(), out.data(), kBlock, channels);
            for (size_t i = 0; i < out.size(); ++i)
                energy[i % channels] += out[i] * out[i];
            // The input is cleared so the impulse sounds once, the output because wet sound is
            // added to it and old blocks would be counted again. Eight blocks last about 0.17 s,
            // well past the 0.01 s delay.
            std::fill(in.begin(), in.end(), 0.0f);
            std::fill(out.begin(), out.end(), 0.0f);
        }
        for (int32_t c = 0; c < channels; ++c)
            EXPECT_GT(energy[c], 1e-4) << "channel " << c;
    }
}

} // namespace
