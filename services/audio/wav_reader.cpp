/*
 * Walks RIFF chunks held in memory to describe their samples, turns ranges of those samples into
 * floats, and builds a fixed header for raw samples. ReadWavInfo finds the format and data chunks,
 * lets ReadFormatChunk validate the former, and fills a WavInfo whose offset and frame count
 * ConvertWavFramesToFloat later uses on the same bytes. The format number links all parts:
 * FormatOf derives it from tag and width, and SampleBytes turns it back into a size. Nothing is
 * kept between calls.
 */
#include "services/audio/wav_reader.h"

#include <cstring>

#include "services/audio/audio_sample_format.h"

// ConvertWavFramesToFloat hands info.format unchanged to AudioSamplesToFloat, so a differing
// number would decode samples as the wrong type.
static_assert(kWavSamplePcm16 == kAudioFormatPcm16 && kWavSamplePcm24 == kAudioFormatPcm24 &&
                  kWavSamplePcm32 == kAudioFormatPcm32 && kWavSampleFloat == kAudioFormatFloat,
              "WAV sample formats above 8 bits are numbered as sound memory's");

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagMpeg = 0x50;
constexpr uint16_t kTagMpegLayer3 = 0x55;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The extensible form names its sample coding by a GUID whose first two bytes are the classic tag
// and whose other fourteen are the same for every tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible body is the 16 plain bytes, a 2-byte extension size and the 22-byte extension: 40
// in all.
constexpr uint32_t kPlainFormatBytes = 16;
constexpr uint32_t kExtensibleFormatBytes = 40;
constexpr uint16_t kExtensionBytes = 22;

// Built byte by byte, so p needs no alignment and the result is the same on a host of either byte
// order.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteU32(uint8_t* p, uint32_t v) {
    WriteU16(p, v);
    WriteU16(p + 2, v >> 16);
}

