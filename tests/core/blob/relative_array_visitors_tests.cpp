/*
 * Runs one sample record through the passes that describe, write, read and remap relative arrays.
 * The record's visit methods fix the field order, and the tests share helpers that build the
 * sample, turn it into bytes and check the result. Reads go natively, byte-swapped or tolerantly
 * by schema, with storage taken from the allocator set on the pass before visiting. Further tests
 * cover counts that do not fit, refused storage, out-of-line arrays and a record moved in memory.
 */
#include "core/blob/relative_array_visitors.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "core/blob/blob_arena.h"
#include "core/blob/relative_array.h"
#include "core/blob/resize_relative_array.h"
#include "core/serialization/field_type_names.h"
#include "services/serialization/serialization.h"
#include "tests/support/log_capture.h"

namespace {

const char* const kIdTypeName = TypeNameIntB();
constexpr const char* kCountTypeName = kTypeNameIntC;

// A small blob record: two arrays that share one count, an array of its own, and a trailing value
// that shows whether a reader stayed in step with the stream.
struct SampleRecord {
    uint32_t sharedCount;
    RelativePointer<uint32_t> ids;
    RelativePointer<float> weights;
    RelativeArray<int32_t> offsets;
    int32_t trailer;

    // The order here is the order of the stream, so the writer and the binary readers must share
    // it. Both ids and weights transfer sharedCount, so that count is stored twice and the arrays
    // must have equal lengths.
    template <class Pass> void VisitArrays(Pass& pass) {
        VisitRelativeIntArray(pass, "ids", kCountTypeName, ids, sharedCount);
        VisitRelativeFloatArray(pass, "weights", weights, sharedCount);
        VisitRelativeIntArray(pass, "offsets", kIdTypeName, offsets.data, offsets.count);
    }
    void VisitFields(SchemaPass& pass) {
        VisitArrays(pass);
        // A plain field is described as a leaf: begin it, give its size while it is open, then end
        // it.
        pass.BeginField("trailer", kIdTypeName, &trailer, 0);
        pass.SetLeafByteSize(4);
        pass.EndField();
    }
    // One body for reading and writing: Transfer goes in the direction of the pass, which keeps
    // the two forms from drifting apart.
    template <class Binary> void VisitBinary(Binary& pass) {
        VisitArrays(pass);
        pass.Transfer(trailer);
    }
    void VisitFields(NativeReadPass& pass) { VisitBinary(pass); }
    void VisitFields(SwappedReadPass& pass) { VisitBinary(pass); }
    void VisitFields(NativeWritePass& pass) { VisitBinary(pass); }
    void VisitFields(TolerantReadPass& pass) {
        VisitArrays(pass);
        TolerantConverter none = nullptr;
        // A result of zero means there is no field to read or close, so trailer keeps its value. A
        // nonzero result must be paired with EndField, but the integer is read directly only when
        // the result is positive.
        if (int r = pass.BeginField("trailer", kIdTypeName, &none)) {
            if (r > 0) {
                pass.ReadInt32(trailer);
            }
            pass.EndField();
        }
    }
    // The trailer is left out because it holds no address to refresh.
    void VisitFields(ReferenceRemapPass& pass) { VisitArrays(pass); }
};
// 36 is 4 for the shared count, 8 for each relative pointer, 12 for offsets and 4 for the trailer.
// This holds only where pointers are 4 bytes, since each relative pointer caches an address beside
// its offset.
static_assert(sizeof(SampleRecord) == 36, "sample record layout");

SampleRecord* NewRecord(BlobArena& arena) {
    // The arena owns the memory, so the record is built in place and must not be deleted.
    return new (arena.Allocate(sizeof(SampleRecord), 4)) SampleRecord();
}

SampleRecord* BuildSample(BlobArena& arena) {
    SampleRecord* record = NewRecord(arena);
    uint32_t* ids = ResizeRelativeArray(record->ids, record->sharedCount, arena, false, 3);
    // Resizing weights sets sharedCount again; it must use the same 3 as ids, or the count would
    // no longer fit the first array.
    float* weights = ResizeRelativeArray(record->weights, record->sharedCount, arena, false, 3);
    int32_t* offsets = ResizeRelativeArray(record->offsets.data, record->offsets.count, arena, false, 2);
    ids[0] = 7;
    // The top bit is set so that a lost high bit or a wrong byte order shows up.
    ids[1] = 0x80000001u;
    ids[2] = 9;
    weights[0] = 0.25f;
    weights[1] = -1.5f;
    weights[2] = 3.0f;
    offsets[0] = -4;
    offsets[1] = 123456;
    record->trailer = 0x5A5A;
    return record;
}

void ExpectSample(SampleRecord& record) {
    // A failed ASSERT returns from this helper only, which is why it returns void; the calling
    // test goes on. The size checks come first because the element checks below would read past a
    // shorter array.
    ASSERT_EQ(record.sharedCount, 3u);
    const uint32_t* ids = record.ids.Resolve();
    const float* weights = record.weights.Resolve();
    ASSERT_NE(ids, nullptr);
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(ids[0], 7u);
    EXPECT_EQ(ids[1], 0x80000001u);
    EXPECT_EQ(ids[2], 9u);
    EXPECT_EQ(weights[0], 0.25f);
    EXPECT_EQ(weights[1], -1.5f);
    EXPECT_EQ(weights[2], 3.0f);
    ASSERT_EQ(record.offsets.count, 2u);
    EXPECT_EQ(record.offsets.Resolve()[0], -4);
    EXPECT_EQ(record.offsets.Resolve()[1], 123456);
    EXPECT_EQ(record.trailer, 0x5A5A);
}

std::vector<uint8_t> Write(SampleRecord& record) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    record.VisitFields(pass);
    return writer.TakeData();
}

