// The demo's sounds: the tone the program makes, and the output's levels measured from every sample
// of the file.
#include "app/demo_sound.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/audio/wav_reader.h"
#include "tests/app/app_engine_test.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

class DemoSoundTest : public AppEngineTest {
protected:
    // Test programs may run side by side in one folder: the file is named after the test.
    std::string WavPath() const {
        return std::string("demo_sound_") + testing::UnitTest::GetInstance()->current_test_info()->name() +
               ".wav";
    }
    void TearDown() override { std::remove(WavPath().c_str()); }
};

TEST_F(DemoSoundTest, TheToneIsTheAskedSine) {
    const std::vector<uint8_t> wav = BuildDemoToneWav();
    WavInfo info;
    ASSERT_EQ(ReadWavInfo(wav.data(), wav.size(), info), kWavOk);
    EXPECT_EQ(info.format, kWavSamplePcm16);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.rate, kDemoToneRate);
    ASSERT_EQ(info.frameCount, static_cast<uint32_t>(kDemoToneRate * kDemoToneSeconds));
    std::vector<float> samples(info.frameCount);
    ConvertWavFramesToFloat(info, wav.data(), wav.size(), 0, info.frameCount, samples.data());
    // A quarter period in, the sine is at its crest.
    const uint32_t crest = static_cast<uint32_t>(kDemoToneRate / kDemoToneFrequency / 4.0 + 0.5);
    EXPECT_NEAR(samples[crest], kDemoToneAmplitude, 0.01);
    uint32_t rising = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        rising += samples[i - 1] < 0.0f && samples[i] >= 0.0f;
    EXPECT_NEAR(rising, kDemoToneFrequency * kDemoToneSeconds, 1.0);
}

TEST_F(DemoSoundTest, LevelsComeFromEverySampleOfTheFile) {
    // A square wave at half scale in one channel, silence in the other: peak 0.5, RMS 0.5 / sqrt 2.
    std::vector<int64_t> values;
    for (int i = 0; i < 400; ++i) {
        values.push_back(i % 2 == 0 ? 16384 : -16384);
        values.push_back(0);
    }
    const std::vector<uint8_t> wav =
        WavBytesBuilder().Format(1, 2, 48000, 16).Data(WavBytesBuilder::Samples(2, values)).Finish();
    ASSERT_TRUE(WriteFileBytes(WavPath(), wav));

    WavLevels levels;
    ASSERT_TRUE(MeasureWavFile(WavPath().c_str(), levels));
    EXPECT_EQ(levels.channels, 2);
    EXPECT_EQ(levels.rate, 48000);
    EXPECT_EQ(levels.frames, 400u);
    EXPECT_DOUBLE_EQ(levels.peak, 0.5);
    EXPECT_NEAR(levels.rms, 0.5 / std::sqrt(2.0), 1e-9);

    LogCapture log;
    EXPECT_FALSE(MeasureWavFile((WavPath() + ".missing").c_str(), levels));
    EXPECT_EQ(log.Count(), 1u);
}

} // namespace
