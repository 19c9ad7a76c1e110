// The keyframe clip asset: stored form, edits, notifications, time range, events, compression and
// range copy.

#include "animation/keyframe/keyframe_clip.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/messages/engine_messages.h"
#include "core/objects/class_registry.h"
#include "core/objects/clone_object_fields.h"
#include "services/dependents/dependents_list.h"
#include "services/serialization/field_rename_registry.h"
#include "tests/animation/keyframe/clip_test_support.h"
#include "tests/animation/keyframe/curve_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Serves as a bad stored time and a bad range bound, and as the start of the inverted range that
// marks a cached time range as not computed.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Records the users hook and the dependents' messages.
struct Notifications {
    // Calls that came with a clip, which is how the hook reports a change.
    int hookCalls = 0;
    // Calls with a null clip, which the hook receives when a clip is destroyed.
    int hookNullCalls = 0;
    int changed = 0;
    int destroyed = 0;
};
// The hook is a plain function without a context argument, so it finds the counters of the running
// test through this pointer. It is null outside ClipFixture tests.
Notifications* gSeen = nullptr;

// Counts nothing while no fixture is active, so a clip that outlived its test would not write into
// a dead fixture.
void RecordHook(KeyframeClip* clip, IntrusiveList&) {
    if (gSeen == nullptr)
        return;
    (clip != nullptr ? gSeen->hookCalls : gSeen->hookNullCalls)++;
}

// The owner is the pointer given to the DependentLink, so a test can pass counters of its own
// instead of the fixture's. Message kinds are told apart by address, not by content.
void RecordMessage(void* owner, const MessageKind& kind) {
    Notifications* seen = static_cast<Notifications*>(owner);
    if (&kind == &ClipChangedMessage)
        seen->changed++;
    if (&kind == &AssetDestroyedMessage)
        seen->destroyed++;
}

// Installs the users hook for the length of one test. Clips made in a test body are destroyed
// before TearDown, so the hook call from their destructor is still counted.
class ClipFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The counters are set before the hook is installed, and TearDown goes in the reverse
        // order, so the installed hook finds valid counters.
        gSeen = &seen;
        SetClipUsersHook(&RecordHook);
    }
    void TearDown() override {
        SetClipUsersHook(nullptr);
        gSeen = nullptr;
    }
    // Links a dependent that counts into `seen`.
    void Watch(KeyframeClip& clip) { AddDependent(clip.Dependents(), link); }

    // Declared before the link, which stores its address, and therefore destroyed after it.
    Notifications seen;
    DependentLink link{&seen, &RecordMessage};
};

// Both slopes are 0, so the curve eases in and out, and halfway between the keys it has the mean
// of v0 and v1.
FloatKeyCurve Ramp(float t0, float v0, float t1, float v1) {
    return MakeFloatCurve({FloatKey(t0, v0), FloatKey(t1, v1)});
}

// --- Stored form --------------------------------------------------------------------------------

void AppendIdentity(ByteBuilder& b) {
    // Twelve floats in three groups of four: zeros, then 0 0 0 1, then 1 1 1 0. The last number of
    // each group is written too, so it counts in the stored size.
    b.Floats({0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0});
}

// Spells out the stored form by hand, in field order, instead of asking the writer. A changed
// default, a moved field or a missing pad byte then shows as a difference, which a round trip
// alone would not reveal.
std::vector<uint8_t> ExpectedFreshClipBytes() {
    ByteBuilder b;
    b.Str("");                            // name
    // The flag is one byte and Align fills it up to four, so the next count starts on a multiple
    // of 4.
    b.I32(1).U8(0).Align();               // kind, flag
    b.U32(0).U32(0).U32(0).U32(0).U32(0); // the five curve lists
    b.F32(kDefaultClipSampleRate).I32(0);
    b.Repeat(0.0f, 6); // bounds
    b.U32(0);          // blob byte size
    AppendIdentity(b); // pose: root
    b.Repeat(0.0f, 8);
    // Arrays are stored as a count followed by their elements: four records here, each of twelve
    // floats from AppendIdentity and two more.
    b.U32(4);
    for (int i = 0; i < 4; ++i) {
        AppendIdentity(b);
        b.F32(0).F32(0);
    }
    // Two equal blocks follow each other without a count in front, unlike the array above. The 20
    // inside each block is the count of its own array.
    for (int s = 0; s < 2; ++s) {
        AppendIdentity(b);
        b.U32(20).Repeat(0.0f, 20).Repeat(0.0f, 4);
    }
    b.U32(52).Repeat(0.0f, 52);
    for (int i = 0; i < 5; ++i)
        AppendIdentity(b);
    b.Repeat(0.0f, 4);                                         // vector
    b.U32(0).U32(0).I32(0).U32(0).F32(0).F32(0).U32(0).U32(0); // curve data and layout
    b.Floats({0, 1, 0, 0, 0, 0});
    // The entries of this array default to -1, not 0, so a zero-filled block would not match.
    b.U32(134);
    for (int i = 0; i < 134; ++i)
        b.I32(-1);
    b.U32(0).U32(0);
    // Nine one-byte flags padded to twelve bytes. The seventh is the one set by default, which
    // ExpectFilledClip checks as flags[6].
    b.Bytes({0, 0, 0, 0, 0, 0, 1, 0, 0}).Align();
    b.U32(0); // events
    return b.Data();
}

TEST_F(ClipFixture, AFreshClipWritesItsDefaultsAndKeepsTheBlobItWrote) {
    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    EXPECT_EQ(clip.MotionBlob(), nullptr);
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { clip.VisitFields(p); });
    EXPECT_EQ(bytes, ExpectedFreshClipBytes());
    // Writing needs a blob to write, so the first write creates it and the clip keeps it. That
    // makes the write a change to the clip's state, although the blob still holds no curves.
    ASSERT_NE(clip.MotionBlob(), nullptr);
    EXPECT_EQ(clip.GetFilledMotionBlob(), nullptr); // no curves in it
}

