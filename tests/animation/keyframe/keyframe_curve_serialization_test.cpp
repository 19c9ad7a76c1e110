// The stored form of the curves in every pass: round trips, byte order, keys stored out of line,
// damaged streams and reads by name.

#include "animation/keyframe/keyframe_curve_serialization.h"

#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_curve_editing.h"
#include "core/serialization/field_type_names.h"
#include "core/serialization/field_visitors.h"
#include "services/serialization/serialization.h"
#include "tests/animation/keyframe/curve_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Has three uses below: an infinite slope inside sample keys, a key time that reads must refuse,
// and the startTime a curve's clamped cache shows once a read has reset it.
constexpr float kInf = kCurveInfinity;

// Takes the curve by value, so const curves and temporaries can be passed and the visit runs on a
// copy. The bytes come out in this machine's byte order, which SwapWords relies on to make the
// other one.
template <class Curve> Bytes Write(Curve curve) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    curve.VisitFields(pass);
    return writer.TakeData();
}

// True only if the reader did not fail and the visit consumed the bytes exactly. A pass that stops
// early without an error therefore still counts as a failed read.
template <class PassType, class Curve> bool Read(const Bytes& bytes, Curve& curve) {
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "curve test");
    PassType pass(reader);
    curve.VisitFields(pass);
    return !reader.Failed() && reader.Position() == bytes.size();
}

// Runs the same VisitFields as the reads and writes, but with a pass that records field
// descriptions into the tree. Finish has to come before the tree is used. A failure there is
// reported, yet the tree is still returned.
template <class Curve> TypeTree SchemaOf(Curve& curve) {
    TypeTree tree;
    SchemaPass pass(tree, kTypeNameKeyframeCurve);
    curve.VisitFields(pass);
    EXPECT_TRUE(pass.Finish());
    return tree;
}

// Every stored value is 32 bits wide, so the other byte order is every word reversed.
Bytes SwapWords(Bytes bytes) {
    // The count is in words, not bytes: the 60 bytes of the sample float curve are 15 words. The
    // argument is a copy, so the caller keeps its original, and swapping twice gives the first
    // bytes back.
    SwapBytesArray(bytes.data(), static_cast<uint32_t>(bytes.size() / 4), 4);
    return bytes;
}

// Compares bit patterns, not float values, so 0 and -0 differ and a NaN equals itself if its bits
// match. An empty pair counts as equal without calling memcmp. Wrap modes are not compared, so
// callers check them separately.
template <class Key> bool SameKeys(const KeyCurve<Key>& a, const KeyCurve<Key>& b) {
    return a.GetKeyCount() == b.GetKeyCount() &&
           (a.GetKeyCount() == 0 ||
            std::memcmp(a.GetKeys().data(), b.GetKeys().data(), a.GetKeyCount() * sizeof(Key)) == 0);
}

// Must keep at least three keys, because the tests for refused key times overwrite the time of key
// 2. The infinite slope shows that only times have to be finite.
FloatKeyCurve SampleFloatCurve() {
    FloatKeyCurve curve =
        MakeFloatCurve({FloatKey(0.0f, 1.5f, 0.0f, -0.25f), FloatKey(0.5f, -3.0f, kInf, 2.0f),
                        FloatKey(1.25f, 0.1f, 7.0f, 0.0f)});
    // The two modes differ on purpose of the checks: a pass that exchanged pre and post would be
    // caught by the wrap mode comparisons.
    curve.SetPreWrapMode(2);
    curve.SetPostWrapMode(4);
    return curve;
}

// Only the post wrap mode is set here, so the pre wrap mode goes through the round trip with its
// default. One slope has a single infinite component among finite ones.
Vec3KeyCurve SampleVec3Curve() {
    Vec3KeyCurve curve =
        MakeCurve<Vec3Key>({Vec3Key(0.0f, Vector3(1, 2, 3), Vector3(0.5f, 0, -1), Vector3(4, 5, 6)),
                            Vec3Key(2.0f, Vector3(-1, 0.25f, 9), Vector3(kInf, 1, 1), Vector3())});
    curve.SetPostWrapMode(2);
    return curve;
}

