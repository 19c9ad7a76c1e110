// Curve entries, events, compressed rotation entries and the motion blob in the six passes.

#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/clip_curve_entry.h"
#include "animation/keyframe/clip_event.h"
#include "animation/keyframe/clip_motion_blob_serialization.h"
#include "animation/keyframe/compressed_rotation_entry.h"
#include "animation/keyframe/keyframe_curve_serialization.h"
#include "core/blob/blob_arena.h"
#include "core/blob/resize_relative_array.h"
#include "core/objects/extended_object.h"
#include "core/serialization/field_type_names.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/record_list_visitors.h"
#include "tests/animation/keyframe/clip_test_support.h"
#include "tests/animation/keyframe/curve_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using EventList = std::vector<ClipEvent>;
using FloatEntries = std::vector<FloatCurveEntry>;
using RotationEntries = std::vector<RotationCurveEntry>;
using CompressedEntries = std::vector<CompressedRotationEntry>;

// Checks stored forms by writing a value to bytes, comparing them with a hand-built stream or
// patching them, and reading them back as they are, in the other byte order and by field name.
// ListVisitor wraps a vector so that one visitor serves the writing, schema and reading drivers,
// and BlobInArena::Visit does the same for the motion blob with an arena behind it. The schema
// tree has to exist before the swapped and by-name reads, since both take it as input. The failure
// cases damage a value, a count or the packed bytes, then check what the target still holds and
// what was logged.
template <class List> auto ListVisitor(List& list, const char* elementType) {
    // The list is captured by reference, so it must outlive the visitor, and a read changes the
    // caller's vector in place. The generic parameter lets the same lambda accept whichever pass
    // type a driver hands it.
    return [&list, elementType](auto& pass) { VisitRecordList(pass, "list", elementType, list, 1); };
}

// Gives every field set here a value of its own, so a field that is skipped or read from the wrong
// place shows up in the comparison.
ClipEvent SampleEvent() {
    ClipEvent e;
    e.time = 1.5f;
    e.functionName = "Fire";
    e.stringParameter = "s";
    e.objectParameter = ObjectRef::FromId(42);
    e.floatParameter = 2.5f;
    e.intParameter = 7;
    e.option = 3;
    return e;
}

// Floats are compared exactly, because storing and loading copies them without arithmetic.
// References are compared by id, so the result doesn't depend on whether either side has been
// resolved to an object.
void ExpectSameEvent(const ClipEvent& a, const ClipEvent& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.functionName, b.functionName);
    EXPECT_EQ(a.stringParameter, b.stringParameter);
    EXPECT_EQ(a.objectParameter.GetId(), b.objectParameter.GetId());
    EXPECT_EQ(a.floatParameter, b.floatParameter);
    EXPECT_EQ(a.intParameter, b.intParameter);
    EXPECT_EQ(a.option, b.option);
}

// The second event is nearly empty, so zero-length strings and a reference to no object go through
// the same reads as a filled record.
TEST(ClipEventStoredForm, WritesTheExactBytesAndReadsBackInBothByteOrders) {
    EventList events = {SampleEvent(), ClipEvent()};
    events[1].time = -3.0f;
    events[1].option = 9; // an empty event keeps its option
    const std::vector<uint8_t> bytes = WriteWith(ListVisitor(events, kTypeNameClipEvent));
    ByteBuilder expected;
    // The stream opens with the record count. An object reference takes two words, the id and a
    // zero, so 42 is followed by 0. With strings padded to four bytes the first event takes 40
    // bytes and the second 32, which makes 76 with the count.
    expected.U32(2).F32(1.5f).Str("Fire").Str("s").I32(42).I32(0).F32(2.5f).I32(7).I32(3);
    expected.F32(-3.0f).Str("").Str("").I32(0).I32(0).F32(0).I32(0).I32(9);
    EXPECT_EQ(bytes, expected.Data());

    // The tree comes from the same visitor as the bytes, so both describe the same fields in the
    // same order. OtherByteOrder and the by-name read depend on that match.
    const TypeTree tree = SchemaWith(ListVisitor(events, kTypeNameClipEvent));
    EventList native;
    EXPECT_TRUE(ReadNativeWith(bytes, ListVisitor(native, kTypeNameClipEvent)));
    EventList swapped;
    EXPECT_TRUE(ReadSwappedWith(OtherByteOrder(tree, bytes), ListVisitor(swapped, kTypeNameClipEvent)));
    for (const EventList* read : {&native, &swapped}) {
        ASSERT_EQ(read->size(), 2u);
        ExpectSameEvent((*read)[0], events[0]);
        ExpectSameEvent((*read)[1], events[1]);
        // The reference word is the tagged id until resolved.
        EXPECT_FALSE((*read)[0].objectParameter.IsResolved());
        // A reference to no object still carries the tag once read, so id 0 gives the word 1 and
        // not 0.
        EXPECT_EQ((*read)[1].objectParameter.Word(), 1u);
    }

    // The tolerant pass reads the same data by name, in either byte order.
    for (bool other : {false, true}) {
        // The pass gets a raw pointer into this copy, so the copy is kept in the loop body for as
        // long as the pass reads.
        std::vector<uint8_t> data = other ? OtherByteOrder(tree, bytes) : bytes;
        TolerantReadPass pass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()),
                              other ? kTransferOtherByteOrder : 0u, "events");
        EventList tolerant;
        VisitRecordList(pass, "list", kTypeNameClipEvent, tolerant, 1);
        EXPECT_FALSE(pass.Failed());
        ASSERT_EQ(tolerant.size(), 2u);
        ExpectSameEvent(tolerant[0], events[0]);
        ExpectSameEvent(tolerant[1], events[1]);
    }
}

