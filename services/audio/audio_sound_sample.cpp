// Sample data in the sound's own format: FMOD_Sound_Lock and Unlock over a sample's bytes, and the
// read position of FMOD_Sound_ReadData over samples and streams.
#include <algorithm>
#include <cstring>

#include "services/audio/audio_sound.h"
#include "services/audio/audio_sound_stream.h"
#include "services/sync/sync_lock.h"

// Hands out pointers straight into the sample's bytes, as one span or, past the end, two. With a
// size of 100, offset 80 and length 50, part1 is byte 80 with 20 bytes and part2 is byte 0 with
// 30.
AudioResult FMOD_Sound_Lock(AudioSound* handle, uint32_t offset, uint32_t length, void** part1, void** part2,
                            uint32_t* length1, uint32_t* length2) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    const AudioResult entered = EnterSoundCall("FMOD_Sound_Lock", handle, &sound, "%s,%u,%u", offset, length);
    // A refused call clears the outputs too, so a caller that skips the result finds null pointers
    // and zero lengths.
    if (part1 != nullptr)
        *part1 = nullptr;
    if (part2 != nullptr)
        *part2 = nullptr;
    if (length1 != nullptr)
        *length1 = 0;
    if (length2 != nullptr)
        *length2 = 0;
    if (entered != kAudioOk)
        return entered;
    if (part1 == nullptr || length1 == nullptr || length == 0)
        return kAudioErrInvalidParam;
    if (!sound->sample || sound->stream)
        return kAudioErrNeedsSample;
    const uint32_t size = sound->sample->size;
    if (offset >= size)
        return kAudioErrInvalidPosition;
    // The range wraps past the end to the start, never covering a byte twice.
    length = std::min(length, size);
    const uint32_t first = std::min(length, size - offset);
    // A caller that leaves out part2 or length2 gets just the span up to the end; length1 then
    // shows that less was locked than asked.
    const uint32_t second = part2 != nullptr && length2 != nullptr ? length - first : 0;
    *part1 = sound->sample->data + offset;
    *length1 = first;
    if (second != 0) {
        *part2 = sound->sample->data;
        *length2 = second;
    }
    return kAudioOk;
}

// Nothing is copied back, because the caller wrote into the sample itself; the call checks its
// arguments.
AudioResult FMOD_Sound_Unlock(AudioSound* handle, void* part1, void* part2, uint32_t length1,
                              uint32_t length2) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered =
            EnterSoundCall("FMOD_Sound_Unlock", handle, &sound, "%s,%u,%u", length1, length2))
        return entered;
    if (part1 == nullptr)
        return kAudioErrInvalidParam;
    if (!sound->sample || sound->stream)
        return kAudioErrNeedsSample;
    // Only what a lock of this sound handed out comes back.
    const uint8_t* data = sound->sample->data;
    const uint32_t size = sound->sample->size;
    const auto* first = static_cast<const uint8_t*>(part1);
    // The pointer checks come first so that the subtraction lies between 1 and size and the cast
    // cannot wrap. With size 100 and first at byte 80, length1 may be 20 at most.
    if (first < data || first >= data + size || length1 > static_cast<uint32_t>(data + size - first))
        return kAudioErrInvalidParam;
    if (part2 != nullptr && (part2 != data || length2 > size))
        return kAudioErrInvalidParam;
    return kAudioOk;
}

AudioResult FMOD_Sound_ReadData(AudioSound* handle, void* buffer, uint32_t length, uint32_t* read) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    const AudioResult entered = EnterSoundCall("FMOD_Sound_ReadData", handle, &sound, "%s,%u", length);
    if (read != nullptr)
        *read = 0;
    if (entered != kAudioOk)
        return entered;
    if (buffer == nullptr)
        return kAudioErrInvalidParam;
    uint32_t given = 0;
    AudioResult result = kAudioOk;
    if (sound->stream) {
        const uint32_t frameBytes = sound->layout.FrameBytes();
        // Streams give whole frames: at 4 bytes a frame, a length of 10 asks for 2 frames, and the
        // last 2 bytes of the buffer stay as they were without counting as a short read.
        const uint32_t frames = length / frameBytes;
        given = sound->stream->Take(static_cast<uint8_t*>(buffer), frames) * frameBytes;
        // A short take is the end if nothing more will come, not ready if it gave no bytes, and
        // otherwise a success whose size the caller sees in read.
        if (given < frames * frameBytes)
            result = sound->stream->Ended() ? kAudioErrFileEof : given == 0 ? kAudioErrNotReady : kAudioOk;
    } else if (sound->sample) {
        const AudioSoundBytes& sample = *sound->sample;
        // Needs readOffset at or below size, or the subtraction would wrap; SeekData clamps it and
        // the advance below adds no more than what is left.
        given = std::min(length, sample.size - sound->readOffset);
        std::memcpy(buffer, sample.data + sound->readOffset, given);
        sound->readOffset += given;
        if (given < length)
            result = kAudioErrFileEof;
    } else {
        return kAudioErrUnsupported; // a compressed sample is decoded by its channels only
    }
    if (read != nullptr)
        *read = given;
    return result;
}

AudioResult FMOD_Sound_SeekData(AudioSound* handle, uint32_t pcmFrame) {
    SyncLockScope lock(AudioLibraryLock());
    AudioSound* sound = nullptr;
    if (AudioResult entered = EnterSoundCall("FMOD_Sound_SeekData", handle, &sound, "%s,%u", pcmFrame))
        return entered;
    const uint32_t frames = sound->layout.frames;
    if (frames != kAudioLengthUnknown && pcmFrame > frames)
        return kAudioErrInvalidPosition;
    if (sound->stream) {
        // The stream thread moves the decoder later, so a ReadData right after this can find the
        // ring empty and answer kAudioErrNotReady.
        sound->stream->Seek(pcmFrame);
        return kAudioOk;
    }
    if (!sound->sample)
        return kAudioErrUnsupported;
    sound->readOffset = std::min(pcmFrame * sound->layout.FrameBytes(), sound->sample->size);
    return kAudioOk;
}