// Like the float sample, this needs three keys for the tests that damage key 2. The out-of-line
// tests also count on three keys and on a pre wrap mode of 4, which they compare with
// kCurveWrapPingPong.
QuatKeyCurve SampleQuatCurve() {
    QuatKeyCurve curve = MakeCurve<QuatKey>(
        {QuatKey(0.0f, QuatKeyValue(0, 0, 0, 1), QuatKeyValue(0.1f, 0.2f, 0.3f, 0.4f),
                 QuatKeyValue(1, 2, 3, 4)),
         QuatKey(1.0f, QuatKeyValue(0.5f, 0.5f, 0.5f, 0.5f), QuatKeyValue(-1, -2, -3, -4),
                 QuatKeyValue(9, 8, 7, 6)),
         QuatKey(3.0f, QuatKeyValue(0, 1, 0, 0), QuatKeyValue(), QuatKeyValue(0, 0, kInf, 0))});
    curve.SetPreWrapMode(4);
    return curve;
}

// A curve of the same type that holds other keys and a filled cache, to be read over.
template <class Curve> Curve Stale() {
    Curve curve;
    typename Curve::Sample sample;
    curve.GetKeys().PushBack(typename Curve::KeyType());
    curve.GetKeys().PushBack(typename Curve::KeyType());
    curve.GetKey(1).time = 5.0f;
    // The keys were changed through plain references, so the cache is dropped first. The sample
    // that follows then fills it from the new keys, and a later startTime of kInf proves that the
    // read reset it.
    curve.InvalidateCache();
    curve.SampleClamped(2.0f, sample);
    return curve;
}

template <class Curve> void CheckBinaryRoundTrips(Curve source) {
    Bytes bytes = Write(source);
    using Key = typename Curve::KeyType;
    // The layout is a 32-bit count, the keys as they lie in memory, then two 32-bit wrap modes.
    // Three float keys of 16 bytes give 4 + 48 + 8 = 60, and an empty curve gives 12. The test
    // stops here on a mismatch because the lines below index into these bytes.
    ASSERT_EQ(bytes.size(), 4 + source.GetKeyCount() * sizeof(Key) + 8);
    uint32_t storedCount = 0;
    std::memcpy(&storedCount, bytes.data(), 4);
    EXPECT_EQ(storedCount, source.GetKeyCount());
    if (source.GetKeyCount() != 0) {
        EXPECT_EQ(std::memcmp(bytes.data() + 4, source.GetKeys().data(), source.GetKeyCount() * sizeof(Key)),
                  0);
    }

    // The target starts with two other keys and a filled cache, so a read that appended keys, or
    // left the cache alone, would fail the checks below.
    Curve native = Stale<Curve>();
    ASSERT_TRUE(Read<NativeReadPass>(bytes, native));
    EXPECT_TRUE(SameKeys(native, source));
    EXPECT_EQ(native.GetStoredPreWrapMode(), source.GetStoredPreWrapMode());
    EXPECT_EQ(native.GetStoredPostWrapMode(), source.GetStoredPostWrapMode());
    EXPECT_EQ(native.GetClampedCache().startTime, kInf);

    Curve swapped = Stale<Curve>();
    // SwapWords plays the machine with the other byte order, and the pass has to undo it. The
    // result is compared with the same source as the native read.
    ASSERT_TRUE(Read<SwappedReadPass>(SwapWords(bytes), swapped));
    EXPECT_TRUE(SameKeys(swapped, source));
    EXPECT_EQ(swapped.GetStoredPreWrapMode(), source.GetStoredPreWrapMode());
    EXPECT_EQ(swapped.GetStoredPostWrapMode(), source.GetStoredPostWrapMode());
    EXPECT_EQ(swapped.GetClampedCache().startTime, kInf);

    // The schema describes the same bytes, so a read by name gives the same curve.
    TypeTree tree = SchemaOf(source);
    EXPECT_TRUE(tree.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false));
    for (bool otherOrder : {false, true}) {
        Bytes stored = otherOrder ? SwapWords(bytes) : bytes;
        Curve tolerant = Stale<Curve>();
        // The first tree describes the stored bytes and the second the current fields. Here they
        // are the same tree, so each field finds its match. The flag tells the pass that the words
        // are reversed; the schema itself does not change with byte order.
        TolerantReadPass pass(tree, &tree, stored.data(), static_cast<uint32_t>(stored.size()),
                              otherOrder ? kTransferOtherByteOrder : 0u, "curve test");
        tolerant.VisitFields(pass);
        EXPECT_FALSE(pass.Failed());
        EXPECT_TRUE(SameKeys(tolerant, source)) << "other order " << otherOrder;
        EXPECT_EQ(tolerant.GetStoredPreWrapMode(), source.GetStoredPreWrapMode());
        EXPECT_EQ(tolerant.GetStoredPostWrapMode(), source.GetStoredPostWrapMode());
        EXPECT_EQ(tolerant.GetClampedCache().startTime, kInf);
    }

    // The remap pass finds nothing to visit.
    ReferenceRemapPass remap(
        [](ObjectId, void*) -> ObjectId {
            ADD_FAILURE() << "a curve holds no references";
            return 0;
        },
        nullptr, true);
    source.VisitFields(remap);
}

