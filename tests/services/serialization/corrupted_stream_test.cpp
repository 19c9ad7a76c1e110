// Truncated and corrupted streams fail with one report, keep the defaults and stay in bounds.

#include <gtest/gtest.h>

#include "tests/services/serialization/sample_record.h"
#include "tests/support/log_capture.h"

using namespace sample;

namespace {

// One damaged stream: value overwrites the four bytes at offset in a copy of the good data.
struct Corruption {
    const char* what;
    uint32_t offset; // where the 32-bit value goes
    uint32_t value;
};

class CorruptedStream : public ::testing::Test {
protected:
    // The bytes and the schema come from the same record, so the tolerant read matches until a
    // test damages a copy. The tests leave data itself unchanged.
    void SetUp() override {
        filled = MakeFilled();
        data = WriteRecord(filled);
        tree = SchemaOf(filled);
    }
    // Offsets in MakeFilled's binary form.
    uint32_t NameCount() const { return 12; }
    uint32_t LabelsCount() const { return 20; }
    uint32_t BytesCount() const { return 52; }
    // Counted back from the end: 8 bytes follow the keys, the three 8-byte keys take 24, and the
    // count before them takes 4. A stream of 200 bytes would give 164.
    uint32_t KeysCount() const { return static_cast<uint32_t>(data.size()) - 8 - 24 - 4; }

    SampleRecord filled;
    std::vector<uint8_t> data;
    TypeTree tree;
};

// Guards the tests that patch these offsets. If the record's layout changes, this fails first,
// instead of the patches silently landing on other fields.
TEST_F(CorruptedStream, OffsetsOfThePatchedCountsAreRight) {
    uint32_t v;
    std::memcpy(&v, data.data() + NameCount(), 4);
    EXPECT_EQ(4u, v);
    std::memcpy(&v, data.data() + LabelsCount(), 4);
    EXPECT_EQ(4u, v);
    std::memcpy(&v, data.data() + BytesCount(), 4);
    EXPECT_EQ(5u, v);
    std::memcpy(&v, data.data() + KeysCount(), 4);
    EXPECT_EQ(3u, v);
}

TEST_F(CorruptedStream, EveryTruncationFailsTheTolerantReadWithOneReportAndKeepsDefaults) {
    const SampleRecord defaults;
    // Stops one short of the full size, since the complete stream is valid and would not fail.
    for (uint32_t length = 0; length < data.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of exactly `length` bytes, so reading past it is outside the block.
        std::vector<uint8_t> cut(data.begin(), data.begin() + length);
        EXPECT_FALSE(tree.Validate(cut.data(), length, false));
        // Created after Validate, so only reports from the read pass are counted.
        LogCapture capture;
        TolerantReadPass pass(tree, &tree, cut.data(), length, 0, "cut record");
        SampleRecord r;
        Visit(r, pass);
        EXPECT_TRUE(pass.Failed());
        EXPECT_EQ(1u, capture.CountContaining("cut record"));
        EXPECT_TRUE(SameRecord(defaults, r));
    }
}

TEST_F(CorruptedStream, EveryTruncationFailsTheNativeReadOnceWithoutReadingPastTheEnd) {
    for (uint32_t length = 0; length < data.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> cut(data.begin(), data.begin() + length);
        LogCapture capture;
        BufferedReader reader;
        reader.OpenMemory(cut.data(), length, "cut binary");
        NativeReadPass pass(reader);
        SampleRecord r;
        Visit(r, pass);
        EXPECT_TRUE(reader.Failed());
        // Together the two counts say that there is exactly one report and that it names this
        // stream. The record is not compared with the defaults here, as fields before the cut may
        // already have been read.
        EXPECT_EQ(1u, capture.Count());
        EXPECT_EQ(1u, capture.CountContaining("cut binary"));
        EXPECT_LE(reader.Position(), length);
    }
}

TEST_F(CorruptedStream, HugeAndWrappingCountsAreRefusedBeforeAnythingIsResized) {
    // Keys are 8 bytes each, so 0x20000000 of them make 2^32 bytes, which is 0 in 32 bits, and
    // 0x20000001 make 8. A size check done in 32 bits would accept both.
    const std::vector<Corruption> cases = {
        {"name count beyond the data", NameCount(), 0x7FFFFFFF},
        {"label count of 2^32 - 1", LabelsCount(), 0xFFFFFFFF},
        {"byte count beyond the data", BytesCount(), 0x7FFFFFF0},
        {"key count whose byte size wraps to 0 in 32 bits", KeysCount(), 0x20000000},
        {"key count whose byte size wraps to a small value", KeysCount(), 0x20000001},
    };
    const SampleRecord defaults;
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = data;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        const uint32_t size = static_cast<uint32_t>(bad.size());
        EXPECT_FALSE(tree.Validate(bad.data(), size, false));
        {
            LogCapture capture;
            TolerantReadPass pass(tree, &tree, bad.data(), size, 0, "bad counts");
            SampleRecord r;
            Visit(r, pass);
            EXPECT_EQ(1u, capture.Count());
            EXPECT_TRUE(SameRecord(defaults, r));
        }
        {
            LogCapture capture;
            BufferedReader reader;
            reader.OpenMemory(bad.data(), size, "bad counts");
            NativeReadPass pass(reader);
            SampleRecord r;
            Visit(r, pass);
            EXPECT_TRUE(reader.Failed());
            EXPECT_EQ(1u, capture.Count());
            // Fields ahead of the damaged count may have been read with their true sizes of 4, 3
            // and 5, so the limits allow those but nothing larger.
            EXPECT_LE(r.labels.size(), 4u);
            EXPECT_LE(r.keys.size(), 3u);
            EXPECT_LE(r.bytes.size(), 5u);
        }
    }
}

