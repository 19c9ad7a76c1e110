// The read heads the mixer plays sounds through: over a sample's frames, over a compressed sample
// with a decoder of its own, and over a stream's ring.
#include <algorithm>
#include <cstring>
#include <vector>

#include "services/audio/audio_sound.h"
#include "services/audio/audio_sound_decoder.h"
#include "services/audio/audio_sound_stream.h"

namespace {

// Frames of the sound's format come in raw and leave as floats.
class ConvertingCursor : public AudioSoundCursor {
protected:
    // The layout's format, channel count and frame size are copied here, so Scratch, Convert and
    // Silence turn frame counts into bytes or samples without going back to the sound.
    explicit ConvertingCursor(const AudioSoundLayout& layout)
        : format_(layout.format), channels_(layout.channels), frameBytes_(layout.FrameBytes()) {}

    // The buffer is kept between reads and reallocates only when a read needs more than its
    // capacity. The pointer holds until the next call.
    uint8_t* Scratch(uint32_t frames) {
        scratch_.resize(static_cast<size_t>(frames) * frameBytes_);
        return scratch_.data();
    }
    void Convert(const uint8_t* raw, uint32_t frames, float* out) const {
        AudioSamplesToFloat(format_, raw, static_cast<size_t>(frames) * channels_, out);
    }
    void Silence(float* out, uint32_t frames) const {
        std::fill(out, out + static_cast<size_t>(frames) * channels_, 0.0f);
    }

    int32_t format_;
    int32_t channels_;
    uint32_t frameBytes_;
    std::vector<uint8_t> scratch_;
};

class SampleCursor final : public ConvertingCursor {
public:
    // The base is built first and bytes_ is declared before frames_, so both operands are set when
    // the division runs. It drops a cut last frame: 10 bytes of 4-byte frames play as 2.
    SampleCursor(const AudioSoundLayout& layout, std::shared_ptr<AudioSoundBytes> bytes)
        : ConvertingCursor(layout), bytes_(std::move(bytes)), frames_(bytes_->size / frameBytes_) {}

    // Converts runs that stop at the request or at the sample's end, whichever comes first. With
    // 100 frames, position 90 and 30 asked, a looping read converts 10, wraps and converts 20,
    // leaving position_ at 20; without loop it returns 10 and has ended.
    uint32_t Read(float* out, uint32_t frames, bool loop) override {
        uint32_t done = 0;
        while (done < frames) {
            if (position_ >= frames_) {
                // An empty sample leaves here even when looping, since each run would be 0 frames
                // and the loop would never finish.
                if (!loop || frames_ == 0)
                    break;
                position_ = 0;
            }
            const uint32_t run = std::min(frames - done, frames_ - position_);
            Convert(bytes_->data + static_cast<size_t>(position_) * frameBytes_, run,
                    out + static_cast<size_t>(done) * channels_);
            position_ += run;
            done += run;
        }
        ended_ = !loop && position_ >= frames_;
        return done;
    }
    AudioResult Seek(uint32_t frame) override {
        if (frame > frames_)
            return kAudioErrInvalidPosition;
        position_ = frame;
        ended_ = false;
        return kAudioOk;
    }
    uint32_t Position() const override { return position_; }
    bool Ended() const override { return ended_; }

private:
    std::shared_ptr<AudioSoundBytes> bytes_;
    uint32_t frames_;
    uint32_t position_ = 0;
    bool ended_ = false;
};

// The end shows only as a read that is not kAudioOk. A read that takes exactly the last frames
// leaves ended_ false, and the next one gives 0 frames and sets it.
class CompressedCursor final : public ConvertingCursor {
public:
    CompressedCursor(const AudioSoundLayout& layout, std::unique_ptr<AudioSoundDecoder> decoder)
        : ConvertingCursor(layout), decoder_(std::move(decoder)), frames_(layout.frames) {}