// Gives the clip values that differ from its defaults, so a field lost on the way shows up.
// ExpectFilledClip checks the same values: the two must be changed together.
void FillClip(KeyframeClip& clip) {
    clip.SetName("walk");
    clip.SetKind(3);
    clip.SetSampleRate(24.0f);
    clip.SetWrapMode(2);
    clip.SetBounds(CenterExtentBounds(Vector3(1, 2, 3), Vector3(4, 5, 6)));
    RotationCurveEntry rotation;
    rotation.path = "hips";
    // Both keys are unit quaternions, and the second has y = 1, the component checked after
    // compression.
    rotation.curve = MakeCurve<QuatKey>(
        {QuatKey(0.0f, QuatKeyValue(0, 0, 0, 1)), QuatKey(1.0f, QuatKeyValue(0, 1, 0, 0))});
    clip.RotationCurves().push_back(rotation);
    VectorCurveEntry position;
    position.path = "hips";
    // A single key is a valid curve for storing, but a range copy cannot cut it, which the range
    // test relies on.
    position.curve = MakeCurve<Vec3Key>({Vec3Key(0.5f, Vector3(1, 2, 3))});
    clip.PositionCurves().push_back(position);
    FloatCurveEntry f;
    f.path = "light";
    f.attribute = "range";
    f.classId = 108;
    // The reference is made from an id, with no object behind it, so reading and cloning have to
    // carry the id alone.
    f.script = ObjectRef::FromId(88);
    // The last key at 2 is the latest time in the clip and sets the end of its time range; the
    // event at 0.25 and the other curves lie within 0 to 2.
    f.curve = Ramp(0.0f, 1.0f, 2.0f, 3.0f);
    clip.FloatCurves().push_back(f);
    ClipEvent e;
    e.time = 0.25f;
    e.functionName = "Step";
    // InsertEvent also calls the users hook, so tests that count hook calls after filling must
    // compare with the count before.
    clip.InsertEvent(e);
    clip.SetBlobByteSize(2600);
}

// The tolerance applies to the rotation value alone, because compression is the one lossy step.
// With 0 the value must come back exactly.
void ExpectFilledClip(KeyframeClip& clip, float rotationTolerance) {
    EXPECT_STREQ(clip.GetName(), "walk");
    EXPECT_EQ(clip.GetKind(), 3);
    EXPECT_TRUE(clip.IsKindThree());
    EXPECT_EQ(clip.GetSampleRate(), 24.0f);
    EXPECT_EQ(clip.GetWrapMode(), 2);
    EXPECT_EQ(clip.GetBounds().extent, Vector3(4, 5, 6));
    ASSERT_EQ(clip.RotationCurves().size(), 1u);
    EXPECT_EQ(clip.RotationCurves()[0].path, "hips");
    ASSERT_EQ(clip.RotationCurves()[0].curve.GetKeyCount(), 2u);
    EXPECT_NEAR(clip.RotationCurves()[0].curve.GetKey(1).value.y, 1.0f, rotationTolerance);
    ASSERT_EQ(clip.PositionCurves().size(), 1u);
    EXPECT_EQ(clip.PositionCurves()[0].curve.GetKey(0).value, Vector3(1, 2, 3));
    ASSERT_EQ(clip.FloatCurves().size(), 1u);
    EXPECT_EQ(clip.FloatCurves()[0].attribute, "range");
    EXPECT_EQ(clip.FloatCurves()[0].script.GetId(), 88);
    ASSERT_EQ(clip.Events().size(), 1u);
    EXPECT_EQ(clip.Events()[0].functionName, "Step");
    EXPECT_EQ(clip.GetBlobByteSize(), 2600u);
    // Reading creates the blob if the clip had none, and its default flag must survive the trip.
    ASSERT_NE(clip.MotionBlob(), nullptr);
    EXPECT_TRUE(clip.MotionBlob()->flags[6]);
}

// Every combination is run with rotations stored as curves and stored compressed: native, swapped,
// and the tolerant pass in both byte orders. The result is judged by the same checks throughout,
// so the passes must agree.
TEST_F(ClipFixture, RoundTripsInEveryReadPassAndByteOrder) {
    for (bool compressed : {false, true}) {
        KeyframeClip source(kMemCategoryGlobalNew, 0);
        FillClip(source);
        source.SetRotationsStoredCompressed(compressed);
        const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
        // The tree comes from running VisitFields with a schema pass over the same clip, so it
        // describes the layout of the bytes just written.
        const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
        const float tolerance = compressed ? 1e-4f : 0.0f;

        KeyframeClip native(kMemCategoryGlobalNew, 0);
        EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { native.VisitFields(p); }));
        ExpectFilledClip(native, tolerance);
        EXPECT_EQ(native.RotationsStoredCompressed(), compressed);

        // Swapping needs the tree, since the bytes alone do not tell where a 4-byte number ends
        // and text or single flags begin.
        const std::vector<uint8_t> other = OtherByteOrder(tree, bytes);
        KeyframeClip swapped(kMemCategoryGlobalNew, 0);
        EXPECT_TRUE(ReadSwappedWith(other, [&](SwappedReadPass& p) { swapped.VisitFields(p); }));
        ExpectFilledClip(swapped, tolerance);

        for (const std::vector<uint8_t>* data : {&bytes, &other}) {
            std::vector<uint8_t> copy = *data;
            // The stored tree and the current tree are the same here, so this checks the matching
            // of fields by name without any difference between versions. The flag tells the pass
            // to swap while it reads.
            TolerantReadPass pass(tree, &tree, copy.data(), static_cast<uint32_t>(copy.size()),
                                  data == &other ? kTransferOtherByteOrder : 0u, "clip");
            KeyframeClip tolerant(kMemCategoryGlobalNew, 0);
            tolerant.VisitFields(pass);
            EXPECT_FALSE(pass.Failed());
            ExpectFilledClip(tolerant, tolerance);
        }
    }
}

