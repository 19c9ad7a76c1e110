/*
 * Edits a clip's curves and events and tells its users about changes. SetCurveByProperty sorts an
 * edit by class and property name into one of four lists; InvalidateTimeRange then tells
 * dependents, drops the cached time range and calls the process-wide hook, and GetTimeRange
 * rebuilds the range on the next request. The motion blob lives in the clip's arena and is built
 * on first demand. Code that changes the lists through the accessors or ExpandRotations must call
 * InvalidateTimeRange itself, or the cached range goes stale.
 */
#include "animation/keyframe/keyframe_clip.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "animation/keyframe/keyframe_curve_editing.h"
#include "animation/runtime_core/clip_sampling.h"
#include "core/messages/engine_messages.h"
#include "core/serialization/reference_type_name.h"
#include "services/dependents/dependents_list.h"
#include "services/log/log_service.h"
#include "services/serialization/field_rename_registry.h"

namespace {

void KeyframeClipPostInit() {
    // Data stored before the flag got its current name is read into it.
    RegisterFieldRename(KeyframeClip::StaticTypeName(), kFieldNameRotationsCompressedOld,
                        kFieldNameRotationsCompressed);
}

// The class claims its clean-up slot without work in it.
void KeyframeClipCleanup() {}

ClipUsersHook gClipUsersHook = nullptr;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool StringBeginsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Gives the index of the matching name, 0 for the older and 1 for the current one, or -1. Without
// exact a prefix is enough, so "localPosition.y" matches "localPosition"; with exact it does not.
int32_t MatchingName(const char* property, const char* const (&names)[2], bool exact) {
    for (int32_t i = 0; i < 2; ++i) {
        if (exact ? std::strcmp(property, names[i]) == 0 : StringBeginsWith(property, names[i])) {
            return i;
        }
    }
    return -1;
}

void ReportProperty(const char* before, const char* property, const char* after, int line) {
    char text[512];
    FormatBoundedArgs(text, sizeof(text), "%s%s%s", before, property, after);
    LogMessage(text, 0, kKeyframeClipSourceName, line, kLogModeError, 0, 0);
}

// The component a property name's last character selects ('x', 'y', 'z', 'w' = 0 to 3), or -1.
int32_t ComponentOf(const char* property, int32_t components) {
    const size_t length = std::strlen(property);
    if (length == 0) {
        return -1;
    }
    const char* letters = "xyzw";
    // The search stops at the curve's own component count: with 3 components a name ending in 'w'
    // gives -1, with 4 it gives 3.
    for (int32_t c = 0; c < components; ++c) {
        if (property[length - 1] == letters[c]) {
            return c;
        }
    }
    return -1;
}

struct TransformPropertyLines {
    int eraseLine;
    int componentLine;
};

// Rotation, position or scale: answers whether the clip changed (and must notify).
template <class Entry, class List>
bool SetTransformCurve(List& list, const char* path, const char* property, const char* const (&names)[2],
                       const FloatKeyCurve* curve, int32_t components, TransformPropertyLines lines) {
    // The path alone identifies an entry, because each list holds one kind of property. Setting
    // "localPosition.x" and then "localPosition.y" on one path therefore works on the same curve.
    auto found = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.path == path; });
    if (curve == nullptr) {
        // An entry holds all components together, so removal takes them all. "localPosition.y"
        // passes the caller's prefix test but is refused here, since erasing the entry would take
        // x and z too.
        if (MatchingName(property, names, true) < 0) {
            ReportProperty("Can't remove the curve of property '", property,
                           "': removing takes the whole property name", lines.eraseLine);
            return false;
        }
        if (found == list.end()) {
            return false;
        }
        list.erase(found);
        return true;
    }
    if (found == list.end()) {
        list.emplace_back();
        list.back().path = path;
        // emplace_back may move the list's storage and leave the old iterator dangling, so it is
        // taken again from the end.
        found = list.end() - 1;
    }
    const int32_t component = ComponentOf(property, components);
    if (component < 0) {
        ReportProperty("The property '", property, "' names no component of the curve", lines.componentLine);
    } else {
        MergeComponentCurve(*curve, component, found->curve);
    }
    return true;
}

} // namespace

LODESTAR_IMPLEMENT_CLASS_AT(KeyframeClip, "MotionKeyClip", kClassConcrete, &KeyframeClipPostInit,
                            &KeyframeClipCleanup, kKeyframeClipSourceName, 123)

void SetClipUsersHook(ClipUsersHook hook) {
    gClipUsersHook = hook;
}

ClipUsersHook GetClipUsersHook() {
    return gClipUsersHook;
}

KeyframeClip* CreateKeyframeClip(MemCategory category, int32_t creationMode) {
    return static_cast<KeyframeClip*>(KeyframeClip::Factory(category, creationMode));
}