// Takes the bytes by value, so the swap works on a copy and the caller's data stays in native
// order.
std::vector<uint8_t> SwapWords(std::vector<uint8_t> bytes) {
    // Every stored value of the sample record is 4 bytes wide.
    SwapBytesArray(bytes.data(), static_cast<uint32_t>(bytes.size() / 4), 4);
    return bytes;
}

// The tree comes back through the parameter because ASSERT_TRUE needs a function that returns
// void. An empty record is enough, as the schema depends on the fields and not on the element
// values.
void BuildSchema(TypeTree& tree) {
    SchemaPass pass(tree, "SampleRecord");
    SampleRecord record{};
    record.VisitFields(pass);
    ASSERT_TRUE(pass.Finish());
}

TEST(RelativeArrayVisitors, WrittenFormIsCountThenElements) {
    BlobArena arena;
    SampleRecord* record = BuildSample(arena);
    const std::vector<uint8_t> bytes = Write(*record);
    // The twelve words are 3 and three ids, 3 again and three weights, 2 and two offsets, then the
    // trailer. The zeros at indexes 5 to 7 only hold the places of the weights, which are not
    // compared here.
    const std::vector<uint32_t> expected = {
        3, 7, 0x80000001u, 9, 3, 0, 0, 0, 2, static_cast<uint32_t>(-4), 123456, 0x5A5A};
    ASSERT_EQ(bytes.size(), expected.size() * 4);
    std::vector<uint32_t> words(expected.size());
    std::memcpy(words.data(), bytes.data(), bytes.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i >= 5 && i <= 7) {
            continue; // the float bit patterns
        }
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    }
}

TEST(RelativeArrayVisitors, NativeRoundTripIntoANewArena) {
    BlobArena source;
    const std::vector<uint8_t> bytes = Write(*BuildSample(source));

    BlobArena target;
    SampleRecord* record = NewRecord(target);
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "native sample");
    NativeReadPass pass(reader);
    pass.SetBlobAllocator(&target);
    record->VisitFields(pass);
    EXPECT_FALSE(reader.Failed());
    // Nothing may be left over: a reader that lost step could still succeed on the first fields.
    EXPECT_EQ(reader.Remaining(), 0u);
    ExpectSample(*record);
    // One allocation is noted for each array, although two of them share a count.
    EXPECT_EQ(target.NotedAllocationCount(), 3u);
}

TEST(RelativeArrayVisitors, SwappedRoundTrip) {
    BlobArena source;
    // Counts are swapped along with the elements, so a native reader would see the first count as
    // 0x03000000 instead of 3.
    const std::vector<uint8_t> bytes = SwapWords(Write(*BuildSample(source)));

    BlobArena target;
    SampleRecord* record = NewRecord(target);
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "swapped sample");
    SwappedReadPass pass(reader);
    pass.SetBlobAllocator(&target);
    record->VisitFields(pass);
    EXPECT_FALSE(reader.Failed());
    ExpectSample(*record);
}

