/*
 * Runs the Ogg Vorbis decoder and its format detector on two short tone files and on damaged or
 * foreign data. A fixture is read into memory, opened, decoded from the current position and then
 * compared with the known tone or with an earlier decode of the same stream. Decoding moves the
 * position forward, so tests seek back to 0 before a second full pass. The detection tests edit a
 * 40-byte prefix of a real file one field at a time, and the error tests expect a failed open to
 * leave nothing open.
 */
#include "services/audio/ogg_vorbis_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/services/audio/tone_measurement.h"
#include "tests/support/file_bytes.h"

namespace {

// An unreadable or empty fixture is recorded with EXPECT, since the ASSERT macros cannot be used
// in a function that returns a value. The caller goes on with an empty vector, and its own open or
// detection check then fails too.
std::vector<uint8_t> ReadFixture(const char* name) {
    const std::string path = std::string(LODESTAR_AUDIO_FIXTURES) + "/" + name;
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}

// The fixtures: 0.25 s at 22050 Hz, written by oggenc from sines of known frequency and level.
struct Tone {
    const char* file;
    int32_t channels;
    double frequency[2];
    double amplitude[2]; // of full scale
};
const Tone kTones[] = {
    {"tone_440_mono.ogg", 1, {440.0, 0.0}, {0.5, 0.0}},
    {"tone_440_660_stereo.ogg", 2, {440.0, 660.0}, {0.5, 0.25}},
};
constexpr int32_t kToneRate = 22050;
// 22050 x 0.25 is 5512.5, cut to whole frames.
constexpr uint32_t kToneFrames = 5512; // 0.25 s

// Decodes from the current position to the end, so a caller wanting the whole stream must be at
// frame 0. The request and the buffer both go 64 frames past the stated length, so a decoder that
// yields more than it announced shows up in the returned size.
std::vector<int16_t> DecodeAll16(OggVorbisDecoder& decoder) {
    std::vector<int16_t> samples(static_cast<size_t>(decoder.Info().frameCount + 64) *
                                 decoder.Info().channels);
    uint32_t frames = 0;
    EXPECT_EQ(decoder.DecodePcm16(samples.data(), decoder.Info().frameCount + 64, &frames),
              OggVorbisResult::kOk);
    samples.resize(static_cast<size_t>(frames) * decoder.Info().channels);
    return samples;
}

// Frequency and RMS level of one channel away from the encoder's ramps at both ends.
void MeasureChannel(const std::vector<float>& samples, int32_t channels, int32_t channel, double* frequency,
                    double* rms) {
    const ToneMeasure measure = MeasureTone(samples, channels, channel, kToneRate, 512);
    *frequency = measure.frequency;
    *rms = measure.rms;
}

TEST(OggVorbisDecoder, OpensTheFixturesWithTheirFormatAndLength) {
    for (const Tone& tone : kTones) {
        SCOPED_TRACE(tone.file);
        const std::vector<uint8_t> bytes = ReadFixture(tone.file);
        // Starts at a value no stream can have, so the check below proves that the detector wrote
        // it.
        int32_t channels = -1;
        EXPECT_TRUE(IsOggVorbisData(bytes.data(), bytes.size(), &channels));
        EXPECT_EQ(channels, tone.channels);
        OggVorbisDecoder decoder;
        ASSERT_EQ(decoder.Open(bytes.data(), bytes.size()), OggVorbisResult::kOk);
        EXPECT_TRUE(decoder.IsOpen());
        EXPECT_EQ(decoder.Info().channels, tone.channels);
        EXPECT_EQ(decoder.Info().sampleRate, kToneRate);
        EXPECT_EQ(decoder.Info().frameCount, kToneFrames);
        EXPECT_EQ(DecodeAll16(decoder).size(), static_cast<size_t>(kToneFrames) * tone.channels);
        decoder.Close();
        EXPECT_FALSE(decoder.IsOpen());
        // Closing also clears the stream's format and length, not just the open flag.
        EXPECT_EQ(decoder.Info().frameCount, 0u);
    }
}

TEST(OggVorbisDecoder, DecodesEachChannelAtItsPitchAndLevelIn16BitAndFloat) {
    for (const Tone& tone : kTones) {
        SCOPED_TRACE(tone.file);
        const std::vector<uint8_t> bytes = ReadFixture(tone.file);
        OggVorbisDecoder decoder;
        ASSERT_EQ(decoder.Open(bytes.data(), bytes.size()), OggVorbisResult::kOk);
        std::vector<float> floats(static_cast<size_t>(kToneFrames) * tone.channels);
        uint32_t frames = 0;
        ASSERT_EQ(decoder.DecodeFloat(floats.data(), kToneFrames, &frames), OggVorbisResult::kOk);
        ASSERT_EQ(frames, kToneFrames);
        // The float pass has consumed the whole stream, so without this rewind the 16-bit pass
        // would get no frames.
        ASSERT_EQ(decoder.Seek(0), OggVorbisResult::kOk);
        const std::vector<int16_t> pcm = DecodeAll16(decoder);
        ASSERT_EQ(pcm.size(), floats.size());
        // One decode, two sample types: the 16-bit samples are the floats at full scale.
        for (size_t i = 0; i < pcm.size(); ++i)
            ASSERT_NEAR(pcm[i], floats[i] * 32767.0f, 2.0f) << "sample " << i;
        for (int32_t c = 0; c < tone.channels; ++c) {
            SCOPED_TRACE(c);
            double frequency = 0.0, rms = 0.0;
            MeasureChannel(floats, tone.channels, c, &frequency, &rms);
            EXPECT_NEAR(frequency, tone.frequency[c], tone.frequency[c] * 0.01);
            // The RMS level of a sine is its amplitude over the square root of 2: 0.5 gives about
            // 0.354, accepted within 0.025. Lossy coding makes an exact match impossible.
            EXPECT_NEAR(rms, tone.amplitude[c] / std::sqrt(2.0), tone.amplitude[c] * 0.05);
        }
    }
}

TEST(OggVorbisDecoder, DecodesInBlocksOfTheAskedSizeUpToTheEnd) {
    const std::vector<uint8_t> bytes = ReadFixture("tone_440_660_stereo.ogg");
    OggVorbisDecoder decoder;
    ASSERT_EQ(decoder.Open(bytes.data(), bytes.size()), OggVorbisResult::kOk);
    const std::vector<int16_t> whole = DecodeAll16(decoder);
    ASSERT_EQ(decoder.Seek(0), OggVorbisResult::kOk);
    // Block sizes that cross the decoder's own frame boundaries at odd places.
    std::vector<int16_t> joined;
    // Keeps the frame count of each call, including the final zero, so that the list shows where
    // the stream stopped.
    std::vector<uint32_t> sizes;
    uint32_t frames = 0;
    // The end is not an error: the call after the last frame still returns kOk, with zero frames,
    // and that ends the loop.
    do {
        int16_t block[1000 * 2];
        ASSERT_EQ(decoder.DecodePcm16(block, 1000, &frames), OggVorbisResult::kOk);
        joined.insert(joined.end(), block, block + frames * 2);
        sizes.push_back(frames);
        // Position counts frames while the vector counts samples, two to a stereo frame.
        EXPECT_EQ(decoder.Position(), joined.size() / 2);
    } while (frames != 0);
    // Five full blocks and a short one make 5 x 1000 + 512 = 5512 frames.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 1000, 512, 0}));
    EXPECT_EQ(joined, whole);
    // A zero-frame request is answered without decoding.
    ASSERT_EQ(decoder.Seek(10), OggVorbisResult::kOk);
    // With zero frames asked for, a null buffer is accepted, while the same null with a nonzero
    // count is refused as an invalid argument.
    EXPECT_EQ(decoder.DecodePcm16(nullptr, 0, &frames), OggVorbisResult::kOk);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(decoder.Position(), 10u);
}

TEST(OggVorbisDecoder, SeeksExactlyToAFrameAndRefusesTheEnd) {
    const std::vector<uint8_t> bytes = ReadFixture("tone_440_660_stereo.ogg");
    OggVorbisDecoder decoder;
    ASSERT_EQ(decoder.Open(bytes.data(), bytes.size()), OggVorbisResult::kOk);
    const std::vector<int16_t> whole = DecodeAll16(decoder);
    // Covers both ends of the valid range: the last target, 5511, leaves a single frame to decode.
    for (uint32_t target : {0u, 1u, 1023u, 3000u, kToneFrames - 1}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(decoder.Seek(target), OggVorbisResult::kOk);
        EXPECT_EQ(decoder.Position(), target);
        int16_t block[100 * 2];
        uint32_t frames = 0;
        ASSERT_EQ(decoder.DecodePcm16(block, 100, &frames), OggVorbisResult::kOk);
        // A block near the end is shortened to what remains: from 5511 it is min(100, 5512 - 5511)
        // = 1 frame.
        ASSERT_EQ(frames, std::min(100u, kToneFrames - target));
        // The reference starts at sample target x 2 because the channels are interleaved. One
        // 16-bit step of difference from the continuous decode is tolerated.
        for (uint32_t i = 0; i < frames * 2; ++i)
            ASSERT_NEAR(block[i], whole[target * 2 + i], 1) << "sample " << i;
    }
    ASSERT_EQ(decoder.Seek(200), OggVorbisResult::kOk);
    // The first frame past the end, the one after it and the largest 32-bit value are all refused,
    // and a refused seek must leave the position at 200.
    for (uint32_t target : {kToneFrames, kToneFrames + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(decoder.Seek(target), OggVorbisResult::kSeekOutOfRange);
        EXPECT_EQ(decoder.Position(), 200u);
    }
}

TEST(OggVorbisDecoder, CallsWithoutAStreamOrWithoutOutputAreRefused) {
    OggVorbisDecoder decoder;
    int16_t pcm[8];
    float floats[8];
    // Nonzero at the start, so the check for 0 proves that a refused decode resets the count.
    uint32_t frames = 7;
    EXPECT_EQ(decoder.DecodePcm16(pcm, 4, &frames), OggVorbisResult::kNotOpen);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(decoder.DecodeFloat(floats, 4, &frames), OggVorbisResult::kNotOpen);
    EXPECT_EQ(decoder.Seek(0), OggVorbisResult::kNotOpen);
    EXPECT_EQ(decoder.Open(nullptr, 100), OggVorbisResult::kInvalidArgument);
    const std::vector<uint8_t> bytes = ReadFixture("tone_440_mono.ogg");
    ASSERT_EQ(decoder.Open(bytes.data(), bytes.size()), OggVorbisResult::kOk);
    EXPECT_EQ(decoder.DecodePcm16(nullptr, 4, &frames), OggVorbisResult::kInvalidArgument);
    EXPECT_EQ(decoder.DecodeFloat(floats, 4, nullptr), OggVorbisResult::kInvalidArgument);
    // The refused calls must not have consumed any frames.
    EXPECT_EQ(decoder.Position(), 0u);
}

// The first 40 bytes of a mono file: a 27-byte page header, one segment, the identification packet
// up to its channel count at byte 39.
std::vector<uint8_t> FirstPageStart() {
    std::vector<uint8_t> bytes = ReadFixture("tone_440_mono.ogg");
    bytes.resize(40);
    return bytes;
}

TEST(OggVorbisDetection, ReadsTheFirstPageExactlyAtItsEdges) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas below captures anything.
        void (*edit)(std::vector<uint8_t>& bytes);
        bool vorbis;
        // Rejected data must report 0 channels, which also shows that the detector overwrites the
        // -1 set before the call.
        int32_t channels;
    };
    const Case cases[] = {
        {"the first 40 bytes", [](std::vector<uint8_t>&) {}, true, 1},
        {"stereo", [](std::vector<uint8_t>& b) { b[39] = 2; }, true, 2},
        {"39 bytes", [](std::vector<uint8_t>& b) { b.resize(39); }, false, 0},
        {"nothing", [](std::vector<uint8_t>& b) { b.clear(); }, false, 0},
        {"capture pattern", [](std::vector<uint8_t>& b) { b[3] = 's'; }, false, 0},
        {"structure version 1", [](std::vector<uint8_t>& b) { b[4] = 1; }, false, 0},
        {"not the stream's start", [](std::vector<uint8_t>& b) { b[5] = 0; }, false, 0},
        {"continues a packet", [](std::vector<uint8_t>& b) { b[5] |= 0x01; }, false, 0},
        {"ends the stream", [](std::vector<uint8_t>& b) { b[5] |= 0x04; }, false, 0},
        {"no segments", [](std::vector<uint8_t>& b) { b[26] = 0; }, false, 0},
        {"two segments, packet one byte on",
         [](std::vector<uint8_t>& b) {
             // The segment table starts at byte 27, so a second entry pushes the packet from byte
             // 28 to 29 and the channel count from 39 to 40. The detector must therefore work out
             // the packet's start from the segment count. The inserted 30 is the length of an
             // identification packet.
             b[26] = 2;
             b.insert(b.begin() + 27, 30);
         },
         true, 1},
        {"comment packet", [](std::vector<uint8_t>& b) { b[28] = 3; }, false, 0},
        {"vorbiS", [](std::vector<uint8_t>& b) { b[34] = 'S'; }, false, 0},
        {"no channels", [](std::vector<uint8_t>& b) { b[39] = 0; }, false, 0},
        {"Opus", [](std::vector<uint8_t>& b) { std::memcpy(b.data() + 28, "OpusHead", 8); }, false, 0},
        {"FLAC",
         [](std::vector<uint8_t>& b) {
             // The literal is split after \x7F because a hex escape takes in every hex digit that
             // follows, and the F of FLAC is one.
             std::memcpy(b.data() + 28,
                         "\x7F"
                         "FLAC\x01\x00",
                         7);
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = FirstPageStart();
        c.edit(bytes);
        int32_t channels = -1;
        EXPECT_EQ(IsOggVorbisData(bytes.data(), bytes.size(), &channels), c.vorbis);
        EXPECT_EQ(channels, c.channels);
    }
    // A null pointer is refused even with a plausible size, and the channel output may be null as
    // well.
    EXPECT_FALSE(IsOggVorbisData(nullptr, 40, nullptr));
}

TEST(OggVorbisDecoder, OtherDataAndCutFilesAreFormatErrors) {
    const std::vector<uint8_t> ogg = ReadFixture("tone_440_660_stereo.ogg");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Tracker modules carry their "M.K." tag at byte 1080, so 1084 bytes are just enough to hold
    // it.
    std::vector<uint8_t> module(1084, 0);
    std::memcpy(module.data() + 1080, "M.K.", 4);
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    std::vector<uint8_t> opus(ogg.begin(), ogg.end());
    ASSERT_GT(opus.size(), 36u);
    // With one segment the first packet begins at 27 + 1 = 28. Overwriting its first 8 bytes keeps
    // a valid Ogg page header around a different codec's signature.
    std::copy_n("OpusHead", 8, opus.begin() + 28);
    // A comment count far beyond the comment packet (type 3, "vorbis", vendor text, count).
    std::vector<uint8_t> comments(ogg.begin(), ogg.end());
    const uint8_t commentStart[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto packet =
        std::search(comments.begin(), comments.end(), std::begin(commentStart), std::end(commentStart));
    ASSERT_NE(packet, comments.end());
    // Skips the type byte and the six letters of "vorbis", which leads to the 4-byte little-endian
    // length of the vendor text.
    const size_t vendor = static_cast<size_t>(packet - comments.begin()) + 7;
    // The count follows the length field and the text. Only the two low length bytes are read,
    // which holds for vendor texts under 65536 bytes: a 20-byte text puts the count at vendor +
    // 24.
    const size_t count = vendor + 4 + (comments[vendor] | comments[vendor + 1] << 8);
    // Sets the top byte of the little-endian count, which makes it at least 0x40000000, over a
    // billion comments.
    comments[count + 3] = 0x40;
    // The 58 bytes of the first page are its 27-byte header, one table entry and the 30-byte
    // identification packet. The last case lacks a single byte, so opening must notice a cut at
    // the very end and not leave it to decoding.
    const Case cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"MPEG frame", {0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"ID3 tag", {'I', 'D', '3', 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0, 0, 0, 0, 0, 0}},
        {"tracker module", module},
        {"extended module",
         std::vector<uint8_t>(std::begin("Extended Module: tune"), std::end("Extended Module: tune"))},
        {"RIFF WAVE", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}},
        {"Opus in Ogg", opus},
        {"comment count beyond its packet", comments},
        {"first page only", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 58)},
        {"cut in half", std::vector<uint8_t>(ogg.begin(), ogg.begin() + ogg.size() / 2)},
        {"one byte short", std::vector<uint8_t>(ogg.begin(), ogg.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case keeps the result of one open from hiding that of the next.
        OggVorbisDecoder decoder;
        EXPECT_EQ(decoder.Open(c.bytes.data(), c.bytes.size()), OggVorbisResult::kFormatError);
        EXPECT_FALSE(decoder.IsOpen());
        EXPECT_EQ(decoder.Info().channels, 0);
    }
    // A failed open closes the stream that was open.
    OggVorbisDecoder decoder;
    ASSERT_EQ(decoder.Open(ogg.data(), ogg.size()), OggVorbisResult::kOk);
    EXPECT_EQ(decoder.Open(garbage.data(), garbage.size()), OggVorbisResult::kFormatError);
    EXPECT_FALSE(decoder.IsOpen());
}

} // namespace