KeyframeClip::KeyframeClip(MemCategory category, int32_t creationMode)
    : ClipAssetBase(category, creationMode), sampleRate_(kDefaultClipSampleRate), rotationsCompressed_(false),
      wrapMode_(0), rotationCurves_(CategoryStlAllocator<RotationCurveEntry>(kMemCategoryKeyframeAnimation)),
      positionCurves_(CategoryStlAllocator<VectorCurveEntry>(kMemCategoryKeyframeAnimation)),
      scaleCurves_(CategoryStlAllocator<VectorCurveEntry>(kMemCategoryKeyframeAnimation)),
      floatCurves_(CategoryStlAllocator<FloatCurveEntry>(kMemCategoryKeyframeAnimation)),
      events_(CategoryStlAllocator<ClipEvent>(kMemCategoryKeyframeAnimation)), kind_(kClipKindPlayable),
      arena_(category), motionBlob_(nullptr), blobByteSize_(0), blobAllocator_(category),
      timeRangeStart_(0.0f), timeRangeEnd_(0.0f) {}

// The order matters: the hook gets a null clip while users_ is still uncleared, and the blob
// pointer is cleared before the arena gives up the storage it points into. Swapping each list with
// an empty temporary frees its memory, which clear() would not.
KeyframeClip::~KeyframeClip() {
    if (gClipUsersHook != nullptr) {
        gClipUsersHook(nullptr, users_);
    }
    motionBlob_ = nullptr;
    NotifyDependents(AssetDestroyedMessage);
    arena_.ReleaseAll();
    ClipEventList(events_.get_allocator()).swap(events_);
    FloatCurveList(floatCurves_.get_allocator()).swap(floatCurves_);
    VectorCurveList(scaleCurves_.get_allocator()).swap(scaleCurves_);
    VectorCurveList(positionCurves_.get_allocator()).swap(positionCurves_);
    RotationCurveList(rotationCurves_.get_allocator()).swap(rotationCurves_);
    users_.Clear();
}

void KeyframeClip::PostLoad(int32_t /*mode*/) {
    InvalidateTimeRange();
}

void KeyframeClip::NotifyDependents(const MessageKind& message) {
    SendMessageToDependents(Dependents(), message);
}

void KeyframeClip::CallUsersHook() {
    if (gClipUsersHook != nullptr) {
        gClipUsersHook(this, users_);
    }
}

// Dependents are told first, while the old range is still cached. The inverted infinite pair then
// makes the next GetTimeRange recompute, and the hook runs last, so a range it asks for is fresh.
void KeyframeClip::InvalidateTimeRange() {
    NotifyDependents(ClipChangedMessage);
    timeRangeStart_ = kInfinity;
    timeRangeEnd_ = -kInfinity;
    CallUsersHook();
}

namespace {

template <class List> void WidenByCurves(const List& list, float& start, float& end) {
    for (const auto& entry : list) {
        const std::pair<float, float> range = entry.curve.GetTimeRange();
        start = std::min(start, range.first);
        end = std::max(end, range.second);
    }
}

} // namespace

std::pair<float, float> KeyframeClip::GetTimeRange() {
    if (timeRangeStart_ == kInfinity && timeRangeEnd_ == -kInfinity) {
        float start = kInfinity;
        float end = -kInfinity;
        WidenByCurves(rotationCurves_, start, end);
        WidenByCurves(positionCurves_, start, end);
        WidenByCurves(scaleCurves_, start, end);
        WidenByCurves(floatCurves_, start, end);
        // Events are kept in time order, so the first and last bound them all without a scan; an
        // edit through Events() has to keep that order.
        if (!events_.empty()) {
            start = std::min(start, events_.front().time);
            end = std::max(end, events_.back().time);
        }
        // Neither a curve nor an event moved the seeds. Storing (0, 1) in their place also ends
        // the recomputation, since the test at the top no longer matches.
        if (start == kInfinity && end == -kInfinity) {
            start = 0.0f;
            end = 1.0f;
        }
        timeRangeStart_ = start;
        timeRangeEnd_ = end;
    }
    return {timeRangeStart_, timeRangeEnd_};
}

void KeyframeClip::RemoveAllCurves() {
    rotationCurves_.clear();
    positionCurves_.clear();
    scaleCurves_.clear();
    floatCurves_.clear();
    InvalidateTimeRange();
}

void KeyframeClip::InsertEvent(const ClipEvent& event) {
    // The binary search relies on the list being sorted. With events at 1, 2 and 3, a new one at 2
    // goes in at index 1, ahead of its equal.
    auto at = std::lower_bound(events_.begin(), events_.end(), event.time,
                               [](const ClipEvent& e, float time) { return e.time < time; });
    events_.insert(at, event);
    InvalidateTimeRange();
}