// A refused read is not rolled back: the event before the bad one has already been replaced, while
// the bad one and its successor stay as they were. Four kinds of read have to stop at the same
// point.
TEST(ClipEventStoredForm, AnEventTimeThatIsNotFiniteIsRefusedInEveryPass) {
    EventList events = {SampleEvent(), SampleEvent(), SampleEvent()};
    events[1].time = 2.0f;
    events[1].functionName = "Land";
    events[2].time = 3.0f;
    // One tree serves every case below, because changing an event's time changes a value and not
    // the layout.
    const TypeTree tree = SchemaWith(ListVisitor(events, kTypeNameClipEvent));
    // The list read over: the refused event and those after it keep what they held.
    EventList before(3);
    for (int i = 0; i < 3; ++i) {
        before[i].time = 10.0f + static_cast<float>(i);
        before[i].functionName = "Old";
    }
    struct Case {
        const char* what;
        float time;
    };
    // Infinity equals itself while NaN does not, so a check based on self-comparison would catch
    // the first case and let the other two through.
    const Case cases[] = {
        {"not a number", std::numeric_limits<float>::quiet_NaN()},
        {"infinite", std::numeric_limits<float>::infinity()},
        {"minus infinity", -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events[1].time = c.time;
        const std::vector<uint8_t> bytes = WriteWith(ListVisitor(events, kTypeNameClipEvent));
        const std::vector<uint8_t> other = OtherByteOrder(tree, bytes);
        // Returns true when the read succeeds, to match the two drivers used beside it. The bytes
        // are taken by value, so each call reads its own copy.
        const auto tolerant = [&](std::vector<uint8_t> data, uint32_t flags, EventList& list) {
            TolerantReadPass pass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()), flags,
                                  "events");
            VisitRecordList(pass, "list", kTypeNameClipEvent, list, 1);
            return !pass.Failed();
        };
        EventList native = before, swapped = before, byName = before, byNameOther = before;
        // Created inside the loop and after the bytes are written, so the count starts again for
        // each case and covers just the four reads below: one message from each.
        LogCapture capture;
        EXPECT_FALSE(ReadNativeWith(bytes, ListVisitor(native, kTypeNameClipEvent)));
        EXPECT_FALSE(ReadSwappedWith(other, ListVisitor(swapped, kTypeNameClipEvent)));
        EXPECT_FALSE(tolerant(bytes, 0, byName));
        EXPECT_FALSE(tolerant(other, kTransferOtherByteOrder, byNameOther));
        EXPECT_EQ(capture.Count(), 4u);
        EXPECT_EQ(capture.CountContaining("an event time is not finite"), 4u);
        for (const EventList* read : {&native, &swapped, &byName, &byNameOther}) {
            ASSERT_EQ(read->size(), 3u);
            ExpectSameEvent((*read)[0], events[0]);
            EXPECT_EQ((*read)[1].time, before[1].time);
            // The time is read before the name, so refusing the time leaves the old name in place
            // too, although the stored name "Land" is perfectly readable.
            EXPECT_EQ((*read)[1].functionName, "Old");
            EXPECT_EQ((*read)[2].time, before[2].time);
        }
    }
}

// The second key is one higher than the first, so a keyValue of 2 gives the values 2 and 3.
// Entries made with different keyValues can then be told apart by their curves as well as their
// paths.
FloatCurveEntry MakeFloatEntry(const char* path, ObjectId script, float keyValue) {
    FloatCurveEntry e;
    e.path = path;
    e.attribute = "intensity";
    e.classId = 108;
    e.script = ObjectRef::FromId(script);
    e.curve = MakeFloatCurve({FloatKey(0.0f, keyValue), FloatKey(1.0f, keyValue + 1.0f)});
    e.bindingHash = 1234;
    return e;
}

