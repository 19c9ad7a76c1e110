// The calls on a sound, the set of live sounds, and what the mixer asks of them.
#include "services/audio/audio_sound.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "services/audio/audio_sound_stream.h"
#include "services/sync/sync_lock.h"

namespace {

// Answers calls on sound handles by first looking the pointer up in one process-wide set, so a
// released or foreign handle is refused without being dereferenced. The FMOD_Sound_* calls take
// the library lock, pass through EnterSoundCall and then work on the sound it found. The mixer's
// questions take no lock themselves: the caller must hold it, and a dead sound gets a neutral
// answer in place of an error. Both ways of destroying a sound here, one by one or with its
// system, end in ReleaseSound.
std::unordered_set<const AudioSound*>& LiveSounds() {
    // Allocated once and never deleted, so the set is still there for calls made while static
    // objects are being destroyed.
    static auto* sounds = new std::unordered_set<const AudioSound*>;
    return *sounds;
}

constexpr AudioMode kLoopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
constexpr AudioMode kDimensionBits = FMOD_2D | FMOD_3D;

bool Loops(AudioMode mode) {
    return (mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
}

// Runs with the library lock held. The users of the sound let go first, while it is still in the
// live set and lookups on it succeed; only then is it unregistered and deleted. Deleting earlier
// would leave channels or a recording with a dangling pointer.
void ReleaseSound(AudioSound* sound) {
    AudioSystemEndChannelsOfSound(sound->system, sound);
    AudioRecordingForgetSound(sound);
    // Undoes the AudioStreamAttach made when the sound was finished. The stream is held by
    // shared_ptr, so another holder can keep it alive past the delete below.
    if (sound->stream)
        AudioStreamDetach(sound->stream);
    AudioSoundUnregister(sound);
    delete sound;
}

} // namespace

// 16-bit stereo gives 2 * 2 = 4. An unknown format gives 0, so the format must be checked before
// anything divides by this.
uint32_t AudioSoundLayout::FrameBytes() const {
    return AudioFormatSampleBytes(format) * static_cast<uint32_t>(channels);
}

std::shared_ptr<AudioSoundBytes> MakeOwnedSoundBytes(std::vector<uint8_t> bytes) {
    auto held = std::make_shared<AudioSoundBytes>();
    held->owned = std::move(bytes);
    // Taken after the move, so that it points into the vector held here. Resizing owned later
    // would leave data and size stale.
    held->data = held->owned.data();
    held->size = static_cast<uint32_t>(held->owned.size());
    return held;
}

// The owned vector stays empty, which is how Owned() tells a borrowed block from a copy. Nothing
// here keeps the memory alive: it has to outlast the sound.
std::shared_ptr<AudioSoundBytes> MakeBorrowedSoundBytes(const uint8_t* data, uint32_t size) {
    auto held = std::make_shared<AudioSoundBytes>();
    // Borrowed memory is the caller's to write through FMOD_Sound_Lock, as it lent it.
    held->data = const_cast<uint8_t*>(data);
    held->size = size;
    return held;
}

void AudioSoundRegister(AudioSound* sound) {
    LiveSounds().insert(sound);
}

void AudioSoundUnregister(AudioSound* sound) {
    LiveSounds().erase(sound);
}

// Compares only the pointer's value with the set, so a stale pointer can be passed. The result
// holds only while the lock is held, since another thread could otherwise release the sound.
AudioSound* AudioSoundFind(const AudioSound* sound) {
    if (sound == nullptr || LiveSounds().count(sound) == 0)
        return nullptr;
    return const_cast<AudioSound*>(sound);
}

// ----------------------------------------------------------------------------------------------
// The mixer's questions (under the lock)

bool AudioSoundIsLive(const AudioSound* sound) {
    return AudioSoundFind(sound) != nullptr;
}

AudioSystem* AudioSoundSystem(const AudioSound* sound) {
    const AudioSound* live = AudioSoundFind(sound);
    return live != nullptr ? live->system : nullptr;
}

bool AudioSoundIsStream(const AudioSound* sound) {
    const AudioSound* live = AudioSoundFind(sound);
    return live != nullptr && live->stream != nullptr;
}

int32_t AudioSoundChannels(const AudioSound* sound) {
    const AudioSound* live = AudioSoundFind(sound);
    return live != nullptr ? live->layout.channels : 0;
}

// A dead sound has 0 frames, which differs from kAudioLengthUnknown, the answer for a live sound
// whose length is not known.
uint32_t AudioSoundLengthFrames(const AudioSound* sound) {
    const AudioSound* live = AudioSoundFind(sound);
    return live != nullptr ? live->layout.frames : 0;
}

AudioMode AudioSoundMode(const AudioSound* sound) {
    const AudioSound* live = AudioSoundFind(sound);
    return live != nullptr ? live->mode : 0;
}

// Each output is optional. For a dead sound none is written, so the mixer must set its own
// starting values before asking.
void AudioSoundDefaults(const AudioSound* sound, float* frequency, float* volume, float* pan,
                        int32_t* priority) {
    const AudioSound* live = AudioSoundFind(sound);
    if (live == nullptr)
        return;
    if (frequency != nullptr)
        *frequency = live->frequency;
    if (volume != nullptr)
        *volume = live->volume;
    if (pan != nullptr)
        *pan = live->pan;
    if (priority != nullptr)
        *priority = live->priority;
}

// Unlike the questions above, this takes the lock itself.
void AudioSoundsReleaseAll(AudioSystem* system) {
    SyncLockScope lock(AudioLibraryLock());
    // Collected first because ReleaseSound erases from the live set, which would invalidate the
    // iterator of a loop running over it.
    std::vector<AudioSound*> doomed;
    for (const AudioSound* sound : LiveSounds())
        if (sound->system == system)
            doomed.push_back(const_cast<AudioSound*>(sound));
    for (AudioSound* sound : doomed)
        ReleaseSound(sound);
    AudioRecordingForgetSystem(system);
}

// ----------------------------------------------------------------------------------------------
// The calls on a sound

AudioResult FMOD_Sound_Release(AudioSound* handle) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    // kAudioOk is zero, so this branch takes both an injected result and a dead handle; past it,
    // sound is a live object.
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_Release", handle, &sound, "%s"))
        return entered;
    ReleaseSound(sound);
    return kAudioOk;
}

