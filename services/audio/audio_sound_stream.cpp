/*
 * Keeps decoded sound ready ahead of its use: one background thread per system decodes into each
 * stream's ring, and Take drains it. Prefill fills the ring before the stream is attached; from
 * then on the thread gathers, under the library lock, the streams that want frames and calls
 * Refill on them, which frees the lock around the decoder. Seek empties the ring and leaves a
 * request for the thread, with a generation number that voids a decode under way. A detached
 * stream goes to the thread to be destroyed, and stopping a system joins its thread or sets it
 * aside.
 */
#include "services/audio/audio_sound_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "services/job_queue/job_thread.h"
#include "services/os/os_shims.h"
#include "services/sync/sync_lock.h"

AudioSoundStream::AudioSoundStream(AudioSystem* system, std::unique_ptr<AudioSoundDecoder> decoder,
                                   const AudioSoundLayout& layout, uint32_t capacityFrames,
                                   uint32_t chunkFrames, bool loop)
    : system_(system), decoder_(std::move(decoder)), frameBytes_(layout.FrameBytes()),
      lengthFrames_(layout.frames), capacity_(capacityFrames), chunk_(std::min(chunkFrames, capacityFrames)),
      ring_(static_cast<size_t>(capacityFrames) * frameBytes_), loop_(loop) {}

AudioResult AudioSoundStream::Prefill() {
    scratch_.resize(static_cast<size_t>(chunk_) * frameBytes_);
    while (count_ < capacity_ && !sourceEnded_) {
        uint32_t got = 0;
        const AudioResult result =
            decoder_->Read(scratch_.data(), std::min(chunk_, capacity_ - count_), &got);
        // Pushed before the result is looked at, because a read that meets the end can still bring
        // frames.
        Push(scratch_.data(), got);
        if (result == kAudioErrNotReady)
            return kAudioOk;
        if (result == kAudioErrFileEof)
            sourceEnded_ = true;
        else if (result != kAudioOk)
            return result;
    }
    return kAudioOk;
}

// Appends behind the buffered frames in at most two copies. With capacity 8, head_ 6 and count_ 0,
// five frames go to slots 6 and 7, then 0 to 2. Frames beyond the free room are dropped, which
// keeps count_ within capacity_.
void AudioSoundStream::Push(const uint8_t* frames, uint32_t count) {
    count = std::min(count, capacity_ - count_);
    for (uint32_t done = 0; done < count;) {
        const uint32_t tail = (head_ + count_) % capacity_;
        const uint32_t run = std::min(count - done, capacity_ - tail);
        std::memcpy(&ring_[static_cast<size_t>(tail) * frameBytes_],
                    frames + static_cast<size_t>(done) * frameBytes_, static_cast<size_t>(run) * frameBytes_);
        count_ += run;
        done += run;
    }
}

// head_ moves on as count_ shrinks, so the place where Push continues stays the same. With
// capacity 8, head_ 6 and count_ 5, taking 4 frames copies slots 6 and 7, then 0 and 1, and leaves
// head_ 2 and count_ 1.
uint32_t AudioSoundStream::Take(uint8_t* out, uint32_t frames) {
    frames = std::min(frames, count_);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t run = std::min(frames - done, capacity_ - head_);
        std::memcpy(out + static_cast<size_t>(done) * frameBytes_,
                    &ring_[static_cast<size_t>(head_) * frameBytes_], static_cast<size_t>(run) * frameBytes_);
        head_ = (head_ + run) % capacity_;
        count_ -= run;
        done += run;
    }
    if (frames != 0)
        touched_ = true;
    position_ += frames;
    // A looping stream decodes on from the start, so its position wraps with the data.
    if (loop_ && lengthFrames_ != kAudioLengthUnknown && lengthFrames_ != 0 && position_ >= lengthFrames_)
        position_ %= lengthFrames_;
    return frames;
}

void AudioSoundStream::Seek(uint32_t frame) {
    if (frame == 0 && !touched_ && !seekPending_ && position_ == 0)
        return;
    ++generation_;
    head_ = 0;
    count_ = 0;
    position_ = frame;
    sourceEnded_ = false;
    // A failed return to the start cleared this; a new seek lets the stream try to loop again.
    canLoop_ = true;
    touched_ = frame != 0;
    seekPending_ = true;
    seekTarget_ = frame;
}

