// SoundClip: the library sound for the clip's state, its playback instances and its sources.

#include "audio/sound_clip.h"

#include <cstring>

#include "audio/audio_stream_source.h"
#include "audio/sound_system.h"
#include "services/asset_store/asset_store.h"
#include "services/log/log_service.h"
#include "services/paths/path_join.h"

// Turns a clip's data (encoded bytes, a range of a resource file, a live source or a script) into
// library sounds, and hands out channels that play them. The setters record the format and source
// fields; ComputeOpenMode and FillCreateSoundInfo translate those into library arguments, and
// CreateSound opens the sound. A sample clip plays through the one sound in sound_, while a
// streamed clip keeps a list of sound and channel pairs in instances_ for overlapping playbacks.
// ReleaseSound undoes both, so it runs before sounds are rebuilt. The streamed-data queue is
// separate from this and guarded by its own lock.
LODESTAR_IMPLEMENT_CLASS_AT(SoundClip, "SoundClip", kClassConcrete, &DoNothing, &DoNothing,
                            kSoundClipSourceName, kSoundClipFactoryLine)

namespace {

// Bits shared by every clip's mode. ComputeOpenMode adds 2D or 3D and the flags for where the data
// comes from.
constexpr AudioMode kClipBaseMode =
    FMOD_3D_CUSTOMROLLOFF | FMOD_MPEGSEARCH | FMOD_SOFTWARE | FMOD_LOOP_NORMAL;
constexpr float kFullyLoaded = 1.0f;

SoundClipChannelReuseHook gChannelReuseHook = nullptr;

// Types the library can keep encoded in memory and decode per channel; every other type kept
// compressed is streamed from the bytes.
bool KeepsCompressedSample(int32_t soundType) {
    // With the extension table's numbers, an mp3 (13) stays a compressed sample, while Ogg Vorbis
    // (14) falls to the default and is streamed from memory.
    switch (soundType) {
    case 2:
    case 9:
    case 10:
    case 12:
    case 13:
    case 17:
    case 20:
    case 21:
    case 22:
        return true;
    default:
        return false;
    }
}

// MPEG and the tracker formats, whose lengths need the whole data scanned.
bool NeedsAccurateTime(int32_t soundType) {
    return soundType == 10 || soundType == 12 || soundType == 13 || soundType == 17 || soundType == 21;
}

} // namespace

// One hook serves all clips: a later call replaces the earlier hook, and null turns the notice
// off.
void SetSoundClipChannelReuseHook(SoundClipChannelReuseHook hook) {
    gChannelReuseHook = hook;
}

SoundClip* CreateSoundClip(MemCategory category, int32_t creationMode) {
    return static_cast<SoundClip*>(SoundClip::Factory(category, creationMode));
}

SoundClip::SoundClip(MemCategory category, int32_t creationMode)
    : NamedAsset(category, creationMode),
      streamedQueue_(CategoryStlAllocator<uint8_t>(kMemCategorySoundStreamQueue)),
      streamPath_(CategoryStlAllocator<char>(kMemCategoryString)),
      instances_(CategoryStlAllocator<std::pair<AudioSound*, AudioChannel*>>(kMemCategorySoundStreamQueue)) {}

// The sound goes first, because a stream may still be reading from its source or its bytes. The
// sources can outlive the clip, so their back pointers are cleared. Only the stream source is
// released: the clip took a reference on that one and none on the decoder source.
SoundClip::~SoundClip() {
    ReleaseSound();
    if (streamSource_ != nullptr) {
        streamSource_->clip = nullptr;
        streamSource_->Release();
        streamSource_ = nullptr;
    }
    if (decoderSource_ != nullptr) {
        decoderSource_->clip = nullptr;
        decoderSource_ = nullptr;
    }
    FreeAudioBytes();
}

// --- Sound creation -----------------------------------------------------------------------------