// Reading three records into a list of five overwrites the first three entries and removes the
// other two. Nothing of the old entries may remain, neither the path "old" nor the curves starting
// at 9.
TEST(ClipCurveEntryLists, AReadKeepsTheFirstRecordsAndDropsTheSurplus) {
    FloatEntries stored = {MakeFloatEntry("a", 10, 1.0f), MakeFloatEntry("b", 12, 2.0f),
                           MakeFloatEntry("c", 14, 3.0f)};
    const std::vector<uint8_t> bytes = WriteWith(ListVisitor(stored, kTypeNameFloatCurveEntry));
    FloatEntries list;
    for (int i = 0; i < 5; ++i)
        list.push_back(MakeFloatEntry("old", 100 + 2 * i, 9.0f));
    // Built from the five-entry list yet used to swap bytes holding three entries: the tree
    // describes the shape of a record, and the number of records comes from the data.
    const TypeTree tree = SchemaWith(ListVisitor(list, kTypeNameFloatCurveEntry));
    for (bool swapped : {false, true}) {
        // Each byte order starts from a fresh copy of the five old entries. Reusing the first
        // result would start the second read with three entries and no surplus to drop.
        FloatEntries read = list;
        const bool ok = swapped ? ReadSwappedWith(OtherByteOrder(tree, bytes),
                                                  ListVisitor(read, kTypeNameFloatCurveEntry))
                                : ReadNativeWith(bytes, ListVisitor(read, kTypeNameFloatCurveEntry));
        EXPECT_TRUE(ok);
        ASSERT_EQ(read.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(read[i].path, stored[i].path);
            EXPECT_EQ(read[i].attribute, "intensity");
            EXPECT_EQ(read[i].classId, 108);
            EXPECT_EQ(read[i].script.GetId(), stored[i].script.GetId());
            // Asserted before GetKey(1) is called, so a curve that came back short ends the test
            // here and is not indexed past its last key.
            ASSERT_EQ(read[i].curve.GetKeyCount(), 2u);
            EXPECT_EQ(read[i].curve.GetKey(1).value, stored[i].curve.GetKey(1).value);
        }
    }
}

TEST(ClipCurveEntryLists, RemapStoresTheNewIdsOfScriptsAndEventObjects) {
    FloatEntries entries = {MakeFloatEntry("a", 10, 1.0f), MakeFloatEntry("b", 0, 1.0f)};
    EventList events = {SampleEvent()};
    // The callback maps 0 to 0, so a reference to no object stays empty and doesn't become object
    // 1000. Script 10 turns into 1010 and the event's object 42 into 1042, both stored back into
    // the records.
    ReferenceRemapPass pass([](ObjectId id, void*) { return id == 0 ? 0 : id + 1000; }, nullptr, true);
    VisitRecordList(pass, "floats", kTypeNameFloatCurveEntry, entries, 1);
    VisitRecordList(pass, "events", kTypeNameClipEvent, events, 1);
    EXPECT_EQ(entries[0].script.GetId(), 1010);
    EXPECT_EQ(entries[1].script.GetId(), 0);
    EXPECT_EQ(events[0].objectParameter.GetId(), 1042);
}

// One reference is made from a live object and the other from an id alone. They have to match when
// the ids match, so SameObject can't simply compare how the two are held. A default reference and
// a tagged id 0 both stand for no object and must be equal as well.
TEST(ClipCurveEntryLists, ScriptReferencesCompareByObjectId) {
    ExtendedObject script(kMemCategoryGlobalNew, 0);
    script.SetId(-500);
    ObjectRef resolved(&script);
    ObjectRef tagged = ObjectRef::FromId(-500);
    EXPECT_TRUE(SameObject(resolved, tagged));
    EXPECT_FALSE(SameObject(tagged, ObjectRef::FromId(-502)));
    EXPECT_TRUE(SameObject(ObjectRef(), ObjectRef::FromId(0)));
}

// The count uses up the whole stream, so no bytes remain for even one record. Refusing it before
// the resize is what keeps the two existing entries and avoids a huge allocation.
TEST(ClipCurveEntryLists, ACountBeyondTheStreamIsRefusedBeforeAnythingIsResized) {
    RotationEntries list(2);
    list[0].path = "kept";
    ByteBuilder bad;
    bad.U32(0x10000000u); // 268 million entries in 4 bytes of data
    LogCapture capture;
    EXPECT_FALSE(ReadNativeWith(bad.Data(), ListVisitor(list, kTypeNameRotationCurveEntry)));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "kept");
    EXPECT_GE(capture.Count(), 1u);
}

