/*
 * Checks what a playing channel reports about its own sound: the raw samples of its latest block
 * and their frequency spectrum. Each test plays a tone of known pitch, pans it hard to one side
 * and renders two blocks before querying, since both queries look at audio already mixed. Samples
 * are compared with the rendered output, spectra with the bin the pitch must fall in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_library.h"
#include "tests/support/audio_test_system.h"

namespace {

class AudioChannelAnalysisTest : public AudioTestSystem {};

TEST_F(AudioChannelAnalysisTest, WaveDataIsTheChannelsLastBlockAfterItsPan) {
    AudioTestTone tone;
    tone.frequency = 1500.0; // 32 samples a period at 48 kHz
    AudioChannel* channel = PlayTone(&tone);
    ASSERT_EQ(FMOD_Channel_SetPan(channel, 1.0f), kAudioOk);
    std::vector<float> out = Render(2048);
    // The tone never reaches 7, so an entry the call leaves unwritten fails the comparison below.
    std::vector<float> wave(256, 7.0f);
    ASSERT_EQ(FMOD_Channel_GetWaveData(channel, wave.data(), 256, 1), kAudioOk);
    for (size_t i = 0; i < wave.size(); ++i) {
        // Output is interleaved left, right: i = 0 reads index 3585, the right sample of frame
        // 1792, and i = 255 reads 4095, the very last one.
        ASSERT_NEAR(wave[i], out[(2048 - 256 + i) * 2 + 1], 1e-6f) << i;
    }
    ASSERT_EQ(FMOD_Channel_GetWaveData(channel, wave.data(), 256, 0), kAudioOk);
    EXPECT_EQ(*std::max_element(wave.begin(), wave.end()), 0.0f); // nothing on the left
    EXPECT_EQ(FMOD_Channel_GetWaveData(channel, wave.data(), 256, 2), kAudioErrInvalidParam);
}

TEST_F(AudioChannelAnalysisTest, SpectrumPeaksAtTheSinesBin) {
    AudioTestTone tone;
    // Bins are 46.875 Hz apart, so this is 1875 Hz: exactly 40 periods in 1024 samples, which
    // keeps even the rectangular window free of leakage.
    tone.frequency = 48000.0 / 1024.0 * 40.0; // bin 40 of 512 bins over 1024 samples
    tone.amplitude = 0.8f;
    AudioChannel* channel = PlayTone(&tone);
    ASSERT_EQ(FMOD_Channel_SetPan(channel, -1.0f), kAudioOk);
    Render(2048);
    struct Case {
        int32_t window;
        float floor; // what the bins far from the peak stay under
    };
    const Case cases[] = {{kAudioFftWindowRect, 0.01f},
                          {kAudioFftWindowHanning, 0.01f},
                          {kAudioFftWindowBlackmanHarris, 0.01f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        std::vector<float> bins(512);
        ASSERT_EQ(FMOD_Channel_GetSpectrum(channel, bins.data(), 512, 0, c.window), kAudioOk);
        size_t peak = static_cast<size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
        EXPECT_EQ(peak, 40u);
        EXPECT_NEAR(bins[40], 0.8f, 0.05f);
        EXPECT_LT(bins[100], c.floor);
    }
    std::vector<float> bins(512);
    EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, bins.data(), 500, 0, 0), kAudioErrInvalidParam);
    ASSERT_EQ(FMOD_Channel_Stop(channel), kAudioOk);
    EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, bins.data(), 512, 0, 0), kAudioErrInvalidHandle);
}

} // namespace
