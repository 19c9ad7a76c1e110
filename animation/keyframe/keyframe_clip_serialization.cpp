// The stored form of KeyframeClip in the six passes.

#include <new>

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/clip_motion_blob_serialization.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/record_list_visitors.h"
#include "services/serialization/serialization.h"

namespace {

constexpr const char* kFieldNameKind = "kind";
constexpr const char* kFieldNameRotationCurves = "rotationCurves";
constexpr const char* kFieldNameCompressedRotationCurves = "compressedRotationCurves";
constexpr const char* kFieldNamePositionCurves = "positionCurves";
constexpr const char* kFieldNameScaleCurves = "scaleCurves";
constexpr const char* kFieldNameFloatCurves = "floatCurves";
constexpr const char* kFieldNameWrapMode = "wrapMode";
constexpr const char* kFieldNameBounds = "bounds";
constexpr const char* kFieldNameBlobByteSize = "blobByteSize";
constexpr const char* kFieldNameMotionBlob = "motionBlob";
constexpr const char* kFieldNameEvents = "events";
constexpr uint32_t kCompressedFlagFieldFlags = 0x10;
constexpr uint32_t kListFieldFlags = 1;

// Gives the temporaries below the same list type as the clip's members, with their memory booked
// under the keyframe animation category.
template <class T> ClipList<T> MakeList() {
    return ClipList<T>(CategoryStlAllocator<T>(kMemCategoryKeyframeAnimation));
}

// Storage for a blob that only describes the form (schema and remap passes).
struct alignas(16) ScratchBlob {
    // Raw storage: there is no blob in it until Build constructs one in place. The pointer Build
    // returns is valid only while the scratch object lives, and no destructor is run on the blob.
    unsigned char bytes[sizeof(ClipMotionBlob)];
    ClipMotionBlob* Build() { return ClipMotionBlob::Construct(bytes); }
};

} // namespace

// Shared by the binary reads and the write. It visits the blob with the pass's blob allocator
// pointed at the clip's arena, and creates the blob first when the clip has none, so even a write
// can allocate.
template <class Pass> void KeyframeClip::VisitMotionBlob(Pass& pass) {
    // The reservation is made only for a clip without a blob and a size within the bound for this
    // pass. A larger size is not an error here: the reservation is skipped and the visit goes on.
    // The cast makes a negative size compare as a huge one, so it is never reserved either.
    if (motionBlob_ == nullptr &&
        static_cast<uint64_t>(blobByteSize_) <= BlobReserveBound(pass, kClipMotionBlobSize)) {
        arena_.Reserve(blobByteSize_);
    }
    ::BlobAllocator* previous = pass.GetBlobAllocator();
    // Storage the pass takes through its blob allocator now comes from the clip's arena, so it
    // belongs to the clip and not to the pass.
    pass.SetBlobAllocator(&arena_);
    if (EnsureMotionBlob() != nullptr) {
        VisitClipMotionBlob(pass, *motionBlob_);
    } else {
        // No storage (reported by the memory system): a scratch blob keeps the stream in step.
        ScratchBlob scratch;
        // Whatever is read into the scratch blob is dropped at the end of this block; motionBlob_
        // stays null.
        VisitClipMotionBlob(pass, *scratch.Build());
    }
    // Reached from both branches, so the fields after the blob see the allocator the caller had
    // set.
    pass.SetBlobAllocator(previous);
}

// --- Schema -------------------------------------------------------------------------------------

