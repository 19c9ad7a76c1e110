#pragma once
// The sound object of the audio library, shared by the files of the sound store: creation
// (audio_sound_creation.cpp), the calls on a sound (audio_sound.cpp), sample access
// (audio_sound_sample.cpp), cursors (audio_sound_cursor.cpp), streams (audio_sound_stream.cpp) and
// recording (audio_recording.cpp). Only the library's own files include this.
//
// A sound is one of three kinds:
//   sample             PCM frames in the sound's own format, owned, or borrowed from the caller's
//                      memory (OPENMEMORY_POINT) when the bytes can be played as they are;
//   compressed sample  the encoded Ogg bytes, owned or borrowed, decoded by every cursor itself;
//   stream             a decoder refilled into a buffer by the stream thread (a stream from
//                      memory keeps the encoded bytes too).
//
// Every field is guarded by the library lock, except a stream's decoder, which only the thread
// that creates the sound and then the stream thread use (audio_sound_stream.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"
#include "services/audio/audio_sample_format.h"

class AudioSoundStream;

// Frames, lengths and positions the library cannot know (an endless user stream).
constexpr uint32_t kAudioLengthUnknown = 0xffffffffu;
// The channels one sound may carry: the mixer's most input channels.
constexpr int32_t kAudioSoundMaxChannels = 8;

// What a sound's frames are.
struct AudioSoundLayout {
    int32_t type = kAudioSoundTypeUnknown;
    int32_t format = kAudioFormatNone;
    int32_t channels = 0;
    int32_t rate = 0;
    uint32_t frames = kAudioLengthUnknown;
    uint32_t rawBytes = 0; // the encoded bytes of the data, headers left out

    uint32_t FrameBytes() const;
};

// Bytes held in memory: the sound's own copy, or the caller's bytes it borrows.
struct AudioSoundBytes {
    std::vector<uint8_t> owned;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool Owned() const { return !owned.empty(); }
};
// The bytes of a copy, or a view of borrowed bytes.
std::shared_ptr<AudioSoundBytes> MakeOwnedSoundBytes(std::vector<uint8_t> bytes);
std::shared_ptr<AudioSoundBytes> MakeBorrowedSoundBytes(const uint8_t* data, uint32_t size);

struct AudioSound {
    AudioSystem* system = nullptr;
    AudioMode mode = 0;
    AudioSoundLayout layout;
    float frequency = 0.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t priority = 128;
    void* userData = nullptr;
    std::shared_ptr<AudioSoundBytes> sample;  // samples
    std::shared_ptr<AudioSoundBytes> encoded; // compressed samples, and streams from memory
    std::shared_ptr<AudioSoundStream> stream; // streams
    uint32_t readOffset = 0;                  // bytes of a sample FMOD_Sound_ReadData has given
};

// The set of live sounds (under the library lock).
void AudioSoundRegister(AudioSound* sound);
void AudioSoundUnregister(AudioSound* sound);
// A live sound as a mutable object, or null.
AudioSound* AudioSoundFind(const AudioSound* sound);

// How every call on a sound begins, under the lock: the call log line (format's first argument is
// the sound's name) and an injected result, then the live sound or kAudioErrInvalidParam.
template <class... Args>
AudioResult EnterSoundCall(const char* function, const AudioSound* handle, AudioSound** sound,
                           const char* format, Args... args) {
    *sound = nullptr;
    if (AudioResult injected =
            AudioLibraryEnter(function, format, AudioLibraryHandleName(handle).c_str(), args...))
        return injected;
    *sound = AudioSoundFind(handle);
    return *sound == nullptr ? kAudioErrInvalidParam : kAudioOk;
}

// Recording into a sound that goes away stops; a system released forgets its recordings and
// capture endpoints (audio_recording.cpp).
void AudioRecordingForgetSound(AudioSound* sound);
void AudioRecordingForgetSystem(AudioSystem* system);
