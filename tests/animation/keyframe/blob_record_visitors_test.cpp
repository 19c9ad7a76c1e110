/*
 * Round-trips one sample record through the blob visitors and checks that each reader rebuilds
 * what the writer stored. VisitSample is the one description of the record: the write, native
 * read, swapped read, schema and tolerant read passes all run through it, so the stored order is
 * the order of its calls. Build fills a record in an arena, Write turns it into bytes, a read pass
 * fills a fresh record in another arena, and ExpectSample holds both ends to the same values. The
 * remaining tests make bytes or arrays by hand to reach disagreeing counts, zeroed elements and
 * out-of-line storage.
 */
#include "animation/keyframe/blob_record_visitors.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "tests/support/log_capture.h"

namespace {

// A child record with a default that shows whether it was created as T() or merely zeroed.
struct Leaf {
    uint32_t tag = 0xA1u;
    float weight = 0.5f;
};

// A 16-byte element: new ones must start zeroed (not in the value-layout form).
struct Quad {
    uint32_t words[4];
};

// One of every shape: an RP field, an RP array, an inline array, two arrays sharing a count, a
// fixed array, a flag and a trailer that shows whether a reader stayed in step.
struct Sample {
    RelativePointer<Leaf> leaf;
    RelativeArray<RelativePointer<Leaf>> leaves;
    RelativeArray<Quad> quads;
    // Length of both ids and pairs in memory; the stream nevertheless stores a count in front of
    // each of the two arrays.
    uint32_t sharedCount = 0;
    RelativePointer<uint32_t> ids;
    RelativePointer<Leaf> pairs;
    FixedCapacityArray<int32_t, 3> fixed{};
    bool flag = true;
    uint32_t trailer = 0;
};

template <class Pass> void VisitLeaf(Pass& pass, Leaf& leaf) {
    VisitBlobScalar(pass, "tag", kTypeNameIntC, leaf.tag);
    VisitBlobScalar(pass, "weight", kTypeNameFloat, leaf.weight);
}

template <class Pass> void VisitSample(Pass& pass, Sample& s) {
    const auto leaf = [](auto& p, Leaf& l) { VisitLeaf(p, l); };
    VisitBlobRecord(pass, "leaf", "Leaf", s.leaf, leaf);
    VisitBlobRecordPointers(pass, "leaves", "Leaf", s.leaves.data, s.leaves.count, leaf);
    VisitBlobInlineArray(pass, "quads", "Quad", s.quads, 16, [](auto& p, Quad& q) {
        for (uint32_t& w : q.words) {
            VisitBlobScalar(p, "word", kTypeNameIntC, w);
        }
    });
    // Each array works on its own copy because the stream holds two counts. Stored counts of 3 and
    // 1 come back as idCount 3 and pairCount 1, and MendSharedCount then settles sharedCount on 1.
    // With one variable for both, the second count would overwrite the first and leave nothing to
    // compare.
    uint32_t idCount = s.sharedCount;
    uint32_t pairCount = s.sharedCount;
    VisitRelativeIntArray(pass, "ids", kTypeNameIntC, s.ids, idCount);
    VisitBlobInlineArray(pass, "pairs", "Leaf", s.pairs, pairCount, 8, leaf);
    MendSharedCount(pass, s.sharedCount, idCount, pairCount, "Sample");
    VisitFixedScalarArray(pass, "fixed", kTypeNameIntA, s.fixed);
    VisitBlobFlag(pass, "flag", s.flag);
    // The flag takes one byte, so the padding added here brings the trailer back to a 4-byte
    // boundary.
    VisitBlobAlign(pass);
    VisitBlobScalar(pass, "trailer", kTypeNameIntC, s.trailer);
}

// Leaves leaf and leaves[0] null, which gives the write two missing records to fill in; leaves[1]
// is a real record with tag 7. The sample and its arrays live in the arena, so the result must not
// be used after the arena is gone.
Sample* Build(BlobArena& arena) {
    Sample* s = new (arena.Allocate(sizeof(Sample), 4)) Sample();
    ResizeRelativeArray(s->leaves.data, s->leaves.count, arena, true, 2);
    s->leaves.data.Resolve()[1].Set(new (arena.Allocate(sizeof(Leaf), 4)) Leaf{7, 2.0f});
    Quad* quads = ResizeRelativeArray(s->quads.data, s->quads.count, arena, true, 1);
    quads[0] = Quad{{1, 2, 3, 4}};
    uint32_t* ids = ResizeRelativeArray(s->ids, s->sharedCount, arena, false, 2);
    Leaf* pairs = ResizeRelativeArray(s->pairs, s->sharedCount, arena, false, 2);
    ids[0] = 11;
    ids[1] = 12;
    pairs[0] = Leaf{21, -1.0f};
    pairs[1] = Leaf{22, 4.0f};
    s->fixed = {{-5, 6, 7}};
    s->flag = false;
    s->trailer = 0x5A5Au;
    return s;
}

// The sample is not const because writing changes it: null record pointers gain default records.
// That is also why a write pass needs an allocator.
std::vector<uint8_t> Write(BlobArena& arena, Sample& s) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    pass.SetBlobAllocator(&arena);
    VisitSample(pass, s);
    return writer.TakeData();
}

