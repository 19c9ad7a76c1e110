// The sound-creation and sound-playing services of the sound system, for clips and emitters. A
// failing library call gives null and keeps its result as the last error for the caller; nothing
// is logged here.

#include <cstring>

#include "audio/audio_stream_source.h"
#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/memory/category_stl_allocator.h"
#include "services/strings/utf8_to_utf16.h"

namespace {

// Modes whose first argument is not a UTF-8 path: memory, user sounds, or a path already in UTF-16.
constexpr AudioMode kNotUtf8PathModes =
    FMOD_OPENMEMORY_POINT | FMOD_UNICODE | FMOD_OPENMEMORY | FMOD_OPENUSER;
static_assert(kNotUtf8PathModes == 0x11000c00u, "the four modes that name no UTF-8 path");

constexpr uint32_t kSourceDecodeFrames = 16384;
constexpr uint32_t kDecoderDecodeFrames = 4096;
constexpr uint32_t kUnknownLength = 0xffffffffu;
constexpr int32_t kDecoderBytesPerSample = 2; // the decoder pushes 16-bit PCM

// Every clip sound rolls off through the emitters' callback and loops in software; the loop is
// switched off again once made, so a channel loops only when its emitter asks.
constexpr AudioMode kClipSoundModes = FMOD_3D_CUSTOMROLLOFF | FMOD_SOFTWARE | FMOD_LOOP_NORMAL;
static_assert(kClipSoundModes == 0x4000042u, "custom rolloff, software, loop");
// A decoder's clip is a user stream fed by the PCM read callback, its tags never looked for.
constexpr AudioMode kDecoderStreamModes =
    kClipSoundModes | FMOD_IGNORETAGS | FMOD_OPENUSER | FMOD_CREATESTREAM;
static_assert(kDecoderStreamModes == 0x60004c2u, "a user stream of a clip");

AudioMode DimensionMode(bool is3D) {
    return is3D ? FMOD_3D : FMOD_2D;
}

AudioCreateSoundInfo ZeroedCreateSoundInfo() {
    AudioCreateSoundInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = static_cast<int32_t>(sizeof(info));
    return info;
}

// The byte length of seconds of 16-bit PCM; the record holds its low 32 bits.
uint32_t DecoderStreamBytes(double seconds, int32_t frequency, int32_t channels) {
    if (!(seconds > 0.0))
        return kUnknownLength;
    const double bytes = seconds * frequency * channels * kDecoderBytesPerSample;
    if (!(bytes > 0.0))
        return 0;
    // 2^64 and above has no integer to truncate to; its low 32 bits are zero.
    if (bytes >= 18446744073709551616.0)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(bytes));
}

} // namespace

AudioSound* SoundSystem::MakeSound(const char* nameOrData, AudioMode mode, AudioCreateSoundInfo* info) {
    if (system_ == nullptr) {
        RecordFailure(kAudioErrUninitialized);
        return nullptr;
    }
    AudioSound* sound = nullptr;
    const AudioResult result = FMOD_System_CreateSound(system_, nameOrData, mode, info, &sound);
    if (result != kAudioOk) {
        RecordFailure(result);
        return nullptr;
    }
    FMOD_Sound_SetMode(sound, FMOD_LOOP_OFF);
    return sound;
}

AudioSound* SoundSystem::CreateSound(const char* nameOrData, AudioCreateSoundInfo* info, AudioMode mode) {
    CoreVector<char16_t> path;
    if ((mode & kNotUtf8PathModes) == 0 && nameOrData != nullptr) {
        Utf8ToUtf16(nameOrData, std::strlen(nameOrData), path);
        path.push_back(u'\0');
        path.push_back(u'\0');
        nameOrData = reinterpret_cast<const char*>(path.data());
        mode |= FMOD_UNICODE;
    }
    return MakeSound(nameOrData, mode, info);
}

AudioSound* SoundSystem::CreateStreamFromSource(void* source, bool is3D, int32_t soundType, int32_t format,
                                                int32_t frequency, int32_t channels, bool stream) {
    if (system_ == nullptr)
        return nullptr;
    AudioCreateSoundInfo info = ZeroedCreateSoundInfo();
    info.channels = channels;
    info.defaultFrequency = frequency;
    info.format = format;
    info.decodeBufferSize = kSourceDecodeFrames;
    info.userData = source;
    info.suggestedSoundType = soundType;
    info.fileOpen = &SoundClip::OpenFileCallback;
    info.fileClose = &SoundClip::CloseFileCallback;
    info.fileRead = &SoundClip::ReadFileCallback;
    info.fileSeek = &SoundClip::SeekFileCallback;
    const AudioMode mode = kClipSoundModes | DimensionMode(is3D) |
                           (stream ? FMOD_CREATESTREAM : FMOD_CREATESAMPLE) |
                           (soundType == kAudioSoundTypeMpeg ? FMOD_MPEGSEARCH : FMOD_IGNORETAGS) |
                           (soundType == kAudioSoundTypeRaw ? FMOD_OPENRAW : 0u);
    // With the file callbacks the library hands the name to the open callback: the source goes there.
    return MakeSound(static_cast<const char*>(source), mode, &info);
}

AudioSound* SoundSystem::CreateDecoderStream(SoundClip* clip, bool is3D) {
    if (system_ == nullptr || clip == nullptr)
        return nullptr;
    AudioDecoderSource* decoder = clip->GetDecoderSource();
    AudioCreateSoundInfo info = ZeroedCreateSoundInfo();
    info.length = DecoderStreamBytes(decoder != nullptr ? decoder->DurationSeconds() : 0.0,
                                     clip->GetFrequency(), clip->GetChannelCount());
    info.channels = clip->GetChannelCount();
    info.defaultFrequency = clip->GetFrequency();
    info.format = kAudioFormatPcm16;
    info.decodeBufferSize = kDecoderDecodeFrames;
    info.pcmReadCallback = &SoundClip::ReadSamplesFromSourceCallback;
    info.userData = clip;
    return MakeSound(nullptr, kDecoderStreamModes | DimensionMode(is3D), &info);
}

AudioChannel* SoundSystem::PlaySound(AudioSound* sound, bool paused) {
    if (system_ == nullptr)
        return nullptr;
    AudioChannel* channel = nullptr;
    const AudioResult result = FMOD_System_PlaySound(system_, -1, sound, paused ? 1 : 0, &channel);
    if (result != kAudioOk) {
        RecordFailure(result);
        return nullptr;
    }
    return channel;
}
