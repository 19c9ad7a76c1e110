#pragma once
// SoundClip (TypeId 83): the sound asset. It keeps a file's encoded bytes (WAV, Ogg Vorbis and what
// else the library decodes), or a range of the resource file it streams from, or a live source (a
// progressive download, a decoder, a script synthesising samples), and turns that into one library
// sound; emitters ask it for paused channels. It converts samples between the library's PCM formats
// and floats for scripts, wraps raw PCM of old stored data as WAV and recognises Ogg Vorbis data by
// its first page.
//
//   clip->Reload();                                   // (re)builds the sound; the post-load hook does it
//   AudioChannel* channel = clip->PlayPaused(emitter); // paused, 2D or 3D as the clip
//
// Stored form (version 4), after the NamedAsset part, flags 0x10 on every field: sample format,
// sound type, 3D (byte), instance flag (byte, then 4-byte alignment), load type, audio bytes (a
// 32-bit count, the bytes, alignment to 4; a (size, offset) pair naming a streamed range of the
// resource file when the reader keeps array data out of line). Versions 1..3 are upgraded.
//
// Threads: the library calls the file and PCM callbacks on its own threads; the streamed-data queue
// has its own lock and the stream source is locked around every access. Everything else runs on
// the main thread.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/containers/grow_array.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "core/objects/named_asset.h"
#include "services/audio/audio_library.h"
#include "services/sync/sync_lock.h"

class AudioStreamSource;
class AudioDecoderSource;
class SoundEmitter;

inline constexpr const char* kSoundClipSourceName = "sound_clip.cpp";
inline constexpr int kSoundClipFactoryLine = 31;
inline constexpr int kSoundClipUnknownExtensionLine = 110;
inline constexpr int kSoundClipMpegRefusedLine = 134;
inline constexpr int kSoundClipUnknownFormatLine = 277;
inline constexpr int kSoundClipWriteStreamLine = 330;
inline constexpr int kSoundClipWriteTooLongLine = 350;
inline constexpr int kSoundClipWriteLockLine = 362;
inline constexpr int kSoundClipReadStreamLine = 385;
inline constexpr int kSoundClipReadTooLongLine = 405;
inline constexpr int kSoundClipReadLockLine = 421;
inline constexpr int kSoundClipReadOverrunLine = 431;
// Reports of our own: a clip asked for a sound with no sound system, a stored legacy format index
// outside the known ones, a write lock answering more bytes than asked.
inline constexpr int kSoundClipNoSoundSystemLine = 60;
inline constexpr int kSoundClipLegacyFormatLine = 520;
inline constexpr int kSoundClipWriteOverrunLine = 372;
inline constexpr int32_t kSoundClipVersion = 4;
inline constexpr uint32_t kSoundClipQueueLimit = 65535;
inline constexpr uint32_t kSoundClipQueueReserve = 65536;

enum SoundClipLoadType : int32_t {
    kSoundClipDecompressOnLoad = 0,
    kSoundClipCompressedInMemory = 1,
    kSoundClipStreamFromFile = 2,
};

inline constexpr int32_t kSoundClipSourceReady = 0;
inline constexpr int32_t kSoundClipSourceMustCreate = 3;

class SoundClip : public NamedAsset {
    LODESTAR_DECLARE_CLASS(SoundClip, NamedAsset, 83)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    SoundClip(MemCategory category, int32_t creationMode);
    ~SoundClip() override;

    AudioMode ComputeOpenMode() const;
    void FillCreateSoundInfo(AudioCreateSoundInfo* info) const;
    AudioSound* CreateSound();
    bool Reload();
    void OnPostLoad(int32_t flags);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    void ReloadAfterReinit();
    bool PrepareSourceForPlay();
    void ReleaseSound();
    AudioChannel* PlayPaused(SoundEmitter* emitter, bool paused = true);
    AudioChannel* CreateChannel(bool paused = true);
    bool SetEncodedData(const void* bytes, uint32_t byteCount, bool is3D, bool instanceFlag, int32_t loadType,
                        bool externalSource, int32_t soundType, int32_t sampleFormat);
    bool InitScriptClip(const char* name, int32_t lengthFrames, int32_t channels, int32_t frequency,
                        bool is3D, bool stream);
    bool AttachSound(AudioSound* sound);
    bool SetStreamSourceObject(AudioStreamSource* streamSource, AudioDecoderSource* decoderSource,
                               bool sourceStream, int32_t soundType);
    void SetStreamSource(AudioDecoderSource* decoderSource);
    void QuerySoundFormat();
    float GetLengthSeconds() const;
    int32_t GetLengthSamples() const;
    int32_t GetChannelCount() const { return channels_; }
    int32_t GetMemoryUse() const;
    void WriteSamples(const float* samples, int32_t frames, int32_t frameOffset);
    void ReadSamples(float* samples, int32_t frames, int32_t frameOffset);
    bool PushStreamedBlock(const void* bytes, uint32_t count);
    bool PopStreamedBlock(void* destination, uint32_t count);
    void ClearStreamedBlocks();
    void FreeAudioBytes();
    void BindScriptCallbacks();
    void WrapRawPcmAsWav(int32_t frequency, uint32_t byteCount, int32_t channels, int32_t bits,
                         const void* data);