TEST_F(ClipFixture, CloneObjectFieldsGivesAnIndependentCopyWithTheSameReferenceIds) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "rotations stored compressed" : "rotations stored as curves");
        KeyframeClip source(kMemCategoryGlobalNew, 0);
        FillClip(source);
        source.SetRotationsStoredCompressed(compressed);
        KeyframeClip copy(kMemCategoryGlobalNew, 0);

        // Capturing starts after the source is filled, so the count of 0 speaks for the clone
        // alone.
        LogCapture capture;
        // FillClip has already caused hook calls through InsertEvent, so the clone is measured as
        // a difference.
        const int hookCallsBefore = seen.hookCalls;
        ASSERT_TRUE(CloneObjectFields(source, copy));
        EXPECT_EQ(capture.Count(), 0u);
        ExpectFilledClip(copy, compressed ? 1e-4f : 0.0f);
        EXPECT_NE(copy.MotionBlob(), source.MotionBlob()) << "each clip owns its blob";
        // The start 0 and the end 2 come from the float curve. A range copied without being
        // invalidated could still be the 0 to 0 of a fresh clip.
        EXPECT_EQ(copy.GetTimeRange(), (std::pair<float, float>(0.0f, 2.0f)))
            << "computed from the copied curves";
        EXPECT_EQ(seen.hookCalls, hookCallsBefore + 1) << "the copy is told as after a load";

        // Changes one value in each of three lists of the copy. ExpectFilledClip on the source
        // reads exactly these values, so shared storage would show at once.
        copy.PositionCurves()[0].curve.GetKey(0).value = Vector3(9, 9, 9);
        copy.FloatCurves()[0].attribute = "intensity";
        copy.Events()[0].functionName = "Other";
        // The tolerance is 0 even for the compressed case: compression happens on the way to the
        // copy and must leave the source curves as they were.
        ExpectFilledClip(source, 0.0f);
    }
}

// Each parameter gets a value unlike its default, negative ones included, so a parameter that was
// skipped or read as unsigned would be noticed.
TEST_F(ClipFixture, CloneObjectFieldsCopiesEveryEventParameter) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    ClipEvent e;
    e.time = 0.5f;
    e.functionName = "Land";
    e.stringParameter = "dust";
    e.objectParameter = ObjectRef::FromId(-40);
    e.floatParameter = 2.5f;
    e.intParameter = -3;
    e.option = 7;
    source.InsertEvent(e);
    KeyframeClip copy(kMemCategoryGlobalNew, 0);

    ASSERT_TRUE(CloneObjectFields(source, copy));
    ASSERT_EQ(copy.Events().size(), 1u);
    const ClipEvent& c = copy.Events()[0];
    EXPECT_EQ(c.time, 0.5f);
    EXPECT_EQ(c.functionName, "Land");
    EXPECT_EQ(c.stringParameter, "dust");
    EXPECT_EQ(c.objectParameter.GetId(), -40);
    EXPECT_EQ(c.floatParameter, 2.5f);
    EXPECT_EQ(c.intParameter, -3);
    EXPECT_EQ(c.option, 7);
    // The source never set this pointer, and the copy must not come out with a stray one.
    EXPECT_EQ(c.playback, nullptr);
}

TEST_F(ClipFixture, ACompressedClipStoresAnEmptyRotationArrayAndTheCompressedOne) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    source.SetRotationsStoredCompressed(true);
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    // After the name (4 + 4 bytes), the kind and the padded flag: rotation count 0, compressed count 1.
    uint32_t counts[2];
    // The name takes 8 bytes and kind plus padded flag another 8, so the two counts stand next to
    // each other at offset 16 and are copied together.
    std::memcpy(counts, &bytes[8 + 8], 8);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[1], 1u);
}

// A stored tree without the last `drop` top-level fields of the clip and the data without their
// bytes: data written before those fields existed.
TypeTree WithoutTrailingFields(const TypeTree& tree, uint32_t firstDropped) {
    // Copies the nodes before index firstDropped. The nodes are listed with each parent ahead of
    // its children, so a cut at the start of a top-level field leaves the earlier fields whole.
    TypeTree old;
    for (uint32_t i = 0; i < firstDropped; ++i) {
        const TypeNode& n = tree.Node(i);
        const uint32_t index =
            old.AppendNode(n.name.c_str(), n.typeName.c_str(), n.depth, n.flags, n.isArray);
        // AppendNode takes no byte size or version, so both are set afterwards through the
        // returned index.
        old.MutableNode(index).byteSize = n.byteSize;
        old.MutableNode(index).version = n.version;
    }
    // Finalize comes last, once the nodes and their sizes are in place.
    EXPECT_TRUE(old.Finalize());
    return old;
}

// Returns the first node with the name, so a name used at several depths gives the earliest one. A
// miss is recorded as a failure and returns 0, and the test runs on.
uint32_t FindNode(const TypeTree& tree, const char* name) {
    for (uint32_t i = 0; i < tree.NodeCount(); ++i)
        if (tree.Node(i).name == name)
            return i;
    ADD_FAILURE() << name << " not in the tree";
    return 0;
}

TEST_F(ClipFixture, ATolerantReadOfOlderDataKeepsWhatItLacksAndTakesTheRenamedFlag) {
    EXPECT_EQ(KeyframeClipClassInit(), 74);
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    // With no events the list at the end is just its 4-byte count of 0, so cutting 4 bytes from
    // the data removes that field exactly.
    source.Events().clear();
    source.SetRotationsStoredCompressed(true);
    std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    // Older data: no event list at the end (4 bytes of count), and the flag under its old name.
    TypeTree old = WithoutTrailingFields(tree, FindNode(tree, "events"));
    // The rename is made in the stored tree alone. The current tree keeps the new name, so the
    // flag can be matched only through the registered rename.
    old.MutableNode(FindNode(old, kFieldNameRotationsCompressed)).name = kFieldNameRotationsCompressedOld;
    bytes.resize(bytes.size() - 4);
    // Confirms that the altered tree and the shortened data still fit each other. Otherwise a
    // later failure could come from the test's own setup.
    ASSERT_TRUE(old.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false));

    // The registry is shared by the whole process, so it is emptied before the test, to be free of
    // earlier entries, and again at the end for the tests that follow.
    ClearFieldRenames();
    RegisterFieldRename(KeyframeClip::StaticTypeName(), kFieldNameRotationsCompressedOld,
                        kFieldNameRotationsCompressed);
    KeyframeClip target(kMemCategoryGlobalNew, 0);
    // An event that is already in the target. Since the stored tree has no event list, the read
    // has nothing to put in its place and it must stay.
    ClipEvent kept;
    kept.time = 4.0f;
    target.Events().push_back(kept);
    TolerantReadPass pass(old, &tree, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, "old clip");
    target.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    EXPECT_TRUE(target.RotationsStoredCompressed());
    // The stored rotation curves were empty, so two keys here show that the renamed flag was read
    // and the compressed list was expanded into curves.
    ASSERT_EQ(target.RotationCurves().size(), 1u);
    EXPECT_EQ(target.RotationCurves()[0].curve.GetKeyCount(), 2u);
    ASSERT_EQ(target.Events().size(), 1u);
    EXPECT_EQ(target.Events()[0].time, 4.0f);
    EXPECT_EQ(target.GetSampleRate(), 24.0f);
    ClearFieldRenames();
}