// Transform properties that begin with a rotation, position or scale name go to their own list;
// everything else, other transform properties included, becomes a float curve. Removing a curve
// that is not there leaves changed false, so nobody is notified.
void KeyframeClip::SetCurveByProperty(const char* path, TypeId classId, const ObjectRef& script,
                                      const char* property, const FloatKeyCurve* curve) {
    if (classId == -1) {
        LogMessage("A curve can't be set for class id -1", 0, kKeyframeClipSourceName, kClipLineBadClassId,
                   kLogModeError, 0, 0);
        return;
    }
    if (path == nullptr) {
        path = "";
    }
    // strlen and strncmp are undefined on null, so null becomes an empty name, which matches none
    // of the transform names.
    if (property == nullptr) {
        property = "";
    }
    bool changed = false;
    if (classId == kTransformTypeId && MatchingName(property, kRotationPropertyNames, false) >= 0) {
        changed = SetTransformCurve<RotationCurveEntry>(
            rotationCurves_, path, property, kRotationPropertyNames, curve, 4,
            {kClipLineRotationEraseName, kClipLineRotationComponent});
    } else if (classId == kTransformTypeId && MatchingName(property, kPositionPropertyNames, false) >= 0) {
        changed = SetTransformCurve<VectorCurveEntry>(
            positionCurves_, path, property, kPositionPropertyNames, curve, 3,
            {kClipLinePositionEraseName, kClipLinePositionComponent});
    } else if (classId == kTransformTypeId && MatchingName(property, kScalePropertyNames, false) >= 0) {
        changed =
            SetTransformCurve<VectorCurveEntry>(scaleCurves_, path, property, kScalePropertyNames, curve, 3,
                                                {kClipLineScaleEraseName, kClipLineScaleComponent});
    } else {
        auto found = std::find_if(floatCurves_.begin(), floatCurves_.end(), [&](const FloatCurveEntry& e) {
            return e.classId == classId && e.path == path && e.attribute == property &&
                   SameObject(e.script, script);
        });
        if (curve != nullptr) {
            if (found == floatCurves_.end()) {
                floatCurves_.emplace_back();
                FloatCurveEntry& entry = floatCurves_.back();
                entry.path = path;
                entry.attribute = property;
                entry.classId = classId;
                entry.script = script;
                found = floatCurves_.end() - 1;
            }
            // The given curve replaces the old one whole, while the transform lists merge it into
            // one component.
            found->curve = *curve;
            changed = true;
        } else if (found != floatCurves_.end()) {
            floatCurves_.erase(found);
            changed = true;
        }
    }
    if (changed) {
        InvalidateTimeRange();
    }
}

void KeyframeClip::AlignRotationSigns() {
    for (RotationCurveEntry& entry : rotationCurves_) {
        AlignQuaternionSigns(entry.curve);
    }
    // A quaternion and its negation stand for the same rotation, so the cached time range still
    // holds and dependents get no message.
    CallUsersHook();
}

ClipMotionBlob* KeyframeClip::EnsureMotionBlob() {
    if (motionBlob_ == nullptr) {
        // The arena owns the blob's storage, so the blob is not deleted on its own. If the
        // allocation fails, the pointer stays null and a later call tries again.
        void* storage = arena_.Allocate(kClipMotionBlobSize, kClipMotionBlobAlignment);
        if (storage != nullptr) {
            motionBlob_ = ClipMotionBlob::Construct(storage);
        }
    }
    return motionBlob_;
}

uint32_t KeyframeClipRuntimeValue(const KeyframeClip& clip) {
    const int32_t wrap = clip.GetWrapMode();
    return wrap == kPlaybackWrapRepeat || wrap == kPlaybackWrapPingPong ? kClipRuntimeLoops : 0u;
}

ClipMotionBlob* KeyframeClip::GetFilledMotionBlob() {
    if (motionBlob_ == nullptr) {
        return nullptr;
    }
    const ClipCurveData* data = motionBlob_->curveData.Resolve();
    if (data == nullptr || data->CurveCount() == 0) {
        return nullptr;
    }
    return motionBlob_;
}

void KeyframeClip::CompressRotations(CompressedRotationList& out) {
    out.resize(rotationCurves_.size());
    bool warned = false;
    for (size_t k = 0; k < rotationCurves_.size(); ++k) {
        const RotationCurveEntry& entry = rotationCurves_[k];
        out[k].CompressFrom(entry);
        // The key count is tested first because an empty curve has no key 0. A first key at -0.5
        // triggers the warning, one at exactly 0 does not.
        if (!warned && entry.curve.GetKeyCount() != 0 &&
            entry.curve.GetKey(0).time < kCompressedRotationTimeThreshold) {
            warned = true;
            char text[512];
            FormatBoundedArgs(text, sizeof(text),
                              "Clip '%s' has rotation curves that start before time 0; compressed rotations "
                              "may not reproduce them exactly",
                              GetName());
            LogMessageForObject(text, 0, kKeyframeClipSourceName, kClipLineCompressionWarning,
                                kLogModeWarning, GetId());
        }
    }
}

void KeyframeClip::ExpandRotations(const CompressedRotationList& in) {
    // Resizing drops surplus curves and adds missing ones, so curve k pairs with compressed entry
    // k.
    rotationCurves_.resize(in.size());
    for (size_t k = 0; k < in.size(); ++k) {
        in[k].ExpandInto(rotationCurves_[k]);
    }
}

const char* KeyframeClipRefTypeName() {
    return ReferenceTypeNameOf<KeyframeClip>();
}