void KeyframeClip::VisitFields(SchemaPass& pass) {
    ClipAssetBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kKeyframeClipVersion);
        // The order of the fields from here on is the stored order. The binary reads and the write
        // repeat it by hand, so a field added, removed or moved here has to change there too.
        VisitSchemaLeaf(pass, kFieldNameKind, kTypeNameIntA, &kind_, 4);
        VisitSchemaLeaf(pass, kFieldNameRotationsCompressed, kTypeNameBool, &rotationsCompressed_, 1,
                        kCompressedFlagFieldFlags);
        // The flag takes a single byte, so the position is aligned again before the lists. The
        // binary reads and the write align at the same place.
        pass.Align();
        RotationCurveList rotations = MakeList<RotationCurveEntry>();
        CompressedRotationList compressed = MakeList<CompressedRotationEntry>();
        // With compression on, an empty list stands in for the rotation curves, just as the write
        // pass stores it. The compressed list is left empty in either case, since only its form
        // matters here.
        VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry,
                        rotationsCompressed_ ? rotations : rotationCurves_, kListFieldFlags);
        VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry,
                        compressed, kListFieldFlags);
        VisitRecordList(pass, kFieldNamePositionCurves, kTypeNameVectorCurveEntry, positionCurves_,
                        kListFieldFlags);
        VisitRecordList(pass, kFieldNameScaleCurves, kTypeNameVectorCurveEntry, scaleCurves_,
                        kListFieldFlags);
        VisitRecordList(pass, kFieldNameFloatCurves, kTypeNameFloatCurveEntry, floatCurves_, kListFieldFlags);
        VisitSchemaLeaf(pass, kFieldNameSampleRate, kTypeNameFloat, &sampleRate_, 4);
        VisitSchemaLeaf(pass, kFieldNameWrapMode, kTypeNameIntA, &wrapMode_, 4);
        VisitCenterExtentBounds(pass, kFieldNameBounds, bounds_);
        VisitSchemaLeaf(pass, kFieldNameBlobByteSize, kTypeNameIntC, &blobByteSize_, 4);
        // The schema never depends on the clip's contents: a default blob describes the form.
        ScratchBlob scratch;
        ClipMotionBlob* blob = scratch.Build();
        pass.BeginField(kFieldNameMotionBlob, kTypeNameClipMotionBlob, blob, 0);
        VisitClipMotionBlob(pass, *blob);
        pass.EndField();
        VisitRecordList(pass, kFieldNameEvents, kTypeNameClipEvent, events_, kListFieldFlags);
    });
}

// --- Binary reads -------------------------------------------------------------------------------

template <class Pass> void KeyframeClip::VisitBinaryRead(Pass& pass) {
    // One body for both byte orders. There are no names to look fields up by, so each value is
    // read at the place where the write pass puts it.
    pass.Read(kind_);
    // Read through a byte because a bool must hold only 0 or 1, while the stored byte could be
    // anything; a stored 2 becomes true.
    uint8_t compressed = rotationsCompressed_ ? 1 : 0;
    pass.Read(compressed);
    rotationsCompressed_ = compressed != 0;
    pass.Align();
    // Compressed rotations are expanded once the whole clip has been read: data that turns out bad
    // further on is rejected with its one report, not after a repair of curves it then drops.
    CompressedRotationList stored = MakeList<CompressedRotationEntry>();
    if (rotationsCompressed_) {
        // Both rotation lists are in the stream whatever the flag says. The unused one is read
        // into a temporary to get past it, and rotationCurves_ keeps its old contents until
        // ExpandRotations.
        RotationCurveList dropped = MakeList<RotationCurveEntry>();
        VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry, dropped,
                        kListFieldFlags);
        VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry, stored,
                        kListFieldFlags);
    } else {
        VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry, rotationCurves_,
                        kListFieldFlags);
        // The write pass stores an empty compressed list here; it still has to be consumed, or the
        // position curves would be read from the wrong place.
        CompressedRotationList dropped = MakeList<CompressedRotationEntry>();
        VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry, dropped,
                        kListFieldFlags);
    }
    VisitRecordList(pass, kFieldNamePositionCurves, kTypeNameVectorCurveEntry, positionCurves_,
                    kListFieldFlags);
    VisitRecordList(pass, kFieldNameScaleCurves, kTypeNameVectorCurveEntry, scaleCurves_, kListFieldFlags);
    VisitRecordList(pass, kFieldNameFloatCurves, kTypeNameFloatCurveEntry, floatCurves_, kListFieldFlags);
    pass.Read(sampleRate_);
    pass.Read(wrapMode_);
    VisitCenterExtentBounds(pass, kFieldNameBounds, bounds_);
    // Has to be read before VisitMotionBlob, which sizes its arena reservation by it.
    pass.Read(blobByteSize_);
    // Leaving here also keeps a size that may never have been read from driving a reservation and
    // creating a blob.
    if (pass.Failed()) {
        return; // nothing more is there to read
    }
    VisitMotionBlob(pass);
    VisitRecordList(pass, kFieldNameEvents, kTypeNameClipEvent, events_, kListFieldFlags);
    // The second check covers the blob and the events, read since the first one. After a failure
    // the packed rotations are dropped and rotationCurves_ is not touched.
    if (rotationsCompressed_ && !pass.Failed()) {
        ExpandRotations(stored);
    }
}

