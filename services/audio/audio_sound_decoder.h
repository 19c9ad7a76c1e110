#pragma once
// The decoders that give a sound's frames in its own format, in order: PCM read from a file (WAV
// data and raw PCM), Ogg Vorbis from bytes in memory, and a user sound's PCM read callback. A
// sample is decoded whole once; a stream's decoder is run piece by piece by the stream thread.
//
// Read answers as AudioSoundFile::Read does, in frames: kAudioOk with every frame asked,
// kAudioErrFileEof at the end (got then holds the last frames), kAudioErrNotReady when no frame
// is there yet, or another failure. Only whole frames come out; a file that gives part of a frame
// keeps it for the next read.
//
// Threads: a decoder is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "services/audio/audio_sound.h"
#include "services/audio/audio_sound_file.h"
#include "services/audio/ogg_vorbis_decoder.h"

class AudioSoundDecoder {
public:
    virtual ~AudioSoundDecoder() = default;
    virtual AudioResult Read(uint8_t* out, uint32_t frames, uint32_t* got) = 0;
    virtual AudioResult Seek(uint32_t frame) = 0;
};

// PCM of layout from the file, dataBytes bytes from dataOffset (kAudioLengthUnknown: to the end);
// unsigned8 turns WAV's unsigned 8-bit samples into the signed ones of sound memory. lead holds the
// first bytes of the data when they were read already (the file then stands just past them), so
// that a file that cannot seek back still plays from the start.
std::unique_ptr<AudioSoundDecoder> MakePcmSoundDecoder(std::unique_ptr<AudioSoundFile> file,
                                                       const AudioSoundLayout& layout, bool unsigned8,
                                                       uint32_t dataOffset, uint32_t dataBytes,
                                                       std::vector<uint8_t> lead);

// 16-bit frames of the Ogg Vorbis bytes, which the decoder holds on to; null when they do not open.
// info, when given, gets the stream's layout.
std::unique_ptr<AudioSoundDecoder> MakeOggSoundDecoder(std::shared_ptr<AudioSoundBytes> encoded,
                                                       OggVorbisInfo* info = nullptr);

// The user sound's read callback, for lengthBytes bytes (kAudioLengthUnknown: without end); its
// set-position callback, when there is one, hears every seek.
std::unique_ptr<AudioSoundDecoder> MakeUserSoundDecoder(AudioSound* sound, AudioPcmReadCallback read,
                                                        AudioPcmSetPositionCallback setPosition,
                                                        uint32_t frameBytes, uint32_t lengthBytes);
