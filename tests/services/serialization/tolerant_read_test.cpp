// Tolerant reads of data written under other type trees.

#include <gtest/gtest.h>

#include <functional>

#include "tests/services/serialization/flat_stored_layout.h"
#include "tests/services/serialization/sample_record.h"
#include "tests/support/log_capture.h"

using namespace sample;

namespace {

// StoredField takes each value as an integer, so a float is given by its bit pattern. memcpy keeps
// the bits, where a cast would convert the number and turn 1.5 into 1.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void IntToFloat(void* data, TolerantReadPass& pass) {
    int64_t v;
    if (pass.ReadStoredInteger(v))
        *static_cast<float*>(data) = static_cast<float>(v);
}

// Reads stored data into a default record, with the tree of the current layout beside the stored
// one. When otherOrder is set the data is converted in place, so a caller that wants both orders
// has to pass fresh data for each.
SampleRecord ReadTolerant(StoredLayout& stored, bool otherOrder, LogCapture& capture) {
    SampleRecord current;
    const TypeTree currentTree = SchemaOf(current);
    if (otherOrder) {
        EXPECT_TRUE(stored.tree.ConvertByteOrder(stored.data.data(),
                                                 static_cast<uint32_t>(stored.data.size()), false));
    }
    // Drops whatever was logged before the pass, so that callers count the messages of the read
    // alone.
    capture.Clear();
    TolerantReadPass pass(stored.tree, &currentTree, stored.data.data(),
                          static_cast<uint32_t>(stored.data.size()),
                          otherOrder ? kTransferOtherByteOrder : 0u, "old record");
    SampleRecord r;
    Visit(r, pass);
    return r;
}

struct LayoutCase {
    const char* what;
    std::vector<StoredField> fields;
    const char* topType;
    std::function<void(const SampleRecord&)> check;
};

// Each case stores a layout that departs from the current one and is read in both byte orders.
// Renames and converters are shared by all passes, so they are set for the whole table and removed
// at the end.
TEST(TolerantRead, OlderLayoutsAreReadByNameInEitherByteOrder) {
    RegisterFieldRename("SampleRecord", "mass", "weight");
    // This is the one direction registered here: an int stored for weight converts, while a float
    // stored for count finds no converter and count stays at -1. The same goes for a two-byte int,
    // which does not match the four-byte one.
    RegisterTolerantConverter(kInt, kFloat, &IntToFloat);
    const SampleRecord defaults;
    const std::vector<LayoutCase> cases = {
        {"missing fields keep their defaults",
         {{"count", kInt, 4, 5}},
         "SampleRecord",
         [&](const SampleRecord& r) {
             EXPECT_EQ(5, r.count);
             EXPECT_EQ(defaults.weight, r.weight);
             EXPECT_EQ(defaults.name, r.name);
             EXPECT_EQ(defaults.tag, r.tag);
         }},
        {"extra fields are skipped",
         {{"count", kInt, 4, 5}, {"legacy", kInt, 4, 99}, {"weight", kFloat, 4, FloatBits(2.f)}},
         "SampleRecord",
         [](const SampleRecord& r) {
             // The weight lies after the four bytes of "legacy", so getting 2 means that the
             // unknown field was stepped over by its stored size.
             EXPECT_EQ(5, r.count);
             EXPECT_EQ(2.f, r.weight);
         }},
        {"reordered fields are found",
         {{"tag", kUInt16, 2, 3}, {"weight", kFloat, 4, FloatBits(2.f)}, {"count", kInt, 4, 5}},
         "SampleRecord",
         [](const SampleRecord& r) {
             EXPECT_EQ(5, r.count);
             EXPECT_EQ(2.f, r.weight);
             EXPECT_EQ(3, r.tag);
         }},
        {"a renamed field is read under its old name",
         {{"mass", kFloat, 4, FloatBits(8.f)}},
         "SampleRecord",
         [](const SampleRecord& r) { EXPECT_EQ(8.f, r.weight); }},
        {"a retyped field goes through the registered converter",
         {{"weight", kInt, 4, 7}},
         "SampleRecord",
         [](const SampleRecord& r) { EXPECT_EQ(7.f, r.weight); }},
        {"a 16-bit field stored as a 32-bit integer is narrowed",
         {{"tag", kInt, 4, 300}},
         "SampleRecord",
         [](const SampleRecord& r) { EXPECT_EQ(300, r.tag); }},
        {"a flag stored as an integer becomes 1",
         {{"flag", kInt, 4, 5}},
         "SampleRecord",
         [](const SampleRecord& r) { EXPECT_EQ(1, r.flag); }},
        {"a retyped field without converter keeps its value",
         {{"count", kFloat, 4, FloatBits(1.5f)}},
         "SampleRecord",
         [&](const SampleRecord& r) { EXPECT_EQ(defaults.count, r.count); }},
        {"a leaf of the same type name but another size is not read in place",
         {{"count", kInt, 2, 5}},
         "SampleRecord",
         [&](const SampleRecord& r) { EXPECT_EQ(defaults.count, r.count); }},
        {"a class-top field of another class reads nothing",
         {{"count", kInt, 4, 5}},
         "OtherRecord",
         [&](const SampleRecord& r) { EXPECT_EQ(defaults.count, r.count); }},
    };
    for (const LayoutCase& c : cases) {
        for (bool other : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (other ? " (other byte order)" : ""));
            // Built again for each byte order, because ReadTolerant converts the data in place.
            StoredLayout stored = BuildFlat(c.fields, 3, c.topType);
            LogCapture capture;
            const SampleRecord r = ReadTolerant(stored, other, capture);
            c.check(r);
            // None of these mismatches counts as an error, so none may log.
            EXPECT_EQ(0u, capture.Count());
        }
    }
    ClearFieldRenames();
    RegisterTolerantConverter(kInt, kFloat, nullptr);
}

