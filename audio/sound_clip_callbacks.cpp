// The library's callbacks into a sound clip: the file callbacks that read a stream source, the PCM
// callback of decoder streams and the PCM callbacks of script clips. All of them run on the
// library's threads.

#include <algorithm>
#include <cstring>

#include "audio/audio_stream_source.h"
#include "audio/script_sample_buffers.h"
#include "audio/sound_clip.h"
#include "audio/sound_system.h"
#include "core/memory/memory_system.h"
#include "services/script_runtime/script_array.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_call.h"
#include "services/script_runtime/script_runtime.h"

namespace {

constexpr int kFileHandleLine = 40;
constexpr const char* kReaderMethodName = "OnAudioRead";
constexpr const char* kPositionMethodName = "OnAudioSetPosition";

// What the open callback hands the library as the file.
struct SourceFileHandle {
    uint32_t zero;
    AudioStreamSource* source;
    uint32_t position;
    uint32_t fileSize;
};
static_assert(sizeof(void*) != 4 || sizeof(SourceFileHandle) == 16, "the file handle is four words");

// Holds a stream source's lock for a scope.
class SourceLock {
public:
    explicit SourceLock(AudioStreamSource* source) : source_(source) { source_->Lock(); }
    ~SourceLock() { source_->Unlock(); }
    SourceLock(const SourceLock&) = delete;
    SourceLock& operator=(const SourceLock&) = delete;

private:
    AudioStreamSource* source_;
};

// The expected whole size of a source that is still arriving. A source with no progress yet can
// only promise what it holds.
uint32_t ExpectedFileSize(uint32_t available, float progress) {
    if (!(progress > 0.0f))
        return available;
    const double total = static_cast<double>(available) / static_cast<double>(progress);
    return total >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

SoundClip* ClipOfSound(AudioSound* sound) {
    void* userData = nullptr;
    FMOD_Sound_GetUserData(sound, &userData);
    return static_cast<SoundClip*>(userData);
}

} // namespace

// --- File callbacks -----------------------------------------------------------------------------

AudioResult SoundClip::OpenFileCallback(const char* name, int32_t /*unicode*/, uint32_t* fileSize,
                                        void** handle, void** userData) {
    AudioStreamSource* source = reinterpret_cast<AudioStreamSource*>(const_cast<char*>(name));
    if (source == nullptr || handle == nullptr)
        return kAudioErrInvalidParam;
    SourceLock lock(source);
    const uint32_t available = source->AvailableBytes();
    if (available == 0)
        return kAudioErrNotReady;
    auto* file = static_cast<SourceFileHandle*>(MemorySystem::Allocate(
        sizeof(SourceFileHandle), 4, kMemCategorySoundStreamQueue, 0, kSoundClipSourceName, kFileHandleLine));
    if (file == nullptr)
        return kAudioErrMemory;
    file->zero = 0;
    file->source = source;
    file->position = 0;
    file->fileSize = ExpectedFileSize(available, source->Progress());
    if (fileSize != nullptr)
        *fileSize = file->fileSize;
    *handle = file;
    if (userData != nullptr)
        *userData = source;
    return kAudioOk;
}

AudioResult SoundClip::CloseFileCallback(void* handle, void* /*userData*/) {
    if (handle == nullptr)
        return kAudioErrInvalidParam;
    MemorySystem::Deallocate(handle, kMemCategorySoundStreamQueue);
    return kAudioOk;
}

AudioResult SoundClip::ReadFileCallback(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                        void* /*userData*/) {
    if (handle == nullptr)
        return kAudioErrInvalidParam;
    auto* file = static_cast<SourceFileHandle*>(handle);
    uint32_t n = 0;
    {
        SourceLock lock(file->source);
        const uint32_t available = file->source->AvailableBytes();
        if (available < file->position)
            return kAudioErrNotReady;
        n = std::min(available - file->position, size);
        if (n != 0)
            std::memcpy(buffer, file->source->Data() + file->position, n);
        file->position += n;
    }
    if (bytesRead != nullptr)
        *bytesRead = n;
    return n < size ? kAudioErrFileEof : kAudioOk;
}

AudioResult SoundClip::SeekFileCallback(void* handle, uint32_t position, void* /*userData*/) {
    if (handle == nullptr)
        return kAudioErrInvalidParam;
    auto* file = static_cast<SourceFileHandle*>(handle);
    const SoundClip* clip = file->source->clip;
    if ((clip != nullptr && clip->sourceStream_) || position > file->fileSize)
        return kAudioErrFileCouldNotSeek;
    file->position = position;
    return kAudioOk;
}

// --- Decoder streams ----------------------------------------------------------------------------

AudioResult SoundClip::ReadSamplesFromSourceCallback(AudioSound* sound, void* data, uint32_t byteCount) {
    SoundClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return kAudioErrInvalidParam;
    return clip->PopStreamedBlock(data, byteCount) ? kAudioOk : kAudioErrNotReady;
}

// --- Script clips -------------------------------------------------------------------------------

void SoundClip::BindScriptCallbacks() {
    scriptDomain_ = ScriptRuntimeMainContext();
    if (GetScriptWrapper() == nullptr)
        return;
    const ScriptType type = ScriptType::Find(kScriptEngineNamespace, StaticClassName());
    readerMethod_ = ScriptMethod::Find(type, kReaderMethodName).Handle();
    positionMethod_ = ScriptMethod::Find(type, kPositionMethodName).Handle();
}

AudioResult SoundClip::ScriptPcmReadCallback(AudioSound* sound, void* data, uint32_t byteCount) {
    SoundClip* clip = ClipOfSound(sound);
    if (clip == nullptr || data == nullptr)
        return kAudioErrInvalidParam;
    SoundSystem* system = GetSoundSystem();
    ScriptSampleBuffers* buffers = system != nullptr ? system->GetScriptSampleBuffers() : nullptr;
    uint8_t* out = static_cast<uint8_t*>(data);
    const int32_t arraySize = buffers != nullptr ? buffers->FirstSize() : 0;
    if (buffers == nullptr || arraySize <= 0 || clip->readerMethod_ == nullptr) {
        // Nothing to ask: the sound plays silence.
        std::memset(out, 0, byteCount);
        return kAudioOk;
    }
    ScriptThreadScope thread(clip->scriptDomain_);
    void* receiver = clip->GetScriptWrapper();
    // The first shared array is the stream thread's: script streams are read there, one at a time,
    // and DSP units use the second array on the mixer's thread, so neither takes a lock. A sample
    // is read once, on the thread that makes it, while a stream may be reading at the same moment:
    // it takes an array of its own for that one read.
    AudioMode mode = 0;
    FMOD_Sound_GetMode(sound, &mode);
    const bool stream = (mode & FMOD_CREATESTREAM) != 0;
    ScriptFloatArray ownArray(stream ? 0 : arraySize);
    // The array holds a fixed number of floats: a longer request takes several calls.
    uint32_t done = 0;
    while (done < byteCount) {
        const uint32_t floats = std::min<uint32_t>((byteCount - done) / 4u, static_cast<uint32_t>(arraySize));
        const uint32_t bytes = floats != 0 ? floats * 4u : byteCount - done;
        const int32_t length = static_cast<int32_t>(std::max<uint32_t>(floats, 1u));
        void* array = stream ? buffers->GetFirst(length) : ownArray.Get(length);
        if (array == nullptr) {
            std::memset(out + done, 0, bytes);
            done += bytes;
            continue;
        }
        ScriptCall call;
        call.Init(ScriptMethod(clip->readerMethod_));
        call.AddObject(array);
        call.Invoke(receiver);
        const void* elements = ScriptArrayElements(array);
        // A raising script leaves the data as it was.
        if (!call.Raised() && elements != nullptr)
            std::memcpy(out + done, elements, bytes);
        done += bytes;
    }
    return kAudioOk;
}

AudioResult SoundClip::ScriptPcmSetPositionCallback(AudioSound* sound, int32_t /*subSound*/,
                                                    uint32_t position, uint32_t /*unit*/) {
    SoundClip* clip = ClipOfSound(sound);
    if (clip == nullptr)
        return kAudioErrInvalidParam;
    if (clip->positionMethod_ == nullptr)
        return kAudioOk;
    ScriptThreadScope thread(clip->scriptDomain_);
    ScriptCall call;
    call.Init(ScriptMethod(clip->positionMethod_));
    call.AddInt(static_cast<int32_t>(position));
    call.Invoke(clip->GetScriptWrapper());
    return kAudioOk;
}
