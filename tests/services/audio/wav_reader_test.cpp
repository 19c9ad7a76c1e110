/*
 * Checks reading a WAV layout, converting its frames to float and writing a canonical header, all
 * on byte images built in memory. ReadWavInfo turns the bytes into a WavInfo, and
 * ConvertWavFramesToFloat needs that WavInfo together with the same bytes, so the conversion tests
 * assert a successful read before they convert. The header tests go the other way:
 * WriteWavHeader's output is compared with a fixed image and then fed back through ReadWavInfo.
 * Most of the cases are table rows, each named through SCOPED_TRACE so that a failure tells its
 * row.
 */
#include "services/audio/wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/wav_bytes_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using B = WavBytesBuilder;

// These are the format tags as WAV registers them: 1 for integer PCM, 3 for IEEE float. The sample
// width comes separately, from the bits field.
constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;

// Copies by the string's length, not up to a NUL, so a caller whose text holds zero bytes has to
// build the std::string with an explicit length, as the RIFF rows below do.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Non-WAV data as other formats begin.
Bytes AtOffset(size_t offset, const std::string& tag, size_t size) {
    // Filler of 0x20 leaves the tag as the one marked spot. The tag must fit, since nothing here
    // checks offset + tag.size() against size: "M.K." at 1080 ends exactly at the 1084 bytes asked
    // for.
    Bytes out(size, 0x20);
    std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    return out;
}

// One row of the layout table. The info member counts just for kWavOk rows; for a refusal the test
// compares with its own preset values instead.
struct LayoutCase {
    const char* name;
    Bytes bytes;
    WavReadStatus status;
    // Expected on kWavOk: format, channels, rate, bits, frames, data offset, data bytes.
    WavInfo info;
};

// Sets the seven fields by position. The parameters are plain integers side by side, so swapping
// two of them still compiles; keep to the order named in LayoutCase.
WavInfo Info(int32_t format, int32_t channels, int32_t rate, int32_t bits, uint32_t frames, uint32_t offset,
             uint32_t dataBytes) {
    WavInfo info;
    info.format = format;
    info.channels = channels;
    info.rate = rate;
    info.bits = bits;
    info.frameCount = frames;
    info.dataOffset = offset;
    info.dataBytes = dataBytes;
    return info;
}

// Fills the info column of refused rows and is never compared with a result.
const WavInfo kNone;

