// What sound clips know about sound data themselves: the sound type an extension names, the WAV
// header that wraps raw PCM, and the first page of Ogg Vorbis data.

#include <cctype>
#include <cstring>

#include "audio/sound_clip.h"
#include "services/audio/wav_reader.h"

namespace {

struct ExtensionType {
    const char* extension;
    int32_t soundType;
};

// Three-letter extensions are tested first, then the tracker formats by their whole text.
constexpr ExtensionType kThreeLetterTypes[] = {
    {"ogg", kAudioSoundTypeOggVorbis},
    {"mp3", kAudioSoundTypeMpeg},
    {"mp2", kAudioSoundTypeMpeg},
    {"wav", kAudioSoundTypeWav},
};
constexpr ExtensionType kTrackerTypes[] = {
    {"it", 10},
    {"xm", 21},
    {"s3m", 17},
    {"mod", 12},
};

constexpr uint32_t kOggHeaderMinimum = 40;

} // namespace

int32_t SoundTypeFromExtension(const char* extension) {
    if (extension == nullptr)
        return kAudioSoundTypeUnknown;
    if (std::strlen(extension) == 3) {
        for (const ExtensionType& row : kThreeLetterTypes) {
            if (std::strcmp(extension, row.extension) == 0)
                return row.soundType;
        }
    }
    for (const ExtensionType& row : kTrackerTypes) {
        if (std::strcmp(extension, row.extension) == 0)
            return row.soundType;
    }
    return kAudioSoundTypeUnknown;
}

bool IsPlayableSoundExtension(const char* extension) {
    const int32_t type = SoundTypeFromExtension(extension);
    return type != kAudioSoundTypeUnknown && type != kAudioSoundTypeMpeg;
}

CoreString ToLowerCopy(const char* text) {
    CoreString out(text != nullptr ? text : "");
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void BuildWavHeader(int32_t bits, int32_t rate, uint32_t n, int32_t channels, uint8_t header[44]) {
    // One header writer serves the library and the clips; what it cannot describe leaves a header
    // that no reader accepts rather than one that lies about the data.
    if (bits % 8 != 0 || !WriteWavHeader(bits / 8, channels, rate, n, header))
        std::memset(header, 0, kWavCanonicalHeaderSize);
}

bool IsOggVorbisHeader(const void* bytes, uint32_t length, int32_t* channels) {
    if (channels != nullptr)
        *channels = 0;
    if (bytes == nullptr || length < kOggHeaderMinimum)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A first page of one segment: the identification packet starts right after the 28-byte header.
    if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
        return false;
    if ((p[5] & 0x02) == 0 || (p[5] & 0x05) != 0)
        return false;
    if (p[28] != 1 || std::memcmp(p + 29, "vorbis", 6) != 0)
        return false;
    if (channels != nullptr)
        *channels = p[39];
    return true;
}

void SoundClip::WrapRawPcmAsWav(int32_t frequency, uint32_t byteCount, int32_t channels, int32_t bits,
                                const void* data) {
    GrowArray<uint8_t> wrapped(audioBytes_.category());
    if (!wrapped.Resize(kWavCanonicalHeaderSize + byteCount))
        return;
    BuildWavHeader(bits, frequency, byteCount, channels, wrapped.data());
    if (byteCount != 0)
        std::memcpy(wrapped.data() + kWavCanonicalHeaderSize, data, byteCount);
    // The data may be the clip's own bytes: they are replaced only once copied.
    audioBytes_.Swap(wrapped);
    channels_ = channels;
    frequency_ = frequency;
    sampleFormat_ = kAudioFormatPcm16;
    soundType_ = kAudioSoundTypeWav;
}
