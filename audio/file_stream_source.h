#pragma once
// FileStreamSource: an AudioStreamSource over a file that a job-queue worker reads chunk by chunk,
// so a sound clip can begin a progressive stream while the rest of the file is still arriving (the
// way a download would feed it). The whole buffer is sized when the file opens; every chunk read
// raises the available byte count under the source's lock, and Progress reaches exactly 1 with the
// last one.
//
//   FileStreamSource* source = FileStreamSource::Open("music/theme.ogg"); // count 1, reading
//   clip->SetStreamSourceObject(source, nullptr, true, 0);               // the clip adds its own
//   source->Release();                                                   // ours
//
// Failure: a file that cannot be opened, or is empty, is reported and Open answers null. A read
// that fails part-way leaves the bytes read so far, Progress below 1, and is reported once by the
// main thread when it waits for the reading job (WaitUntilRead, or the last Release).
//
// Threads: Open, WaitUntilRead and the last Release run on the main thread (the job queue's
// submitting thread); the reading job runs on a worker, or inside the wait when the queue has no
// workers. Data, AvailableBytes and Progress may be called from any thread between Lock and
// Unlock. The last Release stops the reading job at its next chunk and waits for it before the
// buffer goes.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/audio_stream_source.h"
#include "core/memory/category_stl_allocator.h"
#include "services/job_queue/job_queue.h"
#include "services/sync/sync_lock.h"

// Large enough that a worker reads a file in a few dozen steps, small enough that a stream can
// begin after the first one.
inline constexpr uint32_t kFileStreamChunkBytes = 16 * 1024;

class FileStreamSource final : public AudioStreamSource {
public:
    // A source holding one reference, its reading job submitted; null (reported) when the file
    // cannot be opened or holds no bytes. chunkBytes 0 takes kFileStreamChunkBytes.
    static FileStreamSource* Open(const char* path, uint32_t chunkBytes = kFileStreamChunkBytes);

    FileStreamSource(const FileStreamSource&) = delete;
    FileStreamSource& operator=(const FileStreamSource&) = delete;

    void AddReference() override;
    void Release() override;
    const uint8_t* Data() override;
    uint32_t AvailableBytes() override;
    void Lock() override;
    void Unlock() override;
    float Progress() override;
    const char* SourceText() override;

    // The file's size, known from the start.
    uint32_t FileBytes() const { return static_cast<uint32_t>(bytes_.size()); }
    // Returns once the reading job has finished (at once when it already has); false when the read
    // failed before the end (reported here, once).
    bool WaitUntilRead();

private:
    FileStreamSource(const char* path, std::FILE* file, uint32_t fileBytes, uint32_t chunkBytes);
    ~FileStreamSource() override;
    static int32_t ReadJob(void* argument);

    CoreString path_;
    std::FILE* file_; // the reading job's, closed by it
    uint32_t chunkBytes_;
    std::vector<uint8_t, CategoryStlAllocator<uint8_t>> bytes_;
    SyncLock lock_;
    uint32_t available_ = 0;        // under lock_
    std::atomic<bool> stop_{false}; // the last Release asks the job to end early
    std::atomic<bool> failed_{false};
    bool failureReported_ = false;
    JobGroup group_ = kNoJobGroup; // until waited
    volatile int32_t references_ = 1;
};