TEST(KeyframeCurveStoredForm, RoundTripsInEveryPass) {
    {
        // The checks live in one shared helper, so a failure reports the same line for each curve
        // type. The trace tells which one it was.
        SCOPED_TRACE("float");
        CheckBinaryRoundTrips(SampleFloatCurve());
    }
    {
        SCOPED_TRACE("vector");
        CheckBinaryRoundTrips(SampleVec3Curve());
    }
    {
        SCOPED_TRACE("quaternion");
        CheckBinaryRoundTrips(SampleQuatCurve());
    }
    {
        SCOPED_TRACE("empty");
        // With no keys, the stream is a zero count and the wrap modes. Reading it must still
        // remove the two keys that the stale target holds.
        CheckBinaryRoundTrips(FloatKeyCurve());
    }
}

TEST(KeyframeCurveStoredForm, KeysOutOfTimeOrderAreKeptAsStored) {
    // The times run 2, 1, 3. The read has to return them in that order: sorting while loading
    // would put time 1 first and fail the checks.
    FloatKeyCurve source = MakeFloatCurve({FloatKey(2, 1), FloatKey(1, 2), FloatKey(3, 3)});
    FloatKeyCurve read;
    ASSERT_TRUE(Read<NativeReadPass>(Write(source), read));
    ASSERT_EQ(read.GetKeyCount(), 3u);
    EXPECT_EQ(read.GetKey(0).time, 2.0f);
    EXPECT_EQ(read.GetKey(1).time, 1.0f);
}