// Records after the first of one stored tree are taken in stored order without searching: every one
// must answer as the first did, the odd layouts and the misfits included.
TEST(TolerantRead, LaterRecordsOfOneStoredTreeAnswerLikeTheFirst) {
    RegisterTolerantConverter(kInt, kFloat, &IntToFloat);
    // A stored integer of another size answers < 0 and goes through the registered converter.
    RegisterTolerantConverter(kInt, kInt, [](void* data, TolerantReadPass& pass) {
        int64_t v;
        if (pass.ReadStoredInteger(v))
            *static_cast<int32_t*>(data) = static_cast<int32_t>(v);
    });
    SampleRecord current;
    const TypeTree currentTree = SchemaOf(current);
    const SampleRecord defaults;
    struct Case {
        const char* what;
        std::vector<StoredField> fields;
        uint32_t cutBytes; // taken off the stored data
        int32_t count;
        float weight;
        size_t reports;
    };
    const std::vector<Case> cases = {
        {"fields in the current order",
         {{"count", kInt, 4, 5}, {"weight", kFloat, 4, FloatBits(2.f)}},
         0,
         5,
         2.f,
         0},
        {"a leaf of the same type name but another size",
         {{"count", kInt, 2, 5}, {"weight", kFloat, 4, FloatBits(2.f)}},
         0,
         5,
         2.f,
         0},
        {"a retyped field", {{"count", kInt, 4, 5}, {"weight", kInt, 4, 7}}, 0, 5, 7.f, 0},
        {"a record cut short",
         {{"count", kInt, 4, 5}, {"weight", kFloat, 4, FloatBits(2.f)}},
         2,
         defaults.count,
         defaults.weight,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoredLayout stored = BuildFlat(c.fields);
        // Takes the data below the size that the tree describes. count still lies before the cut,
        // yet both fields are expected to keep their defaults, so the record is refused as a whole
        // and not read up to the cut.
        stored.data.resize(stored.data.size() - c.cutBytes);
        // The pass and the record are new in each round while both trees stay the same objects, so
        // what later rounds reuse has to be kept outside the pass.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            LogCapture capture;
            TolerantReadPass pass(stored.tree, &currentTree, stored.data.data(),
                                  static_cast<uint32_t>(stored.data.size()), 0, "record");
            SampleRecord r;
            Visit(r, pass);
            EXPECT_EQ(c.count, r.count);
            EXPECT_EQ(c.weight, r.weight);
            // The capture is new in each round too, so the cut record has to be reported every
            // time, not just the first.
            EXPECT_EQ(c.reports, capture.Count());
            EXPECT_EQ(c.reports != 0, pass.Failed());
        }
    }
    RegisterTolerantConverter(kInt, kFloat, nullptr);
    RegisterTolerantConverter(kInt, kInt, nullptr);
}