TEST(OutOfLine, AnArrayStoredOutOfLineIsReadFromTheRegionAndTheFlagIsCleared) {
    SampleRecord in = MakeFilled();
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass write(writer);
    Visit(in, write, true);
    std::vector<uint8_t> region = writer.OutOfLineData();
    std::vector<uint8_t> data = writer.TakeData();
    // The region holds just the record's five bytes; the other fields stay in the stream.
    ASSERT_EQ(5u, region.size());

    BufferedReader reader;
    reader.OpenMemory(data.data(), static_cast<uint32_t>(data.size()), "with region");
    reader.SetOutOfLineData(region.data(), static_cast<uint32_t>(region.size()), 4096);
    ASSERT_TRUE(reader.AllowsOutOfLine());
    NativeReadPass pass(reader);
    // The flag has to be set before the visit so that the array is looked up in the region; the
    // read clears it again, as checked below.
    pass.SetOutOfLine(pass.AllowsOutOfLine());
    SampleRecord out;
    Visit(out, pass);
    EXPECT_FALSE(reader.Failed());
    EXPECT_FALSE(reader.OutOfLine());
    EXPECT_TRUE(SameRecord(in, out));

    // The view stays in the region: it is not a copy of the stream.
    EXPECT_EQ(region.data() + 2, static_cast<const uint8_t*>(reader.ReadOutOfLine(2, 3)));
}

TEST(OutOfLine, RangesOutsideTheRegionFailOnceAndStreamedRangesGetFileOffsets) {
    std::vector<uint8_t> region(64, 7);
    // The region has 64 bytes. 60 + 8 ends at 68; 0xFFFFFFF0 + 0x20 wraps to 0x10 and would pass a
    // 32-bit sum check; 65 with length 0 is empty but starts outside; 0 + 65 is one byte too long.
    const std::vector<std::pair<uint32_t, uint32_t>> bad = {{60, 8}, {0xFFFFFFF0u, 0x20}, {65, 0}, {0, 65}};
    for (const auto& range : bad) {
        LogCapture capture;
        BufferedReader reader;
        reader.OpenMemory(nullptr, 0, "region");
        reader.SetOutOfLineData(region.data(), 64, 1000);
        EXPECT_EQ(nullptr, reader.ReadOutOfLine(range.first, range.second));
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(nullptr, reader.ReadOutOfLine(0, 4)); // failed readers answer nothing more
        EXPECT_EQ(1u, capture.Count());
    }
    BufferedReader reader;
    reader.OpenMemory(nullptr, 0, "region");
    reader.SetOutOfLineData(region.data(), 64, 1000);
    reader.SetResourceFilePath("assets/sound.res");
    uint32_t fileOffset = 0;
    // 16 + 48 ends exactly at 64 and is still allowed. The offset handed back is the region's
    // place in the file plus the start, 1000 + 16 = 1016.
    EXPECT_TRUE(reader.RegisterStreamedRange(16, 48, &fileOffset));
    EXPECT_EQ(1016u, fileOffset);
    EXPECT_STREQ("assets/sound.res", reader.ResourceFilePath());
    ASSERT_EQ(1u, reader.StreamedRanges().size());
    LogCapture capture;
    // One byte more ends at 65, just outside the region, and must be refused with a single report.
    EXPECT_FALSE(reader.RegisterStreamedRange(16, 49, &fileOffset));
    EXPECT_EQ(1u, capture.Count());
}

} // namespace
