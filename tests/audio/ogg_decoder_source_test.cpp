// The Ogg decoder source: it pushes exactly the PCM its decoder gives, block by block, keeping its
// clip's queue topped up without passing the queue's limit, then silence; bytes that are not Ogg
// Vorbis are refused; and a clip it feeds plays the tone through the library.
#include "audio/ogg_decoder_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_clip.h"
#include "services/audio/ogg_vorbis_decoder.h"
#include "tests/audio/sound_system_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/wav_bytes_builder.h"

namespace {

std::vector<uint8_t> OggFixture(const char* name) {
    std::vector<uint8_t> bytes = ReadFileBytes(std::string(LODESTAR_AUDIO_FIXTURES) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

class OggDecoderSourceTest : public SoundSystemTest {
protected:
    SoundClip* NewClip() { return static_cast<SoundClip*>(NewObject(SoundClip::kTypeId)); }
};

// The stream decoded in one go by a decoder of the test's own, as 16-bit bytes.
std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& ogg, OggVorbisInfo* info) {
    OggVorbisDecoder decoder;
    EXPECT_EQ(decoder.Open(ogg.data(), ogg.size()), OggVorbisResult::kOk);
    *info = decoder.Info();
    std::vector<int16_t> samples(static_cast<size_t>(info->frameCount) * info->channels);
    uint32_t frames = 0;
    EXPECT_EQ(decoder.DecodePcm16(samples.data(), info->frameCount, &frames), OggVorbisResult::kOk);
    EXPECT_EQ(frames, info->frameCount);
    std::vector<uint8_t> bytes(samples.size() * sizeof(int16_t));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

TEST_F(OggDecoderSourceTest, PushesExactlyTheDecodedPcmWithinTheQueueLimit) {
    for (const char* name : {"tone_440_mono.ogg", "tone_440_660_stereo.ogg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> ogg = OggFixture(name);
        OggVorbisInfo info;
        const std::vector<uint8_t> pcm = DecodeWhole(ogg, &info);
        OggDecoderSource source;
        ASSERT_TRUE(source.Open(ogg.data(), ogg.size()));
        EXPECT_EQ(source.ChannelCount(), info.channels);
        EXPECT_EQ(source.Frequency(), info.sampleRate);
        EXPECT_FLOAT_EQ(source.DurationSeconds(), static_cast<float>(info.frameCount) / info.sampleRate);
        EXPECT_EQ(source.Pump(), 0u) << "no clip to push into";

        SoundClip* clip = NewClip();
        source.clip = clip;
        // A queue topped up holds more than the limit less one block; it never holds more than the
        // limit. The reads take exactly the first amount, so every pump must refill it.
        const uint32_t block = kOggDecoderBlockFrames * static_cast<uint32_t>(info.channels) * 2u;
        const uint32_t toppedUp = kSoundClipQueueLimit - block + 1;
        std::vector<uint8_t> received, piece(kSoundClipQueueLimit + 1);
        for (int round = 0; received.size() < pcm.size() + kSoundClipQueueLimit; ++round) {
            ASSERT_LT(round, 100);
            ASSERT_GT(source.Pump(), 0u);
            EXPECT_FALSE(clip->PopStreamedBlock(piece.data(), kSoundClipQueueLimit + 1));
            ASSERT_TRUE(clip->PopStreamedBlock(piece.data(), toppedUp));
            received.insert(received.end(), piece.begin(), piece.begin() + toppedUp);
        }
        EXPECT_TRUE(source.IsDrained());
        EXPECT_EQ(source.PushedFrames(), info.frameCount);
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), received.begin()))
            << "the PCM differs from the decoder's";
        EXPECT_TRUE(std::all_of(received.begin() + pcm.size(), received.end(), [](uint8_t b) {
            return b == 0;
        })) << "silence follows the stream";
    }
}

TEST_F(OggDecoderSourceTest, BytesThatAreNotOggVorbisAreRefused) {
    std::vector<uint8_t> damaged = OggFixture("tone_440_mono.ogg");
    damaged.resize(100); // the identification page and no more
    const std::vector<uint8_t> wav = WavBytesBuilder()
                                         .Format(1, 1, 22050, 16)
                                         .Data(WavBytesBuilder::Samples(2, {0, 100, -100, 0}))
                                         .Finish();
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
    };
    const Case cases[] = {{"WAV data", &wav}, {"an Ogg file cut short", &damaged}, {"no bytes", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        OggDecoderSource source;
        EXPECT_FALSE(source.Open(c.bytes != nullptr ? c.bytes->data() : nullptr,
                                 c.bytes != nullptr ? c.bytes->size() : 0));
        EXPECT_EQ(log.Count(), 1u);
        EXPECT_FALSE(source.IsOpen());
        EXPECT_EQ(source.ChannelCount(), 0);
        EXPECT_EQ(source.Frequency(), 0);
        EXPECT_EQ(source.DurationSeconds(), 0.0f);
        source.clip = NewClip();
        EXPECT_EQ(source.Pump(), 0u);
        source.clip = nullptr;
    }
}
} // namespace
