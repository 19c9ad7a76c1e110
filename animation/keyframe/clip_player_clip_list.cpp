// ClipPlayerComponent's clip list: adding a clip (renamed or cut into a clip of its own), removing
// clips, and the union of the clips' bounds that culling rule 2 tests.

#include <cstring>

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/keyframe_clip.h"
#include "core/math/min_max_bounds.h"
#include "core/objects/clone_object_fields.h"
#include "core/objects/object_registry.h"
#include "services/frame_clock/frame_clock.h"

namespace {

// Where the clips that AddClip makes are charged.
constexpr MemCategory kNewClipCategory = kMemCategoryPlayerClips;

// A reference that no longer leads to a clip arrives as null and matches no name. The name itself
// must not be null; the callers turn null into an empty string first.
bool HasName(const KeyframeClip* clip, const char* name) {
    return clip != nullptr && std::strcmp(clip->GetName(), name) == 0;
}

// A clip of its own under the name, with the source's fields; when cut, only the source's curves
// over the frame range (an unset bound is the source range's end on that side).
KeyframeClip* MakeClipCopy(KeyframeClip& source, const char* name, int32_t firstFrame, int32_t lastFrame,
                           bool addLoopFrame, bool cut) {
    auto* copy = static_cast<KeyframeClip*>(
        CreateObjectOfClass(KeyframeClip::kTypeId, 0, kNewClipCategory, kCreateRegisterLocked));
    // Creation can fail; AddClip then leaves the clip list and the playbacks untouched.
    if (copy == nullptr)
        return nullptr;
    CloneObjectFields(source, *copy);
    // Set after the clone, so that the copied fields cannot put the source's name back.
    copy->SetName(name);
    if (cut) {
        const std::pair<float, float> range = source.GetTimeRange();
        const float rate = source.GetSampleRate();
        // Frames become seconds through the source's sample rate: at 30 samples per second, frames
        // 15 to 45 cut the range 0.5 to 1.5.
        const float start =
            firstFrame == kAddClipNoFirstFrame ? range.first : static_cast<float>(firstFrame) / rate;
        const float stop =
            lastFrame == kAddClipNoLastFrame ? range.second : static_cast<float>(lastFrame) / rate;
        // The copy took every curve of the source; the cut replaces them rather than joining them.
        copy->RemoveAllCurves();
        KeyframeClip::CopyRange(source, *copy, start, stop, addLoopFrame);
        // The curves have changed since the fields were cloned, so a time range taken over from
        // the source no longer fits.
        copy->InvalidateTimeRange();
    }
    return copy;
}

} // namespace

