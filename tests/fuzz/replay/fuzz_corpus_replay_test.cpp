// Feeds every committed input to its reader: the seeds must be accepted, and every input that once
// failed in a reader must now be accepted or rejected cleanly, with exactly one report. Under the host leg's
// sanitizers an out-of-bounds read ends the test.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "services/log/log_service.h"
#include "tests/fuzz/readers/fuzz_corpus.h"
#include "tests/fuzz/readers/fuzz_readers.h"
#include "tests/support/log_capture.h"

namespace {

const std::string kFuzzDir = LODESTAR_FUZZ_DIR;

size_t ErrorReports(const LogCapture& capture) {
    size_t n = 0;
    for (const CapturedLog& entry : capture.Entries())
        n += (entry.mode & kLogModeError) != 0 ? 1 : 0;
    return n;
}

class FuzzCorpusReplay : public ::testing::Test {
protected:
    void SetUp() override {
        StartFuzzReaders();
        SetFuzzScratchPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                           ".scratch");
    }
    void TearDown() override { std::remove(FuzzScratchPath().c_str()); }
};

TEST_F(FuzzCorpusReplay, EveryReaderAcceptsItsSeedsWithoutAReport) {
    ASSERT_FALSE(FuzzReaders().empty());
    for (const FuzzReader& reader : FuzzReaders()) {
        const std::vector<FuzzCorpusFile> files = LoadFuzzFolder(kFuzzDir + "/corpus/" + reader.name);
        EXPECT_FALSE(files.empty()) << reader.name << " has no committed seeds (fuzz_driver --write-corpus)";
        for (const FuzzCorpusFile& file : files) {
            LogCapture capture;
            EXPECT_TRUE(reader.read(reader, file.bytes.data(), file.bytes.size())) << file.path;
            EXPECT_EQ(ErrorReports(capture), 0u) << file.path;
        }
    }
}

// One fault, one report: a reader that reports again after a failure went on reading bad data.
TEST_F(FuzzCorpusReplay, InputsThatOnceFailedAreAcceptedOrRejectedWithOneReport) {
    for (const FuzzReader& reader : FuzzReaders()) {
        for (const FuzzCorpusFile& file : LoadFuzzFolder(kFuzzDir + "/crashes/" + reader.name)) {
            LogCapture capture;
            const bool accepted = reader.read(reader, file.bytes.data(), file.bytes.size());
            if (!accepted && reader.reportsPerObject) {
                EXPECT_GE(ErrorReports(capture), 1u) << file.path << ": rejected without a report";
            } else if (!accepted) {
                EXPECT_EQ(ErrorReports(capture), 1u) << file.path << ": rejected without exactly one report";
            }
        }
    }
}

// The committed seeds are what the write passes produce now, so the corpus follows format changes.
TEST_F(FuzzCorpusReplay, CommittedSeedsMatchTheWritePasses) {
    for (const FuzzReader& reader : FuzzReaders()) {
        for (const FuzzSeed& seed : reader.seeds(reader)) {
            const std::vector<FuzzCorpusFile> files = LoadFuzzFolder(kFuzzDir + "/corpus/" + reader.name);
            const std::string wanted = seed.name + ".bin";
            bool found = false;
            for (const FuzzCorpusFile& file : files)
                if (std::filesystem::path(file.path).filename().string() == wanted) {
                    found = true;
                    EXPECT_EQ(file.bytes, seed.bytes)
                        << wanted << " is out of date (fuzz_driver --write-corpus)";
                }
            EXPECT_TRUE(found) << reader.name << "/" << wanted << " is missing";
        }
    }
}

} // namespace
