#pragma once
// OggDecoderSource: an AudioDecoderSource over the bytes of an Ogg Vorbis file. It decodes them
// block by block into 16-bit PCM and pushes each block into its clip's streamed-data queue, which
// the clip's decoder stream drains on the library's stream thread. The main thread drives it: the
// frame calls Pump, which tops the queue up until the next block would pass its limit.
//
//   OggDecoderSource source;
//   source.Open(bytes, size);                                // copied; channels and rate known
//   source.clip = clip;
//   source.Pump();                                           // the stream's first fill finds PCM
//   clip->SetStreamSourceObject(nullptr, &source, false, 0); // builds the clip's decoder stream
//   ... every frame: source.Pump();
//
// A block the queue refuses is kept and offered again by the next Pump, so no PCM is lost or
// pushed twice. Once the whole stream has been pushed, Pump goes on feeding silence: the library
// reads the stream in pieces of its own size, and the last piece of the sound must find its bytes
// for the sound's end to be heard; the stream then plays on silently.
//
// Failure: bytes that are not Ogg Vorbis are reported and Open answers false, the source staying
// closed (no channels, rate or duration, and Pump pushes nothing). A stream that turns out damaged
// part-way is reported once and ends there.
//
// Threads: the main thread only; the clip's queue lock guards the pushes against the stream
// thread's reads. The source must outlive the clip's use of it, or detach itself from the clip
// first (the destructor does).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio_stream_source.h"
#include "core/memory/category_stl_allocator.h"
#include "services/audio/ogg_vorbis_decoder.h"

// Frames per pushed block: 4 KB of stereo PCM, so a full queue holds a good fraction of a second.
inline constexpr uint32_t kOggDecoderBlockFrames = 1024;

class OggDecoderSource final : public AudioDecoderSource {
public:
    OggDecoderSource();
    ~OggDecoderSource() override;
    OggDecoderSource(const OggDecoderSource&) = delete;
    OggDecoderSource& operator=(const OggDecoderSource&) = delete;

    // Takes a copy of the bytes and opens them (any open stream is closed first).
    bool Open(const void* bytes, size_t length);
    bool IsOpen() const { return decoder_.IsOpen(); }

    float DurationSeconds() override;
    int32_t ChannelCount() override { return decoder_.Info().channels; }
    int32_t Frequency() override { return decoder_.Info().sampleRate; }
    void AttachChannel(AudioChannel* channel) override { channel_ = channel; }
    AudioChannel* GetChannel() const { return channel_; }

    // Pushes blocks into the clip until it refuses one; the bytes pushed (silence included). Nothing
    // without a clip or an open stream.
    uint32_t Pump();
    // Every frame of the stream has been pushed.
    bool IsDrained() const { return ended_ && pendingFrames_ == 0; }
    // Frames of the stream pushed so far (not counting silence).
    uint32_t PushedFrames() const { return pushedFrames_; }

private:
    void FillPending();

    std::vector<uint8_t, CategoryStlAllocator<uint8_t>> bytes_;
    OggVorbisDecoder decoder_;
    // The block the clip refused last, waiting for room; empty when none.
    std::vector<int16_t, CategoryStlAllocator<int16_t>> pending_;
    uint32_t pendingFrames_ = 0; // of the stream in pending_ (0 for silence)
    uint32_t pushedFrames_ = 0;
    bool ended_ = false;
    AudioChannel* channel_ = nullptr;
};