TEST(ClipCurveEntryLists, AnOutOfLineAnnouncementIsConsumedAndTheListKept) {
    RotationEntries list(1);
    list[0].path = "kept";
    ByteBuilder bytes;
    // The first two words, 3 and 64, are the announcement, and 0xABCD is whatever follows it. With
    // the flag set, 3 must not be taken as a count of records to read here.
    bytes.U32(3).U32(64).U32(0xABCD);
    BufferedReader reader;
    reader.OpenMemory(bytes.Data().data(), static_cast<uint32_t>(bytes.Data().size()), "test");
    NativeReadPass pass(reader);
    pass.SetOutOfLine(true);
    VisitRecordList(pass, "list", kTypeNameRotationCurveEntry, list, 1);
    // Reading one more word shows where the list visit stopped: anything but 0xABCD means it took
    // too few or too many bytes. The flag is cleared by the visit, so it applies to a single list
    // and the next one is read inline again.
    uint32_t next = 0;
    pass.Read(next);
    EXPECT_EQ(next, 0xABCDu);
    EXPECT_FALSE(pass.OutOfLine());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "kept");
}

// The packed bytes are arbitrary. This test stores and loads them but doesn't expand them, so the
// element counts, bit sizes and byte counts need not fit together.
TEST(CompressedRotationEntryStoredForm, WritesTheExactBytesAndReadsBackInBothByteOrders) {
    CompressedEntries list(1);
    // A reference into the vector, used again in the comparisons at the end, so the list must not
    // be resized in between.
    CompressedRotationEntry& e = list[0];
    e.path = "ab";
    e.times.elementCount = 2;
    e.times.bitSize = 3;
    e.times.bytes = {0x21};
    e.rotations.elementCount = 1;
    e.rotations.bytes = {1, 2, 3, 4, 5, 6, 7};
    e.slopes.elementCount = 8;
    e.slopes.range = 2.0f;
    e.slopes.start = -1.0f;
    e.slopes.bitSize = 16;
    e.slopes.bytes = {9, 8, 7, 6, 5};
    e.preWrapMode = 1;
    e.postWrapMode = 0;
    const std::vector<uint8_t> bytes = WriteWith(ListVisitor(list, kTypeNameCompressedRotationEntry));
    ByteBuilder expected;
    expected.U32(1).Str("ab");
    // The three arrays are stored differently. Times have a count, bytes and a bit size; rotations
    // have a count and bytes; slopes add a range and a start ahead of the bytes. A bit size takes
    // one byte plus three of padding, so the times come to 4 + 4 + 4 + 4 = 16 bytes.
    expected.U32(2).U32(1).Bytes({0x21}).Align().U8(3).Align();
    // Seven bytes need one byte of padding. The second Align adds nothing, because the stream is
    // already on a four-byte boundary and no bit size comes in between.
    expected.U32(1).U32(7).Bytes({1, 2, 3, 4, 5, 6, 7}).Align().Align();
    expected.U32(8).F32(2.0f).F32(-1.0f).U32(5).Bytes({9, 8, 7, 6, 5}).Align().U8(16).Align();
    expected.I32(1).I32(0);
    EXPECT_EQ(bytes, expected.Data());

    const TypeTree tree = SchemaWith(ListVisitor(list, kTypeNameCompressedRotationEntry));
    CompressedEntries native;
    CompressedEntries swapped;
    EXPECT_TRUE(ReadNativeWith(bytes, ListVisitor(native, kTypeNameCompressedRotationEntry)));
    EXPECT_TRUE(
        ReadSwappedWith(OtherByteOrder(tree, bytes), ListVisitor(swapped, kTypeNameCompressedRotationEntry)));
    std::vector<uint8_t> data = bytes;
    TolerantReadPass tolerantPass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()), 0, "entries");
    CompressedEntries tolerant;
    VisitRecordList(tolerantPass, "list", kTypeNameCompressedRotationEntry, tolerant, 1);
    for (const CompressedEntries* read : {&native, &swapped, &tolerant}) {
        ASSERT_EQ(read->size(), 1u);
        const CompressedRotationEntry& r = (*read)[0];
        EXPECT_EQ(r.path, "ab");
        EXPECT_TRUE(r.times == e.times);
        EXPECT_TRUE(r.rotations == e.rotations);
        EXPECT_TRUE(r.slopes == e.slopes);
        EXPECT_EQ(r.preWrapMode, 1);
        EXPECT_EQ(r.postWrapMode, 0);
    }
}

