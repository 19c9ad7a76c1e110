#pragma once
// KeyframeClip (TypeId 74): the animation clip asset. Four lists of curves keyed by object path
// (rotation, position, scale and generic float curves), a time-sorted list of events, the sample
// rate, the clip's own wrap mode, its kind and bounds, and a relocatable motion blob held in the
// clip's own BlobArena.
//
// Users and dependents: ClipPlayback records playing the clip link themselves into its users list
// and hear about changes through the process-wide clip-users hook; dependent assets link into the
// dependents list and receive ClipChangedMessage and AssetDestroyedMessage. Every edit through the
// clip (SetCurveByProperty, InsertEvent, RemoveAllCurves) and the post-load notification end with
// InvalidateTimeRange: dependents told, time range marked for recomputation, users hook called.
// Callers that edit curves in place follow with InvalidateTimeRange themselves.
//
// Stored form, version 3, after the NamedAsset part: kind; rotations-compressed flag (one byte,
// align); rotation curves (empty when compressed); compressed rotation curves (empty when not);
// position, scale and float curves; sample rate; wrap mode; bounds; blob byte size; motion blob;
// events. A write always stores a blob (a default one, which the clip then keeps, when it had none).

#include <cstdint>
#include <utility>

#include "animation/blob_layouts/clip_motion_blob.h"
#include "animation/keyframe/clip_asset_base.h"
#include "animation/keyframe/clip_curve_entry.h"
#include "animation/keyframe/clip_event.h"
#include "animation/keyframe/compressed_rotation_entry.h"
#include "core/blob/blob_arena.h"
#include "core/blob/category_block_allocator.h"
#include "core/math/center_extent_bounds.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "services/intrusive_list/intrusive_list.h"

class MessageKind;
class KeyframeClip;

inline constexpr float kDefaultClipSampleRate = 60.0f;
inline constexpr int32_t kClipKindPlayable = 1;
inline constexpr int32_t kClipKindHumanoid = 3;
inline constexpr int32_t kKeyframeClipVersion = 3;
// The transform component, whose rotation, position and scale curves have lists of their own.
inline constexpr TypeId kTransformTypeId = 4;

// The property names the transform's curves are set by: an older name, then the current one, which
// curve binding binds them under.
inline constexpr const char* kRotationPropertyNames[2] = {"transformRotate", "localRotation"};
inline constexpr const char* kPositionPropertyNames[2] = {"transformOffset", "localPosition"};
inline constexpr const char* kScalePropertyNames[2] = {"objectScales", "localScale"};

// Stored field names of the rotations-compressed flag: today's and the one older data uses.
inline constexpr const char* kFieldNameRotationsCompressed = "rotationsCompressed";
inline constexpr const char* kFieldNameRotationsCompressedOld = "compressed";

// Source name and lines of the clip's reports.
inline constexpr const char* kKeyframeClipSourceName = "keyframe_clip.cpp";
inline constexpr int kClipLineBadClassId = 655;
inline constexpr int kClipLineRotationEraseName = 685;
inline constexpr int kClipLineRotationComponent = 712;
inline constexpr int kClipLinePositionEraseName = 740;
inline constexpr int kClipLinePositionComponent = 764;
inline constexpr int kClipLineScaleEraseName = 792;
inline constexpr int kClipLineScaleComponent = 816;
inline constexpr int kClipLineCompressionWarning = 1521;
inline constexpr int kClipLineRangeCopyBadRange = 1584;
inline constexpr int kClipLineRangeCopyLoopSkipped = 1590;
// First key times below this are warned about when rotations are compressed.
inline constexpr float kCompressedRotationTimeThreshold = 0.0f;

template <class T> using ClipList = CoreVector<T>;
using RotationCurveList = ClipList<RotationCurveEntry>;
using VectorCurveList = ClipList<VectorCurveEntry>;
using FloatCurveList = ClipList<FloatCurveEntry>;
using ClipEventList = ClipList<ClipEvent>;
using CompressedRotationList = ClipList<CompressedRotationEntry>;

// The process-wide function a clip calls after changes, with the clip (null when the clip goes
// away) and its users list.
using ClipUsersHook = void (*)(KeyframeClip* clip, IntrusiveList& users);
void SetClipUsersHook(ClipUsersHook hook);
ClipUsersHook GetClipUsersHook();

class KeyframeClip : public ClipAssetBase {
    LODESTAR_DECLARE_CLASS(KeyframeClip, ClipAssetBase, 74)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    KeyframeClip(MemCategory category, int32_t creationMode);
    ~KeyframeClip() override;

    // The post-load notification: the three steps of InvalidateTimeRange (the mode is ignored).
    void PostLoad(int32_t mode) override;
    int32_t GetInstanceSize() const { return static_cast<int32_t>(sizeof(KeyframeClip)); }