void KeyframeClip::VisitFields(NativeReadPass& pass) {
    ClipAssetBase::VisitFields(pass);
    VisitBinaryRead(pass);
}

// Byte order is the pass's business: the same template serves, so the two reads cannot drift apart
// in field order.
void KeyframeClip::VisitFields(SwappedReadPass& pass) {
    ClipAssetBase::VisitFields(pass);
    VisitBinaryRead(pass);
}

// --- Write --------------------------------------------------------------------------------------

void KeyframeClip::VisitFields(NativeWritePass& pass) {
    ClipAssetBase::VisitFields(pass);
    pass.Write(kind_);
    // Stored as one byte holding 0 or 1, the width VisitBinaryRead takes back.
    const uint8_t compressed = rotationsCompressed_ ? 1 : 0;
    pass.Write(compressed);
    pass.Align();
    if (rotationsCompressed_) {
        // The empty list holds the place of the plain rotation curves, which both readers expect
        // ahead of the compressed ones.
        RotationCurveList empty = MakeList<RotationCurveEntry>();
        VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry, empty, kListFieldFlags);
        CompressedRotationList packed = MakeList<CompressedRotationEntry>();
        // The packed form exists only for the length of this write; the clip goes on holding its
        // rotations in rotationCurves_.
        CompressRotations(packed);
        VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry, packed,
                        kListFieldFlags);
    } else {
        VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry, rotationCurves_,
                        kListFieldFlags);
        CompressedRotationList empty = MakeList<CompressedRotationEntry>();
        VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry, empty,
                        kListFieldFlags);
    }
    VisitRecordList(pass, kFieldNamePositionCurves, kTypeNameVectorCurveEntry, positionCurves_,
                    kListFieldFlags);
    VisitRecordList(pass, kFieldNameScaleCurves, kTypeNameVectorCurveEntry, scaleCurves_, kListFieldFlags);
    VisitRecordList(pass, kFieldNameFloatCurves, kTypeNameFloatCurveEntry, floatCurves_, kListFieldFlags);
    pass.Write(sampleRate_);
    pass.Write(wrapMode_);
    VisitCenterExtentBounds(pass, kFieldNameBounds, bounds_);
    // Writes the size the field holds now. It is not recomputed from the blob that follows.
    pass.Write(blobByteSize_);
    VisitMotionBlob(pass);
    VisitRecordList(pass, kFieldNameEvents, kTypeNameClipEvent, events_, kListFieldFlags);
}

// --- Tolerant read ------------------------------------------------------------------------------

