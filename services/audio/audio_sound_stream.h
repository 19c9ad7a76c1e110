#pragma once
// A stream: a decoder whose frames the stream thread decodes ahead into a ring of the sound's
// frames, which the stream's one cursor (or FMOD_Sound_ReadData) drains.
//
// The decoder runs with no lock held, because its file and PCM callbacks are the caller's and may
// call back into the library: at creation on the creating thread (Prefill, before anyone else
// knows the stream), afterwards only on the stream thread of the stream's system. Everything else
// is guarded by the library lock. A decoder result of kAudioErrNotReady leaves the ring as it is
// and is tried again on the thread's next pass; the end (kAudioErrFileEof, or any failure) ends
// the stream once the ring is drained, or, when the stream loops, seeks the decoder to the start
// and goes on (a decoder that cannot seek ends the stream).
//
// A seek (a cursor opened again, FMOD_Sound_SeekData) empties the ring and leaves the decoder's
// seek to the thread; frames the thread decoded for the old position are dropped.

#include <cstdint>
#include <memory>
#include <vector>

#include "services/audio/audio_sound.h"
#include "services/audio/audio_sound_decoder.h"

// How the stream thread takes the lock back after running a decoder: Enter answers false when the
// thread must stop instead.
class AudioStreamGate {
public:
    virtual bool Enter() = 0;
    virtual void Leave() = 0;
    // Around every decoder call, which may run the caller's callbacks.
    virtual bool BeginDecoding() = 0; // false: stop instead
    virtual void EndDecoding() = 0;

protected:
    ~AudioStreamGate() = default;
};

class AudioSoundStream {
public:
    AudioSoundStream(AudioSystem* system, std::unique_ptr<AudioSoundDecoder> decoder,
                     const AudioSoundLayout& layout, uint32_t capacityFrames, uint32_t chunkFrames,
                     bool loop);

    // On the creating thread, before the stream is attached: decodes until the ring is full, the
    // data ends or is not ready. Answers a failure of the decoder other than those.
    AudioResult Prefill();

    // Under the lock: copies up to frames buffered frames into out and answers how many.
    uint32_t Take(uint8_t* out, uint32_t frames);
    void SetLoop(bool loop) { loop_ = loop; }
    // Starts again from frame (no seek when the ring already starts at frame 0, untouched).
    void Seek(uint32_t frame);
    uint32_t Position() const { return position_; }
    // Nothing buffered and nothing more to come.
    bool Ended() const;
    bool Waiting() const { return count_ == 0 && !Ended(); }
    uint32_t BufferBytes() const { return static_cast<uint32_t>(ring_.size()); }
    // The cursor that holds the stream: opening one hands it a new number, the old one goes dry.
    uint32_t NewCursor() { return ++cursor_; }
    bool HoldsCursor(uint32_t cursor) const { return cursor_ == cursor; }
    // The sound went away: the stream thread lets it be.
    void Release() { released_ = true; }

    // The stream thread's turn, entered without the lock, which the gate takes and gives back.
    // True when frames were decoded.
    bool Refill(AudioStreamGate& gate);
    // Under the lock.
    bool NeedsRefill() const;
    AudioSystem* System() const { return system_; }

private:
    void Push(const uint8_t* frames, uint32_t count);

    AudioSystem* system_;
    std::unique_ptr<AudioSoundDecoder> decoder_;
    uint32_t frameBytes_;
    uint32_t lengthFrames_;
    uint32_t capacity_;
    uint32_t chunk_;
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> scratch_; // the thread's decoded frames before they enter the ring
    uint32_t head_ = 0;            // frame of the ring read next
    uint32_t count_ = 0;
    uint32_t position_ = 0; // of the next frame taken, in the sound
    bool loop_;
    bool sourceEnded_ = false; // the decoder reached its end (or failed)
    bool canLoop_ = true;      // cleared when a seek to the start fails
    bool touched_ = false;     // frames were taken since the ring last started at frame 0
    bool seekPending_ = false;
    uint32_t seekTarget_ = 0;
    uint32_t generation_ = 0; // changes at every seek, so that stale frames are dropped
    uint32_t cursor_ = 0;
    bool released_ = false;
};

// A new stream joins its system's stream thread (under the lock).
void AudioStreamAttach(std::shared_ptr<AudioSoundStream> stream);
void AudioStreamDetach(const std::shared_ptr<AudioSoundStream>& stream);
