/*
 * Checks how a rig asset is stored and read back, down to single bytes. The usual cycle is that
 * WriteAsset turns an asset into bytes, the test swaps, damages or re-describes them, and a fresh
 * RigAsset reads them through the same VisitFields under a native, swapped or tolerant pass.
 * FillRig and ExpectFullRig are two halves of one fixture, so a value changed in one has to change
 * in the other. Arrays live in a BlobArena behind relative pointers, which is why the tests
 * resolve a pointer before they use its cache. The last test leaves the bytes alone and follows
 * the messages sent to dependents.
 */
#include "animation/rig/rig_asset.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/rig/rig_blob_serialization.h"
#include "core/blob/resize_relative_array.h"
#include "core/messages/engine_messages.h"
#include "services/dependents/dependents_list.h"
#include "services/serialization/serialization.h"
#include "tests/animation/keyframe/clip_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/pass_drivers.h"

namespace {

// Where the never-read asset's write puts its first arrays: name (4), blob size (4), then the
// skeleton's link count; the first hand's fixed array after the skeleton (12), the pose (4), the
// humanoid transform (48), human skeleton (12) and human pose (4).
constexpr size_t kLinkCountOffset = 8;
constexpr size_t kFirstHandOffset = 88;

// Takes the asset by non-const reference because writing can change it: a never-read asset comes
// out with a root and default records, and FillRig depends on that.
std::vector<uint8_t> WriteAsset(RigAsset& asset) {
    return WriteWith([&](NativeWritePass& p) { asset.VisitFields(p); });
}
TypeTree SchemaOf(RigAsset& asset) {
    return SchemaWith([&](SchemaPass& p) { asset.VisitFields(p); });
}

// Overwrites four bytes in place in the host's byte order, which is the order the native pass
// reads. The vector isn't grown, so at + 4 must not exceed its size.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word) {
    std::memcpy(&bytes[at], &word, 4);
}

// Writes 3 vectors of 4 floats, so a transform takes 3 x 4 x 4 = 48 bytes, the figure counted in
// kFirstHandOffset.
void Transform(ByteBuilder& b, const TransformTRS& t) {
    for (const Float4* v : {&t.translation, &t.rotation, &t.scale}) {
        b.Floats({v->x, v->y, v->z, v->w});
    }
}

// Sizes the array, then constructs each of the n elements anew, so callers start from the type's
// defaults and set just what differs. Whatever the elements held before is overwritten.
template <class T> T* Resize(BlobArena& arena, RelativePointer<T>& data, uint32_t& count, uint32_t n) {
    T* elements = ResizeRelativeArray(data, count, arena, true, n, "test", static_cast<uint32_t>(alignof(T)));
    for (uint32_t i = 0; i < n; ++i) {
        new (&elements[i]) T();
    }
    return elements;
}