AudioMode SoundClip::ComputeOpenMode() const {
    // The order of the tests is the priority: a live source wins over a script clip, then a
    // streamed file range, then bytes in memory. Reload and PlayPaused call this again to learn
    // whether the clip streams, so a change to the FMOD_CREATESTREAM cases also changes which
    // playback path is taken.
    AudioMode mode = kClipBaseMode | (is3D_ ? FMOD_3D : FMOD_2D);
    if (externalSource_) {
        mode |= FMOD_CREATESTREAM;
    } else if (scriptClip_) {
        mode |= FMOD_OPENUSER;
        if (scriptStream_)
            mode |= FMOD_CREATESTREAM;
    } else if (!streamPath_.empty()) {
        mode |= FMOD_CREATESTREAM;
    } else {
        mode |= FMOD_OPENMEMORY;
        // Other load types add no creation flag here, so the library decodes the bytes into a
        // plain sample.
        if (loadType_ == kSoundClipCompressedInMemory)
            mode |= KeepsCompressedSample(soundType_) ? FMOD_CREATECOMPRESSEDSAMPLE : FMOD_CREATESTREAM;
    }
    if (NeedsAccurateTime(soundType_))
        mode |= FMOD_ACCURATETIME;
    return mode;
}

void SoundClip::FillCreateSoundInfo(AudioCreateSoundInfo* info) const {
    // Fields not set below must be zero, which the library reads as "not given". The size field
    // tells it which layout of the structure it has been handed.
    std::memset(info, 0, sizeof(*info));
    info->size = static_cast<int32_t>(sizeof(*info));
    info->length = audioBytes_.size();
    info->channels = channels_;
    info->defaultFrequency = frequency_;
    info->format = sampleFormat_;
    // Ties the sound to this clip from the moment it is created; AttachSound does the same by hand
    // for sounds made elsewhere.
    info->userData = const_cast<SoundClip*>(this);
    info->suggestedSoundType = soundType_;
    if (scriptClip_) {
        // The length is in bytes and a script sample is a 4-byte float: 44100 frames of 2 channels
        // give 44100 * 2 * 4 = 352800.
        info->length = static_cast<uint32_t>(scriptLength_) * static_cast<uint32_t>(channels_) * 4u;
        info->pcmReadCallback = &SoundClip::ScriptPcmReadCallback;
        info->pcmSetPositionCallback = &SoundClip::ScriptPcmSetPositionCallback;
    }
    if (!streamPath_.empty()) {
        // The sound is a slice of a larger file: size 200000 at offset 4096 covers bytes 4096 to
        // 204095.
        info->length = streamSize_;
        info->fileOffset = streamOffset_;
    }
}

// Returns null when the data is not there yet or the library refuses. Only the in-memory path
// stores sound_ itself; on the other paths the caller must keep the result, as Reload,
// CreateChannel and InitScriptClip do.
AudioSound* SoundClip::CreateSound() {
    SoundSystem* system = GetSoundSystem();
    if (system == nullptr) {
        LogMessageForObject(
            FormatToString("The sound clip '%s' cannot make its sound: there is no sound system", GetName())
                .c_str(),
            0, kSoundClipSourceName, kSoundClipNoSoundSystemLine, kLogModeError, GetId());
        return nullptr;
    }
    if (externalSource_) {
        if (streamSource_ != nullptr) {
            // A seekable source is opened only once every byte is there.
            if (!sourceStream_ && streamSource_->Progress() != kFullyLoaded)
                return nullptr;
            return system->CreateStreamFromSource(streamSource_, Is3D(), soundType_, sampleFormat_,
                                                  frequency_, channels_, sourceStream_ != 0);
        }
        // Rate and channel count are copied from the decoder at each attempt. While either is
        // still 0, no decoder stream is opened.
        if (decoderSource_ != nullptr) {
            frequency_ = decoderSource_->Frequency();
            channels_ = decoderSource_->ChannelCount();
            if (frequency_ > 0 && channels_ > 0)
                return system->CreateDecoderStream(this, Is3D());
        }
        return sound_;
    }
    AudioCreateSoundInfo info;
    FillCreateSoundInfo(&info);
    const AudioMode mode = ComputeOpenMode();
    if (scriptClip_)
        return system->CreateSound(GetName(), &info, mode);
    if (!streamPath_.empty())
        return system->CreateSound(streamPath_.c_str(), &info, mode);
    // A clip whose bytes were freed after its sample was made ends here, so rebuilding it needs
    // the bytes loaded again first, as ReloadAfterReinit does.
    if (audioBytes_.empty())
        return nullptr;
    AudioSound* sound = system->CreateSound(reinterpret_cast<const char*>(audioBytes_.data()), &info, mode);
    if (sound != nullptr) {
        sound_ = sound;
        // A sample holds its own copy; the bytes come back from the asset store when needed again.
        if ((mode & FMOD_CREATESTREAM) == 0)
            FreeAudioBytes();
    }
    return sound;
}