AudioResult FMOD_Sound_GetSystemObject(AudioSound* handle, AudioSystem** system) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_GetSystemObject", handle, &sound, "%s"))
        return entered;
    if (system == nullptr)
        return kAudioErrInvalidParam;
    *system = sound->system;
    return kAudioOk;
}

AudioResult FMOD_Sound_SetMode(AudioSound* handle, AudioMode mode) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_SetMode", handle, &sound, "%s,0x%x", mode))
        return entered;
    // A group changes only when the caller names one of its bits, and is then replaced as a whole.
    // FMOD_LOOP_NORMAL alone on a 3D sound that does not loop turns looping on and leaves it 3D.
    // Bits outside the two groups are ignored.
    if ((mode & kLoopBits) != 0)
        sound->mode = (sound->mode & ~kLoopBits) | (mode & kLoopBits);
    if ((mode & kDimensionBits) != 0)
        sound->mode = (sound->mode & ~kDimensionBits) | (mode & kDimensionBits);
    // The stream keeps a loop setting of its own, first given when it was built. It is set from
    // the merged mode, not the argument: passing just FMOD_3D must not stop a looping stream.
    if (sound->stream)
        sound->stream->SetLoop(Loops(sound->mode));
    return kAudioOk;
}

AudioResult FMOD_Sound_GetMode(AudioSound* handle, AudioMode* mode) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_GetMode", handle, &sound, "%s"))
        return entered;
    if (mode == nullptr)
        return kAudioErrInvalidParam;
    *mode = sound->mode;
    return kAudioOk;
}

AudioResult FMOD_Sound_SetUserData(AudioSound* handle, void* userData) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_SetUserData", handle, &sound, "%s,%p", userData))
        return entered;
    // Kept as a bare pointer that the library does not free. Its first value comes from the
    // creation record, if there was one.
    sound->userData = userData;
    return kAudioOk;
}

AudioResult FMOD_Sound_GetUserData(AudioSound* handle, void** userData) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_GetUserData", handle, &sound, "%s"))
        return entered;
    if (userData == nullptr)
        return kAudioErrInvalidParam;
    *userData = sound->userData;
    return kAudioOk;
}

AudioResult FMOD_Sound_GetFormat(AudioSound* handle, int32_t* type, int32_t* format, int32_t* channels,
                                 int32_t* bits) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_GetFormat", handle, &sound, "%s"))
        return entered;
    if (type != nullptr)
        *type = sound->layout.type;
    if (format != nullptr)
        *format = sound->layout.format;
    if (channels != nullptr)
        *channels = sound->layout.channels;
    // Worked out from the decoded format, so an Ogg sound, whose layout says 16-bit PCM, reports 2
    // * 8 = 16.
    if (bits != nullptr)
        *bits = static_cast<int32_t>(AudioFormatSampleBytes(sound->layout.format) * 8);
    return kAudioOk;
}