// Adds the given clip itself when it already bears the name and nothing is cut, and a copy in the
// other cases, so the caller's clip is never renamed or shortened.
void ClipPlayerComponent::AddClip(KeyframeClip* clip, const char* name, int32_t firstFrame, int32_t lastFrame,
                                  bool addLoopFrame) {
    KeyframeClip* source = CheckClipKind(clip);
    if (source == nullptr)
        return;
    const char* clipName = name != nullptr ? name : "";
    // Asking for a loop frame counts as a cut even without frame bounds; the copy then spans the
    // source's whole time range.
    const bool cut = addLoopFrame || firstFrame != kAddClipNoFirstFrame || lastFrame != kAddClipNoLastFrame;
    KeyframeClip* added = source;
    if (cut || !HasName(source, clipName)) {
        added = MakeClipCopy(*source, clipName, firstFrame, lastFrame, addLoopFrame, cut);
        if (added == nullptr)
            return;
    }

    const ObjectRef reference = ObjectRef::FromId(added->GetId());
    bool replaced = false;
    for (ObjectRef& existing : clips_) {
        if (HasName(existing.GetAs<KeyframeClip>(), clipName)) {
            // Replacing in place keeps the clip's position in the list, and with it the order in
            // which RebuildPlaybacks makes playbacks. Only the first entry of that name is
            // replaced.
            existing = reference;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        clips_.push_back(reference);

    // With no playbacks yet there is nothing to update: RebuildPlaybacks makes them all from
    // clips_ when they are first needed.
    if (!playbacks_.empty()) {
        dirty_ |= kPlayerDirtyRebind;
        for (uint32_t i = 0; i < playbacks_.size(); ++i) {
            if (SameClipName(playbacks_[i]->GetName(), clipName)) {
                // The old playback of this name goes before the new one is appended, or a search
                // by name would still find the old one first. The loop ends here because the
                // deletion changes the list it walks.
                DeletePlaybackAt(i);
                break;
            }
        }
        AppendPlayback(added, clipName, FrameClock::Instance().GetTime());
    }
    if (cullingRule_ == kCullUnlessClipBoundsVisible)
        UpdateClipBounds();
}

// The common part of both RemoveClip forms: one test picks the clip references, the other the
// playbacks. When no reference matches, the playbacks, the bounds and the dirty bits stay
// untouched.
template <class ReferenceMatches, class PlaybackMatches>
void ClipPlayerComponent::RemoveClipsMatching(ReferenceMatches referenceMatches,
                                              PlaybackMatches playbackMatches) {
    bool removed = false;
    // Walking backwards means an erase shifts just the entries already visited. With three clips i
    // takes the values 2, 1, 0, and an empty list never enters the loop, although i is unsigned.
    for (uint32_t i = static_cast<uint32_t>(clips_.size()); i-- > 0;) {
        if (referenceMatches(clips_[i])) {
            clips_.erase(clips_.begin() + i);
            removed = true;
        }
    }
    if (!removed)
        return;
    for (uint32_t i = static_cast<uint32_t>(playbacks_.size()); i-- > 0;) {
        if (playbackMatches(*playbacks_[i]))
            DeletePlaybackAt(i);
    }
    // The bounds are a union over clips_, so they are worked out after the references have gone.
    if (cullingRule_ == kCullUnlessClipBoundsVisible)
        UpdateClipBounds();
    dirty_ |= kPlayerDirtyRebind;
}

void ClipPlayerComponent::RemoveClip(KeyframeClip* clip) {
    if (clip == nullptr)
        return;
    // Matching playbacks by clip also catches queued duplicates, which play the same clip as their
    // original.
    RemoveClipsMatching([clip](const ObjectRef& reference) { return reference.Get() == clip; },
                        [clip](const ClipPlayback& playback) { return playback.GetClip() == clip; });
}

void ClipPlayerComponent::RemoveClip(const char* name) {
    // A null name means the empty name here, as it does in AddClip, so such a clip can be removed
    // again.
    const char* clipName = name != nullptr ? name : "";
    RemoveClipsMatching(
        [clipName](const ObjectRef& reference) { return HasName(reference.GetAs<KeyframeClip>(), clipName); },
        [clipName](const ClipPlayback& playback) { return SameClipName(playback.GetName(), clipName); });
}

void ClipPlayerComponent::UpdateClipBounds() {
    // A stored result: each change to clips_ has to call this again while the clip-bounds rule is
    // in force.
    clipBounds_ = ComputeLocalBounds();
}

// Joins the boxes of the clips that still resolve. On one axis, centre 0 with extent 1 and centre
// 3 with extent 1 span -1 to 4, giving centre 1.5 and extent 2.5. If nothing valid was gathered,
// the result is a default-constructed box.
CenterExtentBounds ClipPlayerComponent::ComputeLocalBounds() const {
    MinMaxBounds bounds;
    for (const ObjectRef& reference : clips_) {
        if (const KeyframeClip* clip = reference.GetAs<KeyframeClip>())
            bounds.EncapsulateCenterExtent(clip->GetBounds());
    }
    return bounds.IsValid() ? bounds.ToCenterExtent() : CenterExtentBounds();
}