TEST(KeyframeCurveStoredForm, SchemaNamesEveryFieldWithItsSizeAndFlags) {
    struct Case {
        const char* keyType;
        const char* valueType;
        // Zero means the value is a single 4-byte float with no children. Otherwise it is the
        // number of component nodes expected below each value and slope field.
        int32_t valueLeaves;
    };
    Vec3KeyCurve vec;
    QuatKeyCurve quat;
    FloatKeyCurve flt;
    // Entry i here is checked against entry i of the cases below, so both lists must keep the
    // order float, vector, quaternion.
    const TypeTree trees[] = {SchemaOf(flt), SchemaOf(vec), SchemaOf(quat)};
    const Case cases[] = {{kTypeNameFloatKey, kTypeNameFloat, 0},
                          {kTypeNameVec3Key, kTypeNameVector3, 3},
                          {kTypeNameQuatKey, kTypeNameQuaternion, 4}};
    for (int i = 0; i < 3; ++i) {
        const TypeTree& tree = trees[i];
        const Case& c = cases[i];
        SCOPED_TRACE(c.keyType);
        EXPECT_EQ(tree.Node(0).version, 2);
        uint32_t keys = tree.FirstChild(0);
        EXPECT_EQ(tree.Node(keys).name, kFieldNameCurveKeys);
        EXPECT_EQ(tree.Node(keys).flags & 1u, 1u);
        // The path down is keys field, array node, element, then the fields of one key. The schema
        // describes a single element however many keys a curve holds, which is why default curves
        // are enough here.
        uint32_t array = tree.FirstChild(keys);
        EXPECT_TRUE(tree.Node(array).isArray);
        uint32_t element = tree.FirstChild(array);
        EXPECT_EQ(tree.Node(element).typeName, c.keyType);
        uint32_t time = tree.FirstChild(element);
        EXPECT_EQ(tree.Node(time).name, kFieldNameKeyTime);
        EXPECT_EQ(tree.Node(time).byteSize, 4);
        const char* names[] = {kFieldNameKeyValue, kFieldNameKeyInSlope, kFieldNameKeyOutSlope};
        uint32_t field = tree.NextSibling(time);
        // Steps from sibling to sibling, starting after the time, so this checks the order of
        // value, in slope and out slope as well as their names.
        for (const char* name : names) {
            const TypeNode& node = tree.Node(field);
            EXPECT_EQ(node.name, name);
            EXPECT_EQ(node.typeName, c.valueType);
            if (c.valueLeaves == 0) {
                EXPECT_EQ(node.byteSize, 4);
            } else {
                // The subtree size includes the node itself: a vector with 3 components gives 4, a
                // quaternion gives 5.
                EXPECT_EQ(node.subtreeSize, static_cast<uint32_t>(c.valueLeaves + 1));
                EXPECT_EQ(node.flags & kTypeNodeVector, static_cast<uint32_t>(kTypeNodeVector));
            }
            field = tree.NextSibling(field);
        }
        // The next sibling of the keys field lies past its whole subtree, which leads to the pre
        // wrap mode and then the post wrap mode.
        uint32_t pre = tree.NextSibling(keys);
        uint32_t post = tree.NextSibling(pre);
        EXPECT_EQ(tree.Node(pre).name, kFieldNamePreWrapMode);
        EXPECT_EQ(tree.Node(post).name, kFieldNamePostWrapMode);
        EXPECT_EQ(tree.Node(post).byteSize, 4);
        EXPECT_EQ(tree.Node(post).flags & 1u, 1u);
    }
}

// Stream bytes with the keys stored out of line: (count, offset) in the stream, keys in the region.
struct OutOfLineStream {
    Bytes stream;
    // A native read can leave a curve pointing into these bytes, so this object has to outlive
    // such a curve and must not have its region resized meanwhile.
    Bytes region;
};

// Writes by hand instead of through VisitFields, because the keys must go to the separate region.
// The order has to stay keys, pre wrap mode, post wrap mode, the order in which the curve reads
// them back.
template <class Curve> OutOfLineStream WriteOutOfLine(Curve& curve) {
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass pass(writer);
    using Key = typename Curve::KeyType;
    pass.WriteOutOfLineArray(curve.GetKeys().data(), curve.GetKeyCount(), sizeof(Key));
    pass.Write(curve.GetStoredPreWrapMode());
    pass.Write(curve.GetStoredPostWrapMode());
    OutOfLineStream out;
    out.region = writer.OutOfLineData();
    out.stream = writer.TakeData();
    return out;
}

template <class PassType, class Curve> bool ReadOutOfLine(const OutOfLineStream& in, Curve& curve) {
    BufferedReader reader;
    reader.OpenMemory(in.stream.data(), static_cast<uint32_t>(in.stream.size()), "curve test");
    reader.SetOutOfLineData(in.region.data(), static_cast<uint32_t>(in.region.size()), 0);
    PassType pass(reader);
    // Out-of-line reading is switched on only when the pass type allows it. It has to be set
    // before the visit, since the keys are the first field read.
    pass.SetOutOfLine(pass.AllowsOutOfLine());
    curve.VisitFields(pass);
    // Besides not failing, the reader must no longer be in its out-of-line state after the visit.
    // Unlike Read, this does not check that the stream was consumed to its end.
    return !reader.Failed() && !reader.OutOfLine();
}