AudioResult FMOD_Sound_SetDefaults(AudioSound* handle, float frequency, float volume, float pan,
                                   int32_t priority) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_SetDefaults", handle, &sound, "%s,%g,%g,%g,%d",
                                             frequency, volume, pan, priority))
        return entered;
    // The negated test refuses a NaN frequency along with zero and negative ones, and a value
    // unequal to itself is NaN. Everything is checked before the first store, so a refused call
    // changes nothing.
    if (!(frequency > 0.0f) || priority < 0 || priority > 256 || !(volume == volume) || !(pan == pan))
        return kAudioErrInvalidParam;
    sound->frequency = frequency;
    // Volume and pan out of range are clamped, not refused: a volume of 1.5 is stored as 1.
    sound->volume = std::min(std::max(volume, 0.0f), 1.0f);
    sound->pan = std::min(std::max(pan, -1.0f), 1.0f);
    sound->priority = priority;
    return kAudioOk;
}

AudioResult FMOD_Sound_GetDefaults(AudioSound* handle, float* frequency, float* volume, float* pan,
                                   int32_t* priority) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_GetDefaults", handle, &sound, "%s"))
        return entered;
    AudioSoundDefaults(sound, frequency, volume, pan, priority);
    return kAudioOk;
}

AudioResult FMOD_Sound_GetLength(AudioSound* handle, uint32_t* length, uint32_t unit) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_GetLength", handle, &sound, "%s,%u", unit))
        return entered;
    if (length == nullptr)
        return kAudioErrInvalidParam;
    const AudioSoundLayout& layout = sound->layout;
    const bool known = layout.frames != kAudioLengthUnknown;
    // 64 bits wide, as the products below can pass 32 bits. The result is capped at
    // kAudioLengthUnknown on the way out: 0x40000000 frames of 4 bytes make 2^32 and are reported
    // as 0xffffffff.
    uint64_t value = 0;
    switch (unit) {
    case kAudioTimeUnitMs:
        // The unknown mark must pass through unscaled, or it would come out as an ordinary length.
        // Fractions are dropped: 5000000 frames at 48000 Hz give 104166 ms.
        value = known ? static_cast<uint64_t>(layout.frames) * 1000u / static_cast<uint32_t>(layout.rate)
                      : kAudioLengthUnknown;
        break;
    case kAudioTimeUnitPcm:
        value = layout.frames;
        break;
    case kAudioTimeUnitPcmBytes:
        // Counts decoded bytes, so for Ogg it differs from the raw byte count, which is the size
        // of the encoded data.
        value = known ? static_cast<uint64_t>(layout.frames) * layout.FrameBytes() : kAudioLengthUnknown;
        break;
    case kAudioTimeUnitRawBytes:
        value = layout.rawBytes;
        break;
    default:
        return kAudioErrInvalidParam;
    }
    *length = static_cast<uint32_t>(std::min<uint64_t>(value, kAudioLengthUnknown));
    return kAudioOk;
}

AudioResult FMOD_Sound_GetMemoryInfo(AudioSound* handle, uint32_t memoryBits, uint32_t eventMemoryBits,
                                     uint32_t* memoryUsed, void* details) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    const AudioResult entered = EnterSoundCall("FMOD_Sound_GetMemoryInfo", handle, &sound, "%s,0x%x,0x%x",
                                               memoryBits, eventMemoryBits);
    (void)details; // no breakdown is kept: the total answers
    if (entered != kAudioOk)
        return entered;
    // What the sound itself holds: its own copy of the data and a stream's ring. Borrowed bytes
    // are the caller's.
    uint32_t used = 0;
    // The parts add up because a sound can hold more than one: a stream made from copied memory
    // counts its encoded bytes and its ring.
    if (sound->sample && sound->sample->Owned())
        used += sound->sample->size;
    if (sound->encoded && sound->encoded->Owned())
        used += sound->encoded->size;
    if (sound->stream)
        used += sound->stream->BufferBytes();
    // The bits do not select categories: any nonzero value gets the whole total, and zero gets 0.
    if (memoryUsed != nullptr)
        *memoryUsed = memoryBits != 0 ? used : 0;
    return kAudioOk;
}
