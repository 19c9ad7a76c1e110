#include "services/audio/ogg_vorbis_decoder.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

// Declarations only: the decoder's body is compiled by stb_vorbis_unit.c.
#define STB_VORBIS_NO_STDIO 1
#define STB_VORBIS_HEADER_ONLY 1
#include <stb/stb_vorbis.h>

namespace {

// An Ogg page: a 27-byte header (capture pattern, version, header type, granule position, serial,
// sequence, checksum, segment count at byte 26), the segment table, then the body.
constexpr size_t kPageHeaderSize = 27;
constexpr size_t kSerialOffset = 14;
constexpr size_t kSegmentCountOffset = 26;
constexpr uint8_t kPageContinuesPacket = 0x01;
constexpr uint8_t kPageBeginsStream = 0x02;
constexpr uint8_t kPageEndsStream = 0x04;
// The decoder's memory block: its first size, and the size past which it stops growing for a
// small file.
constexpr size_t kFirstDecoderMemory = 256 * 1024;
constexpr size_t kMostDecoderMemory = 4 * 1024 * 1024;
// The identification packet: type 1, "vorbis", a 32-bit version, then the channel count.
constexpr size_t kIdentificationChannelOffset = 11;

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool IsPageStart(const uint8_t* page) {
    return std::memcmp(page, "OggS", 4) == 0 && page[4] == 0;
}

// The decoder reads whatever it is handed, and reads a file cut short up to the cut as if it ended
// there. Walking the pages first makes a cut file a format error: every page of the first logical
// stream, from the first one, must lie whole in the bytes, up to the page that ends that stream.
bool HoldsWholeStream(const uint8_t* data, size_t length) {
    const uint32_t serial = ReadLe32(data + kSerialOffset);
    size_t at = 0;
    while (length - at >= kPageHeaderSize) {
        const uint8_t* page = data + at;
        if (!IsPageStart(page))
            return false;
        const size_t segments = page[kSegmentCountOffset];
        if (length - at - kPageHeaderSize < segments)
            return false;
        size_t size = kPageHeaderSize + segments;
        for (size_t i = 0; i < segments; ++i)
            size += page[kPageHeaderSize + i];
        if (length - at < size)
            return false;
        if ((page[5] & kPageEndsStream) != 0 && ReadLe32(page + kSerialOffset) == serial)
            return true;
        at += size;
    }
    return false;
}

// The decoder sizes its comment tables from the counts in the comment packet and, when one of
// them cannot be allocated, frees entries it never set. Every count must therefore fit the packet:
// type 3, "vorbis", the vendor text, the comment count, each comment's length and text.
bool CommentPacketIsConsistent(const uint8_t* data, size_t length) {
    size_t at = kPageHeaderSize + data[kSegmentCountOffset];
    for (size_t i = 0; i < data[kSegmentCountOffset]; ++i)
        at += data[kPageHeaderSize + i];
    std::vector<uint8_t> packet;
    bool whole = false;
    while (!whole && at <= length && length - at >= kPageHeaderSize) {
        const uint8_t* page = data + at;
        const size_t segments = page[kSegmentCountOffset];
        size_t body = kPageHeaderSize + segments;
        if (!IsPageStart(page) || length - at < body)
            return false;
        for (size_t i = 0; i < segments && !whole; ++i) {
            const size_t lace = page[kPageHeaderSize + i];
            if (length - at - body < lace)
                return false;
            packet.insert(packet.end(), page + body, page + body + lace);
            body += lace;
            whole = lace < 255;
        }
        for (size_t i = 0; i < segments; ++i)
            at += page[kPageHeaderSize + i];
        at += kPageHeaderSize + segments;
    }
    size_t cursor = 7;
    auto skipText = [&]() {
        if (packet.size() - cursor < 4)
            return false;
        const uint32_t size = ReadLe32(packet.data() + cursor);
        cursor += 4;
        if (packet.size() - cursor < size)
            return false;
        cursor += size;
        return true;
    };
    if (!whole || packet.size() < cursor || packet[0] != 3 ||
        std::memcmp(packet.data() + 1, "vorbis", 6) != 0 || !skipText() || packet.size() - cursor < 4)
        return false;
    const uint32_t comments = ReadLe32(packet.data() + cursor);
    cursor += 4;
    for (uint32_t i = 0; i < comments; ++i)
        if (!skipText())
            return false;
    return true;
}

stb_vorbis* Handle(void* handle) {
    return static_cast<stb_vorbis*>(handle);
}

int DecodeInterleaved(stb_vorbis* f, int channels, int16_t* out, int samples) {
    return stb_vorbis_get_samples_short_interleaved(f, channels, out, samples);
}

int DecodeInterleaved(stb_vorbis* f, int channels, float* out, int samples) {
    return stb_vorbis_get_samples_float_interleaved(f, channels, out, samples);
}

// Errors the decoder leaves behind that are not a fault of the data read so far.
bool IsStreamFault(int error) {
    return error != VORBIS__no_error && error != VORBIS_need_more_data;
}

} // namespace

bool IsOggVorbisData(const void* bytes, size_t length, int32_t* channels) {
    if (channels != nullptr)
        *channels = 0;
    if (bytes == nullptr || length < kPageHeaderSize + 1)
        return false;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (!IsPageStart(data))
        return false;
    const uint8_t type = data[5];
    if ((type & kPageBeginsStream) == 0 || (type & (kPageContinuesPacket | kPageEndsStream)) != 0)
        return false;
    const size_t segments = data[kSegmentCountOffset];
    const size_t packet = kPageHeaderSize + segments;
    if (segments == 0 || length <= packet + kIdentificationChannelOffset)
        return false;
    if (data[packet] != 1 || std::memcmp(data + packet + 1, "vorbis", 6) != 0)
        return false;
    const uint8_t count = data[packet + kIdentificationChannelOffset];
    if (count == 0)
        return false;
    if (channels != nullptr)
        *channels = count;
    return true;
}