// Stored data whose three packed arrays all carry every sub-field (as a damaged or foreign
// writer could produce): each form takes only the sub-fields it has.
struct EveryPackedSubField {
    // A lower bound and not the real size. The record stored by the test below takes 88 bytes: 8
    // for the path, 24 for each of the three arrays and 8 for the wrap modes.
    static constexpr uint32_t kMinStoredSize = 4;
    CoreString path = "p";
    BitPackedArray arrays[3];
    int32_t wrapModes[2] = {1, 0};

    // Declares the sub-fields in the order the write pass emits them: count, range, start, bytes,
    // bit size. The two must be changed together, because a reader finds its way through the
    // written bytes by this description.
    static void Describe(SchemaPass& pass, const char* name, BitPackedArray& a) {
        pass.BeginField(name, kTypeNameBitPackedArray, &a, 0);
        VisitSchemaLeaf(pass, "elementCount", kTypeNameIntC, &a.elementCount, 4);
        VisitSchemaLeaf(pass, "range", kTypeNameFloat, &a.range, 4);
        VisitSchemaLeaf(pass, "start", kTypeNameFloat, &a.start, 4);
        VisitByteArray(pass, "bytes", &a.bytes);
        VisitSchemaLeaf(pass, "bitSize", kTypeNameByte, &a.bitSize, 1);
        pass.EndField();
        pass.Align();
    }
    // The overload is picked by pass type, so one visitor yields both a schema and matching bytes.
    // The field names here are the ones a by-name read of CompressedRotationEntry looks up.
    void VisitFields(SchemaPass& pass) {
        VisitString(pass, kFieldNameEntryPath, path);
        const char* names[3] = {"times", "rotations", "slopes"};
        for (int i = 0; i < 3; ++i)
            Describe(pass, names[i], arrays[i]);
        VisitSchemaLeaf(pass, kFieldNamePreWrapMode, kTypeNameIntA, &wrapModes[0], 4);
        VisitSchemaLeaf(pass, kFieldNamePostWrapMode, kTypeNameIntA, &wrapModes[1], 4);
    }
    // Writes each sub-field by hand for all three arrays. Padding after the path, the bytes and
    // the bit size keeps the following word on a four-byte boundary: two bytes of data are
    // followed by two of padding.
    void VisitFields(NativeWritePass& pass) {
        VisitString(pass, kFieldNameEntryPath, path);
        pass.Align();
        for (BitPackedArray& a : arrays) {
            pass.Write(a.elementCount);
            pass.Write(a.range);
            pass.Write(a.start);
            pass.Write(static_cast<uint32_t>(a.bytes.size()));
            pass.WriteBlock(a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
            pass.Align();
            pass.Write(a.bitSize);
            pass.Align();
        }
        pass.Write(wrapModes[0]);
        pass.Write(wrapModes[1]);
    }
};

// The data is written from one type and read into another under the same type name. Sub-fields the
// target form lacks must be stepped over, or everything after them would be read from the wrong
// offset; the wrap mode checked at the end shows that the position held.
TEST(CompressedRotationEntryStoredForm, TolerantReadTakesOnlyTheSubFieldsOfEachForm) {
    std::vector<EveryPackedSubField> stored(1);
    for (BitPackedArray& a : stored[0].arrays) {
        a.elementCount = 2;
        a.range = 3.0f;
        a.start = -1.0f;
        a.bitSize = 5;
        a.bytes = {1, 2};
    }
    const TypeTree tree = SchemaWith(ListVisitor(stored, kTypeNameCompressedRotationEntry));
    std::vector<uint8_t> data = WriteWith(ListVisitor(stored, kTypeNameCompressedRotationEntry));
    TolerantReadPass pass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()), 0, "entries");
    // Starts empty, so a sub-field that is not taken shows its default of 0 and not the stored 3,
    // -1 or 5.
    CompressedEntries read;
    VisitRecordList(pass, "list", kTypeNameCompressedRotationEntry, read, 1);
    EXPECT_FALSE(pass.Failed());
    ASSERT_EQ(read.size(), 1u);
    const CompressedRotationEntry& r = read[0];
    EXPECT_EQ(r.path, "p");
    const BitPackedArray* forms[3] = {&r.times, &r.rotations, &r.slopes};
    for (const BitPackedArray* a : forms) {
        EXPECT_EQ(a->elementCount, 2u);
        EXPECT_EQ(a->bytes, (CoreVector<uint8_t>{1, 2}));
    }
    // Sized: a bit size but no range or start; plain: neither; quantised: all of them.
    EXPECT_EQ(r.times.bitSize, 5);
    EXPECT_EQ(r.times.range, 0.0f);
    EXPECT_EQ(r.times.start, 0.0f);
    EXPECT_EQ(r.rotations.bitSize, 0);
    EXPECT_EQ(r.rotations.range, 0.0f);
    EXPECT_EQ(r.rotations.start, 0.0f);
    EXPECT_EQ(r.slopes.bitSize, 5);
    EXPECT_EQ(r.slopes.range, 3.0f);
    EXPECT_EQ(r.slopes.start, -1.0f);
    EXPECT_EQ(r.preWrapMode, 1);
}