// The stored version is 2. SetVersion states the version of the reading code: against 3 the stored
// one is not current, against 2 it is. StoredVersionIs and StoredVersionAtMost compare the stored
// 2 with their argument and ignore SetVersion.
TEST(TolerantRead, VersionTestsCompareWithTheStoredVersionOfTheOpenField) {
    StoredLayout stored = BuildFlat({{"count", kInt, 4, 5}}, 2);
    TolerantReadPass pass(stored.tree, nullptr, stored.data.data(), static_cast<uint32_t>(stored.data.size()),
                          0, "v2");
    TolerantConverter c = nullptr;
    ASSERT_GT(pass.BeginField("Base", "SampleRecord", &c), 0);
    pass.SetVersion(3);
    EXPECT_FALSE(pass.StoredVersionIsCurrent());
    EXPECT_TRUE(pass.StoredVersionIs(2));
    EXPECT_TRUE(pass.StoredVersionAtMost(2));
    EXPECT_FALSE(pass.StoredVersionAtMost(1));
    pass.SetVersion(2);
    EXPECT_TRUE(pass.StoredVersionIsCurrent());
    pass.EndField();
}

// The stored elements take 12 bytes against 8 for Key, so Visit cannot copy them as a block and
// finds each member by name: (9, 1, 0) gives value 1 and time 0, and slope is passed over.
TEST(TolerantRead, ArrayElementsOfAnotherLayoutAreMatchedFieldByField) {
    // Keys once had a third member in front: (slope, value, time).
    StoredLayout stored;
    SchemaPass schema(stored.tree, "SampleRecord");
    schema.BeginField("Base", "SampleRecord", nullptr, 0);
    schema.BeginField("keys", kVector, nullptr, 1);
    schema.BeginArray(kArray, nullptr, 1);
    schema.BeginField(kData, "Key", nullptr, 0);
    SchemaLeaf(schema, "slope", kFloat, 4);
    SchemaLeaf(schema, "value", kFloat, 4);
    SchemaLeaf(schema, "time", kFloat, 4);
    schema.EndField();
    schema.EndArray();
    schema.EndField();
    schema.EndField();
    ASSERT_TRUE(schema.Finish());
    BufferedWriter writer;
    writer.OpenMemory();
    // The data has to follow the tree built above by hand: the count, then three floats for each
    // of the two keys.
    const uint32_t count = 2;
    writer.Write(&count, 4);
    const float values[6] = {9.f, 1.f, 0.f, 9.f, 2.f, 0.5f};
    writer.Write(values, sizeof(values));
    stored.data = writer.TakeData();
    for (bool other : {false, true}) {
        // ReadTolerant may convert its argument in place, so each round works on a copy.
        StoredLayout copy = stored;
        LogCapture capture;
        const SampleRecord r = ReadTolerant(copy, other, capture);
        ASSERT_EQ(2u, r.keys.size());
        EXPECT_EQ(0.f, r.keys[0].time);
        EXPECT_EQ(1.f, r.keys[0].value);
        EXPECT_EQ(0.5f, r.keys[1].time);
        EXPECT_EQ(2.f, r.keys[1].value);
        EXPECT_EQ(0u, capture.Count());
    }
}

// A tolerant pass opened on the in-place elements of a filled sample record's key array.
class InPlaceKeyElements : public testing::Test {
protected:
    // Leaves four levels open, from the class-top field down to the element. The last answer, 2,
    // says that the stored elements have the current layout; the tests start from there and step
    // through them with NextElement.
    void SetUp() override {
        TolerantConverter c = nullptr;
        ASSERT_GT(pass.BeginField("Base", "SampleRecord", &c), 0);
        ASSERT_GT(pass.BeginField("keys", kVector, &c), 0);
        ASSERT_TRUE(pass.BeginArray(kArray, &n));
        ASSERT_EQ(3u, n);
        ASSERT_EQ(2, pass.BeginField(kData, "Key", nullptr));
    }

