// Clips fed by the real sources play through the library: a WAV file read by the file stream
// source (the clip holding its own reference until it goes), and an Ogg file pushed block by block
// by the decoder source; each is heard at its pitch and level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/file_stream_source.h"
#include "audio/ogg_decoder_source.h"
#include "audio/sound_clip.h"
#include "core/objects/object_registry.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/services/audio/tone_measurement.h"
#include "tests/support/file_bytes.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

constexpr double kMixRate = 48000.0;

class SourcePlayTest : public SoundSystemTest {
protected:
    void TearDown() override {
        SoundSystemTest::TearDown();
        std::remove(WavPath().c_str());
    }
    std::string WavPath() const {
        return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".wav";
    }
    SoundClip* NewClip() { return static_cast<SoundClip*>(NewObject(SoundClip::kTypeId)); }

    // Plays the channel in 2D for the given time, pumping the decoder (when there is one) before
    // every block as a frame would; answers the output, interleaved.
    std::vector<float> Render(AudioChannel* channel, double seconds, OggDecoderSource* decoder,
                              int32_t* channels) {
        EXPECT_EQ(FMOD_Channel_SetMode(channel, FMOD_2D), kAudioOk);
        std::vector<float> output;
        for (uint32_t rendered = 0; rendered < kMixRate * seconds; rendered += 1024) {
            if (decoder != nullptr)
                decoder->Pump();
            EXPECT_EQ(AudioLibrary::RenderFrames(sound_->GetLibrarySystem(), 1024), kAudioOk);
            std::vector<float> block;
            EXPECT_EQ(AudioLibrary::TakeRenderedOutput(sound_->GetLibrarySystem(), &block, channels),
                      kAudioOk);
            output.insert(output.end(), block.begin(), block.end());
        }
        return output;
    }
};

TEST_F(SourcePlayTest, AClipFedByTheFileStreamSourcePlaysTheFile) {
    Start();
    // A quarter second of 440 Hz at half scale, at the mixer's own rate.
    std::vector<int64_t> values;
    for (int i = 0; i < 12000; ++i)
        values.push_back(std::lround(16384.0 * std::sin(6.283185307179586 * 440.0 * i / kMixRate)));
    ASSERT_TRUE(WriteFileBytes(
        WavPath(),
        WavBytesBuilder().Format(1, 1, 48000, 16).Data(WavBytesBuilder::Samples(2, values)).Finish()));

    FileStreamSource* source = FileStreamSource::Open(WavPath().c_str());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->WaitUntilRead());
    SoundClip* clip = NewClip();
    ASSERT_TRUE(clip->SetStreamSourceObject(source, nullptr, false, 0));
    EXPECT_EQ(source->clip, clip);
    // The clip holds its own reference: ours may go.
    source->Release();
    ASSERT_NE(clip->GetSound(), nullptr) << sound_->GetLastErrorText();
    AudioChannel* channel = clip->PlayPaused(nullptr, false);
    ASSERT_NE(channel, nullptr);
    int32_t channels = 0;
    const std::vector<float> output = Render(channel, 0.2, nullptr, &channels);
    ASSERT_GT(channels, 0);
    const ToneMeasure tone = MeasureTone(output, channels, 0, static_cast<int32_t>(kMixRate), 1);
    EXPECT_NEAR(tone.frequency, 440.0, 440.0 * 0.02);
    EXPECT_GT(tone.peak, 0.2);
    EXPECT_LT(tone.peak, 0.6);
    // The clip's destruction lets go of the last reference (the sanitizers see a leak or a double
    // release), and the job closed the file (Windows would refuse to remove an open one).
    DestroyObjectLocked(clip);
    EXPECT_EQ(std::remove(WavPath().c_str()), 0);
}

TEST_F(SourcePlayTest, AClipFedByTheDecoderSourcePlaysTheTone) {
    Start();
    const std::vector<uint8_t> ogg =
        ReadFileBytes(std::string(LODESTAR_AUDIO_FIXTURES) + "/tone_440_mono.ogg");
    OggDecoderSource source;
    ASSERT_TRUE(source.Open(ogg.data(), ogg.size()));
    SoundClip* clip = NewClip();
    source.clip = clip;
    source.Pump();
    ASSERT_TRUE(clip->SetStreamSourceObject(nullptr, &source, false, 0));
    ASSERT_NE(clip->GetSound(), nullptr) << sound_->GetLastErrorText();
    EXPECT_EQ(clip->GetFrequency(), 22050);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_FLOAT_EQ(clip->GetLengthSeconds(), source.DurationSeconds());
    AudioChannel* channel = clip->PlayPaused(nullptr, false);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(source.GetChannel(), nullptr) << "only an emitter attaches its channel";
    int32_t channels = 0;
    const std::vector<float> output = Render(channel, 0.4, &source, &channels);
    ASSERT_GT(channels, 0);
    const ToneMeasure tone = MeasureTone(output, channels, 0, static_cast<int32_t>(kMixRate), 1);
    EXPECT_NEAR(tone.frequency, 440.0, 440.0 * 0.02);
    EXPECT_GT(tone.peak, 0.2);
    EXPECT_LT(tone.peak, 0.6);
    EXPECT_EQ(source.PushedFrames(), 5512u);
}

} // namespace