// A rig with every part filled: three joints with axes, a pose, a humanoid map with both hands,
// a handle and two colliders, human joints and names.
void FillRig(RigAsset& asset) {
    WriteAsset(asset); // gives the asset its default root and records
    RigData& root = *asset.Root();
    BlobArena& arena = asset.Arena();
    JointHierarchy& skeleton = *root.skeleton.Resolve();
    // links and pathIds share jointCount, so both are sized to 3. A different size for either
    // would leave the one count wrong for the other.
    JointLink* links = Resize(arena, skeleton.links, skeleton.jointCount, 3);
    uint32_t* ids = Resize(arena, skeleton.pathIds, skeleton.jointCount, 3);
    // Each pair is parent, then axes index: joint 1 hangs under joint 0 and uses axes 1, joint 2
    // hangs under joint 1 and uses axes 0. Joint 0 keeps its default parent of -1, which makes it
    // the root.
    links[1] = {0, 1};
    links[2] = {1, 0};
    ids[0] = 10;
    ids[1] = 20;
    ids[2] = 30;
    // Only entry 1 is filled in. Entry 0 stays at its defaults, so ExpectFullRig can check that
    // those survive the trip too, such as an axisType of 3.
    JointAxes* axes = Resize(arena, skeleton.axes.data, skeleton.axes.count, 2);
    axes[1].range.maximum = Float4(0.5f, 0.25f, 0.125f, 0.0f);
    axes[1].length = 2.5f;
    axes[1].axisType = 1;
    RigPose& pose = *root.defaultPose.Resolve();
    TransformTRS* transforms = Resize(arena, pose.transforms.data, pose.transforms.count, 3);
    transforms[2].translation = Float4(0.0f, 3.0f, 0.0f, 0.0f);
    HumanoidMap& map = *root.humanoidMap.Resolve();
    JointHierarchy& human = *map.humanSkeleton.Resolve();
    Resize(arena, human.links, human.jointCount, 2)[1].parent = 0;
    Resize(arena, human.pathIds, human.jointCount, 2)[1] = 20;
    Resize(arena, map.humanPose.Resolve()->transforms.data, map.humanPose.cache->transforms.count, 2);
    // One slot is set at each end of the 15: the first of one hand and the last of the other. With
    // the neighbours left at -1, a read shifted by one element shows up.
    map.firstHand.Resolve()->boneJoints[0] = 1;
    map.secondHand.Resolve()->boneJoints[14] = 0;
    RigHandle* handle = Resize(arena, map.handles.data, map.handles.count, 1);
    handle->wordA = 3;
    handle->wordB = 20;
    handle->transform.scale = Float4(2.0f, 2.0f, 2.0f, 0.0f);
    RigCollider* colliders = Resize(arena, map.colliders.data, map.colliders.count, 2);
    colliders[1].words[3] = 9;
    colliders[1].floats[2] = 0.75f;
    // Slots 0 and 23 are the two ends of the body bone array. Joint 0 is a real value here,
    // distinct from the -1 of an unset slot.
    map.bodyBoneJoints[0] = 0;
    map.bodyBoneJoints[23] = 1;
    map.bodyBoneFloats[2] = 0.25f;
    map.bodyBoneInts[3] = 7;
    map.humanScale = 1.5f;
    map.settings[6] = 0.5f;
    map.flagA = true;
    int32_t* humanJoints = Resize(arena, root.humanJoints.data, root.humanJoints.count, 2);
    humanJoints[0] = 0;
    humanJoints[1] = 1;
    root.rootJointIndex = 0;
    root.rootTransform.translation = Float4(1.0f, 2.0f, 3.0f, 0.0f);
    // Inserted out of id order, yet stored as 10, 20, 30. The corrupted-stream test counts back
    // from the end of the bytes by that stored order and by these name lengths, so new or longer
    // names here move its offset.
    asset.GetIdNameTable().Insert(30, "head");
    asset.GetIdNameTable().Insert(10, "hips");
    asset.GetIdNameTable().Insert(20, "spine");
    asset.SetName("rig");
    asset.SetBlobSize(2048);
}