// Checks the chain of type ids, 74 to 207 to 130, then makes a clip through the creation function
// and compares its reported size with sizeof.
TEST(KeyframeClipClass, RegistersWithItsBaseAndNames) {
    KeyframeClip::RegisterKeyframeClipClass();
    const ClassRecord* clip = IsClassRegistered(74);
    const ClassRecord* base = IsClassRegistered(207);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(GetBaseTypeId(74), 207);
    EXPECT_EQ(GetBaseTypeId(207), 130);
    EXPECT_EQ(GetClassName(74).size(), 13u);
    EXPECT_EQ(GetClassName(207).size(), 6u);
    KeyframeClip* created = CreateKeyframeClip(kMemCategoryGlobalNew, 0);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetTypeId(), 74);
    EXPECT_EQ(created->GetInstanceSize(), static_cast<int32_t>(sizeof(KeyframeClip)));
    // Memory and object are released separately: the destructor is called by hand and the block
    // goes back to the memory system under the category it was taken from. A plain delete would
    // hand it to the wrong allocator.
    created->~KeyframeClip();
    MemorySystem::Deallocate(created, kMemCategoryGlobalNew);
}

// Damages one 32-bit count at a time in otherwise good data. A reader that trusted the count would
// try to reserve room for about a billion elements before noticing that the data ends.
TEST_F(ClipFixture, BadStreamsAreRefusedWithoutHugeAllocations) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    std::vector<uint8_t> good = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    struct Case {
        const char* what;
        size_t offset; // of a 32-bit word to overwrite
        uint32_t value;
        bool readFails;
    };
    // name "walk": 4 + 4; kind 4; flag 4; then the rotation list count.
    const Case cases[] = {
        {"rotation count beyond the data", 16, 0x40000000u, true},
        {"truncated nothing but a huge key count", 20, 0x7FFFFFFFu, true},
    };
    LogCapture capture;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(&bad[c.offset], &c.value, 4);
        KeyframeClip target(kMemCategoryGlobalNew, 0);
        // The expectation is inverted because the column says whether the read fails, while the
        // function returns whether it succeeded.
        EXPECT_EQ(ReadNativeWith(bad, [&](NativeReadPass& p) { target.VisitFields(p); }), !c.readFails)
            << c.what;
        // A refused count must leave no grown list behind; one entry is what the good data holds.
        EXPECT_LE(target.RotationCurves().size(), 1u) << c.what;
    }
    // A blob byte size far beyond the data is not reserved; the rest reads normally.
    KeyframeClip huge(kMemCategoryGlobalNew, 0);
    FillClip(huge);
    // Nearly 4 GB is claimed, while the data is small. Unlike the counts above this size is no
    // reason to fail: it is a hint for the arena, whose first chunk stays within the default size.
    huge.SetBlobByteSize(0xF0000000u);
    std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { huge.VisitFields(p); });
    KeyframeClip target(kMemCategoryGlobalNew, 0);
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { target.VisitFields(p); }));
    ASSERT_NE(target.Arena().FirstChunk(), nullptr);
    EXPECT_LE(target.Arena().FirstChunk()->capacity, kBlobArenaDefaultChunkSize);
    // Events are the last field, so finding the event shows that the reader stayed in step to the
    // end.
    EXPECT_EQ(target.Events().size(), 1u);
}

// Every key and event time of the clip is finite.
template <class List> bool TimesFinite(const List& list) {
    // Works for the curve lists of a clip, whose entries share the member named curve though their
    // key types differ. An empty list passes.
    for (const auto& entry : list) {
        for (const auto& key : entry.curve.GetKeys()) {
            if (!std::isfinite(key.time))
                return false;
        }
    }
    return true;
}

// Walks the events and the four curve lists. It looks at what the target holds after a failed
// read, so partly read data is checked as well.
bool AllTimesFinite(KeyframeClip& clip) {
    for (const ClipEvent& e : clip.Events()) {
        if (!std::isfinite(e.time))
            return false;
    }
    return TimesFinite(clip.RotationCurves()) && TimesFinite(clip.PositionCurves()) &&
           TimesFinite(clip.ScaleCurves()) && TimesFinite(clip.FloatCurves());
}