    void NotifyDependents(const MessageKind& message);
    // Tells the dependents (ClipChangedMessage), marks the time range for recomputation and calls
    // the clip-users hook.
    void InvalidateTimeRange();
    // The first and last key or event time over every curve and event; (0, 1) when there are none.
    // A new clip answers (0, 0) until its range is first invalidated.
    std::pair<float, float> GetTimeRange();

    void RemoveAllCurves();
    // Inserts before the first event whose time is not less than the new event's.
    void InsertEvent(const ClipEvent& event);
    // Sets (curve given) or removes (null) the curve of one property; see keyframe_clip.cpp.
    void SetCurveByProperty(const char* path, TypeId classId, const ObjectRef& script, const char* property,
                            const FloatKeyCurve* curve);
    // Keeps every rotation curve's keys in one hemisphere and calls the clip-users hook.
    void AlignRotationSigns();
    bool IsKindThree() const { return kind_ == kClipKindHumanoid; }

    // The blob when it has curves (its curve-data pointer refreshed on the way), else null.
    ClipMotionBlob* GetFilledMotionBlob();
    // The blob, a default one built in the arena first when the clip has none; null only when the
    // arena has no storage (the memory system reports).
    ClipMotionBlob* EnsureMotionBlob();

    // Converts the rotation list into compressed entries (one warning per call for curves starting
    // before kCompressedRotationTimeThreshold), and back.
    void CompressRotations(CompressedRotationList& out);
    void ExpandRotations(const CompressedRotationList& in);

    // Appends to target's lists the curves of source cut to [min(a, b), max(a, b)], moved to start
    // at 0, clamped at both ends and, with closeLoop, closed one frame period after the range. A
    // bound that is not finite copies nothing (one report).
    static void CopyRange(KeyframeClip& source, KeyframeClip& target, float a, float b, bool closeLoop);

    // Fields.
    IntrusiveList& Users() { return users_; }
    float GetSampleRate() const { return sampleRate_; }
    void SetSampleRate(float rate) { sampleRate_ = rate; }
    bool RotationsStoredCompressed() const { return rotationsCompressed_; }
    void SetRotationsStoredCompressed(bool compressed) { rotationsCompressed_ = compressed; }
    int32_t GetWrapMode() const { return wrapMode_; }
    void SetWrapMode(int32_t mode) { wrapMode_ = mode; }
    int32_t GetKind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    RotationCurveList& RotationCurves() { return rotationCurves_; }
    VectorCurveList& PositionCurves() { return positionCurves_; }
    VectorCurveList& ScaleCurves() { return scaleCurves_; }
    FloatCurveList& FloatCurves() { return floatCurves_; }
    ClipEventList& Events() { return events_; }
    const CenterExtentBounds& GetBounds() const { return bounds_; }
    void SetBounds(const CenterExtentBounds& bounds) { bounds_ = bounds; }
    BlobArena& Arena() { return arena_; }
    ClipMotionBlob* MotionBlob() const { return motionBlob_; }
    uint32_t GetBlobByteSize() const { return blobByteSize_; }
    void SetBlobByteSize(uint32_t size) { blobByteSize_ = size; }
    CategoryBlockAllocator& GetCategoryBlockAllocator() { return blobAllocator_; }
    std::pair<float, float> CachedTimeRange() const { return {timeRangeStart_, timeRangeEnd_}; }

private:
    template <class Pass> void VisitBinaryRead(Pass& pass);
    template <class Pass> void VisitMotionBlob(Pass& pass);
    void CallUsersHook();

    IntrusiveList users_;
    float sampleRate_;
    bool rotationsCompressed_;
    int32_t wrapMode_;
    RotationCurveList rotationCurves_;
    VectorCurveList positionCurves_;
    VectorCurveList scaleCurves_;
    FloatCurveList floatCurves_;
    ClipEventList events_;
    int32_t kind_;
    BlobArena arena_;
    ClipMotionBlob* motionBlob_;
    uint32_t blobByteSize_;
    CategoryBlockAllocator blobAllocator_;
    float timeRangeStart_;
    float timeRangeEnd_;
    CenterExtentBounds bounds_;
};

// What the animation runtime core keeps beside the clip's blob: kClipRuntimeLoops when the clip's
// own wrap mode repeats or ping-pongs (the core plays both as a loop), else 0.
uint32_t KeyframeClipRuntimeValue(const KeyframeClip& clip);

// The class's factory under its own name.
KeyframeClip* CreateKeyframeClip(MemCategory category, int32_t creationMode);

// The type name of fields that reference a keyframe clip.
const char* KeyframeClipRefTypeName();

// The class's set-up entry under its own name: registers the callbacks of type 74 (the register
// function, the field-rename post-initialisation, a no-op clean-up) and answers 74.
inline TypeId KeyframeClipClassInit() {
    return KeyframeClip::InitKeyframeClipClass();
}