// An ASSERT here returns from this function alone, so the calling test goes on after a failure.
// For each pointer, Resolve() comes before cache, because the later lines read the address it left
// there. Untouched elements are checked beside the filled ones, so defaults have to survive as
// well as set values.
void ExpectFullRig(RigAsset& asset) {
    ASSERT_NE(asset.GetRigData(), nullptr);
    RigData& root = *asset.Root();
    JointHierarchy& skeleton = *root.skeleton.Resolve();
    ASSERT_EQ(skeleton.jointCount, 3u);
    EXPECT_EQ(skeleton.links.Resolve()[0].parent, -1);
    EXPECT_EQ(skeleton.links.cache[2].parent, 1);
    EXPECT_EQ(skeleton.links.cache[1].axesIndex, 1);
    EXPECT_EQ(skeleton.pathIds.Resolve()[2], 30u);
    ASSERT_EQ(skeleton.axes.count, 2u);
    const JointAxes& axes = skeleton.axes.Resolve()[1];
    EXPECT_EQ(axes.range.maximum.y, 0.25f);
    EXPECT_EQ(axes.rotationA.w, 1.0f);
    EXPECT_EQ(axes.length, 2.5f);
    EXPECT_EQ(axes.axisType, 1u);
    EXPECT_EQ(skeleton.axes.data.cache[0].axisType, 3u);
    RigPose& pose = *root.defaultPose.Resolve();
    ASSERT_EQ(pose.transforms.count, 3u);
    EXPECT_EQ(pose.transforms.Resolve()[2].translation.y, 3.0f);
    EXPECT_EQ(pose.transforms.data.cache[0].rotation.w, 1.0f);
    HumanoidMap& map = *root.humanoidMap.Resolve();
    ASSERT_NE(map.humanSkeleton.Resolve(), nullptr);
    EXPECT_EQ(map.humanSkeleton.cache->jointCount, 2u);
    EXPECT_EQ(map.humanSkeleton.cache->pathIds.Resolve()[1], 20u);
    EXPECT_EQ(map.humanPose.Resolve()->transforms.count, 2u);
    EXPECT_EQ(map.firstHand.Resolve()->boneJoints[0], 1);
    EXPECT_EQ(map.firstHand.cache->boneJoints[1], -1);
    EXPECT_EQ(map.secondHand.Resolve()->boneJoints[14], 0);
    ASSERT_EQ(map.handles.count, 1u);
    EXPECT_EQ(map.handles.Resolve()->wordA, 3u);
    EXPECT_EQ(map.handles.data.cache->wordB, 20u);
    EXPECT_EQ(map.handles.data.cache->transform.scale.z, 2.0f);
    ASSERT_EQ(map.colliders.count, 2u);
    EXPECT_EQ(map.colliders.Resolve()[1].words[3], 9u);
    EXPECT_EQ(map.colliders.data.cache[1].floats[2], 0.75f);
    EXPECT_EQ(map.colliders.data.cache[0].words[0], 1u);
    EXPECT_EQ(map.bodyBoneJoints[23], 1);
    EXPECT_EQ(map.bodyBoneJoints[1], -1);
    EXPECT_EQ(map.bodyBoneFloats[2], 0.25f);
    EXPECT_EQ(map.bodyBoneInts[3], 7);
    EXPECT_EQ(map.humanScale, 1.5f);
    EXPECT_EQ(map.settings[6], 0.5f);
    EXPECT_TRUE(map.flagA);
    EXPECT_FALSE(map.flagB);
    ASSERT_EQ(root.humanJoints.count, 2u);
    EXPECT_EQ(root.humanJoints.Resolve()[1], 1);
    EXPECT_EQ(root.rootJointIndex, 0);
    EXPECT_EQ(root.rootTransform.translation.z, 3.0f);
    EXPECT_EQ(asset.GetIdNameTable().Size(), 3u);
    EXPECT_EQ(asset.GetIdNameTable().Lookup(20), "spine");
    EXPECT_EQ(asset.GetBlobSize(), 2048u);
    EXPECT_STREQ(asset.GetName(), "rig");
}

// The expected bytes are built field by field, so this test fixes the order and width of the
// stored form. A field added or moved ahead of the hands also shifts kFirstHandOffset.
TEST(RigAsset, ANeverReadAssetWritesADefaultBlobAndKeepsIt) {
    RigAsset asset(kMemCategoryGlobalNew, 0);
    EXPECT_EQ(asset.GetTypeId(), 90);
    const std::vector<uint8_t> bytes = WriteAsset(asset);
    ByteBuilder b;
    b.Str("").U32(0);       // name, blob size
    b.U32(0).U32(0).U32(0); // skeleton: links, path ids, axes
    b.U32(0);               // default pose
    Transform(b, TransformTRS());
    b.U32(0).U32(0).U32(0); // human skeleton
    b.U32(0);               // human pose
    for (int hand = 0; hand < 2; ++hand) {
        // Fixed-size arrays still store their length first, so each hand takes 4 + 15 x 4 = 64
        // bytes even with no bone mapped.
        b.U32(15);
        for (int i = 0; i < 15; ++i) {
            b.I32(-1);
        }
    }
    b.U32(0).U32(0); // handles, colliders
    b.U32(24);
    for (int i = 0; i < 24; ++i) {
        b.I32(-1);
    }
    b.U32(24).Repeat(0.0f, 24).U32(24);
    for (int i = 0; i < 24; ++i) {
        b.I32(0);
    }
    // The scale and the seven settings are bare floats with no count. The two flags take one byte
    // each, and Align() pads them out before the next word, the human joint count.
    b.F32(1.0f).Repeat(0.0f, 7).U8(0).U8(0).Align();
    b.U32(0).I32(-1); // human joints, root joint index
    Transform(b, TransformTRS());
    b.U32(0); // name table
    EXPECT_EQ(bytes, b.Data());
    ASSERT_NE(asset.Root(), nullptr);
    EXPECT_FALSE(asset.HasRigData()); // no joints
    EXPECT_NE(asset.Root()->humanoidMap.Peek(), nullptr);
    // A second write must give the same bytes, since the records made by the first are kept and
    // not added to.
    EXPECT_EQ(WriteAsset(asset), bytes);
}

