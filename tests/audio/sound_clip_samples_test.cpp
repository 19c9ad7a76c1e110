// Reading and writing a sample clip's data as floats through the library's lock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Length of each silent clip; the wrap from frame 95 and the requests that run 20 frames too long
// are both measured against it.
constexpr uint32_t kFrames = 100;

} // namespace

class SoundClipSamplesTest : public SoundClipTest {
protected:
    // A sample clip of silence in the WAV format given by tag and bits.
    SoundClip* SilentClip(uint16_t tag, uint16_t bits, uint16_t channels) {
        // Eight-bit WAV samples are unsigned with their middle at 0x80, so zero bytes would be
        // full negative there and not silence. The size is in bytes: 100 stereo frames of 16 bits
        // take 100 * 2 * 16 / 8 = 400.
        const std::vector<uint8_t> silence(kFrames * channels * bits / 8, bits == 8 ? 0x80 : 0);
        const std::vector<uint8_t> wav =
            WavBytesBuilder().Format(tag, channels, 22050, bits).Data(silence).Finish();
        SoundClip* clip = NewClip();
        EXPECT_TRUE(clip->SetEncodedData(wav.data(), static_cast<uint32_t>(wav.size()), false, false,
                                         kSoundClipDecompressOnLoad, false, kAudioSoundTypeWav, 0));
        return clip;
    }
};

TEST_F(SoundClipSamplesTest, SamplesRoundTripAcrossTheWrapOfTheLock) {
    struct Case {
        const char* name;
        // WAV format tags: 1 is integer PCM and 3 is floating point, which is what separates the
        // two 32-bit rows.
        uint16_t tag, bits;
        int32_t format;
    };
    const Case cases[] = {
        {"8-bit", 1, 8, kAudioFormatPcm8},
        {"16-bit", 1, 16, kAudioFormatPcm16},
        {"32-bit", 1, 32, kAudioFormatPcm32},
        {"float", 3, 32, kAudioFormatFloat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundClip* clip = SilentClip(c.tag, c.bits, 2);
        ASSERT_NE(clip->GetSound(), nullptr);
        EXPECT_EQ(clip->GetSampleFormat(), c.format);
        // Ten stereo frames from frame 95: five at the end, five wrapped to the start. Values a
        // multiple of 1/64 survive every width.
        std::vector<float> written(20);
        // The values run from -10/64 to 9/64. The ten negative ones fill frames 95 to 99, and the
        // ten from zero upwards wrap to frames 0 to 4.
        for (size_t i = 0; i < written.size(); ++i)
            written[i] = (static_cast<float>(i) - 10.0f) / 64.0f;
        clip->WriteSamples(written.data(), 10, 95);
        // Filled with 9, far outside the sample range, so an element the read skips shows up as a
        // mismatch.
        std::vector<float> read(20, 9.0f);
        clip->ReadSamples(read.data(), 10, 95);
        EXPECT_EQ(read, written);
        std::vector<float> start(10, 9.0f);
        clip->ReadSamples(start.data(), 5, 0);
        EXPECT_EQ(start, std::vector<float>(written.begin() + 10, written.end())) << "the wrapped half";
        std::vector<float> untouched(2, 9.0f);
        // Frame 50 is away from both written stretches, so it must still read as silence. For
        // 8-bit data this also shows that 0x80 is turned into 0.0.
        clip->ReadSamples(untouched.data(), 1, 50);
        EXPECT_EQ(untouched, std::vector<float>(2, 0.0f));
    }
}

TEST_F(SoundClipSamplesTest, RequestsLongerThanTheSoundAreShortenedWithAWarning) {
    SoundClip* clip = SilentClip(1, 16, 1);
    std::vector<float> samples(kFrames + 20, 0.25f);
    {
        LogCapture log;
        // 120 frames are asked of a clip that holds 100, so the last 20 are dropped, here and in
        // the read below.
        clip->WriteSamples(samples.data(), kFrames + 20, 0);
        EXPECT_EQ(log.CountAt(kSoundClipWriteTooLongLine, kLogModeRefusal), 1u);
        EXPECT_EQ(log.CountContaining("20 frames"), 1u);
    }
    std::vector<float> read(kFrames + 20, 9.0f);
    {
        LogCapture log;
        clip->ReadSamples(read.data(), kFrames + 20, 0);
        EXPECT_EQ(log.CountAt(kSoundClipReadTooLongLine, kLogModeRefusal), 1u);
    }
    EXPECT_EQ(read[kFrames - 1], 0.25f);
    EXPECT_EQ(read[kFrames], 9.0f) << "nothing past the sound's length is written";
}

TEST_F(SoundClipSamplesTest, StreamsAndFailedLocksAreRefused) {
    SoundClip* stream = NewClip();
    const std::vector<uint8_t> ogg = OggFixture("tone_440_mono.ogg");
    // Ogg data kept compressed in memory counts as a stream for these calls, so both the read and
    // the write are refused with an error.
    ASSERT_TRUE(stream->SetEncodedData(ogg.data(), static_cast<uint32_t>(ogg.size()), false, false,
                                       kSoundClipCompressedInMemory, false, kAudioSoundTypeOggVorbis, 0));
    float samples[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    {
        LogCapture log;
        stream->ReadSamples(samples, 4, 0);
        stream->WriteSamples(samples, 4, 0);
        EXPECT_EQ(log.CountAt(kSoundClipReadStreamLine, kLogModeError), 1u);
        EXPECT_EQ(log.CountAt(kSoundClipWriteStreamLine, kLogModeError), 1u);
        EXPECT_EQ(log.Entries()[0].objectId, stream->GetId());
    }
    SoundClip* clip = SilentClip(1, 16, 1);
    LogCapture log;
    // The failure is set for two locks, one used up by the read and one by the write. The read at
    // the end therefore gets a working lock again and can look at what the sound really holds.
    AudioLibrary::InjectResult("FMOD_Sound_Lock", kAudioErrInvalidHandle, 2);
    clip->ReadSamples(samples, 4, 0);
    clip->WriteSamples(samples, 4, 0);
    EXPECT_EQ(log.CountAt(kSoundClipReadLockLine, kLogModeError), 1u);
    EXPECT_EQ(log.CountAt(kSoundClipWriteLockLine, kLogModeError), 1u);
    EXPECT_EQ(samples[0], 9.0f);
    // The refused write was handed four values of 9, so reading 0 here means none of them reached
    // the clip.
    clip->ReadSamples(samples, 4, 0);
    EXPECT_EQ(samples[0], 0.0f) << "the failure wrote nothing into the sound";
}