// Packing loses precision, so components are compared within 1e-4, while these key times must come
// back exactly.
TEST(CompressedRotationEntryConversion, ExpandingGivesBackTheKeysPathAndWrapModes) {
    RotationCurveEntry source;
    source.path = "hips/spine";
    // Each value is a unit quaternion, for example 0.6 squared plus 0.8 squared is 1. The last has
    // a negative w: negating all four components would give the same rotation but fail the
    // comparison, so the sign has to survive packing.
    source.curve = MakeCurve<QuatKey>({QuatKey(0.0f, QuatKeyValue(0, 0, 0, 1)),
                                       QuatKey(0.5f, QuatKeyValue(0.6f, 0.0f, 0.0f, 0.8f)),
                                       QuatKey(1.0f, QuatKeyValue(0, 0.8f, 0, -0.6f))});
    source.curve.SetPreWrapMode(2);
    source.curve.SetPostWrapMode(4);
    CompressedRotationEntry packed;
    packed.CompressFrom(source);
    RotationCurveEntry back;
    back.curve = MakeCurve<QuatKey>({QuatKey(9.0f, QuatKeyValue())}); // replaced, not merged
    EXPECT_TRUE(packed.ExpandInto(back));
    EXPECT_EQ(back.path, source.path);
    EXPECT_EQ(back.curve.GetPreWrapMode(), 2);
    EXPECT_EQ(back.curve.GetPostWrapMode(), 4);
    ASSERT_EQ(back.curve.GetKeyCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.curve.GetKey(i).time, source.curve.GetKey(i).time);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Components(back.curve.GetKey(i).value)[c],
                        Components(source.curve.GetKey(i).value)[c], 1e-4);
    }

    // Damaged packed data expands to a curve without keys, with one report.
    packed.rotations.bytes.resize(2);
    // The curve still holds the three keys from the first expansion, so a count of 0 below proves
    // that a failed expansion clears them. The path is set even then, and the message names it so
    // the damaged entry can be found.
    LogCapture capture;
    EXPECT_FALSE(packed.ExpandInto(back));
    EXPECT_EQ(back.curve.GetKeyCount(), 0u);
    EXPECT_EQ(back.path, source.path);
    EXPECT_EQ(capture.CountContaining("hips/spine"), 1u);
}

// --- Motion blob --------------------------------------------------------------------------------

struct BlobInArena {
    // Declared ahead of the blob pointer because the constructor allocates from it. The blob and
    // whatever a pass allocates for it live in this arena, so they are usable just as long as this
    // object exists.
    BlobArena arena{kMemCategoryGlobalNew};
    ClipMotionBlob* blob = nullptr;
    BlobInArena() { blob = ClipMotionBlob::Construct(arena.Allocate(kClipMotionBlobSize, 16)); }
    template <class Pass> void Visit(Pass& pass) {
        // Must come before the visit. Reading allocates the curve data and lists, and writing also
        // allocates when the curve data is still null.
        pass.SetBlobAllocator(&arena);
        VisitClipMotionBlob(pass, *blob);
    }
};

// Most values are plain zeros, so the checks pick out the defaults that are not: the 1 in
// values[1], -1 throughout the index table, flag 6 as the one flag set, identity rotation and unit
// scale. Zeroed memory would fail here.
void ExpectDefaultBlob(ClipMotionBlob& blob) {
    EXPECT_EQ(blob.values[0], 0.0f);
    EXPECT_EQ(blob.values[1], 1.0f);
    for (int32_t index : blob.indexTable.elements)
        EXPECT_EQ(index, -1);
    EXPECT_EQ(blob.idList.count, 0u);
    EXPECT_EQ(blob.rangeList.count, 0u);
    for (uint32_t i = 0; i < kClipMotionBlobFlagCount; ++i)
        EXPECT_EQ(blob.flags[i], i == 6) << i;
    EXPECT_EQ(blob.pose.rootTransform.rotation, Float4::IdentityRotation());
    EXPECT_EQ(blob.transforms[4].scale, Float4(1, 1, 1, 0));
}