TEST(RigAsset, TheNameTableIsStoredInIdOrderWithEachNameAligned) {
    IdNameTable table;
    EXPECT_TRUE(table.Insert(5, "five"));
    EXPECT_TRUE(table.Insert(1, "a"));
    EXPECT_TRUE(table.Insert(3, "abc"));
    // An id already present is refused and keeps its first name: the bytes expected below hold
    // "abc" under 3.
    EXPECT_FALSE(table.Insert(3, "other"));
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) { table.VisitFields(p); });
    ByteBuilder b;
    // Each name is a length, its characters and padding to a multiple of four. For "a" that is 4 +
    // 1 + 3 bytes, so the next id starts on a word.
    b.U32(3).I32(1).Str("a").I32(3).Str("abc").I32(5).Str("five");
    EXPECT_EQ(bytes, b.Data());

    ByteBuilder repeated;
    // The stored count is 2, but both entries have id 2. The read accepts this and keeps the
    // first, so a table can end up smaller than its stored count.
    repeated.U32(2).I32(2).Str("first").I32(2).Str("second");
    IdNameTable read;
    read.Insert(9, "stale");
    EXPECT_TRUE(ReadNativeWith(repeated.Data(), [&](NativeReadPass& p) { read.VisitFields(p); }));
    EXPECT_EQ(read.Size(), 1u);
    EXPECT_EQ(read.Lookup(2), "first");
    EXPECT_EQ(read.Lookup(9), ""); // the read empties the table first
}

TEST(RigAsset, AFullRigRoundTripsInEveryPassAndByteOrder) {
    RigAsset source(kMemCategoryGlobalNew, 0);
    FillRig(source);
    const std::vector<uint8_t> bytes = WriteAsset(source);
    const TypeTree tree = SchemaOf(source);
    // Swapping needs the type tree, since the width of each field decides which bytes trade
    // places; the characters of a name, for one, have to keep their order.
    const std::vector<uint8_t> other = OtherByteOrder(tree, bytes);
    {
        SCOPED_TRACE("native");
        RigAsset read(kMemCategoryGlobalNew, 0);
        EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.VisitFields(p); }));
        ExpectFullRig(read);
    }
    {
        SCOPED_TRACE("swapped");
        RigAsset read(kMemCategoryGlobalNew, 0);
        EXPECT_TRUE(ReadSwappedWith(other, [&](SwappedReadPass& p) { read.VisitFields(p); }));
        ExpectFullRig(read);
    }
    struct TolerantCase {
        const char* name;
        const std::vector<uint8_t>* data;
        uint32_t flags;
        bool inPlace;
    };
    const TolerantCase cases[] = {{"same order, in place", &bytes, 0, true},
                                  {"same order, by name", &bytes, 0, false},
                                  {"other order, in place", &other, kTransferOtherByteOrder, true},
                                  {"other order, by name", &other, kTransferOtherByteOrder, false}};
    for (const TolerantCase& c : cases) {
        SCOPED_TRACE(c.name);
        RigAsset read(kMemCategoryGlobalNew, 0);
        // The first tree describes the data and the second the current type. Handing over the same
        // tree as both lets the pass read in place, while null for the second makes it match
        // fields by name. Either route has to give the same rig.
        TolerantReadPass pass(tree, c.inPlace ? &tree : nullptr, c.data->data(),
                              static_cast<uint32_t>(c.data->size()), c.flags, "rig");
        read.VisitFields(pass);
        EXPECT_FALSE(pass.Failed());
        ExpectFullRig(read);
    }
    {
        SCOPED_TRACE("remap");
        const uint32_t notes = source.Arena().NotedAllocationCount();
        // The callback would turn an id it met into id + 1. The bytes stay equal afterwards, so no
        // object reference is part of the stored rig, and the unchanged allocation count shows
        // that this pass visits the arrays without taking new storage.
        ReferenceRemapPass pass([](ObjectId id, void*) { return id + 1; }, nullptr, true);
        source.VisitFields(pass);
        EXPECT_EQ(source.Arena().NotedAllocationCount(), notes);
        EXPECT_EQ(WriteAsset(source), bytes);
    }
}

