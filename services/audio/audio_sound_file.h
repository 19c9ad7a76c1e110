#pragma once
// The bytes a sound is made from, read in order: memory, a file at a path (UTF-8, or UTF-16 with
// FMOD_UNICODE) limited to a range, or the caller's four file callbacks.
//
//   std::unique_ptr<AudioSoundFile> file;
//   if (OpenAudioSoundFile(name, mode, info, &file) == kAudioOk)
//       file->Read(buffer, size, &got);
//
// Read answers kAudioOk when it gave every byte asked, kAudioErrFileEof when the end came first
// (got then holds what there was), kAudioErrNotReady when the bytes are not there yet (a file
// being downloaded; try again later), or another failure. Nothing here logs.
//
// Threads: a file is used by one thread at a time. The callbacks run on the thread that reads.

#include <cstdint>
#include <memory>
#include <vector>

#include "services/audio/audio_library.h"
#include "services/audio/audio_sound.h"

class AudioSoundFile {
public:
    virtual ~AudioSoundFile() = default;
    virtual AudioResult Read(void* buffer, uint32_t size, uint32_t* got) = 0;
    // To a byte of the range, from its start.
    virtual AudioResult Seek(uint32_t position) = 0;
    // Bytes of the range; kAudioLengthUnknown when the file does not say.
    virtual uint32_t Size() const = 0;
};

// Reads bytes in memory, which it holds on to.
std::unique_ptr<AudioSoundFile> OpenAudioMemoryFile(std::shared_ptr<AudioSoundBytes> bytes);

// A path, or with all four file callbacks of info the name handed to their open callback; info's
// file offset starts the range and its length (0: to the end) bounds it. Answers
// kAudioErrFileNotFound for a path that does not open, kAudioErrFileBad for an offset past the end,
// and the open callback's own failure.
AudioResult OpenAudioSoundFile(const char* name, AudioMode mode, const AudioCreateSoundInfo* info,
                               std::unique_ptr<AudioSoundFile>* file);

// Up to limit bytes from the file's position; answers kAudioOk (also at the end) or the failure.
AudioResult ReadAudioSoundFile(AudioSoundFile& file, uint32_t limit, std::vector<uint8_t>* bytes);