void PutWord(std::vector<uint8_t>& bytes, uint32_t word) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(&bytes[at], &word, 4);
}

// Expects the gained defaults, so a source sample passes only after it has been written. A failing
// ASSERT leaves this function but not the calling test.
void ExpectSample(Sample& s) {
    ASSERT_NE(s.leaf.Resolve(), nullptr);
    EXPECT_EQ(s.leaf.cache->tag, 0xA1u); // the null field's default, gained by the write
    ASSERT_EQ(s.leaves.count, 2u);
    RelativePointer<Leaf>* leaves = s.leaves.Resolve();
    ASSERT_NE(leaves[0].Resolve(), nullptr);
    EXPECT_EQ(leaves[0].cache->weight, 0.5f);
    ASSERT_NE(leaves[1].Resolve(), nullptr);
    EXPECT_EQ(leaves[1].cache->tag, 7u);
    ASSERT_EQ(s.quads.count, 1u);
    EXPECT_EQ(s.quads.Resolve()[0].words[3], 4u);
    ASSERT_EQ(s.sharedCount, 2u);
    EXPECT_EQ(s.ids.Resolve()[1], 12u);
    EXPECT_EQ(s.pairs.Resolve()[1].tag, 22u);
    EXPECT_EQ(s.pairs.Resolve()[0].weight, -1.0f);
    EXPECT_EQ(s.fixed[0], -5);
    EXPECT_EQ(s.fixed[2], 7);
    EXPECT_FALSE(s.flag);
    EXPECT_EQ(s.trailer, 0x5A5Au);
}

// The reader belongs to the caller and outlives the pass, so a test can still ask it about failure
// and remaining bytes after the record is returned.
template <class Pass>
Sample* Read(BlobArena& arena, const std::vector<uint8_t>& bytes, BufferedReader& reader) {
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "sample");
    Sample* s = new (arena.Allocate(sizeof(Sample), 4)) Sample();
    Pass pass(reader);
    pass.SetBlobAllocator(&arena);
    VisitSample(pass, *s);
    return s;
}

TEST(BlobRecordVisitors, WriteGainsMissingRecordsAndBothByteOrdersReadBack) {
    BlobArena source;
    Sample* s = Build(source);
    std::vector<uint8_t> bytes = Write(source, *s);
    ExpectSample(*s);
    {
        SCOPED_TRACE("native");
        BlobArena target;
        BufferedReader reader;
        Sample* read = Read<NativeReadPass>(target, bytes, reader);
        EXPECT_FALSE(reader.Failed());
        // Nothing left over shows that the read consumed exactly what was written; correct fields
        // alone would not reveal surplus bytes at the end.
        EXPECT_EQ(reader.Remaining(), 0u);
        ExpectSample(*read);
    }
    {
        SCOPED_TRACE("swapped");
        // Every stored value is 4 bytes wide but the flag and its padding; swap word by word and put
        // the flag byte back where the other byte order has it.
        std::vector<uint8_t> swapped = bytes;
        SwapBytesArray(swapped.data(), static_cast<uint32_t>(swapped.size() / 4), 4);
        // The stream is 104 bytes long and the flag's word starts at 96, just before the 4-byte
        // trailer. Reversing that word moves the flag from byte 96 to byte 99, and exchanging the
        // two bytes brings it back.
        const size_t flagWord = swapped.size() - 8;
        std::swap(swapped[flagWord], swapped[flagWord + 3]);
        BlobArena target;
        BufferedReader reader;
        Sample* read = Read<SwappedReadPass>(target, swapped, reader);
        EXPECT_FALSE(reader.Failed());
        ExpectSample(*read);
    }
}