// An older stored form: links without axes indexes but with a field since dropped, path ids, no
// axes, pose, humanoid map or name table, and a root field since dropped.
struct OldLink {
    int32_t parent = -1;
    // Sits where the current link stores axesIndex, right after parent. A read that went by
    // position instead of by name would put this value into axesIndex.
    uint32_t dropped = 0;
};
struct OldHierarchy {
    uint32_t jointCount = 0;
    RelativePointer<OldLink> links;
    RelativePointer<uint32_t> pathIds;
};
struct OldRoot {
    RelativePointer<OldHierarchy> skeleton;
    uint32_t dropped = 0;
};

// Serves the write pass and the schema pass alike, so the bytes and the tree that describes them
// can't drift apart. A tolerant read matches on field names, so those shared with the current rig
// have to be spelled as they are there.
template <class Pass> void VisitOldBody(Pass& pass, uint32_t& blobSize, OldRoot& root) {
    VisitBlobScalar(pass, "blobSize", kTypeNameIntC, blobSize);
    VisitBlobInlineRecord(pass, "root", kTypeNameRigData, root, [](auto& p, OldRoot& r) {
        VisitBlobRecord(p, "skeleton", "JointHierarchy", r.skeleton, [](auto& q, OldHierarchy& h) {
            // Each array visit gets a count of its own by reference, so the shared jointCount is
            // copied out twice and set again from the link count at the end.
            uint32_t linkCount = h.jointCount;
            uint32_t idCount = h.jointCount;
            VisitBlobInlineArray(q, "links", "JointLink", h.links, linkCount, 8, [](auto& e, OldLink& link) {
                VisitBlobScalar(e, "parent", kTypeNameIntA, link.parent);
                VisitBlobScalar(e, "dropped", kTypeNameIntC, link.dropped);
            });
            VisitRelativeIntArray(q, "pathIds", kTypeNameIntC, h.pathIds, idCount);
            h.jointCount = linkCount;
        });
        VisitBlobScalar(p, "dropped", kTypeNameIntC, r.dropped);
    });
}

