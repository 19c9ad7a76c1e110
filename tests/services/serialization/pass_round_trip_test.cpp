// Round trips of a record with every kind of field through the six passes.

#include <gtest/gtest.h>

#include "tests/services/serialization/sample_record.h"
#include "tests/support/log_capture.h"

using namespace sample;

namespace {

// Sends a filled record through the native write and read, so a field that the two Visit overloads
// treat differently shifts what follows it and the comparison fails.
TEST(PassRoundTrip, NativeWriteThenNativeReadGivesTheSameRecord) {
    SampleRecord in = MakeFilled();
    std::vector<uint8_t> data = WriteRecord(in);
    // The binary form is exactly what the schema describes.
    EXPECT_TRUE(SchemaOf(in).Validate(data.data(), static_cast<uint32_t>(data.size()), false));
    BufferedReader reader;
    reader.OpenMemory(data.data(), static_cast<uint32_t>(data.size()), "record");
    NativeReadPass pass(reader);
    SampleRecord out;
    Visit(out, pass);
    EXPECT_FALSE(reader.Failed());
    // A read that stopped early could still give equal fields; matching the position with the size
    // proves that all the bytes were consumed.
    EXPECT_EQ(data.size(), reader.Position());
    EXPECT_TRUE(SameRecord(in, out));
}

// Checks byte positions rather than a round trip, because a writer and a reader that agree on a
// wrong padding would still give the record back.
TEST(PassRoundTrip, StringOfThreeCharactersTakesCountCharactersAndOnePaddingByte) {
    SampleRecord in;
    in.name = "abc";
    std::vector<uint8_t> data = WriteRecord(in);
    // count, weight, tag + flag + 1 padding = 12 bytes; the string starts at 12.
    uint32_t n;
    std::memcpy(&n, data.data() + 12, 4);
    EXPECT_EQ(3u, n);
    EXPECT_EQ(0, std::memcmp(data.data() + 16, "abc", 3));
    // The length and the three characters fill bytes 12 to 18, so one zero byte brings the next
    // field to 20, a multiple of four.
    EXPECT_EQ(0u, data[19]);
    uint32_t labels;
    std::memcpy(&labels, data.data() + 20, 4);
    EXPECT_EQ(0u, labels);
}

TEST(PassRoundTrip, SwappedReadOfConvertedDataGivesTheSameRecord) {
    SampleRecord in = MakeFilled();
    std::vector<uint8_t> data = WriteRecord(in);
    const TypeTree tree = SchemaOf(in);
    // Converts in place. The last argument tells which order the data is in at the time of the
    // call: false here, true for the Validate call after the conversion.
    ASSERT_TRUE(tree.ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false));
    EXPECT_TRUE(tree.Validate(data.data(), static_cast<uint32_t>(data.size()), true));
    BufferedReader reader;
    reader.OpenMemory(data.data(), static_cast<uint32_t>(data.size()), "swapped");
    SwappedReadPass pass(reader);
    SampleRecord out;
    Visit(out, pass);
    EXPECT_FALSE(reader.Failed());
    EXPECT_TRUE(SameRecord(in, out));
}

// One tree serves as both the stored and the current layout, so this tests the matching-layout
// route. The byte order flag has to agree with the data, so it is set just when the bytes were
// converted above.
TEST(PassRoundTrip, TolerantReadOfTheSameLayoutInEitherByteOrderGivesTheSameRecord) {
    for (bool other : {false, true}) {
        SampleRecord in = MakeFilled();
        std::vector<uint8_t> data = WriteRecord(in);
        const TypeTree tree = SchemaOf(in);
        if (other) {
            ASSERT_TRUE(tree.ConvertByteOrder(data.data(), static_cast<uint32_t>(data.size()), false));
        }
        LogCapture capture;
        TolerantReadPass pass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()),
                              other ? kTransferOtherByteOrder : 0u, "tolerant");
        SampleRecord out;
        Visit(out, pass);
        EXPECT_FALSE(pass.Failed()) << other;
        EXPECT_EQ(0u, capture.Count()) << other;
        EXPECT_TRUE(SameRecord(in, out)) << other;
    }
}

TEST(PassRoundTrip, TolerantReadWithoutCurrentTreeMatchesEveryElementByName) {
    SampleRecord in = MakeFilled();
    std::vector<uint8_t> data = WriteRecord(in);
    const TypeTree tree = SchemaOf(in);
    TolerantReadPass pass(tree, nullptr, data.data(), static_cast<uint32_t>(data.size()), 0,
                          "no current tree");
    SampleRecord out;
    Visit(out, pass);
    EXPECT_TRUE(SameRecord(in, out));
}

// Counts its calls through the untyped argument, which has to point to an int, and shifts the id
// so that a stored result can be told from the original: 12 becomes 112.
ObjectId AddHundred(ObjectId id, void* argument) {
    ++*static_cast<int*>(argument);
    return id + 100;
}

// The remapper runs once in both rounds, as the record holds a single reference; storeBack decides
// whether the returned 112 replaces the 12 in r.target.
TEST(PassRoundTrip, RemapPassHandsTheReferenceToTheRemapperAndStoresBackOnlyWhenAsked) {
    for (bool storeBack : {false, true}) {
        SampleRecord r = MakeFilled();
        int calls = 0;
        ReferenceRemapPass pass(&AddHundred, &calls, storeBack);
        Visit(r, pass);
        EXPECT_EQ(1, calls);
        EXPECT_EQ(storeBack ? 112 : 12, r.target);
    }
}