TEST(BlobRecordVisitors, TolerantReadMatchesTheSchemaInPlaceAndByName) {
    TypeTree tree;
    {
        SchemaPass pass(tree, "Sample");
        Sample local{};
        // The schema comes from the same VisitSample as the bytes, so the two cannot disagree
        // about field order.
        VisitSample(pass, local);
        ASSERT_TRUE(pass.Finish());
    }
    BlobArena source;
    const std::vector<uint8_t> bytes = Write(source, *Build(source));
    for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace ? "in place" : "by name");
        BlobArena target;
        Sample* s = new (target.Allocate(sizeof(Sample), 4)) Sample();
        // Given the same tree on both sides, the pass can read in place; given null, it has to
        // match fields by name. Both routes must produce the same sample.
        TolerantReadPass pass(tree, inPlace ? &tree : nullptr, bytes.data(),
                              static_cast<uint32_t>(bytes.size()), 0, "tolerant sample");
        pass.SetBlobAllocator(&target);
        VisitSample(pass, *s);
        EXPECT_FALSE(pass.Failed());
        ExpectSample(*s);
    }
}

TEST(BlobRecordVisitors, SixteenByteElementsStartZeroed) {
    BlobArena arena;
    BufferedReader reader;
    reader.OpenMemory(nullptr, 0, "empty");
    NativeReadPass pass(reader);
    pass.SetBlobAllocator(&arena);
    RelativeArray<Quad> quads;
    // The resize takes its memory from the arena and needs no stored bytes, so an empty reader is
    // enough.
    Quad* elements = ResizeBlobRecordArray(pass, quads, 2, "Quad");
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements[1].words[2], 0u);
}

TEST(BlobRecordVisitors, SharedCountsThatDifferKeepTheSmallerWithOneReportAndStayInStep) {
    // Written once, then its shared arrays stored again as 3 ids and 1 pair.
    BlobArena source;
    const std::vector<uint8_t> written = Write(source, *Build(source));
    // Stored order: leaf (8), leaves (4 + 2 x 8), quads (4 + 16) before the ids; fixed array
    // (4 + 3 x 4), flag with padding (4) and trailer (4) after the pairs.
    std::vector<uint8_t> bytes(written.begin(), written.begin() + 48);
    const float weight = -1.0f;
    uint32_t weightWord = 0;
    std::memcpy(&weightWord, &weight, 4);
    // Seven words: count 3 with ids 11, 12 and 13, then count 1 with the pair 21 and -1.0f. The
    // new stream is 48 + 28 + 24 = 100 bytes.
    for (uint32_t w : {3u, 11u, 12u, 13u, 1u, 21u, weightWord}) {
        PutWord(bytes, w);
    }
    bytes.insert(bytes.end(), written.end() - 24, written.end());

    LogCapture capture;
    BlobArena target;
    BufferedReader reader;
    Sample* read = Read<NativeReadPass>(target, bytes, reader);
    EXPECT_FALSE(reader.Failed());
    // The smaller count is the only one both arrays can honour: with 3, an index into pairs could
    // run past its single element. The intact trailer shows that all three stored ids were still
    // consumed.
    EXPECT_EQ(read->sharedCount, 1u);
    EXPECT_EQ(read->pairs.Resolve()[0].tag, 21u);
    EXPECT_EQ(read->trailer, 0x5A5Au);
    EXPECT_EQ(capture.CountContaining("share one count"), 1u);
    EXPECT_EQ(capture.Count(), 1u);
}

TEST(BlobRecordVisitors, OutOfLineArraysHandTheirBytesToTheRegion) {
    struct Case {
        const char* name;
        uint32_t offset;
        bool fails;
    };
    // Two quads need 32 bytes. From offset 16 they end at 48, inside the 64-byte region; from
    // offset 60 they would end at 92, so the reader fails with one report.
    const Case cases[] = {{"inside the region", 16, false}, {"past the region", 60, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> region(64, 0);
        std::vector<uint8_t> bytes;
        PutWord(bytes, 2); // two 16-byte quads
        PutWord(bytes, c.offset);
        PutWord(bytes, 0x5A5Au);
        LogCapture capture;
        BlobArena arena;
        BufferedReader reader;
        reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "out of line");
        reader.SetOutOfLineData(region.data(), static_cast<uint32_t>(region.size()), 0);
        NativeReadPass pass(reader);
        pass.SetBlobAllocator(&arena);
        pass.SetOutOfLine(true);
        RelativeArray<Quad> quads;
        VisitBlobInlineArray(pass, "quads", "Quad", quads, 16, [](auto&, Quad&) {});
        // The out-of-line setting covers a single array and is dropped on failure too, so whatever
        // is visited next is read inline.
        EXPECT_FALSE(pass.OutOfLine());
        EXPECT_EQ(quads.count, 0u); // the array is left as it was
        EXPECT_EQ(reader.Failed(), c.fails);
        EXPECT_EQ(capture.Count(), c.fails ? 1u : 0u);
        if (!c.fails) {
            uint32_t trailer = 0;
            // The next word being the trailer proves that only the count and the offset, 8 bytes,
            // were taken from the stream.
            pass.Read(trailer);
            EXPECT_EQ(trailer, 0x5A5Au);
        }
    }
}

} // namespace