    // Library callbacks.
    static AudioResult OpenFileCallback(const char* name, int32_t unicode, uint32_t* fileSize, void** handle,
                                        void** userData);
    static AudioResult CloseFileCallback(void* handle, void* userData);
    static AudioResult ReadFileCallback(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                        void* userData);
    static AudioResult SeekFileCallback(void* handle, uint32_t position, void* userData);
    static AudioResult ReadSamplesFromSourceCallback(AudioSound* sound, void* data, uint32_t byteCount);
    static AudioResult ScriptPcmReadCallback(AudioSound* sound, void* data, uint32_t byteCount);
    static AudioResult ScriptPcmSetPositionCallback(AudioSound* sound, int32_t subSound, uint32_t position,
                                                    uint32_t unit);

    // Fields, for the serialization passes, the sound system and tests.
    int32_t GetFrequency() const { return frequency_; }
    int32_t GetSoundType() const { return soundType_; }
    int32_t GetSampleFormat() const { return sampleFormat_; }
    bool Is3D() const { return is3D_ != 0; }
    int32_t GetBitsPerSample() const { return bitsPerSample_; }
    int32_t GetLoadType() const { return loadType_; }
    const GrowArray<uint8_t>& GetAudioBytes() const { return audioBytes_; }
    uint32_t GetStreamOffset() const { return streamOffset_; }
    uint32_t GetStreamSize() const { return streamSize_; }
    const CoreString& GetStreamPath() const { return streamPath_; }
    AudioStreamSource* GetStreamSourceObject() const { return streamSource_; }
    AudioDecoderSource* GetDecoderSource() const { return decoderSource_; }
    AudioSound* GetSound() const { return sound_; }
    int32_t GetSourceState() const { return sourceState_; }
    size_t GetInstanceCount() const { return instances_.size(); }
    bool IsSourceStream() const { return sourceStream_ != 0; }

private:
    template <class Pass> void VisitBinaryRead(Pass& pass);
    // The raw sample data of versions 1 and 2 (index: the stored legacy format index).
    void ReadLegacyRawData(TolerantReadPass& pass, int32_t index, int32_t version);
    // Read and write share the checks, the lock and the unlock; the direction picks the conversion.
    void TransferSamples(float* samples, int32_t frames, int32_t frameOffset, bool writing);
    bool IsStreamedInstance(const AudioSound* sound) const;

    int32_t frequency_ = 0;
    int32_t soundType_ = 0;
    int32_t sampleFormat_ = 0;
    int32_t channels_ = 0;
    uint8_t is3D_ = 1;
    uint8_t instanceFlag_ = 0;
    int32_t bitsPerSample_ = 0;
    GrowArray<uint8_t> audioBytes_;
    std::vector<uint8_t, CategoryStlAllocator<uint8_t>> streamedQueue_;
    mutable SyncLock queueLock_;
    int32_t loadType_ = 0;
    uint32_t streamOffset_ = 0;
    uint32_t streamSize_ = 0;
    CoreString streamPath_;
    uint8_t scriptClip_ = 0;
    int32_t scriptLength_ = 0;
    uint8_t scriptStream_ = 1;
    AudioStreamSource* streamSource_ = nullptr;
    uint8_t externalSource_ = 0;
    AudioDecoderSource* decoderSource_ = nullptr;
    AudioSound* sound_ = nullptr;
    int32_t sourceState_ = kSoundClipSourceMustCreate;
    void* scriptDomain_ = nullptr;
    void* readerMethod_ = nullptr;
    void* positionMethod_ = nullptr;
    std::vector<std::pair<AudioSound*, AudioChannel*>,
                CategoryStlAllocator<std::pair<AudioSound*, AudioChannel*>>>
        instances_;
    uint8_t sourceStream_ = 0;
};

SoundClip* CreateSoundClip(MemCategory category, int32_t creationMode);

// Told the channel of a free stream instance before that instance plays again, so that whoever
// still holds the ended channel (an emitter) lets go of it. None by default; the emitters install
// theirs.
using SoundClipChannelReuseHook = void (*)(AudioChannel* channel);
void SetSoundClipChannelReuseHook(SoundClipChannelReuseHook hook);

// Library sound type of a lower-case file extension ("ogg" 14, "mp3"/"mp2" 13, "wav" 20, "it" 10,
// "xm" 21, "s3m" 17, "mod" 12); 0 when unknown.
int32_t SoundTypeFromExtension(const char* extension);
bool IsPlayableSoundExtension(const char* extension);
void SwapSampleBytes(void* samples, int32_t format, uint32_t count);
CoreString ToLowerCopy(const char* text);
// Samples (frames x channels) between float and the library's PCM formats.
void ConvertFloatToPcm(int32_t format, const float* first, const float* last, void* destination);
void ConvertPcmToFloat(int32_t format, const void* first, const void* last, float* destination);
// The canonical 44-byte RIFF/WAVE header of n bytes of PCM.
void BuildWavHeader(int32_t bits, int32_t rate, uint32_t n, int32_t channels, uint8_t header[44]);
// The first-page test of Ogg Vorbis data (fixed offsets: a one-segment first page).
bool IsOggVorbisHeader(const void* bytes, uint32_t length, int32_t* channels);