TEST(KeyframeCurveStoredForm, NativeReadBorrowsKeysStoredOutOfLine) {
    QuatKeyCurve source = SampleQuatCurve();
    OutOfLineStream stored = WriteOutOfLine(source);
    const Bytes regionBefore = stored.region;

    QuatKeyCurve read = Stale<QuatKeyCurve>();
    ASSERT_TRUE(ReadOutOfLine<NativeReadPass>(stored, read));
    // The checks look through a const reference so that they use only const access, and looking at
    // the keys cannot itself count as an edit that ends the borrowing.
    const QuatKeyCurve& view = read;
    EXPECT_TRUE(view.GetKeys().IsBorrowed());
    // While the keys are borrowed, the raw capacity is the key count with the top bit set: 3
    // becomes 0x80000003.
    EXPECT_EQ(view.GetKeys().RawCapacity(), 3u | 0x80000000u);
    const uint8_t* keysAt = reinterpret_cast<const uint8_t*>(view.GetKeys().data());
    EXPECT_GE(keysAt, stored.region.data());
    // The full range of three keys, 3 * 52 = 156 bytes, must lie inside the region, not just its
    // first byte.
    EXPECT_LE(keysAt + 3 * sizeof(QuatKey), stored.region.data() + stored.region.size());
    EXPECT_TRUE(SameKeys(read, source));
    EXPECT_EQ(view.GetStoredPreWrapMode(), kCurveWrapPingPong);
    Float4 q;
    read.SampleClamped(0.5f, q); // evaluation reads the borrowed keys in place
    EXPECT_TRUE(view.GetKeys().IsBorrowed());

    // An edit takes the keys into storage of the curve's own and leaves the stream's bytes alone.
    AlignQuaternionSigns(read);
    EXPECT_FALSE(view.GetKeys().IsBorrowed());
    EXPECT_EQ(stored.region, regionBefore);
    read.InsertKey(QuatKey(5.0f, QuatKeyValue(0, 0, 0, 1)));
    EXPECT_EQ(read.GetKeyCount(), 4u);
    EXPECT_EQ(stored.region, regionBefore);
}

TEST(KeyframeCurveStoredForm, SwappedReadCopiesAndSwapsKeysStoredOutOfLine) {
    Vec3KeyCurve source = SampleVec3Curve();
    OutOfLineStream stored = WriteOutOfLine(source);
    // Both parts need swapping: the count, offset and wrap modes are in the stream, while the keys
    // are in the region.
    stored.stream = SwapWords(stored.stream);
    stored.region = SwapWords(stored.region);
    const Bytes regionBefore = stored.region;

    Vec3KeyCurve read = Stale<Vec3KeyCurve>();
    ASSERT_TRUE(ReadOutOfLine<SwappedReadPass>(stored, read));
    const Vec3KeyCurve& view = read;
    EXPECT_FALSE(view.GetKeys().IsBorrowed());
    EXPECT_TRUE(SameKeys(read, source));
    EXPECT_EQ(view.GetStoredPostWrapMode(), kCurveWrapRepeat);
    // The keys need their words reversed, so they cannot be used where they lie. Doing the swap in
    // the region itself would change the stored bytes, which this comparison would catch.
    EXPECT_EQ(stored.region, regionBefore);
}

// The curve's bytes with one key's time replaced (the time is the first word of a key).
template <class Curve> Bytes WithKeyTime(const Curve& source, uint32_t key, float time) {
    Bytes bytes = Write(source);
    // Skips the 4-byte count and the keys before the chosen one: key 1 of a float curve starts at
    // byte 4 + 16 = 20, key 2 of a quaternion curve at 4 + 104 = 108. The index must be below the
    // key count.
    std::memcpy(bytes.data() + 4 + key * sizeof(typename Curve::KeyType), &time, 4);
    return bytes;
}

