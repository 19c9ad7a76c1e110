/*
 * Checks the path-based file functions and the FileHandle class against real files in a TestFolder
 * made by each test that needs one. Results are mostly confirmed by reading the file back as a
 * whole after the handle is closed, because the writing modes do not share the file. The
 * FileHandle tests also follow the tracked position, which sequential calls advance and a failed
 * positioned read sets to -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/windows/file_access.h"
#include "platform/windows/file_handle.h"
#include "platform/windows/windows_config.h"
#include "tests/platform/windows/test_folder.h"
#include "tests/support/log_capture.h"

namespace {

std::string Contents(const CoreString& path) {
    CoreString text;
    EXPECT_TRUE(ReadWholeFile(text, path.c_str())) << path;
    // Built from pointer and size, so zero bytes inside the file survive the copy.
    return std::string(text.data(), text.size());
}

bool WriteThrough(intptr_t handle, const char* text) {
    DWORD written = 0;
    // The terminator is not written, and a partial write counts as a failure.
    const DWORD length = static_cast<DWORD>(strlen(text));
    return WriteFile(reinterpret_cast<HANDLE>(handle), text, length, &written, nullptr) && written == length;
}

TEST(FileAccess, OpenModesCreateTruncateKeepAndAppend) {
    TestFolder folder;
    // The name holds U+2603 as UTF-8, so every open below also depends on the conversion to a wide
    // path.
    const CoreString path = folder.Join("modes \xE2\x98\x83.txt");

    EXPECT_EQ(OpenFileByMode(path.c_str(), kFileOpenRead), -1) << "read mode never creates";

    intptr_t h = OpenFileByMode(path.c_str(), kFileOpenAppend);
    ASSERT_NE(h, -1) << "append mode creates a missing file";
    EXPECT_TRUE(WriteThrough(h, "abc"));
    CloseHandle(reinterpret_cast<HANDLE>(h));

    // A second append must keep the first three bytes and continue behind them.
    h = OpenFileByMode(path.c_str(), kFileOpenAppend);
    ASSERT_NE(h, -1);
    EXPECT_TRUE(WriteThrough(h, "def"));
    CloseHandle(reinterpret_cast<HANDLE>(h));
    EXPECT_EQ(Contents(path), "abcdef");

    h = OpenFileByMode(path.c_str(), kFileOpenReadWrite);
    ASSERT_NE(h, -1);
    // One byte replaces the 'a' at offset 0; the other five stay.
    EXPECT_TRUE(WriteThrough(h, "X"));
    CloseHandle(reinterpret_cast<HANDLE>(h));
    EXPECT_EQ(Contents(path), "Xbcdef") << "read-write opens at the start and keeps the rest";

    h = OpenFileByMode(path.c_str(), kFileOpenWrite);
    ASSERT_NE(h, -1);
    EXPECT_TRUE(WriteThrough(h, "new"));
    CloseHandle(reinterpret_cast<HANDLE>(h));
    EXPECT_EQ(Contents(path), "new") << "write mode truncates";

    // Read mode shares; the writing modes do not.
    intptr_t reader = OpenFileByMode(path.c_str(), kFileOpenRead);
    ASSERT_NE(reader, -1);
    intptr_t second = OpenFileByMode(path.c_str(), kFileOpenRead);
    EXPECT_NE(second, -1);
    // A writer is refused while the two readers are open, although it succeeded above on the
    // closed file.
    EXPECT_EQ(OpenFileByMode(path.c_str(), kFileOpenWrite), -1);
    CloseHandle(reinterpret_cast<HANDLE>(second));
    CloseHandle(reinterpret_cast<HANDLE>(reader));

    // Values outside the known modes give -1 even though the file exists and is free by now.
    EXPECT_EQ(OpenFileByMode(path.c_str(), 4), -1);
    EXPECT_EQ(OpenFileByMode(path.c_str(), -1), -1);
}

TEST(FileAccess, WholeFilesAndRegions) {
    TestFolder folder;
    const CoreString path = folder.Join("data.bin");
    // The explicit length is needed: 10 digits, a zero byte and 4 letters make 15, while a plain C
    // string would stop after the digits.
    const std::string bytes("0123456789\0tail", 15);
    ASSERT_TRUE(WriteWholeFile(bytes.data(), static_cast<uint32_t>(bytes.size()), path.c_str()));
    EXPECT_EQ(Contents(path), bytes);
    EXPECT_EQ(GetFileSizeOfPath(path.c_str()), 15u);
    // A missing file reports size 0, just as an empty one would, so the size alone does not prove
    // existence.
    EXPECT_EQ(GetFileSizeOfPath(folder.Join("missing").c_str()), 0u);

    char region[4] = {};
    // The fields are path, buffer, offset and byte count: 4 bytes from offset 3 are "3456".
    EXPECT_TRUE(ReadFileRegion({path.c_str(), region, 3, 4}));
    EXPECT_EQ(std::string(region, 4), "3456");
    // 13 + 4 = 17 is beyond the 15 bytes; a region is read in full or the call fails.
    EXPECT_FALSE(ReadFileRegion({path.c_str(), region, 13, 4})) << "the region runs past the end";
    char big[32];
    EXPECT_FALSE(ReadFileRegion({path.c_str(), big, 0, 16})) << "larger than the file";
    EXPECT_FALSE(ReadFileRegion({folder.Join("missing").c_str(), region, 0, 1}));

    CoreString text = "stale";
    EXPECT_FALSE(ReadWholeFile(text, folder.Join("missing").c_str()));

    ASSERT_TRUE(WriteWholeFile("", 0, folder.Join("empty").c_str()));
    // Refilled so that the check below proves a successful read of an empty file clears the old
    // text.
    text = "stale";
    EXPECT_TRUE(ReadWholeFile(text, folder.Join("empty").c_str()));
    EXPECT_TRUE(text.empty());
}

TEST(FileHandle, SequentialReadsStopShortAtTheEnd) {
    TestFolder folder;
    folder.WriteFile("seq", "abcdefghij");
    FileHandle file;
    ASSERT_TRUE(file.Open(folder.Join("seq").c_str(), kFileOpenRead, 0));
    char buffer[8];
    EXPECT_EQ(file.Read(buffer, 6), 6u);
    EXPECT_EQ(file.position(), 6);
    // Only 4 of the 10 bytes are left after the first 6. Read returns that short count, and 0 at
    // the end, without losing the position.
    EXPECT_EQ(file.Read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ghij");
    EXPECT_EQ(file.position(), 10);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    EXPECT_EQ(file.position(), 10);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.path().empty());
    EXPECT_FALSE(file.IsOpen());
}

TEST(FileHandle, PositionedTransfersAndTheirFailures) {
    TestFolder folder;
    folder.WriteFile("pos", "0123456789");
    FileHandle file;
    ASSERT_TRUE(file.Open(folder.Join("pos").c_str(), kFileOpenReadWrite, 0));
    char buffer[4];
    // Reading 3 bytes at offset 2 moves the position to 2 + 3 = 5.
    EXPECT_EQ(file.ReadAt(2, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_EQ(file.position(), 5);
    // A short read fails as a whole and leaves the position unknown.
    EXPECT_EQ(file.ReadAt(8, buffer, 4), 0u);
    EXPECT_EQ(file.position(), -1);
    // The next positioned call seeks again.
    EXPECT_EQ(file.ReadAt(0, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_EQ(file.position(), 2);
    // Overwrites the '9' at offset 9 and extends the file by one byte, giving length and position
    // 11.
    EXPECT_TRUE(file.WriteAt(9, "XY", 2));
    EXPECT_EQ(file.position(), 11);
    // A negative offset fails like a short read: nothing is returned and the position becomes
    // unknown.
    EXPECT_EQ(file.ReadAt(-5, buffer, 1), 0u);
    EXPECT_EQ(file.position(), -1);
    file.Close();
    EXPECT_EQ(Contents(folder.Join("pos")), "012345678XY");
}

TEST(FileHandle, AppendStartsAtTheEnd) {
    TestFolder folder;
    FileHandle file;
    ASSERT_TRUE(file.Open(folder.Join("log").c_str(), kFileOpenAppend, 0));
    EXPECT_EQ(file.position(), 0) << "a missing file is created empty";
    EXPECT_TRUE(file.Write("abc", 3));
    file.Close();
    ASSERT_TRUE(file.Open(folder.Join("log").c_str(), kFileOpenAppend, 0));
    // The position counts from the start of the file, so reopening for append begins at the 3
    // bytes already there.
    EXPECT_EQ(file.position(), 3);
    EXPECT_TRUE(file.Write("de", 2));
    EXPECT_EQ(file.position(), 5);
    file.Close();
    EXPECT_EQ(Contents(folder.Join("log")), "abcde");
}

TEST(FileHandle, RetryOptionKeepsTryingUntilTheFileIsFree) {
    TestFolder folder;
    folder.WriteFile("busy", "x");
    const CoreString path = folder.Join("busy");
    FileHandle holder;
    // Holds the file without sharing, which makes the next open fail at once.
    ASSERT_TRUE(holder.Open(path.c_str(), kFileOpenReadWrite, 0));

    FileHandle second;
    EXPECT_FALSE(second.Open(path.c_str(), kFileOpenReadWrite, 0)) << "no sharing, no retry";

    // Released while the second handle waits between attempts.
    std::thread release([&holder] {
        Sleep(1500);
        holder.Close();
    });
    EXPECT_TRUE(second.Open(path.c_str(), kFileOpenReadWrite, kFileOpenOptionRetry));
    // The thread uses holder by reference and must be joined before either object goes out of
    // scope.
    release.join();
    second.Close();
}

TEST(FileHandle, CallsOnAClosedHandleAreReported) {
    // Must exist before the calls below, so that it catches what they log.
    LogCapture capture;
    FileHandle file;
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    EXPECT_EQ(file.ReadAt(0, buffer, 4), 0u);
    EXPECT_FALSE(file.Write("ab", 2));
    EXPECT_FALSE(file.WriteAt(0, "ab", 2));
    EXPECT_TRUE(file.Close());
    // Each of the four failing calls leaves one record at its own place, and the total of 4 rules
    // out further ones.
    EXPECT_EQ(capture.CountAt(325, 1, "file_handle.cpp"), 1u);
    EXPECT_EQ(capture.CountAt(374, 1, "file_handle.cpp"), 1u);
    EXPECT_EQ(capture.CountAt(406, 1, "file_handle.cpp"), 1u);
    EXPECT_EQ(capture.CountAt(455, 1, "file_handle.cpp"), 1u);
    EXPECT_EQ(capture.Count(), 4u) << "closing a closed handle reports nothing";
}

TEST(FileHandle, FailedOpenLeavesItClosed) {
    TestFolder folder;
    FileHandle file;
    EXPECT_FALSE(file.Open(folder.Join("missing").c_str(), kFileOpenRead, 0));
    EXPECT_FALSE(file.IsOpen());
    // After a failed open the position is 0, not the -1 that marks an unknown position on an open
    // file.
    EXPECT_EQ(file.position(), 0);
}

} // namespace