// Runs each byte image through ReadWavInfo and compares the status and the seven fields. Sizes
// follow the bytes really present: stereo 16-bit data that claims 100 bytes but has 6 holds one
// whole 4-byte frame, so the row expects 1 frame and 4 data bytes. With 2 bytes present not even
// one frame is whole, and the row expects kWavTruncated.
TEST(WavReader, ReadsTheLayoutOrRefusesWithTheRightCode) {
    // Eight bytes, which make four mono 16-bit samples. Rows about a bad or unsupported format
    // chunk use them so that missing data cannot be the reason for the refusal.
    const Bytes four(8, 1);
    const LayoutCase cases[] = {
        // The five formats; the data starts after the 12-byte RIFF header, 24 bytes of format
        // chunk and the data chunk's 8.
        {"8-bit mono", B().Format(kPcm, 1, 22050, 8).Data(Bytes(3, 128)).Finish(), kWavOk,
         Info(kWavSamplePcm8, 1, 22050, 8, 3, 44, 3)},
        {"16-bit stereo", B().Format(kPcm, 2, 44100, 16).Data(Bytes(12, 0)).Finish(), kWavOk,
         Info(kWavSamplePcm16, 2, 44100, 16, 3, 44, 12)},
        {"24-bit mono", B().Format(kPcm, 1, 48000, 24).Data(Bytes(9, 0)).Finish(), kWavOk,
         Info(kWavSamplePcm24, 1, 48000, 24, 3, 44, 9)},
        {"32-bit stereo", B().Format(kPcm, 2, 96000, 32).Data(Bytes(16, 0)).Finish(), kWavOk,
         Info(kWavSamplePcm32, 2, 96000, 32, 2, 44, 16)},
        {"float mono", B().Format(kFloat, 1, 8000, 32).Data(Bytes(8, 0)).Finish(), kWavOk,
         Info(kWavSampleFloat, 1, 8000, 32, 2, 44, 8)},
        // Extensible: 48 bytes of format chunk put the data at 68.
        {"extensible 24 in 24 with 20 valid bits",
         B().Extensible(kPcm, 2, 44100, 24, 20).Data(Bytes(12, 0)).Finish(), kWavOk,
         Info(kWavSamplePcm24, 2, 44100, 24, 2, 68, 12)},
        {"extensible float", B().Extensible(kFloat, 1, 44100, 32, 32).Data(Bytes(4, 0)).Finish(), kWavOk,
         Info(kWavSampleFloat, 1, 44100, 32, 1, 68, 4)},
        {"extensible 16-bit with valid bits 0",
         B().Extensible(kPcm, 1, 11025, 16, 0).Data(Bytes(2, 0)).Finish(), kWavOk,
         Info(kWavSamplePcm16, 1, 11025, 16, 1, 68, 2)},
        // Odd chunks are padded: 12 + (8 + 3 + 1) + 24 + (8 + 5 + 1) + 8 = 70.
        {"odd unknown chunks around the format",
         B().Chunk("LIST", Bytes(3, 7))
             .Format(kPcm, 1, 8000, 8)
             .Chunk("junk", Bytes(5, 9))
             .Data(Bytes(2, 1))
             .Finish(),
         kWavOk, Info(kWavSamplePcm8, 1, 8000, 8, 2, 70, 2)},
        {"data before the format", B().Data(Bytes(4, 0)).Format(kPcm, 1, 8000, 16).Finish(), kWavOk,
         Info(kWavSamplePcm16, 1, 8000, 16, 2, 20, 4)},
        {"an empty data chunk", B().Format(kPcm, 1, 8000, 16).Data({}).Finish(), kWavOk,
         Info(kWavSamplePcm16, 1, 8000, 16, 0, 44, 0)},
        // Sizes bounded by the bytes.
        {"data claiming more than is there is cut to whole frames",
         B().Format(kPcm, 2, 8000, 16).Data(Bytes(6, 0), 100).Finish(), kWavOk,
         Info(kWavSamplePcm16, 2, 8000, 16, 1, 44, 4)},
        {"a streaming writer's data size of all ones",
         B().Format(kPcm, 1, 8000, 16).Data(Bytes(6, 0), 0xFFFFFFFF).Finish(0), kWavOk,
         Info(kWavSamplePcm16, 1, 8000, 16, 3, 44, 6)},
        {"a RIFF size shorter than the file", B().Format(kPcm, 1, 8000, 8).Data(Bytes(4, 0)).Finish(4),
         kWavOk, Info(kWavSamplePcm8, 1, 8000, 8, 4, 44, 4)},
        {"a trailing partial chunk header",
         B().Format(kPcm, 1, 8000, 8).Data(Bytes(2, 0)).Raw({'L', 'I'}).Finish(), kWavOk,
         Info(kWavSamplePcm8, 1, 8000, 8, 2, 44, 2)},
        {"data cut before its first frame", B().Format(kPcm, 2, 8000, 16).Data(Bytes(2, 0), 8).Finish(),
         kWavTruncated, kNone},
        {"no data chunk", B().Format(kPcm, 1, 8000, 16).Finish(), kWavTruncated, kNone},
        {"a data chunk header cut", B().Format(kPcm, 1, 8000, 16).Raw({'d', 'a', 't', 'a', 8}).Finish(),
         kWavTruncated, kNone},
        // Format chunks that cannot be read or contradict themselves.
        {"a format chunk cut by the end", B().Chunk("fmt ", Bytes(10, 1), 16).Finish(), kWavFormatError,
         kNone},
        {"a format chunk of 14 bytes", B().Chunk("fmt ", Bytes(14, 1)).Data(four).Finish(), kWavFormatError,
         kNone},
        {"no format chunk", B().Data(four).Finish(), kWavFormatError, kNone},
        {"an unknown chunk whose size runs past the end",
         B().Chunk("LIST", Bytes(4, 0), 0xFFFFFFF8).Format(kPcm, 1, 8000, 8).Data(four).Finish(),
         kWavFormatError, kNone},
        {"a wrong block align", B().Format(kPcm, 2, 8000, 16, 2).Data(four).Finish(), kWavFormatError, kNone},
        {"no channels", B().Format(kPcm, 0, 8000, 16).Data(four).Finish(), kWavFormatError, kNone},
        {"a rate of 0", B().Format(kPcm, 1, 0, 16).Data(four).Finish(), kWavFormatError, kNone},
        {"a rate past 31 bits", B().Format(kPcm, 1, 0x80000000u, 8).Data(four).Finish(), kWavFormatError,
         kNone},
        {"0 bits", B().Format(kPcm, 1, 8000, 0, 1).Data(four).Finish(), kWavFormatError, kNone},
        {"an extensible chunk of 16 bytes", B().Format(0xFFFE, 1, 8000, 16).Data(four).Finish(),
         kWavFormatError, kNone},
        {"more valid bits than stored", B().Extensible(kPcm, 1, 8000, 16, 24).Data(four).Finish(),
         kWavFormatError, kNone},
        {"MPEG layer 3 in RIFF", B().Format(0x55, 2, 44100, 0, 1).Data(four).Finish(), kWavFormatError,
         kNone},
        {"MPEG in an extensible chunk", B().Extensible(0x50, 2, 44100, 16, 16).Data(four).Finish(),
         kWavFormatError, kNone},
        // Well formed, not decoded.
        {"ADPCM", B().Format(2, 1, 8000, 4, 256).Data(four).Finish(), kWavUnsupported, kNone},
        {"12-bit PCM", B().Format(kPcm, 1, 8000, 12, 2).Data(four).Finish(), kWavUnsupported, kNone},
        {"64-bit float", B().Format(kFloat, 1, 8000, 64).Data(four).Finish(), kWavUnsupported, kNone},
        {"an unknown sub-format GUID", B().Extensible(kPcm, 1, 8000, 16, 16, 0x72).Data(four).Finish(),
         kWavUnsupported, kNone},
        {"33 channels", B().Format(kPcm, 33, 8000, 8).Data(Bytes(33, 0)).Finish(), kWavUnsupported, kNone},
        // Not WAV data at all.
        {"empty", {}, kWavFormatError, kNone},
        {"eleven bytes of a RIFF header", Text(std::string("RIFF\x04\0\0\0WAV", 11)), kWavFormatError, kNone},
        {"RIFF of another form", Text(std::string("RIFF\x04\0\0\0AVI ", 12)), kWavFormatError, kNone},
        {"text", Text("hello, this is not sound at all"), kWavFormatError, kNone},
        {"an MPEG frame", Bytes{0xFF, 0xFB, 0x90, 0x64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kWavFormatError,
         kNone},
        {"an ID3 tag", AtOffset(0, "ID3\x03", 64), kWavFormatError, kNone},
        {"an Impulse Tracker module", AtOffset(0, "IMPM", 64), kWavFormatError, kNone},
        {"an extended module", AtOffset(0, "Extended Module: ", 64), kWavFormatError, kNone},
        {"a Scream Tracker 3 module", AtOffset(44, "SCRM", 96), kWavFormatError, kNone},
        {"a ProTracker module", AtOffset(1080, "M.K.", 1084), kWavFormatError, kNone},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Read from storage of exactly the case's size: an over-read trips the host's sanitizer.
        std::vector<uint8_t> exact(c.bytes);
        // Spare capacity behind the last byte could hide an over-read, so the vector is asked to
        // drop it.
        exact.shrink_to_fit();
        // Values that no row expects: a field the reader forgets to set on success shows up, and
        // so does one it writes on a refusal.
        WavInfo info = Info(-1, -1, -1, -1, 77, 77, 77);
        const WavInfo untouched = info;
        // An empty vector may return a non-null data(), so null is passed explicitly to test the
        // pair of null and 0. ASSERT leaves the whole test, so the rows after a wrong status do
        // not run.
        ASSERT_EQ(ReadWavInfo(exact.empty() ? nullptr : exact.data(), exact.size(), info), c.status);
        // A refused read has to leave the caller's WavInfo exactly as it was, and this choice is
        // what checks it.
        const WavInfo& want = c.status == kWavOk ? c.info : untouched;
        EXPECT_EQ(info.format, want.format);
        EXPECT_EQ(info.channels, want.channels);
        EXPECT_EQ(info.rate, want.rate);
        EXPECT_EQ(info.bits, want.bits);
        EXPECT_EQ(info.frameCount, want.frameCount);
        EXPECT_EQ(info.dataOffset, want.dataOffset);
        EXPECT_EQ(info.dataBytes, want.dataBytes);
    }
}

// One format with its stored samples and the floats expected from them. Both lists must hold five
// entries, because the test's counts and its output array are fixed at five.
struct ConversionCase {
    const char* name;
    uint16_t tag;
    uint16_t bits;
    Bytes samples;
    std::vector<float> floats;
};

// The extremes, a step either side of zero and the top value come out exact: -1 at the bottom and
// the true ratio at the top (for 32 bits its nearest float, 1).
TEST(WavReader, ConvertsEveryFormatExactlyAtTheEdges) {
    // The divisor is 2 to the power of bits - 1, and 8-bit samples first lose their bias of 128:
    // 126 becomes (126 - 128) / 128 = -2/128. Dividing by a power of two keeps these values exact
    // in a float, so the test compares with EXPECT_EQ and no tolerance. INT32_MAX needs 31
    // significant bits, more than a float's 24, and rounds up to 1.
    const ConversionCase cases[] = {
        {"8-bit, unsigned",
         kPcm,
         8,
         {0, 126, 128, 129, 255},
         {-1.0f, -2.0f / 128, 0.0f, 1.0f / 128, 127.0f / 128}},
        {"16-bit",
         kPcm,
         16,
         B::Samples(2, {-32768, -2, 0, 1, 32767}),
         {-1.0f, -2.0f / 32768, 0.0f, 1.0f / 32768, 32767.0f / 32768}},
        {"24-bit",
         kPcm,
         24,
         B::Samples(3, {-8388608, -2, 0, 1, 8388607}),
         {-1.0f, -2.0f / 8388608, 0.0f, 1.0f / 8388608, 8388607.0f / 8388608}},
        {"32-bit",
         kPcm,
         32,
         B::Samples(4, {INT32_MIN, -2, 0, 1, INT32_MAX}),
         {-1.0f, -2.0f / 2147483648.0f, 0.0f, 1.0f / 2147483648.0f, 1.0f}},
        {"float",
         kFloat,
         32,
         B::FloatSamples({-1.0f, -0.25f, 0.0f, 0.5f, 1.0f}),
         {-1.0f, -0.25f, 0.0f, 0.5f, 1.0f}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With one channel a frame is a single sample, so the five samples are also five frames.
        const Bytes bytes = B().Format(c.tag, 1, 8000, c.bits).Data(c.samples).Finish();
        WavInfo info;
        ASSERT_EQ(ReadWavInfo(bytes.data(), bytes.size(), info), kWavOk);
        // Stops here on a wrong count, before the conversion and the comparison rely on five
        // frames.
        ASSERT_EQ(info.frameCount, 5u);
        float out[5] = {};
        ASSERT_EQ(ConvertWavFramesToFloat(info, bytes.data(), bytes.size(), 0, 5, out), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(out[i], c.floats[i]) << "sample " << i;
    }
}

// Converts from the middle of the data, from its end and from shortened bytes. Left and right have
// opposite signs, so swapped channels or a start that is off by one frame gives different values.
TEST(WavReader, ConvertsAFrameRangeInterleavedAndStopsAtTheEnd) {
    // Five stereo 16-bit frames: left = frame index, right = -frame index.
    const Bytes bytes =
        B().Format(kPcm, 2, 8000, 16).Data(B::Samples(2, {0, 0, 1, -1, 2, -2, 3, -3, 4, -4})).Finish();
    WavInfo info;
    ASSERT_EQ(ReadWavInfo(bytes.data(), bytes.size(), info), kWavOk);
    constexpr float kSentinel = 99.0f;
    // One 16-bit step as a float. It is a power of two, so the small multiples below are exact.
    constexpr float kStep = 1.0f / 32768;

    // Room for four stereo frames, fewer than the 10 asked for below, so the call relies on the
    // converter stopping at the last frame.
    float out[8];
    std::fill(out, out + 8, kSentinel);
    // From frame 3 of 5 two frames are left: 2 is returned and four floats are written. The other
    // four must still hold the sentinel.
    EXPECT_EQ(ConvertWavFramesToFloat(info, bytes.data(), bytes.size(), 3, 10, out), 2u);
    const float tail[8] = {3 * kStep, -3 * kStep, 4 * kStep, -4 * kStep,
                           kSentinel, kSentinel,  kSentinel, kSentinel};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], tail[i]) << "float " << i;

    // Frame 5 is one past the last, which is an empty range and not an error: the count is 0.
    EXPECT_EQ(ConvertWavFramesToFloat(info, bytes.data(), bytes.size(), 5, 1, out), 0u);
    // Bytes shorter than the layout says: only the whole frames present are read.
    EXPECT_EQ(ConvertWavFramesToFloat(info, bytes.data(), info.dataOffset + 9, 0, 5, out), 2u);
    // The size passed in limits the read even though info still says five frames. Nine data bytes
    // gave two 4-byte frames with one byte left over; here the bytes end where the data would
    // start, so there is none.
    EXPECT_EQ(ConvertWavFramesToFloat(info, bytes.data(), info.dataOffset, 0, 5, out), 0u);
}

// Compares one header byte for byte first, so that a mistake shared by writer and reader cannot
// cancel out, and then reads back a header of each format.
TEST(WavReader, WritesACanonicalHeaderThatReadsBack) {
    uint8_t header[kWavCanonicalHeaderSize];
    // Mono 16-bit as the table of the canonical header sets it out.
    ASSERT_TRUE(WriteWavHeader(kWavSamplePcm16, 1, 22050, 1000, header));
    // B::Samples serves as an integer writer here, its first argument being the width in bytes.
    // The RIFF size leaves out its own 8-byte header: 44 + 1000 - 8 = 1036. The byte rate is 22050
    // frames of 2 bytes, 44100, and the block align is 2.
    const Bytes expected = [] {
        Bytes b = Text("RIFF");
        for (const Bytes& part :
             {B::Samples(4, {1036}), Text("WAVEfmt "), B::Samples(4, {16}), B::Samples(2, {1, 1}),
              B::Samples(4, {22050, 44100}), B::Samples(2, {2, 16}), Text("data"), B::Samples(4, {1000})})
            b.insert(b.end(), part.begin(), part.end());
        return b;
    }();
    EXPECT_EQ(Bytes(header, header + kWavCanonicalHeaderSize), expected);

    // Relies on the sample format constants being consecutive from kWavSamplePcm8 to
    // kWavSampleFloat. A format added between them joins the loop by itself.
    for (int32_t format = kWavSamplePcm8; format <= kWavSampleFloat; ++format) {
        SCOPED_TRACE(format);
        // An integer format's constant doubles as its bytes per sample, and float is the exception
        // with 4. For 24-bit that makes 3 channels of 3 bytes, 9 bytes a frame and 36 for the four
        // frames.
        const uint32_t frameBytes = 3 * (format == kWavSampleFloat ? 4u : static_cast<uint32_t>(format));
        // The frames must really be there, because the reader cuts the data size to the bytes it
        // is given; a bare header would not read back as four frames.
        Bytes file(kWavCanonicalHeaderSize + 4 * frameBytes, 0);
        ASSERT_TRUE(WriteWavHeader(format, 3, 48000, 4 * frameBytes, file.data()));
        WavInfo info;
        ASSERT_EQ(ReadWavInfo(file.data(), file.size(), info), kWavOk);
        EXPECT_EQ(info.format, format);
        EXPECT_EQ(info.channels, 3);
        EXPECT_EQ(info.rate, 48000);
        // Dividing by the 3 channels gives the bytes of one sample: 9 / 3 * 8 = 24 bits.
        EXPECT_EQ(info.bits, static_cast<int32_t>(frameBytes / 3 * 8));
        EXPECT_EQ(info.frameCount, 4u);
        EXPECT_EQ(info.dataOffset, kWavCanonicalHeaderSize);
    }
}

// Checks that a refusal returns false and leaves the output buffer alone, then that the largest
// data size is still accepted.
TEST(WavReader, RefusesAHeaderItCannotWrite) {
    struct Case {
        const char* name;
        int32_t format, channels, rate;
        uint32_t dataBytes;
    };
    // The two overflow rows go past a 32-bit header field. The RIFF size is the data size plus 36,
    // and 0xFFFFFFFF - 35 + 36 is exactly 2^32. The byte rate would be 0x7FFFFFFF frames of 32 * 4
    // = 128 bytes, about 2^38.
    const Case cases[] = {
        {"format 0", 0, 1, 8000, 0},
        {"format 6", 6, 1, 8000, 0},
        {"no channels", kWavSamplePcm16, 0, 8000, 0},
        {"too many channels", kWavSamplePcm16, kWavMaxChannels + 1, 8000, 0},
        {"rate 0", kWavSamplePcm16, 1, 0, 0},
        {"a RIFF size past 32 bits", kWavSamplePcm16, 1, 8000, 0xFFFFFFFFu - 35},
        {"a byte rate past 32 bits", kWavSampleFloat, 32, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t header[kWavCanonicalHeaderSize];
        // A known pattern makes even a partly written header visible after the call.
        std::fill(header, header + kWavCanonicalHeaderSize, uint8_t{0xAB});
        EXPECT_FALSE(WriteWavHeader(c.format, c.channels, c.rate, c.dataBytes, header));
        EXPECT_EQ(Bytes(header, header + kWavCanonicalHeaderSize), Bytes(kWavCanonicalHeaderSize, 0xAB));
    }
    uint8_t header[kWavCanonicalHeaderSize];
    // One byte less than the refused row: 36 more gives 0xFFFFFFFF, the highest value the size
    // field holds.
    EXPECT_TRUE(WriteWavHeader(kWavSamplePcm16, 1, 8000, 0xFFFFFFFFu - 36, header))
        << "the largest that fits";
}

} // namespace