TEST(RigAsset, ATolerantReadOfAnOlderFormKeepsWhatItLacksAndPassesOverWhatItDropped) {
    RigAsset names(kMemCategoryGlobalNew, 0); // only for the NamedAsset part
    names.SetName("old rig");
    BlobArena arena;
    uint32_t blobSize = 512;
    OldRoot root;
    root.dropped = 77;
    // The record is placed in the arena, which owns the memory, so nothing here deletes it.
    OldHierarchy* h = new (arena.Allocate(sizeof(OldHierarchy), 4)) OldHierarchy();
    root.skeleton.Set(h);
    OldLink* links = ResizeRelativeArray(h->links, h->jointCount, arena, true, 2);
    // The 5 and 6 are dropped values. Neither may turn up as an axesIndex, which the check below
    // expects to be -1 for the second link.
    links[0] = {-1, 5};
    links[1] = {0, 6};
    uint32_t* ids = ResizeRelativeArray(h->pathIds, h->jointCount, arena, true, 2);
    ids[0] = 10;
    ids[1] = 20;
    const std::vector<uint8_t> bytes = WriteWith([&](NativeWritePass& p) {
        // RigAsset's own VisitFields is bypassed here, so the pass is given its arena by hand
        // before it reaches a relative pointer.
        p.SetBlobAllocator(&arena);
        names.NamedAsset::VisitFields(p);
        VisitOldBody(p, blobSize, root);
    });
    const TypeTree tree = SchemaWith([&](SchemaPass& p) {
        p.SetBlobAllocator(&arena);
        names.NamedAsset::VisitFields(p);
        VisitClassTop(p, RigAsset::StaticTypeName(), &root, [&] { VisitOldBody(p, blobSize, root); });
    });
    RigAsset current(kMemCategoryGlobalNew, 0);
    const TypeTree now = SchemaOf(current);
    RigAsset read(kMemCategoryGlobalNew, 0);
    // A native read empties the table before filling it. Here the data has no table field at all,
    // so this entry must still be there afterwards.
    read.GetIdNameTable().Insert(1, "kept");
    LogCapture capture;
    TolerantReadPass pass(tree, &now, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, "old rig");
    read.VisitFields(pass);
    EXPECT_FALSE(pass.Failed());
    // Fields the data lacks and fields the type has dropped are both normal for a tolerant read,
    // and neither is logged.
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_STREQ(read.GetName(), "old rig");
    EXPECT_EQ(read.GetBlobSize(), 512u);
    ASSERT_NE(read.GetRigData(), nullptr);
    JointHierarchy& skeleton = *read.Root()->skeleton.Resolve();
    ASSERT_EQ(skeleton.jointCount, 2u);
    EXPECT_EQ(skeleton.links.Resolve()[1].parent, 0);
    EXPECT_EQ(skeleton.links.cache[1].axesIndex, -1); // missing: the default
    EXPECT_EQ(skeleton.pathIds.Resolve()[1], 20u);
    EXPECT_EQ(skeleton.axes.count, 0u);
    EXPECT_TRUE(read.Root()->humanoidMap.IsNull()); // a field the data lacks makes no record
    EXPECT_EQ(read.Root()->rootJointIndex, -1);
    EXPECT_EQ(read.GetIdNameTable().Lookup(1), "kept"); // no stored table: the table stays
}

TEST(RigAsset, AFixedArrayStoredOverCapacityKeepsTheCapacityAndStaysInStep) {
    RigAsset source(kMemCategoryGlobalNew, 0);
    std::vector<uint8_t> bytes = WriteAsset(source);
    // The stored length now says 20 where the hand has room for 15. The first entry becomes 4 to
    // show that entries within capacity are still taken.
    PutWord(bytes, kFirstHandOffset, 20);
    PutWord(bytes, kFirstHandOffset + 4, 4);
    const std::vector<uint8_t> surplus(5 * 4, 0x7F);
    // The five extra entries go in at 88 + 4 + 60 = 152, straight after the 15th. The reader has
    // to pass over their 20 bytes: if it stopped after 15 entries, it would take 0x7F7F7F7F for
    // the second hand's length.
    bytes.insert(bytes.begin() + kFirstHandOffset + 4 + 15 * 4, surplus.begin(), surplus.end());
    RigAsset read(kMemCategoryGlobalNew, 0);
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.VisitFields(p); }));
    HumanoidMap& map = *read.Root()->humanoidMap.Resolve();
    EXPECT_EQ(map.firstHand.Resolve()->boneJoints[0], 4);
    // Still -1, so no surplus entry landed in the last slot. The checks that follow cover the
    // other hand and later fields, which would be off if the stream had lost its place.
    EXPECT_EQ(map.firstHand.cache->boneJoints[14], -1);
    EXPECT_EQ(map.secondHand.Resolve()->boneJoints[0], -1);
    EXPECT_EQ(map.humanScale, 1.0f);
    EXPECT_EQ(read.Root()->rootJointIndex, -1);
}