// Drops all sounds and playbacks of the clip, then builds one new sound. On failure sound_ is null
// and sourceState_ keeps its former value.
bool SoundClip::Reload() {
    ReleaseSound();
    sound_ = CreateSound();
    if (sound_ == nullptr)
        return false;
    sourceState_ = kSoundClipSourceReady;
    // The new stream enters the list without a channel, so the first CreateChannel plays it
    // instead of opening another. This test comes before QuerySoundFormat, which can fill in a
    // zero soundType_ and thereby change the computed mode.
    if ((ComputeOpenMode() & FMOD_CREATESTREAM) != 0 && !instanceFlag_ && !sourceStream_)
        instances_.emplace_back(sound_, nullptr);
    QuerySoundFormat();
    return true;
}

// When the bit of value 2 is set in flags, no sound is built here.
void SoundClip::OnPostLoad(int32_t flags) {
    if ((flags & 2) == 0)
        Reload();
}

void SoundClip::ReloadAfterReinit() {
    // The store's reload ends in the post-load hook, which builds the sound from the bytes it read
    // (and frees them again): building it a second time would find none.
    if (audioBytes_.empty() && AssetStore().ReloadObject(this) && sound_ != nullptr)
        return;
    Reload();
}

// Clips without a live source pass at once. For the others this is the retry point: a seekable
// download at progress 0.6 gets no sound and stays in the must-create state, and a later call
// after it reaches 1.0 builds it.
bool SoundClip::PrepareSourceForPlay() {
    if ((streamSource_ == nullptr && decoderSource_ == nullptr) || sourceState_ == kSoundClipSourceReady)
        return true;
    Reload();
    if (sound_ == nullptr) {
        sourceState_ = kSoundClipSourceMustCreate;
        return false;
    }
    sourceState_ = kSoundClipSourceReady;
    return true;
}

bool SoundClip::IsStreamedInstance(const AudioSound* sound) const {
    for (const auto& pair : instances_) {
        if (pair.first == sound)
            return true;
    }
    return false;
}

// Each sound must be released exactly once. sound_ often points at one of the list's sounds, which
// the loop releases, so it is released separately only when the list does not hold it. Channels
// are stopped before their sounds go. Afterwards the list is empty and sound_ is null, so a second
// call does nothing.
void SoundClip::ReleaseSound() {
    // A sound made outside the instance list (a clip with the instance flag) is released with it.
    if (sound_ != nullptr && !IsStreamedInstance(sound_))
        FMOD_Sound_Release(sound_);
    for (auto& pair : instances_) {
        if (pair.second != nullptr)
            FMOD_Channel_Stop(pair.second);
        if (pair.first != nullptr)
            FMOD_Sound_Release(pair.first);
    }
    instances_.clear();
    sound_ = nullptr;
}

// --- Playing ------------------------------------------------------------------------------------

