// Vectors of typed object references in the six passes.

#include "core/serialization/object_ref_vector_visitors.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/serialization/field_visitors.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

namespace {

constexpr const char* kRefType = "ORef<Sample>";

// The template serves the native, swapped and remap passes. The schema and tolerant passes take
// the plain overloads, which win over a template on an equal match, because there the field after
// needs its name.
struct RefHolder {
    std::vector<ObjectId> ids;
    uint32_t after = 0xABCD; // a field after the vector, to see the stream stay in step

    template <class Pass> void Visit(Pass& pass) {
        VisitObjectRefVector(pass, "refs", kRefType, ids);
        // For a pass that neither reads nor writes, the call is discarded at compile time, so such
        // a pass needs no Transfer at all.
        if constexpr (Pass::kIsReading || Pass::kIsWriting) {
            pass.Transfer(after);
        }
    }
    void Visit(SchemaPass& pass) {
        VisitObjectRefVector(pass, "refs", kRefType, ids);
        pass.BeginField("after", kTypeNameIntC, &after, 0);
        pass.SetLeafByteSize(4);
        pass.EndField();
    }
    void Visit(TolerantReadPass& pass) {
        VisitObjectRefVector(pass, "refs", kRefType, ids);
        VisitIntFieldC(pass, "after", after);
    }
};

} // namespace

// Without reference mapping a stored reference is {id, 0}.
TEST(ObjectRefVector, RoundTripsInEveryReadPassAndByteOrder) {
    RefHolder source;
    source.ids = {7, 0, 12};
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.Visit(p); });
    // The count comes first, then two words for each reference, then the field after: 1 + 3 * 2 +
    // 1 = 8 words, or 32 bytes.
    const std::vector<uint32_t> expected = {3, 7, 0, 0, 0, 12, 0, 0xABCD};
    ASSERT_EQ(bytes.size(), expected.size() * 4);
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected.data(), bytes.size()));
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.Visit(p); });
    const std::vector<uint8_t> other = OtherByteOrder(tree, bytes);

    RefHolder native;
    // Cleared so that the default 0xABCD cannot stand in for a value that was not read.
    native.after = 0;
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { native.Visit(p); }));
    EXPECT_EQ(source.ids, native.ids);
    EXPECT_EQ(0xABCDu, native.after);
    RefHolder swapped;
    EXPECT_TRUE(ReadSwappedWith(other, [&](SwappedReadPass& p) { swapped.Visit(p); }));
    EXPECT_EQ(source.ids, swapped.ids);
    for (const std::vector<uint8_t>* data : {&bytes, &other}) {
        SCOPED_TRACE(data == &bytes ? "tolerant, this byte order" : "tolerant, other byte order");
        std::vector<uint8_t> copy = *data;
        TolerantReadPass pass(tree, &tree, copy.data(), static_cast<uint32_t>(copy.size()),
                              data == &other ? kTransferOtherByteOrder : 0u, "refs");
        RefHolder tolerant;
        // The old entry shows that a read replaces the contents and does not append to them.
        tolerant.ids = {99};
        tolerant.Visit(pass);
        EXPECT_FALSE(pass.Failed());
        EXPECT_EQ(source.ids, tolerant.ids);
    }
}

TEST(ObjectRefVector, TheRemapPassMapsEveryIdInOrder) {
    RefHolder holder;
    holder.ids = {7, 0, 12};
    std::vector<ObjectId> seen;
    ReferenceRemapPass pass(
        [](ObjectId id, void* argument) {
            static_cast<std::vector<ObjectId>*>(argument)->push_back(id);
            return id + 100;
        },
        &seen, true);
    holder.Visit(pass);
    EXPECT_EQ(seen, (std::vector<ObjectId>{7, 0, 12}));
    // Id 0 goes through the callback like the others, and each answer is stored in place, so 0
    // becomes 100.
    EXPECT_EQ(holder.ids, (std::vector<ObjectId>{107, 100, 112}));
}

TEST(ObjectRefVector, AnOutOfLineAnnouncementConsumesOnlyItsCountAndOffset) {
    const uint8_t region[8] = {};
    // Two references stored inline would take 16 bytes, but only 4 follow the offset. The field
    // after therefore reads as 0xABCD only if the visitor takes the two words and no reference
    // data.
    const std::vector<uint32_t> words = {2, 0, 0xABCD}; // count 2 at offset 0, then the next field
    BufferedReader reader;
    reader.OpenMemory(words.data(), static_cast<uint32_t>(words.size() * 4), "test");
    reader.SetOutOfLineData(region, sizeof(region), 0);
    NativeReadPass pass(reader);
    pass.SetOutOfLine(true);
    RefHolder holder;
    holder.ids = {5};
    holder.after = 0;
    holder.Visit(pass);
    EXPECT_FALSE(pass.Failed());
    EXPECT_EQ(0xABCDu, holder.after);
    // The flag covers one announcement: it is cleared during the visit, so a later array is not
    // taken as out of line too.
    EXPECT_FALSE(pass.OutOfLine());
    EXPECT_EQ(holder.ids, std::vector<ObjectId>{5});
}

// A count larger than the bytes left is refused before the vector grows.
TEST(ObjectRefVector, ACountPastTheStreamIsRefusedAndTheVectorKept) {
    // At 8 bytes a reference, 0x20000000 of them take 2^32 bytes, which is 0 in 32-bit arithmetic.
    // A size check on the wrapped product would let this count through, though only 4 bytes follow
    // it.
    const std::vector<uint32_t> words = {0x20000000u, 1};
    const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(words.data()),
                                     reinterpret_cast<const uint8_t*>(words.data()) + 8);
    RefHolder holder;
    holder.ids = {5};
    LogCapture capture;
    EXPECT_FALSE(ReadNativeWith(bytes, [&](NativeReadPass& p) { holder.Visit(p); }));
    EXPECT_EQ(holder.ids, std::vector<ObjectId>{5});
}