TEST(RigAsset, AnArrayStoredEmptyLeavesANullPointerAndEveryReadLeavesAHumanoidMap) {
    RigAsset source(kMemCategoryGlobalNew, 0);
    const std::vector<uint8_t> bytes = WriteAsset(source);
    RigAsset read(kMemCategoryGlobalNew, 0);
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.VisitFields(p); }));
    RigPose& pose = *read.Root()->defaultPose.Resolve();
    // A stored length of zero gives a null pointer, not the address of an empty array, so code
    // that walks the transforms has to go by the count.
    EXPECT_EQ(pose.transforms.count, 0u);
    EXPECT_TRUE(pose.transforms.data.IsNull());
    EXPECT_EQ(pose.transforms.data.cache, nullptr);
    // The map record is there even for a rig that isn't humanoid. What tells the two apart is the
    // joint count of its human skeleton, not a null map.
    HumanoidMap* map = read.Root()->humanoidMap.Resolve();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->humanSkeleton.Resolve()->jointCount, 0u); // not humanoid
    EXPECT_FALSE(read.HasRigData());
}

TEST(RigAsset, ASecondReadTakesNewStorageAndKeepsTheFirst) {
    RigAsset source(kMemCategoryGlobalNew, 0);
    FillRig(source);
    const std::vector<uint8_t> bytes = WriteAsset(source);
    RigAsset read(kMemCategoryGlobalNew, 0);
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.VisitFields(p); }));
    RigData* root = read.Root();
    JointLink* firstLinks = root->skeleton.Resolve()->links.Resolve();
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.VisitFields(p); }));
    // The root record is reused, while the link array under it is allocated afresh. An old pointer
    // to the links stays readable because the arena keeps that storage, but the skeleton no longer
    // refers to it, so changes made through it would not reach the asset.
    EXPECT_EQ(read.Root(), root);
    JointLink* secondLinks = root->skeleton.Resolve()->links.Resolve();
    EXPECT_NE(secondLinks, firstLinks);
    EXPECT_EQ(firstLinks[2].parent, 1); // the first storage is still there
    ExpectFullRig(read);
}

TEST(RigAsset, AnArrayStoredOutOfLineConsumesItsAnnouncementOnly) {
    BlobArena arena;
    RigData written;
    const std::vector<uint8_t> plain = WriteWith([&](NativeWritePass& p) {
        p.SetBlobAllocator(&arena);
        VisitRigData(p, written);
    });
    std::vector<uint8_t> bytes = {0, 0, 0, 0};
    // With SetOutOfLine(true), the first array visited takes this leading word as its announced
    // count, and 2 links of 8 bytes match the 16-byte region. The plain bytes then follow,
    // starting with the ordinary link count of 0.
    PutWord(bytes, 0, 2); // two links, at offset 0 of the region
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    const std::vector<uint8_t> region(16, 0);
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "out of line");
    reader.SetOutOfLineData(region.data(), static_cast<uint32_t>(region.size()), 0);
    NativeReadPass pass(reader);
    pass.SetBlobAllocator(&arena);
    pass.SetOutOfLine(true);
    RigData read;
    VisitRigData(pass, read);
    EXPECT_FALSE(reader.Failed());
    // The first array uses the flag up. If it stayed set, the path ids would look for an
    // announcement as well, and the stream would not come out even.
    EXPECT_FALSE(pass.OutOfLine());
    EXPECT_EQ(reader.Remaining(), 0u);
    JointHierarchy* skeleton = read.skeleton.Resolve();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->jointCount, 0u);
    // The two announced links are not kept: the skeleton ends with the inline count of 0 and no
    // link array.
    EXPECT_TRUE(skeleton->links.IsNull());
    EXPECT_EQ(read.rootJointIndex, -1);
}