bool AudioSoundStream::Ended() const {
    return count_ == 0 && !seekPending_ && sourceEnded_ && !(loop_ && canLoop_);
}

bool AudioSoundStream::NeedsRefill() const {
    if (released_)
        return false;
    if (seekPending_)
        return true;
    return count_ < capacity_ && (!sourceEnded_ || (loop_ && canLoop_));
}

// Notes the request under the lock, decodes with the lock free, then stores the frames under the
// lock unless the stream was sought or released meanwhile. A voided decode also answers true, so
// that the thread makes its next pass without sleeping.
bool AudioSoundStream::Refill(AudioStreamGate& gate) {
    if (!gate.Enter())
        return false;
    if (!NeedsRefill()) {
        gate.Leave();
        return false;
    }
    // Past NeedsRefill, an ended source with no seek pending means a loop, so the decoder goes
    // back to frame 0.
    const bool seek = seekPending_ || sourceEnded_;
    const uint32_t target = seekPending_ ? seekTarget_ : 0;
    const bool restart = seekPending_;
    // Cleared before the lock goes, so that a Seek made during the decode sets it afresh and is
    // not lost.
    seekPending_ = false;
    const uint32_t generation = generation_;
    // This much still fits later: while the lock is free, others can take frames or empty the ring
    // but not add to it.
    const uint32_t frames = std::min(chunk_, capacity_ - count_);
    gate.Leave();

    if (!gate.BeginDecoding())
        return false;
    AudioResult sought = kAudioOk;
    if (seek)
        sought = decoder_->Seek(target);
    uint32_t got = 0;
    AudioResult result = sought;
    if (sought == kAudioOk) {
        scratch_.resize(static_cast<size_t>(frames) * frameBytes_);
        result = frames == 0 ? kAudioOk : decoder_->Read(scratch_.data(), frames, &got);
    }
    gate.EndDecoding();

    if (!gate.Enter())
        return false;
    if (released_ || generation != generation_) {
        gate.Leave();
        return true;
    }
    if (sought != kAudioOk) {
        // The start cannot be reached again: the stream ends where it is.
        sourceEnded_ = true;
        // Without this, NeedsRefill would ask for the same failing seek on each pass.
        canLoop_ = false;
        gate.Leave();
        return true;
    }
    if (seek && !restart)
        sourceEnded_ = false;
    Push(scratch_.data(), got);
    if (result != kAudioOk && result != kAudioErrNotReady)
        sourceEnded_ = true;
    gate.Leave();
    // No frames answers false, which lets the thread sleep rather than spin on a decoder that is
    // not ready.
    return got != 0;
}

namespace {

// One stream thread per system that started one. A thread asked to stop while it runs a decoder
// may be inside a callback that waits for the lock its stopper holds, so it is not waited for:
// it is kept aside and joined once it has left.
struct StreamThread final : AudioStreamGate {
    AudioSystem* system = nullptr;
    JobThread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> decoding{false};
    std::atomic<bool> exited{false};

    ~StreamThread() {
        stop = true;
        thread.Join();
    }