TEST_F(ClipFixture, StoredTimesThatAreNotFiniteAreRefusedInEveryReadPass) {
    // Times found nowhere else in the stream, so each can be replaced in the written bytes.
    struct Place {
        const char* what;
        float time;
        const char* report;
    };
    // The times are sums of powers of two, so they are stored exactly and can be found again by
    // comparing bytes.
    const Place places[] = {
        {"rotation key", 1.375f, "a key time is not finite"},
        {"position key", 0.625f, "a key time is not finite"},
        {"float key", 2.125f, "a key time is not finite"},
        {"event", 0.3125f, "an event time is not finite"},
    };
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    source.RotationCurves()[0].curve.GetKey(1).time = places[0].time;
    source.PositionCurves()[0].curve.GetKey(0).time = places[1].time;
    source.FloatCurves()[0].curve.GetKey(1).time = places[2].time;
    source.Events()[0].time = places[3].time;
    const std::vector<uint8_t> good = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    const TypeTree tree = SchemaWith([&](SchemaPass& p) { source.VisitFields(p); });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        std::vector<size_t> at;
        // Steps by 4 because the writer keeps numbers on multiples of 4.
        for (size_t i = 0; i + 4 <= good.size(); i += 4) {
            if (std::memcmp(&good[i], &place.time, 4) == 0)
                at.push_back(i);
        }
        // One match and no more, or the test might damage a different field from the one it names.
        // It also fails if a new default happens to equal one of the times.
        ASSERT_EQ(at.size(), 1u);
        for (float bad : {nan, kInf, -kInf}) {
            SCOPED_TRACE(bad);
            std::vector<uint8_t> bytes = good;
            // The bad value goes in before the byte order is changed, so both versions of the data
            // carry the same damage.
            std::memcpy(&bytes[at[0]], &bad, 4);
            const std::vector<uint8_t> other = OtherByteOrder(tree, bytes);
            struct Pass {
                const char* name;
                // Lambdas with different captures have different types; std::function lets the
                // four readers stand in one array.
                std::function<bool(KeyframeClip&)> read;
            };
            // The tolerant pass is used twice, once per byte order, and differs just in data and
            // flags. The data is taken by value, so each run reads from a buffer of its own.
            const auto byName = [&](std::vector<uint8_t> data, uint32_t flags, KeyframeClip& clip) {
                TolerantReadPass pass(tree, &tree, data.data(), static_cast<uint32_t>(data.size()), flags,
                                      "clip");
                clip.VisitFields(pass);
                return !pass.Failed();
            };
            const Pass passes[] = {
                {"native",
                 [&](KeyframeClip& c) {
                     return ReadNativeWith(bytes, [&](NativeReadPass& p) { c.VisitFields(p); });
                 }},
                {"swapped",
                 [&](KeyframeClip& c) {
                     return ReadSwappedWith(other, [&](SwappedReadPass& p) { c.VisitFields(p); });
                 }},
                {"tolerant", [&](KeyframeClip& c) { return byName(bytes, 0, c); }},
                {"tolerant, other byte order",
                 [&](KeyframeClip& c) { return byName(other, kTransferOtherByteOrder, c); }},
            };
            for (const Pass& pass : passes) {
                SCOPED_TRACE(pass.name);
                KeyframeClip target(kMemCategoryGlobalNew, 0);
                LogCapture capture;
                EXPECT_FALSE(pass.read(target));
                // One report per failed read: the first bad time must not set off further messages
                // from the fields after it.
                EXPECT_EQ(capture.Count(), 1u);
                EXPECT_EQ(capture.CountContaining(place.report), 1u);
                EXPECT_TRUE(AllTimesFinite(target));
                target.InvalidateTimeRange(); // as after a load
                const std::pair<float, float> range = target.GetTimeRange();
                // Comparisons with a value that is not a number are false, so this fails for such
                // a range as well as for one still turned inside out.
                EXPECT_LE(range.first, range.second);
            }
        }
    }
}

// Reading twice into one clip must fill the existing objects again. Comparing addresses shows that
// neither the blob nor the first arena chunk was replaced, so pointers to the blob stay valid.
TEST_F(ClipFixture, ASecondReadReusesTheBlobAndItsArena) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { source.VisitFields(p); });
    KeyframeClip target(kMemCategoryGlobalNew, 0);
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { target.VisitFields(p); }));
    ClipMotionBlob* first = target.MotionBlob();
    BlobArenaChunk* chunk = target.Arena().FirstChunk();
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { target.VisitFields(p); }));
    EXPECT_EQ(target.MotionBlob(), first);
    EXPECT_EQ(target.Arena().FirstChunk(), chunk);
    ExpectFilledClip(target, 0.0f);
    ASSERT_EQ(target.Events().size(), 1u); // read over, not appended
}

// --- Filled blob --------------------------------------------------------------------------------

TEST_F(ClipFixture, TheFilledBlobNeedsCurves) {
    // Either kind of curve count is enough to make the blob count as filled, so each is tried with
    // the other at 0.
    struct Case {
        uint32_t words, samples;
        bool filled;
    };
    for (const Case& c : {Case{0, 0, false}, Case{3, 0, true}, Case{0, 2, true}}) {
        KeyframeClip clip(kMemCategoryGlobalNew, 0);
        WriteWith([&](NativeWritePass& p) { clip.VisitFields(p); }); // creates the blob and its curve data
        ClipCurveData* data = clip.MotionBlob()->curveData.Resolve();
        ASSERT_NE(data, nullptr);
        // The counts are set directly, without any curve data behind them, because the test looks
        // at the decision and not at the curves.
        data->wordGroup.curveCount = c.words;
        data->sampleGroup.curveCount = c.samples;
        EXPECT_EQ(clip.GetFilledMotionBlob() != nullptr, c.filled) << c.words << " " << c.samples;
    }
    // This clip was not written, so it has no blob at all, and the result is null here too.
    KeyframeClip none(kMemCategoryGlobalNew, 0);
    EXPECT_EQ(none.GetFilledMotionBlob(), nullptr);
}

// --- Time range and events ----------------------------------------------------------------------

TEST_F(ClipFixture, TimeRangeCoversCurvesAndEvents) {
    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    EXPECT_EQ(clip.GetTimeRange(), std::make_pair(0.0f, 0.0f)); // fresh: as constructed
    // The 0 to 0 of a fresh clip is a cached value. Once it is dropped, the range is computed, and
    // with nothing to cover it becomes 0 to 1, not an inverted or empty range.
    clip.InvalidateTimeRange();
    EXPECT_EQ(clip.GetTimeRange(), std::make_pair(0.0f, 1.0f)); // nothing in it
    ClipEvent e;
    e.time = 2.5f;
    clip.InsertEvent(e);
    // A single event gives a range of length 0. The 0 to 1 for an empty clip is not merged in.
    EXPECT_EQ(clip.GetTimeRange(), std::make_pair(2.5f, 2.5f));
    const FloatKeyCurve ramp = Ramp(-1.0f, 0.0f, 2.0f, 1.0f);
    clip.SetCurveByProperty("a", 108, ObjectRef(), "range", &ramp);
    // The range is the union: the start -1 comes from the curve, the end 2.5 from the event beyond
    // the curve's end at 2. Both edits dropped the cached range themselves.
    EXPECT_EQ(clip.GetTimeRange(), std::make_pair(-1.0f, 2.5f));
    // An in-place edit shows only after an invalidation.
    clip.FloatCurves()[0].curve.GetKey(1).time = 9.0f;
    // GetKey hands out a reference, so the clip cannot notice the change and still returns its
    // cached range. Code that edits keys in place must call InvalidateTimeRange.
    EXPECT_EQ(clip.GetTimeRange().second, 2.5f);
    clip.InvalidateTimeRange();
    EXPECT_EQ(clip.GetTimeRange().second, 9.0f);
}