    uint32_t Read(float* out, uint32_t frames, bool loop) override {
        uint32_t done = 0;
        uint8_t* raw = Scratch(frames);
        while (done < frames && !ended_) {
            uint32_t got = 0;
            const AudioResult result = decoder_->Read(raw, frames - done, &got);
            Convert(raw, got, out + static_cast<size_t>(done) * channels_);
            done += got;
            position_ += got;
            if (result == kAudioOk)
                continue;
            // A loop starts over only if frames have come since position 0 and the rewind works.
            // With position_ still 0, a rewind could meet the same end forever.
            if (!loop || position_ == 0 || decoder_->Seek(0) != kAudioOk)
                ended_ = true;
            else
                position_ = 0;
        }
        return done;
    }
    AudioResult Seek(uint32_t frame) override {
        if (frame > frames_)
            return kAudioErrInvalidPosition;
        const AudioResult result = decoder_->Seek(frame);
        if (result == kAudioOk) {
            position_ = frame;
            ended_ = false;
        }
        return result;
    }
    uint32_t Position() const override { return position_; }
    bool Ended() const override { return ended_; }

private:
    std::unique_ptr<AudioSoundDecoder> decoder_;
    uint32_t frames_;
    uint32_t position_ = 0;
    bool ended_ = false;
};

class StreamCursor final : public ConvertingCursor {
public:
    // The position lives in the stream, not here, so opening a cursor also moves the stream to
    // frame 0.
    StreamCursor(const AudioSoundLayout& layout, std::shared_ptr<AudioSoundStream> stream)
        : ConvertingCursor(layout), stream_(std::move(stream)), id_(stream_->NewCursor()) {
        stream_->Seek(0);
    }

    uint32_t Read(float* out, uint32_t frames, bool loop) override {
        // A cursor whose id the stream no longer holds ends before it can change the loop setting
        // or take frames.
        if (!stream_->HoldsCursor(id_)) {
            ended_ = true;
            return 0;
        }
        stream_->SetLoop(loop);
        uint8_t* raw = Scratch(frames);
        const uint32_t got = stream_->Take(raw, frames);
        Convert(raw, got, out);
        if (got == frames)
            return got;
        // A short take has two meanings. If 300 of 512 frames came, an ended stream returns 300
        // and ends the cursor; otherwise 212 silent frames follow and 512 are returned, so the
        // caller does not see a short read.
        if (stream_->Ended()) {
            ended_ = true;
            return got;
        }
        // Not decoded yet: silence, and the stream plays on when the thread catches up.
        Silence(out + static_cast<size_t>(got) * channels_, frames - got);
        return frames;
    }
    AudioResult Seek(uint32_t frame) override {
        if (!stream_->HoldsCursor(id_))
            return kAudioErrInvalidHandle;
        stream_->Seek(frame);
        ended_ = false;
        return kAudioOk;
    }
    uint32_t Position() const override { return stream_->Position(); }
    bool Ended() const override { return ended_ || !stream_->HoldsCursor(id_); }

private:
    std::shared_ptr<AudioSoundStream> stream_;
    uint32_t id_;
    bool ended_ = false;
};

} // namespace

// A stream is preferred to encoded bytes, and those to a sample. The result is null when the
// handle is not found, the decoder does not open, or the sound has none of the three.
std::unique_ptr<AudioSoundCursor> AudioSoundOpenCursor(AudioSound* handle) {
    AudioSound* sound = AudioSoundFind(handle);
    if (sound == nullptr)
        return nullptr;
    if (sound->stream)
        return std::make_unique<StreamCursor>(sound->layout, sound->stream);
    if (sound->encoded) {
        // Each cursor gets its own decoder, so several can stand at different places in the same
        // encoded bytes.
        std::unique_ptr<AudioSoundDecoder> decoder = MakeOggSoundDecoder(sound->encoded);
        if (!decoder)
            return nullptr;
        return std::make_unique<CompressedCursor>(sound->layout, std::move(decoder));
    }
    if (sound->sample)
        return std::make_unique<SampleCursor>(sound->layout, sound->sample);
    return nullptr;
}
