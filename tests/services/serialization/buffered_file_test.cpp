// Readers and writers over files with small windows: every slow path, bulk payloads and alignment.

#include <gtest/gtest.h>

#include <cstdio>

#include "services/serialization/buffered_reader.h"
#include "services/serialization/buffered_writer.h"
#include "tests/support/log_capture.h"

namespace {

// Relative to the working directory; it also serves as the text to look for in the captured log.
const char* kPath = "buffered_file_test.bin";

TEST(BufferedFile, SmallWindowsCarryValuesBulkPayloadsAndAlignmentAcrossRefills) {
    std::vector<uint32_t> bulk(1000);
    for (uint32_t i = 0; i < bulk.size(); ++i)
        bulk[i] = i * 2654435761u;
    BufferedWriter writer;
    ASSERT_TRUE(writer.OpenFile(kPath, 16));
    // Each round takes 8 bytes: one byte, three of padding and a four-byte value. A 16-byte window
    // holds two rounds, so the 37 rounds, 296 bytes in all, force repeated flushes.
    for (uint32_t i = 0; i < 37; ++i) {
        const uint8_t b = static_cast<uint8_t>(i);
        writer.Write(&b, 1);
        writer.Align();
        writer.Write(&i, 4);
    }
    // The 4000 bytes are far larger than the window and begin at offset 296, halfway through one,
    // so buffered bytes and bulk data must join in the right order.
    writer.WriteBlock(bulk.data(), static_cast<uint32_t>(bulk.size() * 4));
    const uint16_t tail = 0xABCD;
    writer.Write(&tail, 2);
    const uint32_t written = writer.Position();
    ASSERT_TRUE(writer.Close());

    BufferedReader reader;
    ASSERT_TRUE(reader.OpenFile(kPath, 16));
    EXPECT_EQ(written, reader.Size());
    for (uint32_t i = 0; i < 37; ++i) {
        uint8_t b = 0xFF;
        uint32_t v = 0;
        ASSERT_TRUE(reader.Read(&b, 1));
        reader.Align();
        ASSERT_TRUE(reader.Read(&v, 4));
        EXPECT_EQ(i, b);
        EXPECT_EQ(i, v);
    }
    std::vector<uint32_t> back(bulk.size());
    ASSERT_TRUE(reader.ReadBlock(back.data(), static_cast<uint32_t>(back.size() * 4)));
    EXPECT_EQ(bulk, back);
    uint16_t t = 0;
    ASSERT_TRUE(reader.Read(&t, 2));
    EXPECT_EQ(tail, t);
    // Seeking back into the file refills the window there.
    ASSERT_TRUE(reader.Seek(8 * 5 + 4));
    uint32_t v = 0;
    ASSERT_TRUE(reader.Read(&v, 4));
    EXPECT_EQ(5u, v);

    // One byte past the end: one report naming the file, the target untouched.
    ASSERT_TRUE(reader.Seek(written - 1));
    // The capture starts after the seek. One byte is left for a four-byte read, and not even that
    // byte may reach the target; the second failure adds no report.
    LogCapture capture;
    uint32_t past = 0x12345678;
    EXPECT_FALSE(reader.Read(&past, 4));
    EXPECT_FALSE(reader.Read(&past, 4));
    EXPECT_EQ(0x12345678u, past);
    EXPECT_EQ(1u, capture.CountContaining(kPath));
    // The file is closed first because Windows normally refuses to delete an open one.
    reader.Close();
    std::remove(kPath);
}

TEST(BufferedFile, MissingFileIsReportedOnce) {
    LogCapture capture;
    BufferedReader reader;
    EXPECT_FALSE(reader.OpenFile("no_such_dir/none.bin"));
    EXPECT_EQ(1u, capture.CountContaining("none.bin"));
}

TEST(BufferedMemoryWriter, GrowsPastItsWindowAndKeepsEveryByte) {
    BufferedWriter writer;
    // Sixteen bytes hold only four of the hundred values, so the buffer has to grow several times
    // without losing what it already holds.
    writer.OpenMemory(16);
    for (uint32_t i = 0; i < 100; ++i)
        writer.Write(&i, 4);
    ASSERT_EQ(400u, writer.DataSize());
    std::vector<uint8_t> data = writer.TakeData();
    for (uint32_t i = 0; i < 100; ++i) {
        uint32_t v;
        std::memcpy(&v, data.data() + i * 4, 4);
        EXPECT_EQ(i, v);
    }
}

} // namespace
