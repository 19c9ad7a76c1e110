// ClipPlayerComponent: registration, life cycle, and the operations that play, fade, queue, stop
// and rewind playbacks by name.

#include "animation/keyframe/clip_player_component.h"

#include <cstring>

#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/keyframe_curve_editing.h"
#include "core/entities/scene_entity.h"
#include "core/managers/world_running.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"
#include "services/serialization/field_rename_registry.h"

// Keeps a player's playbacks and decides which are enabled, at what weight, and which wait in the
// queue; ApplyCurves is left to write the values. Playing, fading and queueing by name go through
// FindPlayback, which first has the list made from the clips if it is empty, and end in
// FadeInState, FadeStateWeight or EnqueueState. Queueing works on a duplicate that stands in the
// playback list as well as in the queue. Changes to the list raise bits in dirty_ rather than
// rebinding at once, and the engine hooks keep the manager, culling and renderer registrations in
// step.
LODESTAR_IMPLEMENT_CLASS_AT(ClipPlayerComponent, "ClipPlayerComponent", kClassConcrete,
                            &ClipPlayerComponentPostInit, &DoNothing, kClipPlayerSourceName,
                            kClipPlayerFactoryLine)

namespace {

// One text per kind of failure; the clip name goes in twice, the playback name once.
constexpr const char* kNoClipFormat = "The clip '%s' is not on this player; add a clip named '%s' to play it";
constexpr const char* kNotListedFormat = "The playback '%s' is not one of this player's playbacks";

// Gives the player's lists an allocator that charges the keyframe animation category.
template <class T> CoreVector<T> PlayerList() {
    return CoreVector<T>(CategoryStlAllocator<T>(kMemCategoryKeyframeAnimation));
}

template <class T> void FreeList(CoreVector<T>& list) {
    // Swapping with an empty temporary gives the storage back at once, whereas clear() would keep
    // the capacity. The temporary takes the list's own allocator, since swapping containers whose
    // allocators differ is not generally allowed.
    CoreVector<T>(list.get_allocator()).swap(list);
}

bool IsDuplicate(const ClipPlayback& playback) {
    return playback.HasFlags(kPlaybackDuplicate);
}

} // namespace

// Null counts as the empty text. Lengths are compared first, so "run" and "running" differ at 3
// against 7 and memcmp never reads past either one; a length of zero skips memcmp, which must not
// be given a null pointer.
bool SameClipName(const CoreString& name, const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    return name.size() == length && (length == 0 || std::memcmp(name.data(), text, length) == 0);
}

ClipPlayerComponent* CreateClipPlayerComponent(MemCategory category, int32_t creationMode) {
    return static_cast<ClipPlayerComponent*>(ClipPlayerComponent::Factory(category, creationMode));
}

void ClipPlayerComponentPostInit() {
    ClipPlayback::RegisterClipChangedCallback();
    // The renames let data stored under the old field names load into the present fields.
    RegisterFieldRename(ClipPlayerComponent::StaticTypeName(), kFieldNameSecondListOld, kFieldNameSecondList);
    RegisterFieldRename(ClipPlayerComponent::StaticTypeName(), kFieldNameOnlyWhileVisibleOld,
                        kFieldNameOnlyWhileVisible);
}

// A new player plays its default clip automatically and is never culled. Its lists start empty,
// and playbacks are made later from the clips.
ClipPlayerComponent::ClipPlayerComponent(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode), defaultWrapMode_(kPlaybackWrapNone), playAutomatically_(1),
      secondList_(0), visible_(0), cullingRule_(kCullAlwaysAnimate),
      notifiedTransforms_(PlayerList<TransformComponent*>()), transformChangeMask_(0),
      watchedRenderers_(PlayerList<RendererComponent*>()), boundRecords_(PlayerList<BoundCurveRecord>()),
      materialTargets_(PlayerList<MaterialTargetEntry>()),
      playbacks_(PlayerList<ClipPlayback*>()), activePlaybacks_{}, activeCount_(0), dirty_(0),
      managerNode_(this), synchronisedLayers_(PlayerList<int32_t>()), clips_(PlayerList<ObjectRef>()),
      queue_(PlayerList<PlayQueueEntry>()), walk_(nullptr), deferredDeletes_(PlayerList<ClipPlayback*>()) {}