TEST_F(ClipFixture, EventsStayInTimeOrderWithTheLaterInsertionFirstAmongEquals) {
    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    Watch(clip);
    const float times[] = {2.0f, 1.0f, 2.0f, 3.0f};
    // The order grows as 0, then 1 0, then 1 2 0, then 1 2 0 3. The second event at time 2 goes in
    // front of the first one.
    for (int i = 0; i < 4; ++i) {
        ClipEvent e;
        e.time = times[i];
        e.intParameter = i;
        clip.InsertEvent(e);
    }
    std::vector<int> order;
    for (const ClipEvent& e : clip.Events())
        order.push_back(e.intParameter);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
    // One message and one hook call per insertion, with no gathering of several edits into one.
    EXPECT_EQ(seen.changed, 4);
    EXPECT_EQ(seen.hookCalls, 4);
}

// --- SetCurveByProperty -------------------------------------------------------------------------

TEST_F(ClipFixture, RotationComponentsFillOneEntryAndTheBareNameRemovesIt) {
    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    Watch(clip);
    const FloatKeyCurve x = Ramp(0.0f, 0.1f, 1.0f, 0.2f);
    const FloatKeyCurve w = Ramp(0.0f, 0.9f, 1.0f, 0.8f);
    // Held as a string so that a component suffix can be appended to the property name.
    const std::string rotation = kRotationPropertyNames[0];
    // The first component creates the entry with both keys; the second call finds it by path and
    // fills in w. Calls for one rotation therefore need curves that fit each other in their keys.
    clip.SetCurveByProperty("arm", 4, ObjectRef(), (rotation + ".x").c_str(), &x);
    clip.SetCurveByProperty("arm", 4, ObjectRef(), (rotation + ".w").c_str(), &w);
    ASSERT_EQ(clip.RotationCurves().size(), 1u);
    const QuatKeyCurve& curve = clip.RotationCurves()[0].curve;
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKey(0).value.x, 0.1f);
    EXPECT_EQ(curve.GetKey(1).value.w, 0.8f);
    EXPECT_EQ(seen.changed, 2);

    LogCapture capture;
    // Removing with a component name is refused without a change.
    clip.SetCurveByProperty("arm", 4, ObjectRef(), (rotation + ".x").c_str(), nullptr);
    EXPECT_EQ(capture.CountAt(kClipLineRotationEraseName, kLogModeError, "keyframe_clip.cpp"), 1u);
    EXPECT_EQ(capture.CountContaining(rotation + ".x"), 1u);
    EXPECT_EQ(clip.RotationCurves().size(), 1u);
    EXPECT_EQ(seen.changed, 2);
    // A path without an entry: nothing to remove, no notification.
    clip.SetCurveByProperty("leg", 4, ObjectRef(), kRotationPropertyNames[1], nullptr);
    EXPECT_EQ(seen.changed, 2);
    // The entry was made with the first of the property names and is removed with the second, so
    // both names lead to the same list.
    clip.SetCurveByProperty("arm", 4, ObjectRef(), kRotationPropertyNames[1], nullptr);
    EXPECT_TRUE(clip.RotationCurves().empty());
    EXPECT_EQ(seen.changed, 3);
    // The refused removal is still the sole report: asking to remove a path that has no entry is
    // silent.
    EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(ClipFixture, BadPropertyRequestsAreReportedOnTheirLines) {
    struct Case {
        TypeId classId;
        std::string property;
        bool withCurve;
        int line;
        // Setting an unknown component still counts as a change, because the entry is created
        // before the component is looked at. A bad class id and a refused removal stop earlier and
        // tell nobody.
        bool notifies;
    };
    const Case cases[] = {
        {-1, "anything", true, kClipLineBadClassId, false},
        {4, std::string(kRotationPropertyNames[0]) + ".q", true, kClipLineRotationComponent, true},
        {4, std::string(kPositionPropertyNames[1]) + ".w", true, kClipLinePositionComponent, true},
        {4, std::string(kPositionPropertyNames[0]) + ".y", false, kClipLinePositionEraseName, false},
        {4, std::string(kScalePropertyNames[0]) + "_", true, kClipLineScaleComponent, true},
        {4, std::string(kScalePropertyNames[1]) + ".z", false, kClipLineScaleEraseName, false},
    };
    const FloatKeyCurve ramp = Ramp(0.0f, 1.0f, 1.0f, 2.0f);
    for (const Case& c : cases) {
        // Each case starts from an empty clip, so the entry and message counts belong to that case
        // alone.
        KeyframeClip clip(kMemCategoryGlobalNew, 0);
        Notifications local;
        DependentLink watcher(&local, &RecordMessage);
        AddDependent(clip.Dependents(), watcher);
        LogCapture capture;
        clip.SetCurveByProperty("p", c.classId, ObjectRef(), c.property.c_str(),
                                c.withCurve ? &ramp : nullptr);
        EXPECT_EQ(capture.CountAt(c.line, kLogModeError, "keyframe_clip.cpp"), 1u) << c.property;
        EXPECT_EQ(capture.Count(), 1u) << c.property;
        EXPECT_EQ(local.changed, c.notifies ? 1 : 0) << c.property;
        // These cases differ in the list they reach, so the sizes are added up: one entry in
        // total, whichever list it is in.
        if (c.line == kClipLinePositionComponent || c.line == kClipLineScaleComponent ||
            c.line == kClipLineRotationComponent) {
            // The entry is created (empty) all the same.
            const size_t entries =
                clip.RotationCurves().size() + clip.PositionCurves().size() + clip.ScaleCurves().size();
            EXPECT_EQ(entries, 1u) << c.property;
        }
    }
}