void KeyframeClip::VisitFields(TolerantReadPass& pass) {
    ClipAssetBase::VisitFields(pass);
    // Values are handed to the pass holding their current contents, so a field the stored data
    // lacks can keep what the clip had.
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kKeyframeClipVersion);
        VisitIntFieldA(pass, kFieldNameKind, kind_);
        uint8_t compressed = rotationsCompressed_ ? 1 : 0;
        pass.VisitFlag(&compressed, kFieldNameRotationsCompressed, kTypeNameBool, kCompressedFlagFieldFlags);
        // Settled before the lists, because it decides which of the two rotation lists is kept and
        // which is read into a temporary.
        rotationsCompressed_ = compressed != 0;
        if (rotationsCompressed_) {
            RotationCurveList dropped = MakeList<RotationCurveEntry>();
            VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry, dropped,
                            kListFieldFlags);
            // Stored data without the compressed list leaves the curves as they were (after one
            // compression and expansion).
            CompressedRotationList packed = MakeList<CompressedRotationEntry>();
            CompressRotations(packed);
            VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry,
                            packed, kListFieldFlags);
            // Runs at once, not at the end as in VisitBinaryRead, and whether or not the stored
            // data had a compressed list: packed was filled from the clip's own curves beforehand.
            ExpandRotations(packed);
        } else {
            VisitRecordList(pass, kFieldNameRotationCurves, kTypeNameRotationCurveEntry, rotationCurves_,
                            kListFieldFlags);
            CompressedRotationList dropped = MakeList<CompressedRotationEntry>();
            VisitRecordList(pass, kFieldNameCompressedRotationCurves, kTypeNameCompressedRotationEntry,
                            dropped, kListFieldFlags);
        }
        VisitRecordList(pass, kFieldNamePositionCurves, kTypeNameVectorCurveEntry, positionCurves_,
                        kListFieldFlags);
        VisitRecordList(pass, kFieldNameScaleCurves, kTypeNameVectorCurveEntry, scaleCurves_,
                        kListFieldFlags);
        VisitRecordList(pass, kFieldNameFloatCurves, kTypeNameFloatCurveEntry, floatCurves_, kListFieldFlags);
        VisitFloatField(pass, kFieldNameSampleRate, sampleRate_);
        VisitIntFieldA(pass, kFieldNameWrapMode, wrapMode_);
        VisitCenterExtentBounds(pass, kFieldNameBounds, bounds_);
        VisitIntFieldC(pass, kFieldNameBlobByteSize, blobByteSize_);
        // The blob is created (and so always present) even when the stored data lacks it.
        if (motionBlob_ == nullptr && static_cast<uint64_t>(blobByteSize_) <= kMaxUnboundedBlobReserve) {
            // Like the reservation in VisitMotionBlob, but against a fixed limit instead of one
            // worked out from the pass. A size above it only goes without the reservation.
            arena_.Reserve(blobByteSize_);
        }
        if (motionBlob_ == nullptr) {
            // The blob is built in place in arena memory. If the arena has none to give,
            // motionBlob_ stays null and the block below is passed over.
            void* storage = arena_.Allocate(kClipMotionBlobSize, kClipMotionBlobAlignment);
            if (storage != nullptr) {
                motionBlob_ = ClipMotionBlob::Construct(storage);
            }
        }
        if (motionBlob_ != nullptr) {
            ::BlobAllocator* previous = pass.GetBlobAllocator();
            pass.SetBlobAllocator(&arena_);
            // The callback visits the blob's contents under the field's name. Without a blob the
            // field is left out altogether, where VisitMotionBlob would go through a scratch one.
            VisitTolerantField(pass, kFieldNameMotionBlob, kTypeNameClipMotionBlob, motionBlob_,
                               [&] { VisitClipMotionBlob(pass, *motionBlob_); });
            // Put back before the events, which are not part of the blob and must not take their
            // storage from its arena.
            pass.SetBlobAllocator(previous);
        }
        VisitRecordList(pass, kFieldNameEvents, kTypeNameClipEvent, events_, kListFieldFlags);
    });
}

// --- Reference remap ----------------------------------------------------------------------------

void KeyframeClip::VisitFields(ReferenceRemapPass& pass) {
    ClipAssetBase::VisitFields(pass);
    // Rotation, position and scale entries hold no references.
    for (int i = 0; i < 3; ++i) {
        // An opened and closed field with nothing in it takes the place of a list, so its entries
        // are not walked.
        pass.BeginField(kListFieldFlags);
        pass.EndField();
    }
    // The clip's own list is visited, not a temporary, so references the pass changes are changed
    // in the clip.
    VisitRecordList(pass, kFieldNameFloatCurves, kTypeNameFloatCurveEntry, floatCurves_, kListFieldFlags);
    ScratchBlob scratch;
    // Visits a default blob, so this pass neither creates a motion blob for a clip without one nor
    // touches the one it has.
    VisitClipMotionBlob(pass, *scratch.Build());
    VisitRecordList(pass, kFieldNameEvents, kTypeNameClipEvent, events_, kListFieldFlags);
}
