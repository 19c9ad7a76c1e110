// Sample access of sound clips: conversions between floats and the library's PCM formats, and
// reading and writing a sample sound's data through the library's lock.

#include <cmath>
#include <cstring>

#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "services/audio/audio_sample_format.h"
#include "services/log/log_service.h"

namespace {

// Full scale of each width, as the library reads sound memory: floats in [-1, 1) map onto the whole
// signed range, so a PCM value read and written again comes back unchanged.
constexpr double kScale8 = 128.0;
// The scale is 2 to the power of the width minus one, here 2^15, so a float of 0.5 becomes 16384.
constexpr double kScale16 = 32768.0;
constexpr double kScale32 = 2147483648.0;

// value x scale truncated, held inside the signed range of the width (NaN gives 0).
template <class T> T Saturate(float value, double scale, double low, double high) {
    // The product is taken in double, which holds 2147483647 exactly. In float that limit would
    // round up to 2147483648, and the cast to int32_t would overflow.
    const double scaled = static_cast<double>(value) * scale;
    // NaN is unequal to itself. It must be caught first, since both range tests below are false
    // for it and casting it to an integer is undefined.
    if (!(scaled == scaled))
        return 0;
    if (scaled <= low)
        return static_cast<T>(low);
    if (scaled >= high)
        return static_cast<T>(high);
    // The cast drops the fraction toward zero: at 16 bits, -1.7 becomes -1, not -2.
    return static_cast<T>(scaled);
}

// The limits follow from the scale: 128 gives -128 to 127. An input of 1.0 scales to 128 and is
// therefore stored as 127, while -1.0 reaches -128 exactly.
template <class T> void StoreEach(const float* first, const float* last, void* destination, double scale) {
    const double low = -scale;
    const double high = scale - 1.0;
    T* out = static_cast<T*>(destination);
    for (const float* p = first; p != last; ++p, ++out) {
        const T value = Saturate<T>(*p, scale, low, high);
        std::memcpy(out, &value, sizeof(T));
    }
}

// Widths below 8 bits give 0, which TransferSamples turns away through its frameBytes test before
// it divides by this value.
int32_t BytesPerSample(int32_t bits) {
    return bits / 8;
}

} // namespace

// The range is half open, and destination needs room for one sample of the format per float.
// Integer formats saturate, while the float format is copied as it is, so values beyond full scale
// survive.
void ConvertFloatToPcm(int32_t format, const float* first, const float* last, void* destination) {
    switch (format) {
    case kAudioFormatPcm8:
        StoreEach<int8_t>(first, last, destination, kScale8);
        break;
    case kAudioFormatPcm16:
        StoreEach<int16_t>(first, last, destination, kScale16);
        break;
    case kAudioFormatPcm32:
        StoreEach<int32_t>(first, last, destination, kScale32);
        break;
    case kAudioFormatFloat:
        // An empty range may come with null pointers, which memcpy must not be given even for zero
        // bytes.
        if (last != first)
            std::memcpy(destination, first, static_cast<size_t>(last - first) * sizeof(float));
        break;
    default:
        break; // 24-bit and unknown formats are not written
    }
}

// Here first and last bound bytes, not samples, and destination needs one float per whole sample.
// A format without a sample size leaves destination untouched.
void ConvertPcmToFloat(int32_t format, const void* first, const void* last, float* destination) {
    const uint32_t sampleBytes = AudioFormatSampleBytes(format);
    if (sampleBytes == 0) {
        LogMessage("Samples of an unknown format cannot be converted to floats", 0, kSoundClipSourceName,
                   kSoundClipUnknownFormatLine, kLogModeError, 0, 0);
        return;
    }
    // Reading is the library's own conversion of sound memory; writing truncates, as stored data
    // expects, and so keeps its own.
    const size_t bytes =
        static_cast<size_t>(static_cast<const uint8_t*>(last) - static_cast<const uint8_t*>(first));
    // The division drops an incomplete last sample: 7 bytes of 16-bit data convert to 3 floats.
    AudioSamplesToFloat(format, static_cast<const uint8_t*>(first), bytes / sampleBytes, destination);
}

// Reverses the bytes of each sample in place, so a second call restores them. The count is in
// samples, not bytes, and formats other than 16-bit and 32-bit PCM are left alone.
void SwapSampleBytes(void* samples, int32_t format, uint32_t count) {
    uint8_t* p = static_cast<uint8_t*>(samples);
    if (format == kAudioFormatPcm16) {
        for (uint32_t i = 0; i < count; ++i, p += 2) {
            const uint8_t b = p[0];
            p[0] = p[1];
            p[1] = b;
        }
    } else if (format == kAudioFormatPcm32) {
        // The outer pair is exchanged first, then the inner one: 01 02 03 04 becomes 04 03 02 01.
        for (uint32_t i = 0; i < count; ++i, p += 4) {
            uint8_t b = p[0];
            p[0] = p[3];
            p[3] = b;
            b = p[1];
            p[1] = p[2];
            p[2] = b;
        }
    }
}