TEST(RigAsset, CorruptedStreamsAreRefusedWithOneReport) {
    RigAsset source(kMemCategoryGlobalNew, 0);
    FillRig(source);
    const std::vector<uint8_t> bytes = WriteAsset(source);
    // The full rig's link count follows the name "rig" (8 bytes) and the blob size.
    const size_t linkCount = 12;
    // The name table: count, then (id, length, name aligned) for hips, spine, head.
    const size_t tableCount = bytes.size() - (4 + 12 + 16 + 12);
    struct Case {
        const char* name;
        size_t cut; // bytes kept (0: all)
        size_t at;  // word replaced (0: none)
        uint32_t word;
    };
    // In the link cases the byte size overflows 32 bits: 0x40000000 x 8 is 2^33, which truncates
    // to 0 and would look as if it fit. Zero can stand for "unused" in cut and at because neither
    // replaced word is at offset 0.
    const Case cases[] = {
        {"cut in the middle", bytes.size() / 2, 0, 0},
        {"last byte missing", bytes.size() - 1, 0, 0},
        {"link count past the stream", 0, linkCount, 0x40000000u},
        {"link count that wraps 32 bits", 0, linkCount, 0xFFFFFFFFu},
        {"name table count past the stream", 0, tableCount, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = bytes;
        if (c.cut != 0) {
            bad.resize(c.cut);
        }
        if (c.at != 0) {
            PutWord(bad, c.at, c.word);
        }
        LogCapture capture;
        RigAsset read(kMemCategoryGlobalNew, 0);
        EXPECT_FALSE(ReadNativeWith(bad, [&](NativeReadPass& p) { read.VisitFields(p); }));
        // One report covers the whole read, even where the failure comes early and many fields are
        // left unread.
        EXPECT_EQ(capture.Count(), 1u);
        // A failed read may leave no root or no skeleton, so both are tested before the count is
        // looked at.
        if (read.Root() != nullptr && read.Root()->skeleton.Resolve() != nullptr) {
            const JointHierarchy& skeleton = *read.Root()->skeleton.cache;
            // Whatever was kept, no count runs past its storage.
            EXPECT_TRUE(skeleton.jointCount == 0 || !skeleton.links.IsNull());
        }
    }
}

TEST(RigAsset, SharedCountsStoredDifferentlyKeepTheSmallerWithOneReport) {
    RigAsset source(kMemCategoryGlobalNew, 0);
    FillRig(source);
    std::vector<uint8_t> bytes = WriteAsset(source);
    const size_t linkCount = 12;
    // Two links stored where the path ids keep three.
    PutWord(bytes, linkCount, 2);
    // Removes the third link, bytes 32 to 39: 12 + 4 to get past the count, then 2 x 8 for the
    // links that stay. The path ids still store 3, so the shared count must fall to 2 while all
    // three ids are consumed from the stream.
    bytes.erase(bytes.begin() + linkCount + 4 + 2 * 8, bytes.begin() + linkCount + 4 + 3 * 8);
    LogCapture capture;
    RigAsset read(kMemCategoryGlobalNew, 0);
    EXPECT_TRUE(ReadNativeWith(bytes, [&](NativeReadPass& p) { read.VisitFields(p); }));
    EXPECT_EQ(capture.Count(), 1u);
    JointHierarchy& skeleton = *read.Root()->skeleton.Resolve();
    EXPECT_EQ(skeleton.jointCount, 2u);
    EXPECT_EQ(skeleton.links.Resolve()[1].parent, 0);
    EXPECT_EQ(skeleton.pathIds.Resolve()[1], 20u);
    EXPECT_EQ(read.Root()->rootJointIndex, 0); // the fields after stayed in step
    EXPECT_EQ(read.GetIdNameTable().Lookup(30), "head");
}

struct Heard {
    int changed = 0;
    int destroyed = 0;
};

// The owner must be the Heard that was handed to DependentLink, since it is cast straight back.
// Message kinds are told apart by address, not by content, and other kinds are ignored.
void Hear(void* owner, const MessageKind& message) {
    Heard& heard = *static_cast<Heard*>(owner);
    if (&message == &AssetDataChangedMessage) {
        ++heard.changed;
    } else if (&message == &AssetDestroyedMessage) {
        ++heard.destroyed;
    }
}

TEST(RigAsset, DependentsHearOfEveryLoadAndOfTheAssetGoingAway) {
    Heard heard;
    // Declared outside the inner scope, like heard, because the destroyed message arrives as the
    // asset leaves that scope and both must still exist then.
    DependentLink link(&heard, &Hear);
    {
        RigAsset asset(kMemCategoryGlobalNew, 0);
        AddDependent(asset.Dependents(), link);
        asset.PostLoad(0);
        asset.PostLoad(0);
        EXPECT_EQ(heard.changed, 2);
        EXPECT_EQ(heard.destroyed, 0);
    }
    EXPECT_EQ(heard.destroyed, 1);
    // Going away is not counted as a change as well.
    EXPECT_EQ(heard.changed, 2);
}

} // namespace