// Writing changes its source: the null curve data is replaced with an empty one that has an empty
// layout. A blob that has been read can therefore be used without a null check on either.
TEST(ClipMotionBlobStoredForm, ADefaultBlobRoundTripsAndAlwaysCarriesCurveDataAndLayout) {
    BlobInArena source;
    EXPECT_TRUE(source.blob->curveData.IsNull());
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.Visit(p); });
    ASSERT_FALSE(source.blob->curveData.IsNull()); // the write filled it
    EXPECT_FALSE(source.blob->curveData.Resolve()->layout.IsNull());
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.Visit(p); });
    BlobInArena native, swapped;
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { native.Visit(p); }));
    EXPECT_TRUE(ReadSwappedWith(OtherByteOrder(tree, bytes), [&](SwappedReadPass& p) { swapped.Visit(p); }));
    for (BlobInArena* read : {&native, &swapped}) {
        ExpectDefaultBlob(*read->blob);
        ClipCurveData* data = read->blob->curveData.Resolve();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->CurveCount(), 0u);
        ASSERT_NE(data->layout.Resolve(), nullptr);
        EXPECT_EQ(data->layout.Resolve()->entries.count, 0u);
    }
}

TEST(ClipMotionBlobStoredForm, LayoutEntriesAndListsReadTheSameInBothByteOrders) {
    BlobInArena source;
    // Zeroed before use so that each array in it starts with a count of 0 and the layout starts
    // out null. The resize calls below work on those counts.
    ClipCurveData* data = static_cast<ClipCurveData*>(
        std::memset(source.arena.Allocate(sizeof(ClipCurveData), 4), 0, sizeof(ClipCurveData)));
    source.blob->curveData.Set(data);
    data->wordGroup.curveCount = 3;
    data->sampleGroup.sampleRate = 30.0f;
    // The resize returns a pointer to the first element, so index 1 sets the second of the two
    // samples, the one checked after reading.
    ResizeRelativeArray(data->sampleGroup.samples.data, data->sampleGroup.samples.count, source.arena, true,
                        2)[1] = 4.5f;
    ValueLayoutTable* table = static_cast<ValueLayoutTable*>(
        std::memset(source.arena.Allocate(sizeof(ValueLayoutTable), 4), 0, 12));
    data->layout.Set(table);
    ValueLayoutEntry* entries =
        ResizeRelativeIntRecordArray(table->entries.data, table->entries.count, source.arena, false, 5);
    // The four words of an entry follow different patterns, so entry 3 is {103, 7, 3, 6}. Words
    // read in the wrong order, or entries shifted by one, don't match.
    for (uint32_t i = 0; i < 5; ++i)
        entries[i] = {100 + i, 7, i, 2 * i};
    FloatPair* pairs = ResizeRelativeArray(source.blob->rangeList.data, source.blob->rangeList.count,
                                           source.arena, false, 2);
    pairs[0] = {1.0f, 2.0f};
    pairs[1] = {-3.0f, 4.0f};
    ResizeRelativeArray(source.blob->idList.data, source.blob->idList.count, source.arena, true, 1)[0] = 77;
    // One changed slot in a table that otherwise holds -1, so it must come back at the same index.
    source.blob->indexTable[133] = 5;

    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.Visit(p); });
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.Visit(p); });
    BlobInArena native, swapped;
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { native.Visit(p); }));
    EXPECT_TRUE(ReadSwappedWith(OtherByteOrder(tree, bytes), [&](SwappedReadPass& p) { swapped.Visit(p); }));
    for (BlobInArena* read : {&native, &swapped}) {
        ClipCurveData* d = read->blob->curveData.Resolve();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->wordGroup.curveCount, 3u);
        EXPECT_EQ(d->sampleGroup.sampleRate, 30.0f);
        ASSERT_EQ(d->sampleGroup.samples.count, 2u);
        EXPECT_EQ(d->sampleGroup.samples.Resolve()[1], 4.5f);
        ValueLayoutTable* t = d->layout.Resolve();
        ASSERT_EQ(t->entries.count, 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            const ValueLayoutEntry& e = t->entries.Resolve()[i];
            EXPECT_EQ(e.id, 100 + i);
            EXPECT_EQ(e.attribute, 7u);
            EXPECT_EQ(e.valueType, i);
            EXPECT_EQ(e.index, 2 * i);
        }
        ASSERT_EQ(read->blob->rangeList.count, 2u);
        EXPECT_EQ(read->blob->rangeList.Resolve()[1].first, -3.0f);
        EXPECT_EQ(read->blob->idList.Resolve()[0], 77u);
        EXPECT_EQ(read->blob->indexTable[133], 5);
    }
}