void SoundClip::WriteSamples(const float* samples, int32_t frames, int32_t frameOffset) {
    // Dropping const is sound because the writing direction reads from samples and stores into the
    // locked sound memory.
    TransferSamples(const_cast<float*>(samples), frames, frameOffset, true);
}

void SoundClip::ReadSamples(float* samples, int32_t frames, int32_t frameOffset) {
    TransferSamples(samples, frames, frameOffset, false);
}

// Both directions share the checks and the locking. The caller's buffer must hold frames x
// channels_ floats: 100 stereo frames need 200.
void SoundClip::TransferSamples(float* samples, int32_t frames, int32_t frameOffset, bool writing) {
    if (sound_ == nullptr)
        return;
    AudioMode mode = 0;
    FMOD_Sound_GetMode(sound_, &mode);
    if ((mode & FMOD_CREATESTREAM) != 0) {
        LogMessage(writing ? "Samples cannot be written into a streamed sound clip"
                           : "Samples cannot be read from a streamed sound clip",
                   0, kSoundClipSourceName, writing ? kSoundClipWriteStreamLine : kSoundClipReadStreamLine,
                   kLogModeError, GetId(), 0);
        return;
    }
    const int32_t length = GetLengthSamples();
    // A request longer than the clip is shortened, not refused: 1500 frames on a clip of 1000 logs
    // an excess of 500 and goes on with 1000.
    if (frames > length) {
        const std::string text =
            writing ? FormatToString(
                          "Writing samples into the sound clip '%s': %d frames past its end are dropped",
                          GetName(), frames - length)
                    : FormatToString("Reading samples from the sound clip '%s': it holds only %d frames",
                                     GetName(), length);
        LogMessageForObject(text.c_str(), 0, kSoundClipSourceName,
                            writing ? kSoundClipWriteTooLongLine : kSoundClipReadTooLongLine, kLogModeRefusal,
                            GetId());
        frames = length;
    }
    const int32_t sampleBytes = BytesPerSample(bitsPerSample_);
    // A frame is one sample for each channel, so 16-bit stereo takes 2 x 2 = 4 bytes.
    const int32_t frameBytes = sampleBytes * channels_;
    // This also catches an empty clip, whose frames were just cut to 0, and a sample size of 0,
    // which would divide by zero below.
    if (frames <= 0 || frameOffset < 0 || frameBytes <= 0 || samples == nullptr)
        return;
    const uint32_t requested = static_cast<uint32_t>(frameBytes) * static_cast<uint32_t>(frames);
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t length1 = 0;
    uint32_t length2 = 0;
    // The lock works in bytes: frame 10 of 16-bit stereo starts at byte 40. It can answer with two
    // separate parts.
    const AudioResult locked = FMOD_Sound_Lock(sound_, static_cast<uint32_t>(frameBytes) * frameOffset,
                                               requested, &part1, &part2, &length1, &length2);
    // A failed lock holds nothing, so this path returns without unlocking.
    if (locked != kAudioOk) {
        LogMessage(
            FormatToString("Locking the sound clip's samples failed: %s", AudioResultText(locked)).c_str(), 0,
            kSoundClipSourceName, writing ? kSoundClipWriteLockLine : kSoundClipReadLockLine, kLogModeError,
            GetId(), 0);
        return;
    }
    // The sum is taken in 64 bits so that it cannot wrap to a small value. With more bytes than
    // requested nothing is copied, as the copy would run past the end of samples.
    if (static_cast<uint64_t>(length1) + length2 > requested) {
        LogMessageForObject(
            FormatToString("The sound clip '%s' was handed %u bytes more than the %u it asked for", GetName(),
                           length1 + length2 - requested, requested)
                .c_str(),
            0, kSoundClipSourceName, writing ? kSoundClipWriteOverrunLine : kSoundClipReadOverrunLine,
            kLogModeRefusal, GetId());
    } else {
        // The second part, when the range wraps, continues at the first part's sample count.
        const uint32_t count1 = length1 / static_cast<uint32_t>(sampleBytes);
        const uint32_t count2 = part2 != nullptr ? length2 / static_cast<uint32_t>(sampleBytes) : 0;
        if (writing) {
            // With 16-bit samples and parts of 300 and 100 bytes, the first takes floats 0 to 149
            // and the second floats 150 to 199.
            ConvertFloatToPcm(sampleFormat_, samples, samples + count1, part1);
            if (count2 != 0)
                ConvertFloatToPcm(sampleFormat_, samples + count1, samples + count1 + count2, part2);
        } else {
            ConvertPcmToFloat(sampleFormat_, part1, static_cast<uint8_t*>(part1) + count1 * sampleBytes,
                              samples);
            if (count2 != 0)
                ConvertPcmToFloat(sampleFormat_, part2, static_cast<uint8_t*>(part2) + count2 * sampleBytes,
                                  samples + count1);
        }
    }
    // The overrun branch comes here too, since its lock succeeded. The library needs the same
    // pointers and lengths that the lock returned.
    FMOD_Sound_Unlock(sound_, part1, part2, length1, length2);
}