AudioChannel* SoundClip::PlayPaused(SoundEmitter* /*emitter*/, bool paused) {
    SoundSystem* system = GetSoundSystem();
    if (system == nullptr)
        return nullptr;
    AudioChannel* channel = nullptr;
    // A sample can feed many channels at once, so they share sound_. A stream has a single read
    // position, so overlapping playbacks need a sound each, which CreateChannel provides.
    if ((ComputeOpenMode() & FMOD_CREATESTREAM) == 0) {
        channel = system->PlaySound(sound_, paused);
    } else if (sourceStream_) {
        // A progressive stream cannot seek back: every playback reads it from a fresh sound.
        ReleaseSound();
        sound_ = CreateSound();
        if (sound_ != nullptr)
            channel = system->PlaySound(sound_, paused);
    } else {
        channel = CreateChannel(paused);
    }
    if (channel != nullptr)
        FMOD_Channel_SetMode(channel, Is3D() ? FMOD_3D : FMOD_2D);
    return channel;
}

// Plays the first free instance and opens a new sound only when all are busy. With two overlapping
// playbacks the list grows to two pairs; once the first has ended, a third playback takes over the
// first pair and the list stays at two.
AudioChannel* SoundClip::CreateChannel(bool paused) {
    SoundSystem* system = GetSoundSystem();
    if (system == nullptr)
        return nullptr;
    for (auto& pair : instances_) {
        sound_ = pair.first;
        if (pair.second != nullptr) {
            // Both flags start at zero, so a channel handle the library no longer knows counts as
            // ended if the query writes nothing. A paused channel counts as busy, because its
            // holder may still resume it.
            AudioBool playing = 0;
            AudioBool isPaused = 0;
            FMOD_Channel_IsPlaying(pair.second, &playing);
            FMOD_Channel_GetPaused(pair.second, &isPaused);
            if (playing || isPaused)
                continue;
            if (gChannelReuseHook != nullptr)
                gChannelReuseHook(pair.second);
        }
        AudioChannel* channel = nullptr;
        // Index -1 lets the library pick a free channel. If it gives none, the pair is stored with
        // a null channel and so remains free.
        FMOD_System_PlaySound(system->GetLibrarySystem(), -1, pair.first, paused, &channel);
        pair.second = channel;
        if (channel != nullptr)
            return channel;
    }
    AudioSound* sound = CreateSound();
    if (sound == nullptr)
        return nullptr;
    sound_ = sound;
    AudioChannel* channel = system->PlaySound(sound, paused);
    // Kept even without a channel: the list owns every stream sound, and a free pair serves the
    // next playback.
    instances_.emplace_back(sound, channel);
    return channel;
}

// --- Setting the clip's data --------------------------------------------------------------------

bool SoundClip::SetEncodedData(const void* bytes, uint32_t byteCount, bool is3D, bool instanceFlag,
                               int32_t loadType, bool externalSource, int32_t soundType,
                               int32_t sampleFormat) {
    // The fields must be set before Reload, since the open mode and the creation info are computed
    // from them.
    is3D_ = is3D ? 1 : 0;
    instanceFlag_ = instanceFlag ? 1 : 0;
    loadType_ = loadType;
    externalSource_ = externalSource ? 1 : 0;
    soundType_ = soundType;
    sampleFormat_ = sampleFormat;
    // The old bytes go before the new ones are copied, so the caller's pointer must not point into
    // this clip's own buffer.
    FreeAudioBytes();
    if (byteCount != 0 && (bytes == nullptr || !audioBytes_.Resize(byteCount)))
        return false;
    if (byteCount != 0)
        std::memcpy(audioBytes_.data(), bytes, byteCount);
    return Reload();
}

bool SoundClip::InitScriptClip(const char* name, int32_t lengthFrames, int32_t channels, int32_t frequency,
                               bool is3D, bool stream) {
    ReleaseSound();
    scriptLength_ = lengthFrames;
    scriptStream_ = stream ? 1 : 0;
    frequency_ = frequency;
    scriptClip_ = 1;
    channels_ = channels;
    is3D_ = is3D ? 1 : 0;
    sampleFormat_ = kAudioFormatFloat;
    bitsPerSample_ = 32;
    SetName(name);
    // The callbacks are bound, and the name set, before the sound is created: the name is passed
    // to CreateSound, and the library may ask for samples while it is still creating the sound.
    BindScriptCallbacks();
    sound_ = CreateSound();
    return true;
}