// Every read pass refuses the curve with one report and leaves it as any failed read does: empty.
template <class Curve> void CheckTimeRefusedInEveryPass(const Curve& source, uint32_t key, float time) {
    const Bytes bytes = WithKeyTime(source, key, time);
    Curve reference = source;
    const TypeTree tree = SchemaOf(reference);
    struct Pass {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; the bytes and
        // the tree are passed in on each call.
        bool (*read)(const Bytes& bytes, const TypeTree& tree, Curve& curve);
    };
    const Pass passes[] = {
        {"native", [](const Bytes& b, const TypeTree&, Curve& c) { return Read<NativeReadPass>(b, c); }},
        {"swapped",
         [](const Bytes& b, const TypeTree&, Curve& c) { return Read<SwappedReadPass>(SwapWords(b), c); }},
        {"tolerant",
         [](const Bytes& b, const TypeTree& t, Curve& c) {
             Bytes stored = b;
             TolerantReadPass pass(t, &t, stored.data(), static_cast<uint32_t>(stored.size()), 0,
                                   "curve test");
             c.VisitFields(pass);
             return !pass.Failed();
         }},
        {"tolerant, other byte order",
         [](const Bytes& b, const TypeTree& t, Curve& c) {
             Bytes stored = SwapWords(b);
             TolerantReadPass pass(t, &t, stored.data(), static_cast<uint32_t>(stored.size()),
                                   kTransferOtherByteOrder, "curve test");
             c.VisitFields(pass);
             return !pass.Failed();
         }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        // A fresh capture for each pass keeps the counts apart, so exactly one report means one
        // from this pass alone.
        LogCapture capture;
        Curve read = Stale<Curve>();
        EXPECT_FALSE(pass.read(bytes, tree, read));
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_EQ(capture.CountContaining("a key time is not finite"), 1u);
        EXPECT_EQ(read.GetKeyCount(), 0u);
        EXPECT_EQ(read.GetClampedCache().startTime, kInf);
    }
}

TEST(KeyframeCurveStoredForm, KeyTimesThatAreNotFiniteAreRefusedInEveryPass) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        uint32_t key;
        float time;
    };
    const Case cases[] = {
        {"first key not a number", 0, nan},
        {"middle key not a number", 1, nan},
        {"last key infinite", 2, kInf},
        {"first key minus infinity", 0, -kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            SCOPED_TRACE("float");
            CheckTimeRefusedInEveryPass(SampleFloatCurve(), c.key, c.time);
        }
        {
            SCOPED_TRACE("quaternion");
            CheckTimeRefusedInEveryPass(SampleQuatCurve(), c.key, c.time);
        }
    }
    // Keys borrowed from the out-of-line region are checked where they lie.
    QuatKeyCurve source = SampleQuatCurve();
    // Set in the curve before writing, because WithKeyTime patches the inline layout and these
    // keys end up in the region.
    source.GetKey(1).time = nan;
    OutOfLineStream stored = WriteOutOfLine(source);
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "out of line, swapped" : "out of line, native");
        // Copied in each round, so the swap works on the untouched native bytes.
        OutOfLineStream in = stored;
        if (swapped) {
            in.stream = SwapWords(in.stream);
            in.region = SwapWords(in.region);
        }
        LogCapture capture;
        QuatKeyCurve read = Stale<QuatKeyCurve>();
        EXPECT_FALSE(swapped ? ReadOutOfLine<SwappedReadPass>(in, read)
                             : ReadOutOfLine<NativeReadPass>(in, read));
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_EQ(read.GetKeyCount(), 0u);
    }

    // The finite extremes are still times.
    FloatKeyCurve read;
    // lowest() is the most negative finite float, whereas min() would be the smallest positive
    // normal one. It sits right next to the refused minus infinity.
    const float lowest = std::numeric_limits<float>::lowest();
    ASSERT_TRUE(Read<NativeReadPass>(WithKeyTime(SampleFloatCurve(), 0, lowest), read));
    EXPECT_EQ(read.GetKey(0).time, lowest);
}

