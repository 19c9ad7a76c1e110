// Samples of sound memory to floats and back, at full scale and past it.
#include "services/audio/audio_sample_format.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(AudioSampleFormat, FloatsRoundTripAndSaturateAtFullScale) {
    struct Case {
        int32_t format;
        double step; // one integer step as a float
    };
    const Case cases[] = {
        {kAudioFormatPcm8, 1.0 / 128},      {kAudioFormatPcm16, 1.0 / 32768},
        {kAudioFormatPcm24, 1.0 / 8388608}, {kAudioFormatPcm32, 1.0 / 2147483648.0},
        {kAudioFormatFloat, 0.0},
    };
    const std::vector<float> in = {-1.0f, -0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f, -3.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        const uint32_t bytes = AudioFormatSampleBytes(c.format);
        ASSERT_NE(bytes, 0u);
        std::vector<uint8_t> samples(in.size() * bytes);
        AudioFloatToSamples(c.format, in.data(), in.size(), samples.data());
        std::vector<float> out(in.size());
        AudioSamplesToFloat(c.format, samples.data(), in.size(), out.data());
        if (c.format == kAudioFormatFloat) {
            EXPECT_EQ(out, in);
            continue;
        }
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(out[i], in[i]) << "sample " << i;
        // Full scale and beyond saturate to the largest step below 1 (which a float of 32-bit
        // samples rounds to 1), and -1 at the bottom.
        EXPECT_EQ(out[5], static_cast<float>(1.0 - c.step));
        EXPECT_EQ(out[6], static_cast<float>(1.0 - c.step));
        EXPECT_EQ(out[7], -1.0f);
    }
    EXPECT_EQ(AudioFormatSampleBytes(0), 0u);
    EXPECT_EQ(AudioFormatSampleBytes(6), 0u);
}

} // namespace