    // Members are built in order of declaration, which matters here: the data and the tree come
    // from in, and pass is given both.
    SampleRecord in = MakeFilled();
    std::vector<uint8_t> data = WriteRecord(in);
    const TypeTree tree = SchemaOf(in);
    TolerantReadPass pass{tree, &tree, data.data(), static_cast<uint32_t>(data.size()), 0, "keys"};
    uint32_t n = 0;
};

TEST_F(InPlaceKeyElements, EachElementFindsItsFieldsAfreshWhateverOrderTheyAreReadIn) {
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(pass.NextElement());
        // Against the stored order: a hint left by the previous element must not be followed.
        float t = -1, v = -1;
        TolerantFloat(pass, "value", v);
        TolerantFloat(pass, "time", t);
        EXPECT_EQ(in.keys[i].time, t) << i;
        EXPECT_EQ(in.keys[i].value, v) << i;
    }
    // After the third element NextElement answers false, and this normal end must not count as a
    // failure.
    EXPECT_FALSE(pass.NextElement());
    EXPECT_FALSE(pass.Failed());
}

TEST_F(InPlaceKeyElements, SameLayoutArrayAnswersTwoAndIsReadElementByElementInPlace) {
    TolerantConverter c = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(pass.NextElement());
        float t = -1, v = -1;
        // ReadFloat takes the element's bytes in stored order without looking up names, so time
        // has to come first and value second.
        EXPECT_TRUE(pass.ReadFloat(t));
        EXPECT_TRUE(pass.ReadFloat(v));
        // The refused third read must leave v as it was, which the comparison below checks, and
        // must not mark the pass as failed.
        EXPECT_FALSE(pass.ReadFloat(v)); // the element holds two floats only
        EXPECT_EQ(in.keys[i].time, t);
        EXPECT_EQ(in.keys[i].value, v);
    }
    EXPECT_FALSE(pass.NextElement());
    // Closes the element, the array and "keys" in the reverse order of SetUp; the class-top field
    // stays open for the lookups that follow.
    pass.EndField();
    pass.EndArray();
    pass.EndField();
    // The next field is found after the array.
    int32_t a = 0;
    TolerantInt(pass, "a", a); // not a direct child of the class-top field: missing
    EXPECT_EQ(0, a);
    ASSERT_GT(pass.BeginField("inner", "Inner", &c), 0);
    // With "inner" open the same lookup succeeds and gives -9.
    TolerantInt(pass, "a", a);
    EXPECT_EQ(in.innerA, a);
    pass.EndField();
    pass.EndField();
    EXPECT_FALSE(pass.Failed());
}

// The stored x, y and w are 1, 2 and 4. Matched by name, 4 goes to w and z keeps its default 0;
// taken by position, 4 would land in z.
TEST(TolerantRead, QuaternionWithAMissingComponentKeepsIt) {
    StoredLayout stored;
    SchemaPass schema(stored.tree, "SampleRecord");
    schema.BeginField("Base", "SampleRecord", nullptr, 0);
    schema.BeginField("rotation", "Quaternion", nullptr, 0);
    schema.AddNodeFlags(kTypeNodeVector);
    SchemaLeaf(schema, "x", kFloat, 4);
    SchemaLeaf(schema, "y", kFloat, 4);
    SchemaLeaf(schema, "w", kFloat, 4);
    schema.EndField();
    schema.EndField();
    ASSERT_TRUE(schema.Finish());
    const float values[3] = {1.f, 2.f, 4.f};
    stored.data.assign(reinterpret_cast<const uint8_t*>(values),
                       reinterpret_cast<const uint8_t*>(values) + 12);
    LogCapture capture;
    const SampleRecord r = ReadTolerant(stored, false, capture);
    EXPECT_EQ(1.f, r.rotation[0]);
    EXPECT_EQ(2.f, r.rotation[1]);
    EXPECT_EQ(0.f, r.rotation[2]);
    EXPECT_EQ(4.f, r.rotation[3]);
}

} // namespace