TEST(KeyframeCurveStoredForm, DamagedStreamsLeaveTheCurveEmpty) {
    Bytes good = Write(SampleFloatCurve());
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes hugeCount = good;
    // At 16 bytes a key this asks for 0x100000000 bytes, which wraps to 0 in 32 bits. A size check
    // multiplied in that width would let the count through.
    const uint32_t huge = 0x10000000u; // far more keys than the bytes that follow
    std::memcpy(hugeCount.data(), &huge, 4);
    Bytes oneTooMany = good;
    // Four keys need 64 bytes, but only 48 bytes of keys and 8 of wrap modes follow the count, 56
    // in all.
    const uint32_t four = 4;
    std::memcpy(oneTooMany.data(), &four, 4);
    // The count and all three keys are intact in these 52 bytes, so the failure comes only after
    // the keys were read. The curve must still end up empty.
    Bytes noWrapModes(good.begin(), good.end() - 8);
    const Case cases[] = {
        {"count beyond the bytes", hugeCount},
        {"one key too many", oneTooMany},
        {"wrap modes missing", noWrapModes},
        {"nothing at all", Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        FloatKeyCurve native = SampleFloatCurve();
        EXPECT_FALSE(Read<NativeReadPass>(c.bytes, native));
        EXPECT_EQ(native.GetKeyCount(), 0u);
        EXPECT_EQ(native.SampleClamped(1.0f), 0.0f);
        FloatKeyCurve swapped = SampleFloatCurve();
        EXPECT_FALSE(Read<SwappedReadPass>(SwapWords(c.bytes), swapped));
        EXPECT_EQ(swapped.GetKeyCount(), 0u);
        // The capture covers both reads of this case, hence at least two reports.
        EXPECT_GE(capture.Count(), 2u);
    }
}

TEST(KeyframeCurveStoredForm, DamagedOutOfLineOffsetLeavesTheCurveEmpty) {
    QuatKeyCurve source = SampleQuatCurve();
    OutOfLineStream stored = WriteOutOfLine(source);
    // Replaces the offset, the second word of the stream, and leaves the count at 3. Adding the
    // 156 bytes of keys gives 0x8000008C, which is past the signed 32-bit range as well as far
    // outside the region.
    const uint32_t badOffset = 0x7FFFFFF0u;
    std::memcpy(stored.stream.data() + 4, &badOffset, 4);
    LogCapture capture;
    QuatKeyCurve read = SampleQuatCurve();
    EXPECT_FALSE(ReadOutOfLine<NativeReadPass>(stored, read));
    EXPECT_EQ(read.GetKeyCount(), 0u);
}

// An older stored form: key fields in another order, no in slope, no post wrap mode.
struct OlderCurve {
    std::vector<FloatKey> keys;
    int32_t pre = kCurveWrapRepeat;

    // Must list the fields in the order the write overload below emits them: value, time, out
    // slope, then the pre wrap mode after the keys. The tolerant read finds each value in the
    // bytes by this description.
    void VisitFields(SchemaPass& pass) {
        pass.SetVersion(1);
        pass.BeginField(kFieldNameCurveKeys, kTypeNameVector, &keys, 1);
        pass.BeginArray(kContainerName, &keys, 1);
        pass.BeginField(kElementName, kTypeNameFloatKey, nullptr, 0);
        VisitSchemaLeaf(pass, kFieldNameKeyValue, kTypeNameFloat, nullptr, 4);
        VisitSchemaLeaf(pass, kFieldNameKeyTime, kTypeNameFloat, nullptr, 4);
        VisitSchemaLeaf(pass, kFieldNameKeyOutSlope, kTypeNameFloat, nullptr, 4);
        pass.EndField();
        pass.EndArray();
        pass.EndField();
        VisitSchemaLeaf(pass, kFieldNamePreWrapMode, kTypeNameIntA, &pre, 4, 1);
    }
    void VisitFields(NativeWritePass& pass) {
        // The count goes first, as in the current form, but each key takes only 12 bytes. Two keys
        // make a stream of 4 + 24 + 4 = 32 bytes.
        pass.Write(static_cast<uint32_t>(keys.size()));
        for (const FloatKey& key : keys) {
            pass.Write(key.value);
            pass.Write(key.time);
            pass.Write(key.outSlope);
        }
        pass.Write(pre);
    }
};

TEST(KeyframeCurveStoredForm, TolerantReadMatchesFieldsByNameAndKeepsWhatIsMissing) {
    OlderCurve older;
    // The in slope of 9 is never written by the older form, so it must not turn up in the curve
    // that is read.
    older.keys = {FloatKey(0.5f, 3.0f, 9.0f, 1.5f), FloatKey(1.0f, 4.0f, 9.0f, -2.0f)};
    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass write(writer);
    older.VisitFields(write);
    Bytes bytes = writer.TakeData();
    TypeTree stored;
    SchemaPass schema(stored, kTypeNameKeyframeCurve);
    older.VisitFields(schema);
    ASSERT_TRUE(schema.Finish());

    FloatKeyCurve current;
    TypeTree currentTree = SchemaOf(current);
    // One key is already there and two are stored, so key 0 is read over an existing key and key 1
    // is a new one. The slopes of 5 make it visible which fields were left alone.
    FloatKeyCurve curve = MakeFloatCurve({FloatKey(7, 7, 5, 5)});
    curve.SetPostWrapMode(4);
    curve.SampleClamped(7.0f);
    // Here the two trees really differ. The first word of a stored key is its value, 3.0, yet it
    // has to land in the value and not in the time, which takes 0.5 from the second word.
    TolerantReadPass pass(stored, &currentTree, bytes.data(), static_cast<uint32_t>(bytes.size()), 0,
                          "older");
    curve.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    ASSERT_EQ(curve.GetKeyCount(), 2u);
    EXPECT_EQ(curve.GetKey(0).time, 0.5f);
    EXPECT_EQ(curve.GetKey(0).value, 3.0f);
    EXPECT_EQ(curve.GetKey(0).outSlope, 1.5f);
    EXPECT_EQ(curve.GetKey(0).inSlope, 5.0f); // missing: the key it replaced keeps its value
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.0f); // missing in a new key: zero
    EXPECT_EQ(curve.GetKey(1).outSlope, -2.0f);
    EXPECT_EQ(curve.GetStoredPreWrapMode(), kCurveWrapRepeat);
    EXPECT_EQ(curve.GetStoredPostWrapMode(), kCurveWrapPingPong); // missing: kept
    EXPECT_EQ(curve.GetClampedCache().startTime, kInf);
}