// The clip takes ownership: the sound is not put in the instance list, so the next ReleaseSound
// releases it through sound_.
bool SoundClip::AttachSound(AudioSound* sound) {
    ReleaseSound();
    BindScriptCallbacks();
    sound_ = sound;
    sourceState_ = kSoundClipSourceReady;
    QuerySoundFormat();
    FMOD_Sound_SetUserData(sound, this);
    return true;
}

bool SoundClip::SetStreamSourceObject(AudioStreamSource* streamSource, AudioDecoderSource* decoderSource,
                                      bool sourceStream, int32_t soundType) {
    streamSource_ = streamSource;
    if (streamSource != nullptr) {
        const char* text = streamSource->SourceText();
        const CoreString extension = ToLowerCopy(PathExtension(CoreString(text ? text : "")).c_str());
        // A sound type given by the caller wins; the extension of the source text is consulted
        // only when it is 0.
        const int32_t type = soundType != 0 ? soundType : SoundTypeFromExtension(extension.c_str());
        soundType_ = type;
        if (type == kAudioSoundTypeUnknown) {
            LogMessage(FormatToString("The sound source '%s' has no extension of a known sound format",
                                      text ? text : "")
                           .c_str(),
                       0, kSoundClipSourceName, kSoundClipUnknownExtensionLine, kLogModeError, 0, 0);
            streamSource_ = nullptr;
            return false;
        }
        if (type == kAudioSoundTypeMpeg) {
            LogMessage(FormatToString("MPEG sound sources (.%s) are not played", extension.c_str()).c_str(),
                       0, kSoundClipSourceName, kSoundClipMpegRefusedLine, kLogModeError, 0, 0);
            streamSource_ = nullptr;
            return false;
        }
        streamSource->clip = this;
        // This reference is taken only once the type has been accepted, so the refusals above have
        // nothing to give back. The destructor or SetStreamSource drops it.
        streamSource->AddReference();
        sourceStream_ = sourceStream ? 1 : 0;
        externalSource_ = 1;
        {
            SyncLockScope lock(queueLock_);
            streamedQueue_.reserve(kSoundClipQueueReserve);
        }
        // The result is not checked, because a source whose data is still arriving has no sound
        // yet; PrepareSourceForPlay tries again.
        Reload();
    }
    decoderSource_ = decoderSource;
    if (decoderSource != nullptr) {
        decoderSource->clip = this;
        externalSource_ = 1;
        Reload();
    }
    return true;
}

void SoundClip::SetStreamSource(AudioDecoderSource* decoderSource) {
    decoderSource_ = decoderSource;
    if (decoderSource == nullptr)
        return;
    decoderSource->clip = this;
    externalSource_ = 1;
    // The stream source has to go, because CreateSound looks at it first and would not reach the
    // decoder.
    if (streamSource_ != nullptr) {
        streamSource_->clip = nullptr;
        streamSource_->Release();
        streamSource_ = nullptr;
    }
    channels_ = decoderSource->ChannelCount();
    frequency_ = decoderSource->Frequency();
    sampleFormat_ = kAudioFormatPcm16;
    soundType_ = kAudioSoundTypeRaw;
    bitsPerSample_ = 16;
    // No sound is made here. The state makes the next PrepareSourceForPlay call Reload, which also
    // releases the previous sound.
    sourceState_ = kSoundClipSourceMustCreate;
}

// --- What the sound says about itself -----------------------------------------------------------

void SoundClip::QuerySoundFormat() {
    if (sound_ == nullptr)
        return;
    // Sound type and sample format are asked for only while they are 0, so values set earlier
    // stay. Channel count and bits per sample are passed for overwriting in every case.
    FMOD_Sound_GetFormat(sound_, soundType_ == 0 ? &soundType_ : nullptr,
                         sampleFormat_ == 0 ? &sampleFormat_ : nullptr, &channels_, &bitsPerSample_);
    float frequency = static_cast<float>(frequency_);
    if (FMOD_Sound_GetDefaults(sound_, &frequency, nullptr, nullptr, nullptr) == kAudioOk)
        frequency_ = static_cast<int32_t>(frequency);
    AudioMode mode = 0;
    if (FMOD_Sound_GetMode(sound_, &mode) == kAudioOk)
        is3D_ = (mode & FMOD_3D) != 0 ? 1 : 0;
}