TEST(RelativeArrayVisitors, SchemaDescribesEachArrayAsARelativeArrayOfFourByteLeaves) {
    TypeTree tree;
    BuildSchema(tree);
    // root; per array: field, array node, element; then the trailer.
    ASSERT_EQ(tree.NodeCount(), 1u + 3u * 3u + 1u);
    struct Expected {
        const char* name;
        const char* elementType;
    };
    const Expected arrays[] = {
        {"ids", kCountTypeName}, {"weights", kTypeNameFloat}, {"offsets", kIdTypeName}};
    for (uint32_t i = 0; i < 3; ++i) {
        const TypeNode& field = tree.Node(1 + i * 3);
        const TypeNode& array = tree.Node(2 + i * 3);
        const TypeNode& element = tree.Node(3 + i * 3);
        EXPECT_EQ(field.name, arrays[i].name);
        EXPECT_EQ(field.typeName, kTypeNameRelativeArray);
        EXPECT_EQ(array.name, kContainerName);
        EXPECT_EQ(element.name, kElementName);
        EXPECT_TRUE(array.isArray);
        EXPECT_EQ(element.typeName, arrays[i].elementType);
        EXPECT_EQ(element.byteSize, 4);
    }
}

struct TolerantCase {
    const char* name;
    bool otherByteOrder;
    bool withCurrentTree; // with it, same-layout elements take the in-place path
};

class RelativeArrayTolerantRead : public ::testing::TestWithParam<TolerantCase> {};

TEST_P(RelativeArrayTolerantRead, RoundTrip) {
    const TolerantCase& c = GetParam();
    TypeTree tree;
    BuildSchema(tree);
    BlobArena source;
    std::vector<uint8_t> bytes = Write(*BuildSample(source));
    if (c.otherByteOrder) {
        bytes = SwapWords(bytes);
    }

    BlobArena target;
    SampleRecord* record = NewRecord(target);
    // The first tree describes the stored bytes and the second the present layout. Passing null
    // for the second forces the path by name even though the layouts agree.
    TolerantReadPass pass(
        tree, c.withCurrentTree ? &tree : nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()),
        c.otherByteOrder ? static_cast<uint32_t>(kTransferOtherByteOrder) : 0u, "tolerant sample");
    pass.SetBlobAllocator(&target);
    record->VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    ExpectSample(*record);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelativeArrayTolerantRead,
                         ::testing::Values(TolerantCase{"SameOrderInPlace", false, true},
                                           TolerantCase{"SameOrderByName", false, false},
                                           TolerantCase{"OtherOrderInPlace", true, true},
                                           TolerantCase{"OtherOrderByName", true, false}),
                         [](const ::testing::TestParamInfo<TolerantCase>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // among the cases and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(RelativeArrayVisitors, TolerantReadKeepsAnArrayTheStoredDataLacks) {
    // Stored by an older layout without the offsets array.
    struct OldRecord {
        uint32_t sharedCount = 0;
        RelativePointer<uint32_t> ids;
        RelativePointer<float> weights;
        int32_t trailer = 0;
        void VisitFields(SchemaPass& pass) {
            VisitRelativeIntArray(pass, "ids", kCountTypeName, ids, sharedCount);
            VisitRelativeFloatArray(pass, "weights", weights, sharedCount);
            pass.BeginField("trailer", kIdTypeName, &trailer, 0);
            pass.SetLeafByteSize(4);
            pass.EndField();
        }
    };
    TypeTree stored;
    {
        SchemaPass pass(stored, "SampleRecord");
        OldRecord old;
        old.VisitFields(pass);
        ASSERT_TRUE(pass.Finish());
    }
    BlobArena source;
    SampleRecord* sample = BuildSample(source);
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass write(writer);
    // The bytes must match the stored tree field by field, so offsets is skipped here and 11
    // follows the weights directly. The stream is nine words: two counts, six elements and the
    // trailer.
    VisitRelativeIntArray(write, "ids", kCountTypeName, sample->ids, sample->sharedCount);
    VisitRelativeFloatArray(write, "weights", sample->weights, sample->sharedCount);
    write.Write(int32_t{11});
    const std::vector<uint8_t> bytes = writer.TakeData();

    BlobArena target;
    SampleRecord* record = NewRecord(target);
    // Gives the target an offsets array before the read. The missing field must leave both its
    // count and its storage alone, not reset them to empty.
    int32_t* kept = ResizeRelativeArray(record->offsets.data, record->offsets.count, target, false, 1);
    kept[0] = 99;
    TypeTree current;
    BuildSchema(current);
    TolerantReadPass pass(stored, &current, bytes.data(), static_cast<uint32_t>(bytes.size()), 0,
                          "old sample");
    pass.SetBlobAllocator(&target);
    record->VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    EXPECT_EQ(record->sharedCount, 3u);
    EXPECT_EQ(record->weights.Resolve()[1], -1.5f);
    ASSERT_EQ(record->offsets.count, 1u);
    EXPECT_EQ(record->offsets.Resolve()[0], 99);
    EXPECT_EQ(record->trailer, 11);
}

