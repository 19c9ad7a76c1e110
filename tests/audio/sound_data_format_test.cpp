// The sound clip's own knowledge of sound data: extensions, the WAV header that wraps raw PCM, the
// Ogg Vorbis first page, and sample conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/sound_clip.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// A first Ogg page of one segment carrying a Vorbis identification packet (byte 39: channels).
std::vector<uint8_t> OggFirstPage(uint8_t channels, uint32_t length = 58) {
    std::vector<uint8_t> page(length, 0);
    std::memcpy(page.data(), "OggS", 4);
    // In an Ogg header flag 0x02 marks the beginning of a stream, 0x01 a continued packet and 0x04
    // the last page.
    page[5] = 0x02;
    // The fixed header takes 27 bytes and the one-entry segment table one more, so the packet
    // starts at 28. With its 30 bytes the page is 58 long, the default length.
    page[26] = 1;
    page[27] = 30;
    // Packet type 1 is the identification header. The 6-letter name and a 4-byte version follow,
    // which puts the channel count at 28 + 1 + 6 + 4 = 39. The name ends at byte 34, so length
    // must be at least 35.
    page[28] = 1;
    std::memcpy(page.data() + 29, "vorbis", 6);
    // A page of 39 bytes ends at index 38 and has no channel byte to write.
    if (length > 39)
        page[39] = channels;
    return page;
}

} // namespace