// Packs a pair into one id: (3, 4) becomes 3 * 1000 + 4 = 3004. TestToReference undoes this as
// long as pathId lies between 0 and 999.
void TestToId(const StoredReference* ref, ObjectId* id) {
    *id = ref->fileId * 1000 + ref->pathId;
}
void TestToReference(ObjectId id, StoredReference* ref) {
    *ref = StoredReference{id / 1000, id % 1000};
}

// The id 3004 is stored as (3, 4) with the mapping flag and as (3004, 0) without it. Each reading
// pass gets the flags of the writer, since the bytes alone do not tell which form they hold.
TEST(PassRoundTrip, ReferencesAreMappedThroughTheStoreOnlyWithTransferBitZero) {
    InstallStoredReferenceMapping(&TestToId, &TestToReference);
    SampleRecord in = MakeFilled();
    in.target = 3004;
    std::vector<uint8_t> mapped = WriteRecord(in, kTransferMapReferences);
    std::vector<uint8_t> plain = WriteRecord(in, 0);
    const TypeTree tree = SchemaOf(in);
    // Both forms are the same size; find the pair by reading each back.
    for (uint32_t flags : {0u, static_cast<uint32_t>(kTransferMapReferences)}) {
        std::vector<uint8_t>& data = flags ? mapped : plain;
        BufferedReader reader;
        reader.OpenMemory(data.data(), static_cast<uint32_t>(data.size()), "refs");
        NativeReadPass pass(reader, flags);
        SampleRecord out;
        Visit(out, pass);
        EXPECT_EQ(3004, out.target);
        TolerantReadPass tolerant(tree, &tree, data.data(), static_cast<uint32_t>(data.size()), flags,
                                  "refs");
        SampleRecord byName;
        Visit(byName, tolerant);
        EXPECT_EQ(3004, byName.target);
    }
    // Without the bit the stored pair is (id, 0); with it, the store's pair.
    EXPECT_NE(mapped, plain);
    // The mapping is not tied to a pass, so it is taken out again before other tests handle
    // references.
    InstallStoredReferenceMapping(nullptr, nullptr);
}

// Id 0 gives a zero pair either way: unmapped it is (id, 0), and TestToReference would also split
// it into 0 and 0.
TEST(PassRoundTrip, NullReferenceWritesZeroPair) {
    InstallStoredReferenceMapping(&TestToId, &TestToReference);
    for (uint32_t flags : {0u, static_cast<uint32_t>(kTransferMapReferences)}) {
        BufferedWriter writer;
        writer.OpenMemory();
        NativeWritePass pass(writer, flags);
        pass.WriteObjectRef(0);
        ASSERT_EQ(8u, writer.DataSize());
        const uint8_t zeros[8] = {};
        EXPECT_EQ(0, std::memcmp(writer.Data(), zeros, 8));
    }
    InstallStoredReferenceMapping(nullptr, nullptr);
}

TEST(SchemaPass, RecordsLeafSizesVersionsAlignmentAndArrays) {
    SampleRecord r;
    const TypeTree tree = SchemaOf(r);
    ASSERT_GT(tree.NodeCount(), 10u);
    const TypeNode& top = tree.Node(1);
    EXPECT_EQ("Base", top.name);
    EXPECT_EQ("SampleRecord", top.typeName);
    EXPECT_EQ(3, top.version);
    bool sawAlignedFlag = false, sawArray = false, sawVector = false;
    // Calls next to a field end up on its node: Align directly after "flag" marks that leaf, and
    // the four float leaves give "rotation" its fixed size of 4 * 4 = 16.
    for (const TypeNode& n : tree.Nodes()) {
        if (n.name == "flag")
            sawAlignedFlag = (n.flags & kTypeNodeAlign) != 0 && n.byteSize == 1;
        if (n.isArray)
            sawArray = true;
        if (n.name == "rotation")
            sawVector = (n.flags & kTypeNodeVector) != 0 && n.fixedSize == 16;
    }
    EXPECT_TRUE(sawAlignedFlag);
    EXPECT_TRUE(sawArray);
    EXPECT_TRUE(sawVector);
}

TEST(SchemaPass, UnbalancedFieldsAreReportedOnFinish) {
    LogCapture capture;
    TypeTree tree;
    SchemaPass pass(tree, "Broken");
    // Left open on purpose: without the matching EndField, Finish has to return false and log one
    // message naming the tree.
    pass.BeginField("a", "int", nullptr, 0);
    EXPECT_FALSE(pass.Finish());
    EXPECT_EQ(1u, capture.CountContaining("Broken"));
}

TEST(TypeTree, StoredFormReadsBackIdenticalAndRejectsAHugeNodeCount) {
    SampleRecord r;
    const TypeTree tree = SchemaOf(r);
    BufferedWriter writer;
    writer.OpenMemory();
    tree.Write(writer);
    std::vector<uint8_t> bytes = writer.TakeData();
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "tree");
    TypeTree back;
    ASSERT_TRUE(back.Read(reader, false));
    EXPECT_TRUE(TypeTree::Identical(tree, back));

    // The stored form starts with the node count. Overwriting it claims about 268 million nodes in
    // a short buffer, which Read has to refuse with one message.
    const uint32_t huge = 0x10000000;
    std::memcpy(bytes.data(), &huge, 4);
    LogCapture capture;
    // Opens the buffer again to start from its first byte, since the read above has moved the
    // position.
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "tree");
    EXPECT_FALSE(back.Read(reader, false));
    EXPECT_EQ(1u, capture.Count());
}

} // namespace
