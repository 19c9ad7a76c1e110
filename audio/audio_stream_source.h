#pragma once
// The sources a sound clip can play from besides its own bytes. An AudioStreamSource holds encoded
// file bytes that arrive progressively (a download, a file read by a worker); an
// AudioDecoderSource decodes something else (a movie's sound track, an Ogg file) and pushes 16-bit
// PCM blocks into its clip with SoundClip::PushStreamedBlock.
//
// Both keep a pointer back to the clip they feed: the clip sets it when it attaches the source and
// clears it in its destructor. Data and the byte count change on the producer's thread: readers
// hold Lock() around every access.

#include <cstdint>

class SoundClip;

class AudioStreamSource {
public:
    virtual ~AudioStreamSource() = default;
    virtual void AddReference() = 0;
    virtual void Release() = 0; // the last release destroys the source
    virtual const uint8_t* Data() = 0;
    virtual uint32_t AvailableBytes() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // 0..1, exactly 1 once every byte is available.
    virtual float Progress() = 0;
    // A path or address whose extension names the format.
    virtual const char* SourceText() = 0;

    SoundClip* clip = nullptr;
};

class AudioDecoderSource {
public:
    virtual ~AudioDecoderSource() = default;
    virtual float DurationSeconds() = 0; // 0 or less: unknown
    virtual int32_t ChannelCount() = 0;
    virtual int32_t Frequency() = 0;
    // The channel that plays the decoded sound (null when it stops).
    virtual void AttachChannel(struct AudioChannel* channel) = 0;

    SoundClip* clip = nullptr;
};