// The releases come before the lists are freed because they still walk them: ReleasePlaybacks
// deletes through playbacks_, and ReleaseBindings looks at boundRecords_ to decide whether
// callbacks must be removed.
ClipPlayerComponent::~ClipPlayerComponent() {
    UnregisterRendererCallbacks();
    ReleasePlaybacks();
    ReleaseBindings();
    culling_.Unlink();
    FreeList(queue_);
    FreeList(clips_);
    FreeList(synchronisedLayers_);
    FreeList(playbacks_);
    FreeList(materialTargets_);
    FreeList(boundRecords_);
    FreeList(watchedRenderers_);
    FreeList(notifiedTransforms_);
    IntrusiveList::Unlink(&managerNode_);
}

// The player owns its playbacks, duplicates included, and this deletes them all. Pointers handed
// out by EnqueueClip or FindPlayback are dead afterwards.
void ClipPlayerComponent::ReleasePlaybacks() {
    for (ClipPlayback* playback : playbacks_)
        delete playback;
    playbacks_.clear();
    FreeDeferredPlaybacks();
    // Queue entries point at duplicates that playbacks_ owned, so they are dropped without a
    // delete of their own.
    queue_.clear();
    // The slots in activePlaybacks_ still point at deleted playbacks; a count of zero keeps the
    // blend from reading them.
    activeCount_ = 0;
}

KeyframeClip* ClipPlayerComponent::GetDefaultClip() const {
    return defaultClip_.GetAs<KeyframeClip>();
}