TEST(SoundDataFormatTest, ExtensionsNameTheirSoundTypes) {
    struct Case {
        const char* extension;
        int32_t type;
        bool playable;
    };
    // Matching is exact and case-sensitive: og and oggx both miss ogg, and WAV is unknown until
    // lowered. MPEG has a type but is not playable, so the two answers must be checked apart.
    const Case cases[] = {
        {"ogg", kAudioSoundTypeOggVorbis, true},
        {"mp3", kAudioSoundTypeMpeg, false},
        {"mp2", kAudioSoundTypeMpeg, false},
        {"wav", kAudioSoundTypeWav, true},
        {"it", 10, true},
        {"xm", 21, true},
        {"s3m", 17, true},
        {"mod", 12, true},
        {"oggx", 0, false},
        {"og", 0, false},
        {"", 0, false},
        {"WAV", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(SoundTypeFromExtension(c.extension), c.type);
        EXPECT_EQ(IsPlayableSoundExtension(c.extension), c.playable);
    }
    EXPECT_EQ(SoundTypeFromExtension(ToLowerCopy("WaV").c_str()), kAudioSoundTypeWav);
}

TEST(SoundDataFormatTest, WavHeaderDescribesThePcmItWraps) {
    struct Case {
        const char* name;
        int32_t bits, rate, channels;
        uint32_t bytes, blockAlign, byteRate;
    };
    // blockAlign is channels * bits / 8 and byteRate is rate * blockAlign: 44100 * 4 = 176400 for
    // 16-bit stereo. The last row shows that empty data still gets a full header.
    const Case cases[] = {
        {"mono 16-bit", 16, 22050, 1, 1000, 2, 44100},
        {"stereo 16-bit", 16, 44100, 2, 4, 4, 176400},
        {"stereo 8-bit", 8, 8000, 2, 0, 2, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t header[44];
        // The checks below cover all 44 bytes between them, so any byte the builder leaves
        // unwritten shows up as 0xAB.
        std::memset(header, 0xAB, sizeof(header));
        BuildWavHeader(c.bits, c.rate, c.bytes, c.channels, header);
        EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data,
        // so 1000 bytes give 1036.
        EXPECT_EQ(LoadLe32(header + 4), c.bytes + 36);
        EXPECT_EQ(std::memcmp(header + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(LoadLe32(header + 16), 16u);
        EXPECT_EQ(LoadLe16(header + 20), 1u);
        EXPECT_EQ(LoadLe16(header + 22), static_cast<uint32_t>(c.channels));
        EXPECT_EQ(LoadLe32(header + 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(LoadLe32(header + 28), c.byteRate);
        EXPECT_EQ(LoadLe16(header + 32), c.blockAlign);
        EXPECT_EQ(LoadLe16(header + 34), static_cast<uint32_t>(c.bits));
        EXPECT_EQ(std::memcmp(header + 36, "data", 4), 0);
        EXPECT_EQ(LoadLe32(header + 40), c.bytes);
    }
}

TEST(SoundDataFormatTest, OggFirstPageIsRecognisedAtItsEdges) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool recognised;
        int32_t channels;
    };
    // Each variant spoils one thing in a page that would otherwise pass, so a failing row points
    // at one rule.
    std::vector<uint8_t> continued = OggFirstPage(2);
    continued[5] |= 0x01;
    std::vector<uint8_t> lastPage = OggFirstPage(2);
    lastPage[5] |= 0x04;
    std::vector<uint8_t> noBegin = OggFirstPage(2);
    noBegin[5] = 0;
    std::vector<uint8_t> version = OggFirstPage(2);
    version[4] = 1;
    std::vector<uint8_t> comment = OggFirstPage(2);
    comment[28] = 3;
    std::vector<uint8_t> opus = OggFirstPage(2);
    std::memcpy(opus.data() + 29, "vorbiz", 6);
    // The channel count sits at index 39, so 40 bytes is the shortest page that can be recognised
    // and 39 falls just short.
    const Case cases[] = {
        {"40 bytes, stereo", OggFirstPage(2, 40), true, 2},
        {"a whole page, mono", OggFirstPage(1), true, 1},
        {"39 bytes", OggFirstPage(2, 39), false, 0},
        {"a continued packet", continued, false, 0},
        {"the last page", lastPage, false, 0},
        {"no beginning of stream", noBegin, false, 0},
        {"another structure version", version, false, 0},
        {"a comment packet first", comment, false, 0},
        {"not Vorbis", opus, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 shows that a rejected header sets the count to 0 instead of leaving it
        // alone.
        int32_t channels = -1;
        EXPECT_EQ(IsOggVorbisHeader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &channels),
                  c.recognised);
        EXPECT_EQ(channels, c.channels);
    }
}

TEST(SoundDataFormatTest, SwapReversesSixteenAndThirtyTwoBitSamplesOnly) {
    struct Case {
        int32_t format;
        uint32_t count;
        std::vector<uint8_t> expected;
    };
    // The count is in samples: two 16-bit ones swap bytes 1 to 4 and leave 5 to 8. Floats stay as
    // they are although they are as wide as the 32-bit integers.
    const Case cases[] = {
        {kAudioFormatPcm16, 2, {2, 1, 4, 3, 5, 6, 7, 8}},
        {kAudioFormatPcm32, 1, {4, 3, 2, 1, 5, 6, 7, 8}},
        {kAudioFormatPcm8, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {kAudioFormatFloat, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
        SwapSampleBytes(bytes.data(), c.format, c.count);
        EXPECT_EQ(bytes, c.expected);
    }
}

TEST(SampleConversionTest, PcmValuesSurviveARoundTripThroughFloats) {
    struct Case {
        const char* name;
        int32_t format;
        std::vector<uint8_t> pcm;
    };
    // A float has 24 significant bits, so the 32-bit values are ones it holds exactly: 0x40000000
    // is 0.5, 0x80000000 is -1 and 1 is 2^-31. An arbitrary 32-bit sample could come back changed.
    const Case cases[] = {
        {"8-bit, signed", kAudioFormatPcm8, {0x00, 0x7F, 0x80, 0xFF, 0x40}},
        {"16-bit", kAudioFormatPcm16, {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12}},
        {"32-bit",
         kAudioFormatPcm32,
         {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00}},
        {"float", kAudioFormatFloat, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sampleBytes = c.format == kAudioFormatPcm8 ? 1 : c.format == kAudioFormatPcm16 ? 2 : 4;
        // The filler 9 lies outside the range checked below, so a float that was never written
        // fails.
        std::vector<float> floats(c.pcm.size() / sampleBytes, 9.0f);
        ConvertPcmToFloat(c.format, c.pcm.data(), c.pcm.data() + c.pcm.size(), floats.data());
        for (float f : floats) {
            EXPECT_GE(f, -1.0f);
            // Full scale is not symmetric: 0x7F becomes 127 / 128, while 0x80 reaches -1 exactly.
            EXPECT_LT(f, 1.0f);
        }
        std::vector<uint8_t> back(c.pcm.size(), 0xCD);
        ConvertFloatToPcm(c.format, floats.data(), floats.data() + floats.size(), back.data());
        EXPECT_EQ(back, c.pcm);
    }
}

TEST(SampleConversionTest, FloatsBeyondFullScaleSaturate) {
    // At 8 bits 1.0 scales to 128, one past the maximum, and is held at 127, while -1.0 fits as
    // -128 and 0.5 gives 64. NaN must be caught before the cast, because converting it to an
    // integer is undefined in C++.
    const float in[] = {1.0f, 2.5f, -1.0f, -7.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    int8_t pcm8[6];
    ConvertFloatToPcm(kAudioFormatPcm8, in, in + 6, pcm8);
    EXPECT_EQ(std::vector<int>(pcm8, pcm8 + 6), (std::vector<int>{127, 127, -128, -128, 0, 64}));
    int16_t pcm16[6];
    ConvertFloatToPcm(kAudioFormatPcm16, in, in + 6, pcm16);
    EXPECT_EQ(std::vector<int>(pcm16, pcm16 + 6), (std::vector<int>{32767, 32767, -32768, -32768, 0, 16384}));
    int32_t pcm32[6];
    ConvertFloatToPcm(kAudioFormatPcm32, in, in + 6, pcm32);
    EXPECT_EQ(pcm32[0], std::numeric_limits<int32_t>::max());
    EXPECT_EQ(pcm32[3], std::numeric_limits<int32_t>::min());
    EXPECT_EQ(pcm32[5], 1 << 30);
}

TEST(SampleConversionTest, TwentyFourBitSamplesAreSignExtended) {
    // Little-endian triples: 0x800000 is -2^23 and gives -1, 0x7FFFFF gives 1 - 2^-23, and
    // 0x400000 gives 0.5. Without sign extension the first would come out as +1.
    const uint8_t pcm[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40};
    float floats[3];
    ConvertPcmToFloat(kAudioFormatPcm24, pcm, pcm + sizeof(pcm), floats);
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_NEAR(floats[1], 1.0f, 1e-6f);
    EXPECT_EQ(floats[2], 0.5f);
}

TEST(SampleConversionTest, AnUnknownFormatIsReportedAndWritesNothing) {
    LogCapture log;
    const uint8_t pcm[4] = {1, 2, 3, 4};
    // The values are markers: they must still be there after the refused conversion.
    float floats[2] = {7.0f, 7.0f};
    ConvertPcmToFloat(0, pcm, pcm + 4, floats);
    EXPECT_EQ(log.CountAt(kSoundClipUnknownFormatLine, kLogModeError), 1u);
    EXPECT_EQ(floats[0], 7.0f);
    uint8_t out[4] = {9, 9, 9, 9};
    // 24-bit samples can be read, as the test above shows, but there is no conversion back to
    // them, so the output stays untouched.
    ConvertFloatToPcm(kAudioFormatPcm24, floats, floats + 1, out);
    EXPECT_EQ(out[0], 9);
}