TEST(RelativeArrayVisitors, RemapRefreshesCachedAddressesAfterABlockMove) {
    BlobArena arena;
    // The record and its arrays need 36 + 12 + 12 + 8 = 68 bytes, so one chunk of 128 holds them
    // and a single copy moves them together.
    arena.Reserve(128);
    SampleRecord* record = BuildSample(arena);
    uint8_t* start = arena.FirstChunk()->dataStart;
    const size_t bytes = static_cast<size_t>(arena.FreePointer() - start);
    alignas(16) uint8_t copy[256];
    std::memcpy(copy, start, bytes);
    SampleRecord* moved =
        reinterpret_cast<SampleRecord*>(copy + (reinterpret_cast<uint8_t*>(record) - start));
    ASSERT_EQ(moved->weights.cache, record->weights.cache); // stale after the move

    ReferenceRemapPass pass(nullptr, nullptr, false);
    moved->VisitFields(pass);
    EXPECT_EQ(moved->ids.cache, moved->ids.Peek());
    EXPECT_EQ(moved->weights.cache, moved->weights.Peek());
    EXPECT_EQ(moved->offsets.data.cache, moved->offsets.Peek());
    // The range check shows that the cache now points into the copy, since the old arena still
    // holds equal values.
    EXPECT_GE(reinterpret_cast<uint8_t*>(moved->weights.cache), copy);
    EXPECT_LT(reinterpret_cast<uint8_t*>(moved->weights.cache), copy + bytes);
    // Reads through the cache directly, with no Resolve call that could refresh it first.
    EXPECT_EQ(moved->weights.cache[2], 3.0f);
}

TEST(RelativeArrayVisitors, SecondReadTakesNewStorageAndKeepsTheFirst) {
    BlobArena source;
    const std::vector<uint8_t> bytes = Write(*BuildSample(source));
    BlobArena target;
    SampleRecord* record = NewRecord(target);
    for (int round = 0; round < 2; ++round) {
        BufferedReader reader;
        reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "sample");
        NativeReadPass pass(reader);
        pass.SetBlobAllocator(&target);
        // Taken before the visit, which replaces the pointer. In the first round it is null, so
        // the check below shows that storage was obtained; in the second it is the first read's
        // array.
        const uint32_t* before = record->ids.Peek();
        record->VisitFields(pass);
        EXPECT_NE(record->ids.Peek(), before);
        if (before != nullptr) {
            EXPECT_EQ(before[2], 9u); // the first read's array is still intact in the arena
        }
    }
    ExpectSample(*record);
}

// A stream whose first count claims far more elements than the stream holds.
std::vector<uint8_t> BadCountStream(bool swapped) {
    // 0x40000000 elements of 4 bytes make exactly 2^32 bytes, which wraps to 0 in 32 bits. A check
    // on the wrapped byte size would accept this count, although only 12 bytes follow it.
    std::vector<uint32_t> words = {0x40000000u, 1, 2, 3};
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return swapped ? SwapWords(bytes) : bytes;
}