// Compares pointers alone. The callers take -1, which null also gives, as a sign that the playback
// is not this player's.
int32_t ClipPlayerComponent::IndexOf(const ClipPlayback* playback) const {
    for (uint32_t i = 0; i < playbacks_.size(); ++i) {
        if (playbacks_[i] == playback)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The clip's own mode wins; kPlaybackWrapNone means that it sets none, and then, as for a null
// clip, the player's default applies.
int32_t ClipPlayerComponent::WrapModeFor(KeyframeClip* clip) const {
    const int32_t mode = clip != nullptr ? clip->GetWrapMode() : kPlaybackWrapNone;
    return mode != kPlaybackWrapNone ? mode : defaultWrapMode_;
}

// Leaves the dirty bits to the caller. AddClip and RebuildPlaybacks both raise kPlayerDirtyRebind,
// which the new playback needs in order to get its curve map.
ClipPlayback* ClipPlayerComponent::AppendPlayback(KeyframeClip* clip, const char* name, double now) {
    auto* playback = new ClipPlayback();
    playback->AttachClip(name, clip, now, WrapModeFor(clip), false);
    playbacks_.push_back(playback);
    return playback;
}

// --- Playing by name ----------------------------------------------------------------------------

bool ClipPlayerComponent::PlayClip(const char* name, int32_t mode) {
    // Queued is compared as a whole value, not as a flag; other modes go on to FadeInState, which
    // tests them for the all-layers bit.
    if (mode == kPlayClipQueued)
        return EnqueueClip(name, 0.0f, false, kPlayClipSameLayer) != nullptr;
    return FadeInClip(name, 0.0f, mode);
}

bool ClipPlayerComponent::PlayDefaultClip(int32_t mode) {
    KeyframeClip* clip = GetDefaultClip();
    if (clip == nullptr)
        return false;
    RebuildPlaybacks();
    ClipPlayback* found = nullptr;
    for (ClipPlayback* playback : playbacks_) {
        // Duplicates play the same clip, so without the second test a queued copy could be taken
        // for the default playback. The search goes by clip rather than name, as AddClip may have
        // given the playback another name.
        if (playback->GetClip() == clip && !IsDuplicate(*playback)) {
            found = playback;
            break;
        }
    }
    if (found == nullptr) {
        LogMessage(
            FormatToString("The default clip '%s' has no playback on this player", clip->GetName()).c_str(),
            0, kClipPlayerSourceName, kClipPlayerLineNoDefaultPlayback, kLogModeWarning, GetId(), 0);
        return false;
    }
    if (mode == kPlayClipQueued)
        EnqueueState(found, 0.0f, false, kPlayClipSameLayer);
    else
        FadeInState(found, 0.0f, mode, true);
    return true;
}

namespace {

// The format has two places for the name, so it is passed twice; a null name is shown as empty
// text.
void ReportNoClip(const ClipPlayerComponent& player, const char* name, int line) {
    const char* shown = name != nullptr ? name : "";
    LogMessageForObject(FormatToString(kNoClipFormat, shown, shown).c_str(), 0, kClipPlayerSourceName, line,
                        kLogModeError, player.GetId());
}

void ReportNotListed(const ClipPlayerComponent& player, const ClipPlayback* playback, int line) {
    LogMessageForObject(
        FormatToString(kNotListedFormat, playback != nullptr ? playback->GetName().c_str() : "").c_str(), 0,
        kClipPlayerSourceName, line, kLogModeError, player.GetId());
}

} // namespace

bool ClipPlayerComponent::FadeInClip(const char* name, float fadeLength, int32_t mode) {
    ClipPlayback* playback = FindPlayback(name);
    if (playback == nullptr) {
        ReportNoClip(*this, name, kClipPlayerLineCrossFadeNoClip);
        return false;
    }
    // Flushing means that a direct play also drops what was queued on the layers it affects.
    FadeInState(playback, fadeLength, mode, true);
    return true;
}

bool ClipPlayerComponent::FadeClipWeight(const char* name, float target, float fadeLength) {
    ClipPlayback* playback = FindPlayback(name);
    if (playback == nullptr) {
        ReportNoClip(*this, name, kClipPlayerLineFadeWeightNoClip);
        return false;
    }
    FadeStateWeight(playback, target, fadeLength);
    return true;
}

// Returns the duplicate made for the queue, not the playback that bears the name. The player keeps
// ownership of it.
ClipPlayback* ClipPlayerComponent::EnqueueClip(const char* name, float fadeLength, bool playNow,
                                               int32_t mode) {
    ClipPlayback* playback = FindPlayback(name);
    if (playback == nullptr) {
        ReportNoClip(*this, name, kClipPlayerLineQueueNoClip);
        return nullptr;
    }
    return EnqueueState(playback, fadeLength, playNow, mode);
}

// Marks the duplicate instead of deleting it, so loops over playbacks_ stay valid. Its queue entry
// is left to the caller, and each caller here erases or clears it.
void ClipPlayerComponent::DropQueuedDuplicate(ClipPlayback* playback) {
    // Stop alone marks only an enabled duplicate; one that never started would stay in the list.
    playback->Stop();
    playback->SetFlags(kPlaybackRemove | kPlaybackQueued, true);
}

void ClipPlayerComponent::StopClipsByName(const char* name) {
    for (ClipPlayback* playback : playbacks_) {
        const bool duplicate = IsDuplicate(*playback);
        // A duplicate's own name carries the queue suffix, so it is matched by the name of the
        // playback it was made from.
        if ((duplicate && SameClipName(playback->GetSourceName(), name)) ||
            (!duplicate && SameClipName(playback->GetName(), name)))
            playback->Stop();
    }
    // The index moves on only when nothing was erased, because an erase brings the next entry into
    // slot i. If entries 0 and 1 both match, both are removed with i still at 0.
    for (uint32_t i = 0; i < queue_.size();) {
        ClipPlayback* playback = queue_[i].playback;
        if (SameClipName(playback->GetSourceName(), name)) {
            DropQueuedDuplicate(playback);
            queue_.erase(queue_.begin() + i);
        } else {
            ++i;
        }
    }
}

void ClipPlayerComponent::StopAllAndClearQueue() {
    for (ClipPlayback* playback : playbacks_)
        playback->Stop();
    // Must run before the queue is cleared, as the entries are what tells which duplicates are
    // still waiting.
    for (const PlayQueueEntry& entry : queue_)
        DropQueuedDuplicate(entry.playback);
    queue_.clear();
}

// Moves the time of the first playback of that name and nothing else: whether it is enabled and
// its weight stay as they are. The list is not built for this, so a player without playbacks does
// nothing.
void ClipPlayerComponent::RewindClip(const char* name) {
    for (ClipPlayback* playback : playbacks_) {
        if (SameClipName(playback->GetName(), name)) {
            playback->SetTime(0.0);
            return;
        }
    }
}

void ClipPlayerComponent::RewindAll() {
    for (ClipPlayback* playback : playbacks_)
        playback->SetTime(0.0);
}

void ClipPlayerComponent::SetWrapModeAll(int32_t mode) {
    // Kept for playbacks made later, which get it through WrapModeFor if their clip sets no mode.
    // The existing ones are changed below whatever their clip says.
    defaultWrapMode_ = mode;
    for (ClipPlayback* playback : playbacks_)
        playback->SetWrapMode(mode);
}

// Asks for the enabled flag, not for a weight, so a playback enabled at weight 0 counts as active.
// A duplicate answers to its own name and to its source's.
bool ClipPlayerComponent::IsClipActive(const char* name) const {
    for (const ClipPlayback* playback : playbacks_) {
        if (!playback->HasFlags(kPlaybackEnabled))
            continue;
        if (SameClipName(playback->GetName(), name) ||
            (IsDuplicate(*playback) && SameClipName(playback->GetSourceName(), name)))
            return true;
    }
    return false;
}

bool ClipPlayerComponent::IsAnyPlaying() const {
    for (const ClipPlayback* playback : playbacks_) {
        if (playback->HasFlags(kPlaybackEnabled))
            return true;
    }
    return false;
}

ClipPlayback* ClipPlayerComponent::FindPlayback(const char* name) {
    // Fills the list if it is still empty, so a clip can be played by name before anything else
    // has made the playbacks.
    RebuildPlaybacks();
    for (ClipPlayback* playback : playbacks_) {
        if (SameClipName(playback->GetName(), name))
            return playback;
    }
    return nullptr;
}

// --- Operations on playbacks --------------------------------------------------------------------

void ClipPlayerComponent::FadeInState(ClipPlayback* playback, float fadeLength, int32_t mode, bool flush) {
    // The mode is read as flags here; without the all-layers bit, playbacks on other layers are
    // left alone.
    const bool allLayers = (mode & kPlayClipAllLayers) != 0;
    const int32_t layer = playback != nullptr ? playback->GetLayer() : 0;
    // A fade no longer than the threshold is handled as an immediate switch.
    const bool fades = fadeLength > kCurveRangeThreshold;
    bool found = false;
    for (ClipPlayback* other : playbacks_) {
        if (!allLayers && other->GetLayer() != layer)
            continue;
        if (other == playback) {
            // Enabling and the weight change go together: a fade of 0.3 takes this playback
            // towards 1 while the others on the affected layers go towards 0 over the same 0.3.
            other->SetEnabled(true);
            if (fades)
                other->FadeTo(1.0f, fadeLength, false);
            else
                other->SetWeightNow(1.0f, false);
            other->SetFadeLength(fadeLength);
            found = true;
        } else if (fades) {
            other->FadeTo(0.0f, fadeLength, true);
        } else {
            other->Stop();
            // Stopping is followed by a zero weight, so that a playback enabled again later does
            // not come back with its old one.
            other->SetWeight(0.0f);
        }
    }
    if (flush) {
        for (uint32_t i = 0; i < queue_.size();) {
            ClipPlayback* queued = queue_[i].playback;
            // Entries on the affected layers go, since they would otherwise start later and take
            // over from what was just asked for. Those on other layers stay queued.
            if (allLayers || queued->GetLayer() == layer) {
                DropQueuedDuplicate(queued);
                queue_.erase(queue_.begin() + i);
            } else {
                ++i;
            }
        }
    }
    if (!found)
        ReportNotListed(*this, playback, kClipPlayerLineCrossFadeNotListed);
}

// Changes this one playback; unlike FadeInState it leaves the rest of the layer and the queue
// alone, so several playbacks can be mixed. The playback is enabled even when the target weight is
// 0.
void ClipPlayerComponent::FadeStateWeight(ClipPlayback* playback, float target, float fadeLength) {
    if (IndexOf(playback) < 0) {
        ReportNotListed(*this, playback, kClipPlayerLineFadeWeightNotListed);
        return;
    }
    playback->SetEnabled(true);
    playback->FadeTo(target, fadeLength, false);
    playback->SetFadeLength(fadeLength);
}

ClipPlayback* ClipPlayerComponent::EnqueueState(ClipPlayback* playback, float fadeLength, bool playNow,
                                                int32_t mode) {
    // A copy is queued so that the original can go on playing, and so that one clip can wait in
    // the queue several times.
    ClipPlayback* duplicate = DuplicatePlayback(playback);
    if (duplicate == nullptr) {
        ReportNotListed(*this, playback, kClipPlayerLineDuplicateFailed);
        return nullptr;
    }
    duplicate->SetFlags(kPlaybackQueued, true);
    // The duplicate is not in the queue at this point, so the flush inside FadeInState cannot drop
    // it.
    if (playNow)
        FadeInState(duplicate, fadeLength, mode, true);
    else
        queue_.push_back(PlayQueueEntry{mode, 0, fadeLength, duplicate});
    return duplicate;
}

// Makes a second playback of the same clip under the name with the queue suffix. It is appended to
// playbacks_, so the player owns it from then on; null means that the given playback is not in the
// list.
ClipPlayback* ClipPlayerComponent::DuplicatePlayback(ClipPlayback* playback) {
    RebuildPlaybacks();
    if (IndexOf(playback) < 0)
        return nullptr;
    const CoreString name = playback->GetName() + kQueuedDuplicateSuffix;
    auto* duplicate = new ClipPlayback();
    // The wrap mode comes from the playback rather than from the clip, so a mode set at run time
    // carries over to the copy.
    duplicate->AttachClip(name.c_str(), playback->GetClip(), FrameClock::Instance().GetTime(),
                          playback->GetWrapMode(), true);
    duplicate->SetSourceName(playback->GetName().c_str());
    duplicate->SetLayer(playback->GetLayer());
    // Both play the same clip, so the original's map fits the duplicate slot for slot, and a
    // resort is enough where a new clip would need a rebind.
    duplicate->BorrowCurveMap(*playback);
    // Clears what the set-up calls above may have raised. ApplyWithoutAdvance would merge such
    // bits into dirty_ and ask for more than the resort.
    duplicate->SetPlayerDirtyBits(0);
    playbacks_.push_back(duplicate);
    dirty_ |= kPlayerDirtyResort;
    return duplicate;
}

// Works only from an empty list. Once there are playbacks, AddClip and RemoveClip keep them in
// step with the clips, so a repeated call costs nothing and cannot reset what is playing.
void ClipPlayerComponent::RebuildPlaybacks() {
    if (!playbacks_.empty() || clips_.empty())
        return;
    playbacks_.reserve(clips_.size());
    const double now = FrameClock::Instance().GetTime();
    for (const ObjectRef& reference : clips_) {
        // References that no longer resolve come through as null and clips of another kind are
        // refused with a message; neither gets a playback, so the list may be shorter than clips_.
        if (KeyframeClip* clip = CheckClipKind(reference.GetAs<KeyframeClip>()))
            AppendPlayback(clip, clip->GetName(), now);
    }
    // OnPostLoad leaves the renderer callbacks out while there are no playbacks, so they are set
    // up here once the list exists.
    if (cullingRule_ == kCullUnlessRendererVisible)
        RefreshRendererCallbacks();
    dirty_ |= kPlayerDirtyRebind;
    UpdateManagerRegistration();
}

KeyframeClip* ClipPlayerComponent::CheckClipKind(KeyframeClip* clip) const {
    // Null passes through without a message; callers treat it just like a refused clip.
    if (clip == nullptr || clip->GetKind() == kClipKindPlayable)
        return clip;
    LogMessageForObject(FormatToString("The clip '%s' is not of the kind that the clip player on '%s' plays",
                                       clip->GetName(), GetName())
                            .c_str(),
                        0, kClipPlayerSourceName, kClipPlayerLineClipKind, kLogModeRefusal, clip->GetId());
    return nullptr;
}

// Shows the present state of the playbacks without moving their time, for instance after a weight
// was set by hand.
void ClipPlayerComponent::ApplyWithoutAdvance() {
    bool animating = false;
    for (ClipPlayback* playback : playbacks_) {
        // The bits are gathered from the whole list, even from playbacks that do not animate,
        // since a change to one of those can still call for a rebind or a resort.
        dirty_ |= playback->GetPlayerDirtyBits();
        playback->SetPlayerDirtyBits(0);
        animating = animating || PlaybackAnimates(*playback);
    }
    if (animating)
        ApplyCurves();
}

// --- Engine hooks -------------------------------------------------------------------------------

void ClipPlayerComponent::OnPostLoad(int32_t mode) {
    EnableableComponent::OnPostLoad(mode);
    // The enableable part calls the manager hooks only when its own answer changes; membership
    // also follows the world, the rule and the playbacks.
    UpdateManagerRegistration();
    // The culling rule may have changed with the loaded fields, so the old registrations go before
    // those of the present rule are made.
    UnregisterRendererCallbacks();
    culling_.Unlink();
    // Only the clip-bounds rule works its bounds out from the clips; the stored-bounds rule is
    // registered without that step.
    if (cullingRule_ == kCullUnlessClipBoundsVisible)
        UpdateClipBounds();
    if (cullingRule_ == kCullUnlessClipBoundsVisible || cullingRule_ == kCullUnlessStoredBoundsVisible)
        AddToCullingRegistry();
    if (cullingRule_ == kCullUnlessRendererVisible && !playbacks_.empty())
        RefreshRendererCallbacks();
    // Automatic play needs one of the load modes in kPlayerAutoPlayModes, an active entity and a
    // running world, so loading in any other state starts nothing.
    if (playAutomatically_ != 0 && (mode & kPlayerAutoPlayModes) != 0) {
        SceneEntity* entity = GetEntity();
        if (entity != nullptr && entity->IsActive() && IsWorldRunning())
            PlayDefaultClip(kPlayClipAllLayers);
    }
}

void ClipPlayerComponent::OnDeactivate(int32_t mode) {
    EnableableComponent::OnDeactivate(mode);
    UpdateManagerRegistration();
    // In this mode the playbacks, the queue and the bindings are kept, so the player can go on
    // where it was.
    if (mode == kDeactivateKeepPlaying)
        return;
    StopAllAndClearQueue();
    // Dropping the records also asks for a rebind, so the targets are looked up again before the
    // next use.
    ReleaseBindings();
}

void ClipPlayerComponent::OnEntityDestroying() {
    // Nothing outside may reach the player through its entity once the entity is gone: the
    // renderers, the culling registry and the manager let go of it now.
    UnregisterRendererCallbacks();
    culling_.Unlink();
    IntrusiveList::Unlink(&managerNode_);
    ReleaseBindings();
}

// Both manager hooks lead to the same update, which settles membership from the player's state
// rather than from which hook was called.
void ClipPlayerComponent::AddToManager() {
    UpdateManagerRegistration();
}

void ClipPlayerComponent::RemoveFromManager() {
    UpdateManagerRegistration();
}

void ClipPlayerComponent::TickFromManager(double now) {
    Tick(now);
}
