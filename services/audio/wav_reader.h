#pragma once
// WavReader: reads the layout of RIFF/WAVE bytes held in memory, turns a range of their frames into
// interleaved floats, and writes the canonical 44-byte header in front of raw samples (the mixer's
// WAV output and the wrapping of raw PCM into a WAV sound).
//
// Accepted: PCM (tag 1) with 8, 16, 24 or 32 bits, IEEE float (tag 3) with 32 bits, and the
// extensible form (tag 0xFFFE) whose sub-format names one of the two. Unknown chunks are skipped,
// odd chunk sizes are followed by their pad byte, and no size stored in the bytes is trusted beyond
// the bytes present: a data chunk that claims more is cut to the whole frames that are there.
//
// Failures, answered without a report (the caller knows what it was opening and reports once):
//   kWavFormatError   not WAV data: empty or not RIFF/WAVE (MPEG streams, tracker modules and
//                     the rest), an MPEG tag inside RIFF, no format chunk, or one that cannot be
//                     read or contradicts itself
//   kWavTruncated     a readable format chunk, but the bytes end before any whole frame of data
//   kWavUnsupported   a well-formed format chunk this reader does not decode (another tag or
//                     sub-format, another sample width, more than kWavMaxChannels channels)
//
// Every function reads only the bytes it is given and holds no state: any thread may call them.
//
//   WavInfo info;
//   if (ReadWavInfo(bytes, size, info) == kWavOk)
//       ConvertWavFramesToFloat(info, bytes, size, 0, info.frameCount, floats);

#include <cstddef>
#include <cstdint>

// The library's sample formats, as sound clips store them.
enum WavSampleFormat : int32_t {
    kWavSamplePcm8 = 1,  // unsigned bytes, 128 is silence
    kWavSamplePcm16 = 2, // signed little-endian
    kWavSamplePcm24 = 3,
    kWavSamplePcm32 = 4,
    kWavSampleFloat = 5, // IEEE 32-bit little-endian
};

enum WavReadStatus : int32_t {
    kWavOk = 0,
    kWavFormatError,
    kWavTruncated,
    kWavUnsupported,
};

// The most channels one frame may carry.
constexpr int32_t kWavMaxChannels = 32;
constexpr size_t kWavCanonicalHeaderSize = 44;

struct WavInfo {
    int32_t format = 0; // a WavSampleFormat
    int32_t channels = 0;
    int32_t rate = 0; // frames per second
    int32_t bits = 0; // stored bits per sample (8, 16, 24 or 32)
    uint32_t frameCount = 0;
    uint32_t dataOffset = 0; // of the first frame, from the start of the bytes
    uint32_t dataBytes = 0;  // frameCount whole frames
};

// Reads the layout of size bytes; info is written only on kWavOk.
WavReadStatus ReadWavInfo(const uint8_t* bytes, size_t size, WavInfo& info);

// A short text for the log.
const char* WavReadStatusText(WavReadStatus status);

// Bytes of one frame of the format.
inline uint32_t WavFrameBytes(const WavInfo& info) {
    return static_cast<uint32_t>(info.channels) * static_cast<uint32_t>(info.bits / 8);
}

// Converts frames firstFrame .. firstFrame + frameCount - 1 of the data that info describes in
// bytes into interleaved floats in out (room for frameCount x channels). Integer samples are
// scaled by 2^(bits - 1), so the most negative value gives -1 and zero gives 0; float samples are
// copied. Frames past the end of the data, or of the size bytes, are not converted. Answers the
// frames converted.
uint32_t ConvertWavFramesToFloat(const WavInfo& info, const uint8_t* bytes, size_t size, uint32_t firstFrame,
                                 uint32_t frameCount, float* out);

// Writes the canonical 44-byte header of dataBytes bytes of samples in format (PCM tag for the
// integer formats, float tag for kWavSampleFloat) into out. False, and nothing written, for a format
// outside 1..5, a channel count outside 1..kWavMaxChannels, a rate below 1, or a data size whose
// RIFF size or byte rate does not fit 32 bits.
bool WriteWavHeader(int32_t format, int32_t channels, int32_t rate, uint32_t dataBytes,
                    uint8_t out[kWavCanonicalHeaderSize]);