// A class holding a named float curve.
struct DistanceCurveHolder {
    FloatKeyCurve curve;
    // One overload for each pass this test uses. All pass the same name, because the tolerant read
    // matches the field by it.
    void VisitFields(SchemaPass& pass) { VisitCurveField(pass, curve, "rolloff", 0); }
    void VisitFields(NativeWritePass& pass) { VisitCurveField(pass, curve, "rolloff", 0); }
    void VisitFields(TolerantReadPass& pass) { VisitCurveField(pass, curve, "rolloff", 0); }
};

TEST(KeyframeCurveStoredForm, CurveFieldWrapsTheCurveUnderTheCallersName) {
    DistanceCurveHolder source;
    source.curve = SampleFloatCurve();
    TypeTree tree;
    SchemaPass schema(tree, "Holder");
    source.VisitFields(schema);
    ASSERT_TRUE(schema.Finish());
    uint32_t field = tree.FirstChild(0);
    EXPECT_EQ(tree.Node(field).name, "rolloff");
    EXPECT_EQ(tree.Node(field).typeName, kTypeNameKeyframeCurve);
    // The curve's version is recorded on its own field node, not just on the root of a tree made
    // for a curve alone.
    EXPECT_EQ(tree.Node(field).version, 2);

    BufferedWriter writer;
    writer.OpenMemory();
    NativeWritePass write(writer);
    source.VisitFields(write);
    Bytes bytes = writer.TakeData();
    // The field name lives only in the schema. In the stream, a wrapped curve has the same bytes
    // as one written by itself.
    EXPECT_EQ(bytes, Write(source.curve));

    DistanceCurveHolder read;
    TolerantReadPass pass(tree, &tree, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, "holder");
    read.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    EXPECT_TRUE(SameKeys(read.curve, source.curve));
    EXPECT_EQ(read.curve.GetStoredPostWrapMode(), kCurveWrapPingPong);
}

} // namespace