    // Tries and sleeps instead of blocking, because AudioStreamsStop joins this thread while it
    // holds the lock; a blocking wait would never end. False means the lock is not held.
    bool Enter() override {
        SyncLock& lock = AudioLibraryLock();
        while (!lock.TryEnter()) {
            if (stop)
                return false;
            OsSleepMilliseconds(1);
        }
        if (stop) {
            lock.Leave();
            return false;
        }
        return true;
    }
    void Leave() override { AudioLibraryLock().Leave(); }
    bool BeginDecoding() override {
        // Set before stop is read, while AudioStreamsStop sets stop before it reads decoding.
        // Whatever the timing, either this thread sees the stop and backs out or the stopper sees
        // the decode and does not wait.
        decoding = true;
        if (stop) {
            decoding = false;
            return false;
        }
        return true;
    }
    void EndDecoding() override { decoding = false; }
};

struct StreamRegistry {
    std::vector<std::shared_ptr<AudioSoundStream>> streams;
    // Released streams their system's thread destroys, so that their files close outside the lock.
    std::vector<std::shared_ptr<AudioSoundStream>> released;
    std::vector<std::unique_ptr<StreamThread>> threads;
    std::vector<std::unique_ptr<StreamThread>> leaving;
};

// Never destroyed: a thread still running when the process ends must find it in place.
StreamRegistry& Registry() {
    static StreamRegistry* registry = new StreamRegistry;
    return *registry;
}

// Erasing a StreamThread joins it through its destructor; setting exited is the thread's last
// step, so the wait is short.
void JoinThoseThatLeft() {
    auto& leaving = Registry().leaving;
    leaving.erase(std::remove_if(leaving.begin(), leaving.end(),
                                 [](const std::unique_ptr<StreamThread>& t) { return t->exited.load(); }),
                  leaving.end());
}

void RunStreamThread(void* argument) {
    StreamThread& self = *static_cast<StreamThread*>(argument);
    constexpr uint32_t kIdleMilliseconds = 2;
    std::vector<std::shared_ptr<AudioSoundStream>> work;
    while (!self.stop) {
        if (!self.Enter())
            break;
        // work shares ownership, so a stream detached while the lock is free outlives its decode.
        for (const auto& stream : Registry().streams)
            if (stream->System() == self.system && stream->NeedsRefill())
                work.push_back(stream);
        auto& released = Registry().released;
        for (auto& stream : released)
            if (stream->System() == self.system)
                work.push_back(std::move(stream));
        released.erase(std::remove(released.begin(), released.end(), nullptr), released.end());
        self.Leave();
        bool decoded = false;
        // Refill stands before the || so that it runs for each stream, even after an earlier one
        // decoded.
        for (const auto& stream : work)
            decoded = stream->Refill(self) || decoded;
        // A stream released meanwhile is destroyed here, with the lock free.
        work.clear();
        if (!decoded)
            OsSleepMilliseconds(kIdleMilliseconds);
    }
    self.exited = true;
}

} // namespace

void AudioStreamAttach(std::shared_ptr<AudioSoundStream> stream) {
    Registry().streams.push_back(std::move(stream));
}

void AudioStreamDetach(const std::shared_ptr<AudioSoundStream>& stream) {
    StreamRegistry& registry = Registry();
    stream->Release();
    registry.streams.erase(std::remove(registry.streams.begin(), registry.streams.end(), stream),
                           registry.streams.end());
    // With a thread in the list, the stream is handed over to it; without one, it goes when its
    // last owner lets go.
    for (const auto& thread : registry.threads)
        if (thread->system == stream->System()) {
            registry.released.push_back(stream);
            return;
        }
}

void AudioStreamsStart(AudioSystem* system) {
    SyncLockScope scope(AudioLibraryLock());
    JoinThoseThatLeft();
    auto& threads = Registry().threads;
    for (const auto& thread : threads)
        if (thread->system == system)
            return;
    auto thread = std::make_unique<StreamThread>();
    thread->system = system;
    // The new thread waits in Enter until this call gives the lock back, so it is in the list
    // before it does any work.
    if (thread->thread.Start(&RunStreamThread, thread.get()))
        threads.push_back(std::move(thread));
}

void AudioStreamsStop(AudioSystem* system) {
    SyncLockScope scope(AudioLibraryLock());
    auto& threads = Registry().threads;
    for (auto at = threads.begin(); at != threads.end(); ++at) {
        if ((*at)->system != system)
            continue;
        std::unique_ptr<StreamThread> thread = std::move(*at);
        threads.erase(at);
        thread->stop = true;
        if (thread->decoding)
            Registry().leaving.push_back(std::move(thread));
        break; // a thread that was not decoding leaves at its next look at the lock: joined here
    }
    // With no thread left to destroy them, released streams go now.
    auto& released = Registry().released;
    released.erase(
        std::remove_if(released.begin(), released.end(),
                       [&](const std::shared_ptr<AudioSoundStream>& s) { return s->System() == system; }),
        released.end());
    JoinThoseThatLeft();
}