OggVorbisDecoder::~OggVorbisDecoder() {
    Close();
}

OggVorbisResult OggVorbisDecoder::Open(const void* bytes, size_t length) {
    Close();
    if (bytes == nullptr && length != 0)
        return OggVorbisResult::kInvalidArgument;
    if (length > static_cast<size_t>(INT_MAX))
        return OggVorbisResult::kInvalidArgument;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (!IsOggVorbisData(bytes, length, nullptr) || !HoldsWholeStream(data, length) ||
        !CommentPacketIsConsistent(data, length))
        return OggVorbisResult::kFormatError;
    // The decoder takes all its memory from one block of ours, because after a failed setup it
    // loses some of what it allocated itself. The block grows until the setup fits; the comment
    // tables, checked above to fit the packet, take at most three times the file's size.
    const size_t most = kMostDecoderMemory > 3 * length + kFirstDecoderMemory
                            ? kMostDecoderMemory
                            : 3 * length + kFirstDecoderMemory;
    stb_vorbis* f = nullptr;
    for (size_t size = kFirstDecoderMemory; f == nullptr; size *= 2) {
        if (size > static_cast<size_t>(INT_MAX))
            return OggVorbisResult::kFormatError;
        char* memory = new (std::nothrow) char[size];
        if (memory == nullptr)
            return OggVorbisResult::kOutOfMemory;
        const stb_vorbis_alloc block = {memory, static_cast<int>(size)};
        int error = VORBIS__no_error;
        f = stb_vorbis_open_memory(static_cast<const unsigned char*>(bytes), static_cast<int>(length), &error,
                                   &block);
        if (f != nullptr) {
            memory_ = memory;
            break;
        }
        delete[] memory;
        // No real stream needs the largest block.
        if (error != VORBIS_outofmem || size >= most)
            return OggVorbisResult::kFormatError;
    }
    const stb_vorbis_info info = stb_vorbis_get_info(f);
    const unsigned int frames = stb_vorbis_stream_length_in_samples(f);
    // A stream whose length cannot be found cannot be seeked in nor told apart from a cut one.
    handle_ = f;
    if (info.channels <= 0 || info.sample_rate == 0 || info.sample_rate > INT_MAX || frames == 0) {
        Close();
        return OggVorbisResult::kFormatError;
    }
    info_.channels = info.channels;
    info_.sampleRate = static_cast<int32_t>(info.sample_rate);
    info_.frameCount = frames;
    position_ = 0;
    return OggVorbisResult::kOk;
}

void OggVorbisDecoder::Close() {
    if (handle_ != nullptr)
        stb_vorbis_close(Handle(handle_));
    handle_ = nullptr;
    delete[] memory_;
    memory_ = nullptr;
    info_ = OggVorbisInfo();
    position_ = 0;
}

template <class Sample>
OggVorbisResult OggVorbisDecoder::Decode(Sample* out, uint32_t maxFrames, uint32_t* frames) {
    if (frames != nullptr)
        *frames = 0;
    if (handle_ == nullptr)
        return OggVorbisResult::kNotOpen;
    if (frames == nullptr || (out == nullptr && maxFrames != 0))
        return OggVorbisResult::kInvalidArgument;
    stb_vorbis* f = Handle(handle_);
    const uint32_t channels = static_cast<uint32_t>(info_.channels);
    // The decoder counts samples in an int: a large request is served in several calls.
    const uint32_t chunkFrames = static_cast<uint32_t>(INT_MAX) / channels;
    stb_vorbis_get_error(f); // clears what an earlier call left
    uint32_t done = 0;
    while (done < maxFrames) {
        const uint32_t ask = maxFrames - done < chunkFrames ? maxFrames - done : chunkFrames;
        const int got = DecodeInterleaved(f, info_.channels, out + static_cast<size_t>(done) * channels,
                                          static_cast<int>(ask * channels));
        done += static_cast<uint32_t>(got > 0 ? got : 0);
        if (static_cast<uint32_t>(got) < ask)
            break;
    }
    position_ += done;
    *frames = done;
    // Fewer frames than asked is the end of the stream, unless the decoder stopped at damaged data.
    if (done < maxFrames && IsStreamFault(stb_vorbis_get_error(f)))
        return OggVorbisResult::kFormatError;
    return OggVorbisResult::kOk;
}

OggVorbisResult OggVorbisDecoder::DecodePcm16(int16_t* out, uint32_t maxFrames, uint32_t* frames) {
    return Decode(out, maxFrames, frames);
}

OggVorbisResult OggVorbisDecoder::DecodeFloat(float* out, uint32_t maxFrames, uint32_t* frames) {
    return Decode(out, maxFrames, frames);
}

OggVorbisResult OggVorbisDecoder::Seek(uint32_t frame) {
    if (handle_ == nullptr)
        return OggVorbisResult::kNotOpen;
    if (frame >= info_.frameCount)
        return OggVorbisResult::kSeekOutOfRange;
    stb_vorbis* f = Handle(handle_);
    if (stb_vorbis_seek(f, frame) != 0) {
        position_ = frame;
        return OggVorbisResult::kOk;
    }
    // Damaged pages on the way: go back to where the decoder was, so that it stays as it was.
    stb_vorbis_seek(f, position_);
    return OggVorbisResult::kFormatError;
}