// Class, path, attribute and script together identify an entry. Two scripts on the same object can
// both have a speed, so ids 10 and 12 give two entries.
TEST_F(ClipFixture, FloatEntriesAreKeyedByClassPathNameAndScript) {
    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    const FloatKeyCurve a = Ramp(0.0f, 1.0f, 1.0f, 2.0f);
    const FloatKeyCurve b = Ramp(0.0f, 5.0f, 3.0f, 6.0f);
    clip.SetCurveByProperty("p", 114, ObjectRef::FromId(10), "speed", &a);
    clip.SetCurveByProperty("p", 114, ObjectRef::FromId(12), "speed", &a);
    ASSERT_EQ(clip.FloatCurves().size(), 2u);
    // The same script as a resolved word replaces the first entry's curve.
    ExtendedObject script(kMemCategoryGlobalNew, 0);
    // A reference through a pointer and one made from an id must compare equal when the object has
    // that id, or setting the curve again would add a third entry.
    script.SetId(10);
    clip.SetCurveByProperty("p", 114, ObjectRef(&script), "speed", &b);
    ASSERT_EQ(clip.FloatCurves().size(), 2u);
    // The value 6 comes from the second ramp, so the curve was replaced in its place and the order
    // of entries was kept.
    EXPECT_EQ(clip.FloatCurves()[0].curve.GetKey(1).value, 6.0f);
    EXPECT_EQ(clip.FloatCurves()[0].classId, 114);
    // A transform property outside the three lists is a float curve too.
    clip.SetCurveByProperty("p", 4, ObjectRef(), "visible", &a);
    EXPECT_EQ(clip.FloatCurves().size(), 3u);
    // Removal uses the same four-part key, so just the entry of script 12 goes and the one of
    // script 10 stays at the front.
    clip.SetCurveByProperty("p", 114, ObjectRef::FromId(12), "speed", nullptr);
    EXPECT_EQ(clip.FloatCurves().size(), 2u);
    EXPECT_EQ(clip.FloatCurves()[0].script.GetId(), 10);
}

TEST_F(ClipFixture, DestructionDropsUsersThenTellsDependents) {
    // The counters and the link are declared outside the inner block because the clip's destructor
    // still sends to them.
    Notifications local;
    DependentLink watcher(&local, &RecordMessage);
    {
        KeyframeClip clip(kMemCategoryGlobalNew, 0);
        AddDependent(clip.Dependents(), watcher);
        clip.PostLoad(0);
        EXPECT_EQ(local.changed, 1);
        // After a load the cached range is inverted, from infinity to minus infinity, which marks
        // it as not computed. CachedTimeRange shows that mark; GetTimeRange would compute the
        // range.
        EXPECT_EQ(clip.CachedTimeRange(), std::make_pair(kInf, -kInf));
        clip.RemoveAllCurves();
        EXPECT_EQ(local.changed, 2);
    }
    EXPECT_EQ(local.destroyed, 1);
    // The destructor calls the users hook with a null clip, so this call is counted apart from the
    // two changes before it.
    EXPECT_EQ(seen.hookNullCalls, 1);
    EXPECT_EQ(seen.hookCalls, 2);
    // The link is already released after the message, so it can be destroyed or used for another
    // clip.
    EXPECT_FALSE(watcher.IsLinked());
}

// --- Compression --------------------------------------------------------------------------------

TEST_F(ClipFixture, CompressionWarnsOncePerCallForCurvesStartingBeforeZero) {
    KeyframeClip clip(kMemCategoryGlobalNew, 0);
    clip.SetName("early");
    // The name and the id are set so that the log entry can be tied to this clip.
    clip.SetId(-40);
    // Two curves start before 0, so a warning per curve would give two entries where one is
    // expected.
    for (float start : {-1.0f, -2.0f}) {
        RotationCurveEntry e;
        e.curve = MakeCurve<QuatKey>({QuatKey(start, QuatKeyValue(0, 0, 0, 1))});
        clip.RotationCurves().push_back(e);
    }
    clip.RotationCurves().emplace_back(); // no keys: no warning of its own
    LogCapture capture;
    CompressedRotationList out;
    clip.CompressRotations(out);
    // The entry without keys still takes a slot, so the compressed list matches the curve list
    // index by index.
    EXPECT_EQ(out.size(), 3u);
    ASSERT_EQ(capture.CountAt(kClipLineCompressionWarning, kLogModeWarning, "keyframe_clip.cpp"), 1u);
    EXPECT_EQ(capture.Entries()[0].objectId, -40);
    EXPECT_NE(capture.Entries()[0].text.find("early"), std::string::npos);

    capture.Clear();
    KeyframeClip plain(kMemCategoryGlobalNew, 0);
    plain.RotationCurves().emplace_back();
    // The output list from the first call is passed in again, this time with a clip that has no
    // key to warn about.
    plain.CompressRotations(out);
    EXPECT_EQ(capture.Count(), 0u);
    // Expanding replaces the rotation curves instead of adding to them, so an empty list removes
    // the entry that was there.
    plain.ExpandRotations(CompressedRotationList());
    EXPECT_TRUE(plain.RotationCurves().empty());
}

// --- Range copy ---------------------------------------------------------------------------------

TEST_F(ClipFixture, CopyRangeCutsShiftsAndClampsEveryList) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    // With flat ends the ramp from 0 to 4 passes through 2 at time 2, the value expected at the
    // end of the cut.
    source.FloatCurves()[0].curve = Ramp(0.0f, 0.0f, 4.0f, 4.0f);
    // A repeating source, so that the code 8 expected on the copy shows that the wrap mode is
    // reset and not carried over.
    source.FloatCurves()[0].curve.SetPostWrapMode(2);
    source.FloatCurves()[0].bindingHash = 99;
    VectorCurveEntry scale;
    scale.path = "root";
    scale.curve = MakeCurve<Vec3Key>({Vec3Key(0.0f, Vector3(1, 1, 1)), Vec3Key(4.0f, Vector3(2, 2, 2))});
    source.ScaleCurves().push_back(scale);

    KeyframeClip forward(kMemCategoryGlobalNew, 0);
    KeyframeClip backward(kMemCategoryGlobalNew, 0);
    KeyframeClip::CopyRange(source, forward, 1.0f, 2.0f, false);
    // Bounds given in reverse are put in order first, so both targets must pass the same checks.
    KeyframeClip::CopyRange(source, backward, 2.0f, 1.0f, false);
    for (KeyframeClip* target : {&forward, &backward}) {
        // The one-key position curve cannot be cut: no entry for it.
        EXPECT_TRUE(target->PositionCurves().empty());
        ASSERT_EQ(target->FloatCurves().size(), 1u);
        const FloatCurveEntry& f = target->FloatCurves()[0];
        EXPECT_EQ(f.path, "light");
        EXPECT_EQ(f.attribute, "range");
        EXPECT_EQ(f.classId, 108);
        EXPECT_EQ(f.script.GetId(), 88);
        EXPECT_EQ(f.bindingHash, 99u);
        EXPECT_EQ(f.curve.GetPostWrapMode(), 8);
        ASSERT_EQ(f.curve.GetKeyCount(), 2u);
        // Times are moved by the start of the range: the cut from 1 to 2 becomes 0 to 1.
        EXPECT_EQ(f.curve.GetKey(0).time, 0.0f);
        EXPECT_EQ(f.curve.GetKey(1).time, 1.0f);
        EXPECT_FLOAT_EQ(f.curve.GetKey(1).value, 2.0f);
        // The rotation keys end at 1, so the range clamped to them is too short to cut.
        EXPECT_TRUE(target->RotationCurves().empty());
        ASSERT_EQ(target->ScaleCurves().size(), 1u);
        EXPECT_EQ(target->ScaleCurves()[0].path, "root");
        // The one event of the source is at 0.25, outside the range from 1 to 2.
        EXPECT_TRUE(target->Events().empty());
    }
    // A second copy appends.
    KeyframeClip::CopyRange(source, forward, 0.0f, 1.0f, false);
    // The target is not cleared, so copying twice leaves two entries for the same path and
    // attribute. A caller that wants a replacement has to empty the clip first.
    EXPECT_EQ(forward.FloatCurves().size(), 2u);
}