template <class Pass> void ExpectBadCountRefused(bool swapped) {
    LogCapture capture;
    const std::vector<uint8_t> bytes = BadCountStream(swapped);
    BlobArena arena;
    SampleRecord* record = BuildSample(arena);
    // Taken after BuildSample, whose own resizes are noted in the same arena.
    const uint32_t notesBefore = arena.NotedAllocationCount();
    const uint32_t* idsBefore = record->ids.Peek();

    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "bad count");
    Pass pass(reader);
    pass.SetBlobAllocator(&arena);
    VisitRelativeIntArray(pass, "ids", kCountTypeName, record->ids, record->sharedCount);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(arena.NotedAllocationCount(), notesBefore); // nothing was resized to the bad count
    // A refused count must leave the old array whole: the count, the pointer and the storage still
    // belong together.
    EXPECT_EQ(record->sharedCount, 3u);
    EXPECT_EQ(record->ids.Peek(), idsBefore);
    EXPECT_GE(capture.Count(), 1u);
}

TEST(RelativeArrayVisitors, NativeReadRefusesACountTheStreamCannotHold) {
    ExpectBadCountRefused<NativeReadPass>(false);
}

TEST(RelativeArrayVisitors, SwappedReadRefusesACountTheStreamCannotHold) {
    // The stream is swapped as well, so after decoding this reader meets the same count of
    // 0x40000000.
    ExpectBadCountRefused<SwappedReadPass>(true);
}

// An allocator that never gives storage.
class RefusingAllocator : public BlobAllocator {
public:
    void* Allocate(uint32_t, uint32_t) override { return nullptr; }
    void Deallocate(void*) override {}
};

TEST(RelativeArrayVisitors, ReadWithoutStorageLeavesTheArrayEmptyAndStaysInStep) {
    BlobArena source;
    const std::vector<uint8_t> bytes = Write(*BuildSample(source));
    SampleRecord record{};
    RefusingAllocator refusing;
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "no storage");
    NativeReadPass pass(reader);
    pass.SetBlobAllocator(&refusing);
    // The stream's count of 3 has to drive the skipping of 12 bytes, even though the record's own
    // count ends as 0.
    record.VisitFields(pass);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(record.sharedCount, 0u);
    EXPECT_TRUE(record.ids.IsNull());
    EXPECT_TRUE(record.weights.IsNull());
    EXPECT_EQ(record.offsets.count, 0u);
    EXPECT_EQ(record.trailer, 0x5A5A); // the elements were skipped, not misread as later fields
}

TEST(RelativeArrayVisitors, OutOfLineArrayConsumesOnlyItsCountAndOffset) {
    // The words are a count of 5, an offset of 0 and the trailer. No elements follow in the main
    // stream, so reading five of them would swallow the trailer and run off the end.
    const uint32_t words[] = {5, 0, 0x5A5A};
    BlobArena arena;
    SampleRecord* record = BuildSample(arena);
    const uint32_t notesBefore = arena.NotedAllocationCount();
    const std::vector<uint8_t> region(64, 0);

    BufferedReader reader;
    reader.OpenMemory(words, sizeof(words), "out of line");
    // Offset 0 lies inside this 64-byte region, so the reference itself is in range.
    reader.SetOutOfLineData(region.data(), static_cast<uint32_t>(region.size()), 0);
    NativeReadPass pass(reader);
    pass.SetBlobAllocator(&arena);
    pass.SetOutOfLine(true);
    VisitRelativeIntArray(pass, "offsets", kIdTypeName, record->offsets.data, record->offsets.count);
    // The mark covers one array and is cleared by it, so a later array would be read inline again.
    EXPECT_FALSE(pass.OutOfLine());
    // The stored count of 5 is not taken over: the record keeps its two elements and the count
    // that fits them.
    EXPECT_EQ(record->offsets.count, 2u);
    EXPECT_EQ(record->offsets.Resolve()[1], 123456);
    EXPECT_EQ(arena.NotedAllocationCount(), notesBefore);
    int32_t trailer = 0;
    pass.Read(trailer);
    EXPECT_EQ(trailer, 0x5A5A);
}

TEST(RelativeArrayVisitors, WriteOfACountWithoutStorageStoresAnEmptyArray) {
    SampleRecord record{};
    // Writing the 4 as it stands would promise 16 bytes of elements that are not there and put a
    // later reader out of step.
    record.offsets.count = 4; // no storage behind the count
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    VisitRelativeIntArray(pass, "offsets", kIdTypeName, record.offsets.data, record.offsets.count);
    const std::vector<uint8_t> bytes = writer.TakeData();
    ASSERT_EQ(bytes.size(), 4u);
    // Starts at 1 so that the zero checked below must come from the written bytes.
    uint32_t count = 1;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 0u);
}

} // namespace