bool HasTag(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// Bytes of one sample of a library format; 0 for none.
uint32_t SampleBytes(int32_t format) {
    // The integer formats are numbered by their byte width, so kWavSamplePcm24 (3) gives 3 bytes.
    if (format >= kWavSamplePcm8 && format <= kWavSamplePcm32)
        return static_cast<uint32_t>(format);
    return format == kWavSampleFloat ? 4u : 0u;
}

// Answers 0 for a pair with no library format: PCM at 24 bits gives 3, PCM at 20 bits gives 0.
int32_t FormatOf(uint16_t tag, uint16_t bits) {
    if (tag == kTagFloat)
        return bits == 32 ? kWavSampleFloat : 0;
    if (tag == kTagPcm && bits % 8 == 0 && bits >= 8 && bits <= 32)
        return bits / 8;
    return 0;
}

// The fields of a whole format chunk of bodySize bytes.
WavReadStatus ReadFormatChunk(const uint8_t* body, uint32_t bodySize, WavInfo& info) {
    if (bodySize < kPlainFormatBytes)
        return kWavFormatError;
    uint16_t tag = ReadU16(body);
    const uint16_t channels = ReadU16(body + 2);
    const uint32_t rate = ReadU32(body + 4);
    const uint16_t blockAlign = ReadU16(body + 12);
    const uint16_t bits = ReadU16(body + 14);
    if (tag == kTagExtensible) {
        if (bodySize < kExtensibleFormatBytes || ReadU16(body + 16) < kExtensionBytes)
            return kWavFormatError;
        // Fewer valid bits than stored ones leave zeros at the bottom: the stored width decodes
        // them right.
        if (ReadU16(body + 18) > bits)
            return kWavFormatError;
        if (std::memcmp(body + 26, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
            return kWavUnsupported;
        // From here the sub-format's tag stands in for the outer one, so the checks below treat
        // both forms alike, including an MPEG tag named by the GUID.
        tag = ReadU16(body + 24);
    }
    if (tag == kTagMpeg || tag == kTagMpegLayer3)
        return kWavFormatError;
    // The rate limit keeps the later cast to int32_t from turning negative.
    if (channels == 0 || rate == 0 || rate > 0x7FFFFFFFu || bits == 0)
        return kWavFormatError;
    const int32_t format = FormatOf(tag, bits);
    if (format == 0 || channels > kWavMaxChannels)
        return kWavUnsupported;
    // Frame steps are later computed from channels and bits, so the stored step must agree: stereo
    // 24-bit needs exactly 6.
    if (blockAlign != channels * SampleBytes(format))
        return kWavFormatError;
    info.format = format;
    info.channels = channels;
    info.rate = static_cast<int32_t>(rate);
    info.bits = bits;
    return kWavOk;
}

} // namespace

WavReadStatus ReadWavInfo(const uint8_t* bytes, size_t size, WavInfo& info) {
    if (bytes == nullptr || size < 12 || !HasTag(bytes, "RIFF") || !HasTag(bytes + 8, "WAVE"))
        return kWavFormatError;
    // The RIFF size is not trusted (streaming writers leave it 0 or all ones): the walk is bounded
    // by the bytes alone. Positions are 64-bit so that a lying size cannot wrap them.
    const uint64_t end = size;
    uint64_t position = 12;
    WavInfo found;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t dataStart = 0;
    uint64_t dataClaimed = 0;
    uint64_t dataPresent = 0;
    // The two chunks may come in either order. The walk stops once both are known, so damage after
    // them goes unnoticed.
    while (position + 8 <= end && !(haveFormat && haveData)) {
        const uint8_t* header = bytes + position;
        const uint32_t claimed = ReadU32(header + 4);
        const uint64_t body = position + 8;
        // Written as a subtraction from end, which cannot underflow because the loop guarantees
        // body <= end. A chunk claiming 1000 bytes with 600 left gets 600.
        const uint64_t present = claimed < end - body ? claimed : end - body;
        if (!haveFormat && HasTag(header, "fmt ")) {
            if (present < claimed)
                return kWavFormatError;
            const WavReadStatus status = ReadFormatChunk(bytes + body, claimed, found);
            if (status != kWavOk)
                return status;
            haveFormat = true;
        } else if (!haveData && HasTag(header, "data")) {
            haveData = true;
            dataStart = body;
            dataClaimed = claimed;
            dataPresent = present;
        }
        // Advances by the claimed size, not the present one, so a chunk running past the end also
        // ends the walk. A claim of 5 moves on 6 bytes.
        position = body + claimed + (claimed & 1u);
    }
    if (!haveFormat)
        return kWavFormatError;
    if (!haveData)
        return kWavTruncated;
    // Never zero here: ReadFormatChunk has rejected zero channels and widths under 8 bits, so the
    // division holds.
    const uint32_t frameBytes = WavFrameBytes(found);
    const uint64_t frames = dataPresent / frameBytes;
    // An empty data chunk that claims nothing more is valid and gives 0 frames. Claiming 4000
    // bytes with 3 present and 4-byte frames is truncated.
    if (frames == 0 && dataClaimed > dataPresent)
        return kWavTruncated;
    if (dataStart > 0xFFFFFFFFu)
        return kWavUnsupported;
    found.frameCount = static_cast<uint32_t>(frames);
    found.dataOffset = static_cast<uint32_t>(dataStart);
    // Drops a partial last frame: 10 bytes of 4-byte frames give 2 frames and 8 bytes.
    found.dataBytes = static_cast<uint32_t>(frames * frameBytes);
    info = found;
    return kWavOk;
}

const char* WavReadStatusText(WavReadStatus status) {
    switch (status) {
    case kWavOk:
        return "no error";
    case kWavFormatError:
        return "not WAV data, or a format chunk that cannot be read";
    case kWavTruncated:
        return "the data ends before its first frame";
    case kWavUnsupported:
        return "a WAV sample coding this reader does not decode";
    }
    // Reached only by a value outside the enumerators.
    return "unknown WAV read status";
}

uint32_t ConvertWavFramesToFloat(const WavInfo& info, const uint8_t* bytes, size_t size, uint32_t firstFrame,
                                 uint32_t frameCount, float* out) {
    const uint32_t sampleBytes = SampleBytes(info.format);
    // The sample size comes from format but the frame step from bits, so a caller-filled info in
    // which they disagree is refused.
    if (bytes == nullptr || out == nullptr || sampleBytes == 0 ||
        static_cast<uint32_t>(info.bits) != sampleBytes * 8 || info.channels < 1 ||
        info.channels > kWavMaxChannels)
        return 0;
    const uint32_t frameBytes = WavFrameBytes(info);
    uint64_t available = info.frameCount;
    // Must precede the subtraction below, which would wrap for an offset past the end.
    if (info.dataOffset >= size)
        return 0;
    const uint64_t inBytes = (size - info.dataOffset) / frameBytes;
    if (inBytes < available)
        available = inBytes;
    if (firstFrame >= available)
        return 0;
    // Compares against the remainder rather than adding firstFrame and frameCount, which could
    // overflow. With 100 available, 20 frames from 90 become 10.
    const uint32_t frames =
        static_cast<uint32_t>(frameCount < available - firstFrame ? frameCount : available - firstFrame);
    const uint8_t* p = bytes + info.dataOffset + static_cast<uint64_t>(firstFrame) * frameBytes;
    const uint32_t samples = frames * static_cast<uint32_t>(info.channels);
    // WAV's 8-bit samples are unsigned; every wider format is sound memory's own, whose conversion
    // serves here too.
    if (info.format == kWavSamplePcm8) {
        // Byte 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
        for (uint32_t i = 0; i < samples; ++i)
            out[i] = static_cast<float>(static_cast<int32_t>(p[i]) - 128) * (1.0f / 128.0f);
    } else {
        AudioSamplesToFloat(info.format, p, samples, out);
    }
    return frames;
}

bool WriteWavHeader(int32_t format, int32_t channels, int32_t rate, uint32_t dataBytes,
                    uint8_t out[kWavCanonicalHeaderSize]) {
    const uint32_t sampleBytes = SampleBytes(format);
    if (out == nullptr || sampleBytes == 0 || channels < 1 || channels > kWavMaxChannels || rate < 1)
        return false;
    const uint32_t blockAlign = static_cast<uint32_t>(channels) * sampleBytes;
    // Widened before multiplying, so the range check below sees the true product.
    const uint64_t byteRate = static_cast<uint64_t>(rate) * blockAlign;
    // The RIFF size leaves out its own tag and size field: 36 header bytes remain, so 1000 data
    // bytes store 1036.
    const uint32_t riffRest = kWavCanonicalHeaderSize - 8;
    if (byteRate > 0xFFFFFFFFu || dataBytes > 0xFFFFFFFFu - riffRest)
        return false;
    std::memcpy(out, "RIFF", 4);
    WriteU32(out + 4, dataBytes + riffRest);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    WriteU32(out + 16, kPlainFormatBytes);
    WriteU16(out + 20, format == kWavSampleFloat ? kTagFloat : kTagPcm);
    WriteU16(out + 22, static_cast<uint32_t>(channels));
    WriteU32(out + 24, static_cast<uint32_t>(rate));
    WriteU32(out + 28, static_cast<uint32_t>(byteRate));
    WriteU16(out + 32, blockAlign);
    WriteU16(out + 34, sampleBytes * 8);
    std::memcpy(out + 36, "data", 4);
    WriteU32(out + 40, dataBytes);
    return true;
}
