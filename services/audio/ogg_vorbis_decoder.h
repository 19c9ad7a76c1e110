#pragma once
// Ogg Vorbis decoding of a whole encoded file held in memory, for sounds opened from memory and for
// the decoder that feeds a stream 16-bit block by block.
//
//   OggVorbisDecoder decoder;
//   if (decoder.Open(bytes, size) == OggVorbisResult::kOk) {     // bytes stay alive until Close
//       const OggVorbisInfo& info = decoder.Info();
//       while (decoder.DecodePcm16(block, kFrames, &frames) == OggVorbisResult::kOk && frames != 0)
//           ...;                                                  // frames x channels samples
//   }
//
// The bytes are borrowed, never copied: the caller keeps them alive and unchanged while the decoder
// is open. Failures answer a result and leave the decoder as it was (a failed Open leaves it
// closed); nothing here logs, because the callers report in their own terms (the sound system keeps
// the last error, a stream retries). Anything that is not a complete Ogg Vorbis stream (other Ogg
// codecs, MPEG, tracker modules, garbage, a file cut short) gives kFormatError.
//
// Threads: one decoder is used by one thread at a time; separate decoders are independent.

#include <cstddef>
#include <cstdint>

enum class OggVorbisResult : int32_t {
    kOk = 0,
    kFormatError,     // not Ogg Vorbis data, or data the decoder cannot read
    kOutOfMemory,     // the decoder's tables could not be allocated
    kNotOpen,         // no stream is open
    kInvalidArgument, // a null buffer, or a size beyond what the decoder takes
    kSeekOutOfRange,  // a frame at or past the end of the stream
};

struct OggVorbisInfo {
    int32_t channels = 0;
    int32_t sampleRate = 0;
    uint32_t frameCount = 0; // length in sample frames
};

// The Ogg first-page test: the capture pattern, stream structure version 0, a first page that
// begins the stream (and neither continues a packet nor ends the stream) and whose first packet is
// a Vorbis identification header with at least one channel. Answers the header's channel count
// through channels (0 when the answer is false).
bool IsOggVorbisData(const void* bytes, size_t length, int32_t* channels);

class OggVorbisDecoder {
public:
    OggVorbisDecoder() = default;
    ~OggVorbisDecoder();
    OggVorbisDecoder(const OggVorbisDecoder&) = delete;
    OggVorbisDecoder& operator=(const OggVorbisDecoder&) = delete;

    // Opens the stream in bytes[0, length), closing any open one first.
    OggVorbisResult Open(const void* bytes, size_t length);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // Zeroes while closed.
    const OggVorbisInfo& Info() const { return info_; }
    // The frame the next decode starts at.
    uint32_t Position() const { return position_; }

    // Decodes up to maxFrames frames, interleaved, into out (room for maxFrames x channels
    // samples). frames is set to the count decoded: fewer than asked only at the end, 0 there.
    OggVorbisResult DecodePcm16(int16_t* out, uint32_t maxFrames, uint32_t* frames);
    OggVorbisResult DecodeFloat(float* out, uint32_t maxFrames, uint32_t* frames);

    // The next decode starts exactly at the given frame.
    OggVorbisResult Seek(uint32_t frame);

private:
    template <class Sample> OggVorbisResult Decode(Sample* out, uint32_t maxFrames, uint32_t* frames);

    void* handle_ = nullptr; // the decoder's own state
    char* memory_ = nullptr; // every allocation of the decoder comes from this block
    OggVorbisInfo info_;
    uint32_t position_ = 0;
};