// A stored count above the capacity is not an error here: the first 52 values are kept, the other
// eight are read past, and the read succeeds.
TEST(ClipMotionBlobStoredForm, AFixedArrayWithMoreThanItsCapacityKeepsTheCapacityAndStaysInStep) {
    BlobInArena source;
    for (uint32_t i = 0; i < 52; ++i)
        source.blob->pose.values[i] = static_cast<float>(i);
    source.blob->transforms[0].translation = Float4(9, 8, 7, 0);
    std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.Visit(p); });
    // The pose's 52 values sit right before transform 0: store 60 of them instead.
    ByteBuilder tail;
    // These run from 1052 to 1059, far from any value stored nearby. If the reader didn't skip
    // them, transform 0 would begin with 1052 and the translation check would fail.
    for (int i = 52; i < 60; ++i)
        tail.F32(1000.0f + i);
    // Counts the words up to the end of the pose values: 204 in all, or 816 bytes. The values then
    // begin at byte 608 and their count sits at 604. A change to the fields ahead of them changes
    // this sum.
    const size_t valuesEnd = 4 * (12 + 4 + 4 + 1 + 4 * 14 + 2 * (12 + 1 + 20 + 4) + 1 + 52);
    // Confirms the offset before anything is patched, so a changed layout stops the test here and
    // doesn't corrupt some other field. The bytes are expected with the lowest first.
    ASSERT_EQ(std::memcmp(&bytes[valuesEnd - 52 * 4 - 4], "\x34\0\0\0", 4), 0) << "count 52 where expected";
    // Changing the lowest byte is enough, since both 52 and 60 fit in it. The count lies ahead of
    // the insertion point, so the extra values don't move it.
    bytes[valuesEnd - 52 * 4 - 4] = 60;
    bytes.insert(bytes.begin() + static_cast<long>(valuesEnd), tail.Data().begin(), tail.Data().end());
    BlobInArena read;
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.Visit(p); }));
    for (uint32_t i = 0; i < 52; ++i)
        EXPECT_EQ(read.blob->pose.values[i], static_cast<float>(i));
    EXPECT_EQ(read.blob->transforms[0].translation, Float4(9, 8, 7, 0));
    EXPECT_EQ(read.blob->indexTable[0], -1);
}

TEST(ClipMotionBlobStoredForm, ABadArrayCountFailsTheReadWithoutAllocatingIt) {
    BlobInArena source;
    std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.Visit(p); });
    // The words array count of the curve data follows the vector: make it huge.
    const size_t wordsCount = 4 * (12 + 4 + 4 + 1 + 4 * 14 + 2 * (12 + 1 + 20 + 4) + 1 + 52 + 5 * 12 + 4);
    ASSERT_EQ(bytes[wordsCount], 0);
    // Multiplied by four bytes this is 0xFFFFFFFC, which still fits in 32 bits. The size doesn't
    // wrap round to a small number, so the read has to be refused for exceeding the data.
    const uint32_t huge = 0x3FFFFFFF;
    std::memcpy(&bytes[wordsCount], &huge, 4);
    LogCapture capture;
    BlobInArena read;
    EXPECT_FALSE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.Visit(p); }));
    // The read fails partway, so the curve data already exists while its words array is still
    // empty. A caller must go by the returned result and not by whether this pointer is set.
    ClipCurveData* d = read.blob->curveData.Resolve();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->wordGroup.words.count, 0u);
    // Nothing near 4 GiB was asked of the arena: it still has its first chunk only.
    EXPECT_EQ(read.arena.FirstChunk()->next, nullptr);
}

// Changes one element in each of three arrays and also checks neighbours that keep their defaults,
// flag 6 and index 8, so a shift by one element would be noticed.
TEST(ClipMotionBlobStoredForm, TolerantReadMatchesFieldsByName) {
    BlobInArena source;
    source.blob->values[3] = 12.0f;
    source.blob->flags[0] = true;
    source.blob->indexTable[7] = 70;
    std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.Visit(p); });
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.Visit(p); });
    for (bool other : {false, true}) {
        std::vector<uint8_t> data = other ? OtherByteOrder(tree, bytes) : bytes;
        TolerantReadPass pass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()),
                              other ? kTransferOtherByteOrder : 0u, "blob");
        BlobInArena read;
        // Visit hands the arena to the pass first, which this direct use of the by-name pass needs
        // as much as the drivers do: the curve data and its layout are allocated during the read.
        read.Visit(pass);
        EXPECT_FALSE(pass.Failed());
        EXPECT_EQ(read.blob->values[3], 12.0f);
        EXPECT_TRUE(read.blob->flags[0]);
        EXPECT_TRUE(read.blob->flags[6]);
        EXPECT_EQ(read.blob->indexTable[7], 70);
        EXPECT_EQ(read.blob->indexTable[8], -1);
        ASSERT_NE(read.blob->curveData.Resolve(), nullptr);
        EXPECT_NE(read.blob->curveData.Resolve()->layout.Resolve(), nullptr);
    }
}

} // namespace