TEST_F(ClipFixture, CopyRangeClosesTheLoopOneFramePeriodAfterTheRange) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    source.SetSampleRate(30.0f);
    source.FloatCurves()[0].curve = Ramp(0.0f, 0.0f, 4.0f, 4.0f);
    // w goes from 1 through 0 at time 2 to -1, so the sign of the quaternions matters when the end
    // is joined to the start.
    source.RotationCurves()[0].curve = MakeCurve<QuatKey>(
        {QuatKey(0.0f, QuatKeyValue(0, 0, 0, 1)), QuatKey(4.0f, QuatKeyValue(0, 0, 0, -1))});
    KeyframeClip target(kMemCategoryGlobalNew, 0);
    KeyframeClip::CopyRange(source, target, 1.0f, 2.0f, true);
    // The range has length 1 after the shift, and one frame at 30 per second comes on top. The
    // extra time lets the last pose blend back to the first, instead of jumping when the clip
    // repeats.
    const float loopTime = 1.0f + 1.0f / 30.0f;
    ASSERT_EQ(target.FloatCurves().size(), 1u);
    const FloatKeyCurve& f = target.FloatCurves()[0].curve;
    ASSERT_EQ(f.GetKeyCount(), 3u);
    EXPECT_FLOAT_EQ(f.GetKey(2).time, loopTime);
    // The loop key repeats the first key's value exactly, so the seam does not show.
    EXPECT_EQ(f.GetKey(2).value, f.GetKey(0).value);
    ASSERT_EQ(target.RotationCurves().size(), 1u);
    const QuatKeyCurve& q = target.RotationCurves()[0].curve;
    ASSERT_EQ(q.GetKeyCount(), 3u);
    EXPECT_FLOAT_EQ(q.GetKey(2).time, loopTime);
    // The loop key lies in the hemisphere of the key before it.
    const QuatKeyValue& a = q.GetKey(1).value;
    const QuatKeyValue& b = q.GetKey(2).value;
    // A quaternion and its negative are the same rotation, but blending between opposite signs
    // takes the long way round. A dot product that is not negative means the loop key was given
    // the matching sign.
    EXPECT_GE(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f);
}

// Comparisons with a value that is not a number are false, so neither ordering the bounds nor
// clamping them to the keys would catch it. The bounds have to be checked before anything is
// copied.
TEST_F(ClipFixture, CopyRangeRefusesBoundsThatAreNotFiniteWithOneReport) {
    KeyframeClip source(kMemCategoryGlobalNew, 0);
    FillClip(source);
    source.FloatCurves()[0].curve = Ramp(0.0f, 0.0f, 4.0f, 4.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float a, b;
    };
    const Case cases[] = {
        {"start not a number", nan, 2.0f}, {"stop not a number", 1.0f, nan}, {"both not a number", nan, nan},
        {"start infinite", -kInf, 2.0f},   {"stop infinite", 1.0f, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool closeLoop : {false, true}) {
            KeyframeClip target(kMemCategoryGlobalNew, 0);
            LogCapture capture;
            // Tried with and without closing the loop, since the refusal must come before that
            // step and must not bring a second report.
            KeyframeClip::CopyRange(source, target, c.a, c.b, closeLoop);
            EXPECT_EQ(capture.CountAt(kClipLineRangeCopyBadRange, kLogModeError, "keyframe_clip.cpp"), 1u);
            EXPECT_EQ(capture.Count(), 1u);
            ASSERT_FALSE(capture.Entries().empty());
            // The report names the source clip, not the target.
            EXPECT_EQ(capture.Entries()[0].objectId, source.GetId());
            EXPECT_TRUE(target.RotationCurves().empty());
            EXPECT_TRUE(target.PositionCurves().empty());
            EXPECT_TRUE(target.ScaleCurves().empty());
            EXPECT_TRUE(target.FloatCurves().empty());
        }
    }
}

// The loop key's distance is 1 divided by the rate. A rate of 0 gives infinity, an infinite rate
// gives 0 and puts the key on top of the last one, and a rate that is not a number gives a time
// that is not one either.
TEST_F(ClipFixture, CopyRangeWithoutAUsableSampleRateSkipsTheLoopKeyWithOneReport) {
    for (float rate : {0.0f, kInf, std::numeric_limits<float>::quiet_NaN()}) {
        KeyframeClip source(kMemCategoryGlobalNew, 0);
        FillClip(source);
        // Set after FillClip, which puts the rate at 24.
        source.SetSampleRate(rate);
        source.FloatCurves()[0].curve = Ramp(0.0f, 0.0f, 4.0f, 4.0f);
        KeyframeClip target(kMemCategoryGlobalNew, 0);
        LogCapture capture;
        KeyframeClip::CopyRange(source, target, 1.0f, 2.0f, true);
        EXPECT_EQ(capture.CountAt(kClipLineRangeCopyLoopSkipped, kLogModeWarning, "keyframe_clip.cpp"), 1u);
        EXPECT_EQ(capture.Count(), 1u);
        ASSERT_EQ(target.FloatCurves().size(), 1u);
        const FloatKeyCurve& f = target.FloatCurves()[0].curve;
        // The range itself is still copied with its two end keys; the third key for the loop is
        // what is left out.
        ASSERT_EQ(f.GetKeyCount(), 2u);
        EXPECT_TRUE(std::isfinite(f.GetKey(1).time));
    }
}

} // namespace
