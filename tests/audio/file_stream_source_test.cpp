// The file stream source: its bytes arrive through a job-queue worker and end exactly equal to the
// file, with or without workers and for any chunk size; files that cannot serve are refused; and
// the reference count keeps the source (and its reading job) alive until the last release.
#include "audio/file_stream_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "services/job_queue/job_queue.h"
#include "tests/support/file_bytes.h"
#include "tests/support/log_capture.h"

namespace {

// Bytes no two chunks share, so a chunk landing at the wrong place shows.
std::vector<uint8_t> PatternBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

class FileStreamSourceTest : public testing::Test {
protected:
    // Each test has a file of its own: test programs may run side by side in one folder.
    std::string Path() const {
        return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin";
    }
    void WriteFile(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(WriteFileBytes(Path(), bytes)); }
    void TearDown() override {
        StopJobQueue();
        std::remove(Path().c_str());
    }
};

// What a reader sees under the lock: a prefix of the file that only grows (the bytes since the last
// look are compared), and a progress that agrees with it.
void ExpectConsistent(FileStreamSource& source, const std::vector<uint8_t>& file, uint32_t* last) {
    source.Lock();
    const uint32_t available = source.AvailableBytes();
    const float progress = source.Progress();
    const bool grown = available >= *last && available <= file.size();
    const bool prefix =
        grown && std::memcmp(source.Data() + *last, file.data() + *last, available - *last) == 0;
    source.Unlock();
    ASSERT_TRUE(grown) << available << " bytes after " << *last;
    ASSERT_TRUE(prefix) << "bytes " << *last << " to " << available << " differ from the file";
    ASSERT_FLOAT_EQ(progress, static_cast<float>(available) / static_cast<float>(file.size()));
    ASSERT_EQ(progress == 1.0f, available == file.size());
    *last = available;
}

TEST_F(FileStreamSourceTest, GrowsToTheFilesExactBytes) {
    struct Case {
        const char* name;
        int32_t workers; // 0: no pool, the job runs inside the wait
        size_t fileBytes;
        uint32_t chunkBytes;
    };
    const Case cases[] = {
        {"no workers, default chunks", 0, 100003, 0},
        {"no workers, one chunk larger than the file", 0, 1000, 4096},
        {"two workers, odd chunks", 2, 300007, 1009},
        {"two workers, the last chunk short", 2, 3 * kFileStreamChunkBytes + 5, 0},
        {"one worker, one byte", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopJobQueue();
        if (c.workers > 0) {
            JobQueueSettings settings;
            settings.workerCount = c.workers;
            ASSERT_TRUE(StartJobQueue(settings));
        }
        const std::vector<uint8_t> file = PatternBytes(c.fileBytes);
        WriteFile(file);
        LogCapture log;
        FileStreamSource* source = FileStreamSource::Open(Path().c_str(), c.chunkBytes);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->FileBytes(), file.size());
        EXPECT_STREQ(source->SourceText(), Path().c_str());
        if (c.workers == 0) {
            // Nothing reads until someone waits.
            EXPECT_EQ(source->AvailableBytes(), 0u);
            EXPECT_EQ(source->Progress(), 0.0f);
        }
        uint32_t last = 0;
        while (source->Progress() < 1.0f && c.workers > 0 && !HasFatalFailure())
            ExpectConsistent(*source, file, &last);
        EXPECT_TRUE(source->WaitUntilRead());
        ExpectConsistent(*source, file, &last);
        EXPECT_EQ(source->AvailableBytes(), file.size());
        EXPECT_EQ(source->Progress(), 1.0f);
        EXPECT_EQ(std::vector<uint8_t>(source->Data(), source->Data() + source->AvailableBytes()), file);
        source->Release();
        EXPECT_EQ(log.Count(), 0u);
    }
}

TEST_F(FileStreamSourceTest, RefusesFilesThatCannotServe) {
    struct Case {
        const char* name;
        bool write;
        const char* fragment;
    };
    const Case cases[] = {
        {"missing", false, "cannot be opened"},
        {"empty", true, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Path().c_str());
        if (c.write)
            WriteFile({});
        LogCapture log;
        EXPECT_EQ(FileStreamSource::Open(Path().c_str()), nullptr);
        EXPECT_EQ(log.Count(), 1u);
        EXPECT_EQ(log.CountContaining(c.fragment), 1u);
        EXPECT_EQ(log.CountContaining(Path()), 1u);
    }
    LogCapture log;
    EXPECT_EQ(FileStreamSource::Open(nullptr), nullptr);
    EXPECT_EQ(log.Count(), 1u);
}

// The sanitizers of the host leg see a source freed too early (use after free) or never (a leak);
// under Windows a file still open cannot be removed, so the removal shows the job has closed it.
TEST_F(FileStreamSourceTest, LivesUntilTheLastRelease) {
    const std::vector<uint8_t> file = PatternBytes(50000);
    WriteFile(file);
    FileStreamSource* source = FileStreamSource::Open(Path().c_str());
    ASSERT_NE(source, nullptr);
    source->AddReference();
    source->AddReference();
    source->Release();
    source->Release();
    ASSERT_TRUE(source->WaitUntilRead());
    EXPECT_EQ(std::vector<uint8_t>(source->Data(), source->Data() + source->AvailableBytes()), file);
    source->Release();
    EXPECT_EQ(std::remove(Path().c_str()), 0);
}

// The last release while a worker is still reading stops the job and waits for it: the job never
// touches the freed source, and the file is closed behind it.
TEST_F(FileStreamSourceTest, LastReleaseWhileReadingStopsTheJob) {
    const std::vector<uint8_t> file = PatternBytes(2 * 1024 * 1024);
    WriteFile(file);
    JobQueueSettings settings;
    settings.workerCount = 1;
    ASSERT_TRUE(StartJobQueue(settings));
    for (int round = 0; round < 3; ++round) {
        LogCapture log;
        FileStreamSource* source = FileStreamSource::Open(Path().c_str(), 1);
        ASSERT_NE(source, nullptr);
        source->Release();
        EXPECT_EQ(log.Count(), 0u);
    }
    EXPECT_EQ(std::remove(Path().c_str()), 0);
}

} // namespace