// A decoder source answers even before a sound exists. Otherwise the library's milliseconds are
// divided, so 2500 gives 2.5.
float SoundClip::GetLengthSeconds() const {
    if (decoderSource_ != nullptr)
        return decoderSource_->DurationSeconds();
    if (sound_ == nullptr)
        return 0.0f;
    uint32_t milliseconds = 0;
    FMOD_Sound_GetLength(sound_, &milliseconds, kAudioTimeUnitMs);
    return static_cast<float>(milliseconds) / 1000.0f;
}

// Counts frames, not single samples: one second of stereo at 44100 Hz gives 44100.
int32_t SoundClip::GetLengthSamples() const {
    if (sound_ == nullptr)
        return 0;
    uint32_t frames = 0;
    FMOD_Sound_GetLength(sound_, &frames, kAudioTimeUnitPcm);
    return static_cast<int32_t>(frames);
}

// What counts depends on the load type: the library's own figure for decoded samples, the kept
// bytes, their sum for Ogg Vorbis, or the library's stream buffer setting for clips streamed from
// file.
int32_t SoundClip::GetMemoryUse() const {
    uint32_t used = 0;
    if (sound_ != nullptr)
        FMOD_Sound_GetMemoryInfo(sound_, kAudioMemoryAll, 0, &used, nullptr);
    const int32_t capacity = static_cast<int32_t>(audioBytes_.capacity());
    switch (loadType_) {
    case kSoundClipDecompressOnLoad:
        return static_cast<int32_t>(used);
    case kSoundClipCompressedInMemory:
        if (soundType_ == 9 || soundType_ == 22)
            return capacity;
        if (soundType_ == kAudioSoundTypeOggVorbis)
            return static_cast<int32_t>(used) + capacity;
        return static_cast<int32_t>(used);
    case kSoundClipStreamFromFile: {
        uint32_t size = 0;
        SoundSystem* system = GetSoundSystem();
        if (system != nullptr)
            FMOD_System_GetStreamBufferSize(system->GetLibrarySystem(), &size, nullptr);
        return static_cast<int32_t>(size);
    }
    default:
        return 0;
    }
}

// --- The streamed-data queue --------------------------------------------------------------------

bool SoundClip::PushStreamedBlock(const void* bytes, uint32_t count) {
    SyncLockScope lock(queueLock_);
    // A block is taken whole or refused. With 65000 bytes queued, 535 more fit the limit of 65535
    // and 536 do not. The sum is made in 64 bits so that a huge count cannot wrap round and pass.
    if (static_cast<uint64_t>(streamedQueue_.size()) + count > kSoundClipQueueLimit)
        return false;
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    if (count != 0)
        streamedQueue_.insert(streamedQueue_.end(), first, first + count);
    return true;
}

// Gives exactly count bytes or none, oldest first. With 10000 queued, taking 4096 moves the
// remaining 5904 to the front; asking for more than is queued leaves the queue and the destination
// untouched.
bool SoundClip::PopStreamedBlock(void* destination, uint32_t count) {
    SyncLockScope lock(queueLock_);
    if (streamedQueue_.size() < count)
        return false;
    if (count != 0) {
        std::memcpy(destination, streamedQueue_.data(), count);
        streamedQueue_.erase(streamedQueue_.begin(), streamedQueue_.begin() + count);
    }
    return true;
}

void SoundClip::ClearStreamedBlocks() {
    SyncLockScope lock(queueLock_);
    // Clearing keeps the vector's capacity, so later pushes can reuse the reserved storage.
    streamedQueue_.clear();
}

// A clip streamed from memory needs these bytes for every further instance; once they are gone,
// CreateSound returns null for it.
void SoundClip::FreeAudioBytes() {
    audioBytes_.Destroy();
}
