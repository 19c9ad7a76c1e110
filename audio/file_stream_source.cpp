/*
 * Opens a file, sizes a buffer for all of it and fills that buffer chunk by chunk in a job, while
 * a separate count tells readers how many bytes are in place. Open creates the object with one
 * reference and submits ReadJob, which stores the bytes, publishes the count under lock_ and
 * closes the file. The final Release sets stop_, waits through WaitUntilRead and deletes the
 * object, so the job never outlives the buffer it writes.
 */
#include "audio/file_stream_source.h"

#include <algorithm>

#include "services/log/log_service.h"
#include "services/os/os_shims.h"

namespace {
constexpr const char* kSource = "audio/file_stream_source.cpp";
// The bytes are the clip's encoded file, charged like any object the program makes.
constexpr MemCategory kFileStreamCategory = kMemCategoryGlobalNew;

void ReportFile(const char* what, const char* path, int line) {
    LogMessage(FormatToString("Stream source '%s': %s", path, what).c_str(), 0, kSource, line, kLogModeError,
               0, 0);
}
} // namespace

FileStreamSource* FileStreamSource::Open(const char* path, uint32_t chunkBytes) {
    if (path == nullptr || path[0] == '\0') {
        ReportFile("no path given", "", __LINE__);
        return nullptr;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        ReportFile("the file cannot be opened", path, __LINE__);
        return nullptr;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
        std::rewind(file);
    }
    // A failed seek or ftell leaves size at -1, so only zero is reported as empty. The upper bound
    // keeps the cast to a 32-bit size exact.
    if (size <= 0 || static_cast<unsigned long>(size) > UINT32_MAX) {
        std::fclose(file);
        ReportFile(size == 0 ? "the file is empty" : "the file's size cannot be taken", path, __LINE__);
        return nullptr;
    }
    FileStreamSource* source = new FileStreamSource(path, file, static_cast<uint32_t>(size),
                                                    chunkBytes != 0 ? chunkBytes : kFileStreamChunkBytes);
    JobQueue& queue = JobQueue::Instance();
    source->group_ = queue.CreateGroup(1);
    if (source->group_ == kNoJobGroup) {
        // The queue reported it; the source still reads, on this thread, so the caller's stream works.
        ReadJob(source);
    } else {
        queue.Submit(source->group_, &FileStreamSource::ReadJob, source, kNoJobGroup);
    }
    return source;
}

FileStreamSource::FileStreamSource(const char* path, std::FILE* file, uint32_t fileBytes, uint32_t chunkBytes)
    : path_(path), file_(file), chunkBytes_(chunkBytes),
      bytes_(fileBytes, 0, CategoryStlAllocator<uint8_t>(kFileStreamCategory)) {}

FileStreamSource::~FileStreamSource() = default;

// With 16384-byte chunks a 40000-byte file is read as 16384, 16384 and 7232 bytes. stop_ is tested
// only between chunks, and ending through it leaves failed_ unset, so a cancelled read is not
// reported as a failure.
int32_t FileStreamSource::ReadJob(void* argument) {
    FileStreamSource* source = static_cast<FileStreamSource*>(argument);
    const uint32_t total = source->FileBytes();
    uint32_t read = 0;
    // Each chunk lands beyond the published count, where no reader looks, before the count moves.
    while (read < total && !source->stop_.load()) {
        const uint32_t want = std::min(source->chunkBytes_, total - read);
        const size_t got = std::fread(source->bytes_.data() + read, 1, want, source->file_);
        // A short read still publishes what arrived: 1000 bytes of a 16384-byte chunk raise the
        // count by 1000 before the loop ends.
        if (got != want) {
            source->failed_.store(true);
            read += static_cast<uint32_t>(got);
            SyncLockScope scope(source->lock_);
            source->available_ = read;
            break;
        }
        read += want;
        SyncLockScope scope(source->lock_);
        source->available_ = read;
    }
    std::fclose(source->file_);
    source->file_ = nullptr;
    return 0;
}

bool FileStreamSource::WaitUntilRead() {
    // Clearing group_ lets later calls skip the wait. failed_ is read only after the job has
    // ended, so the answer is final; without a group the job already ran inside Open.
    if (group_ != kNoJobGroup) {
        JobQueue::Instance().WaitForGroup(group_);
        group_ = kNoJobGroup;
    }
    if (failed_.load() && !failureReported_) {
        failureReported_ = true;
        ReportFile(
            FormatToString("reading stopped after %u of %u bytes", AvailableBytes(), FileBytes()).c_str(),
            path_.c_str(), __LINE__);
    }
    return !failed_.load();
}

void FileStreamSource::AddReference() {
    OsAtomicAdd(&references_, 1);
}

void FileStreamSource::Release() {
    if (OsAtomicAdd(&references_, -1) != 0)
        return;
    // Set before the wait, which would otherwise last until the whole file is read. The delete
    // comes last because the job still uses the buffer, the lock and the file.
    stop_.store(true);
    WaitUntilRead();
    delete this;
}

const uint8_t* FileStreamSource::Data() {
    return bytes_.data();
}

uint32_t FileStreamSource::AvailableBytes() {
    SyncLockScope scope(lock_);
    return available_;
}

void FileStreamSource::Lock() {
    lock_.Enter();
}

void FileStreamSource::Unlock() {
    lock_.Leave();
}

float FileStreamSource::Progress() {
    SyncLockScope scope(lock_);
    // Exactly 1 at the end, whatever the division would round to.
    return available_ == FileBytes() ? 1.0f
                                     : static_cast<float>(available_) / static_cast<float>(FileBytes());
}

const char* FileStreamSource::SourceText() {
    return path_.c_str();
}
