#pragma once
// ClipPlayerComponent (TypeId 111): plays KeyframeClips on its entity. It keeps a list of clip
// references and a default clip, makes one ClipPlayback per referenced clip (on demand, the first
// time a playback is asked for by name), and plays, cross-fades, weight-fades, queues, stops and
// rewinds them by clip name. The PlaybackManager ticks it: the enabled playbacks advance (their
// events reach the entity's script components), the play queue starts the entries whose time has
// come, and the curves are applied (through the bound-curve records of curve binding).
//
//   player->PlayClip("walk", kPlayClipSameLayer);           // fade the others on walk's layer out
//   player->EnqueueClip("wave", 0.3f, false, kPlayClipSameLayer);  // a duplicate, started when the
//                                                           // layer has 0.3 s left
//   ... every frame: PlaybackManager::Instance()->UpdateAll() ...
//
// Culling rules decide whether it animates while out of view: 0 always, 1 while one of the
// renderers under its transform is visible (it watches them), 2 while the union of its clips'
// bounds is in view, 3 while its stored bounds are (2 and 3 through the culling registry). The
// rule, the enabled flag, the entity's activity and whether the world runs decide which manager
// list, if any, it is in (UpdateManagerRegistration).
//
// Callbacks that run inside a tick (clip events into script methods, renderer visibility) may add,
// remove and stop playbacks: playbacks removed while the tick walks the list are freed when it is
// over, and the array of playbacks stopped in the tick grows with the list.
//
// Stored form, version 3, after the EnableableComponent part, inside the class-top field in the
// schema and tolerant passes:
//   default clip (reference, flags 0x800); clips (vector of references, flags 0x800; binary: count,
//   then the references); default wrap mode (int); play automatically (bool, flags 0x800); tick in
//   the second phase (bool); align to 4; culling rule (int); stored bounds (centre, extent).
// The tolerant pass maps the version-2 visibility byte to culling rule 1 (a stored rule overrides).
//
// Failures are reported (LogMessageForObject with the component's id unless noted) and the
// operation skipped: see the line constants below. Main thread only.

#include <cstdint>

#include "animation/keyframe/bound_curve_record.h"
#include "animation/keyframe/clip_playback.h"
#include "core/entities/enableable_component.h"
#include "core/math/center_extent_bounds.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/class_registration.h"
#include "core/objects/object_ref.h"
#include "services/intrusive_list/intrusive_list.h"
#include "services/render_core/culling_registry.h"

class ClipPlayerComponent;
class KeyframeClip;
class RendererComponent;
class TransformComponent;

// Where the player's reports come from, and their lines.
inline constexpr const char* kClipPlayerSourceName = "clip_player_component.cpp";
inline constexpr int kClipPlayerFactoryLine = 94;
inline constexpr int kClipPlayerLineNoDefaultPlayback = 405; // mode 4, LogMessage
inline constexpr int kClipPlayerLineFadeWeightNoClip = 418;
inline constexpr int kClipPlayerLineCrossFadeNoClip = 426;
inline constexpr int kClipPlayerLineQueueNoClip = 435;
inline constexpr int kClipPlayerLineFadeWeightNotListed = 459;
inline constexpr int kClipPlayerLineCrossFadeNotListed = 521;
inline constexpr int kClipPlayerLineDuplicateFailed = 529;
inline constexpr int kClipPlayerLineTickTemporary = 1919;
inline constexpr int kClipPlayerLineClipKind = 2117; // mode 0x200, the clip's id

// PlayClip, FadeInClip and queue modes: 4 fades every layer, 1 queues (PlayClip only).
inline constexpr int32_t kPlayClipSameLayer = 0;
inline constexpr int32_t kPlayClipQueued = 1;
inline constexpr int32_t kPlayClipAllLayers = 4;

// Culling rules.
enum ClipPlayerCullingRule : int32_t {
    kCullAlwaysAnimate = 0,
    kCullUnlessRendererVisible = 1,
    kCullUnlessClipBoundsVisible = 2,
    kCullUnlessStoredBoundsVisible = 3,
};

// The frame defaults of AddClip: no bound given.
inline constexpr int32_t kAddClipNoFirstFrame = INT32_MIN;
inline constexpr int32_t kAddClipNoLastFrame = INT32_MAX;

// What a queued duplicate's name adds to the name of the playback it copies.
inline constexpr const char* kQueuedDuplicateSuffix = " (queued)";

// The largest number of playbacks the blend step weighs with one mask.
inline constexpr uint32_t kMaxActivePlaybacks = 32;

// Post-load modes that start the default clip of a player that plays automatically.
inline constexpr int32_t kPlayerAutoPlayModes = 0xd;
// The deactivation mode that leaves the playbacks playing.
inline constexpr int32_t kDeactivateKeepPlaying = 1;

// One entry of the play queue: started when the time left on its layer (or, mode 4, on every
// layer) is not more than its fade length.
struct PlayQueueEntry {
    int32_t mode;
    int32_t reserved; // always 0
    float fadeLength;
    ClipPlayback* playback;
};
static_assert(sizeof(void*) != 4 || sizeof(PlayQueueEntry) == 16, "mode, 0, fade length, playback");

// The largest time left over every enabled playback, and over those of one layer.
struct LayerTimeLeft {
    float allLayers;
    float layer;
};

using ClipPlayerNode = IntrusiveListOwnedNode<ClipPlayerComponent>;

// Clip names compare exactly: equal length and equal bytes (null is the empty name).
bool SameClipName(const CoreString& name, const char* text);
// The playback takes part in the apply step: it has a clip, is enabled and weighs something.
bool PlaybackAnimates(const ClipPlayback& playback);

class ClipPlayerComponent : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(ClipPlayerComponent, EnableableComponent, 111)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    static constexpr int32_t kSerializedVersion = 3;

    ClipPlayerComponent(MemCategory category, int32_t creationMode);
    // Leaves the renderers it watches, frees its playbacks, bindings and lists and leaves the culling
    // registry and the manager; touches neither its entity nor its clips (either may be gone).
    ~ClipPlayerComponent() override;

    // --- Playing by clip name (names compare exactly: equal length, equal bytes).
    // Mode 1 queues (EnqueueClip (name, 0, false, 0)); any other mode cross-fades at once
    // (FadeInClip (name, 0, mode)). True when the clip's playback was found.
    bool PlayClip(const char* name, int32_t mode);
    // The default clip's playback, cross-faded in (or queued with mode 1). False when there is no
    // default clip, or (reported, mode 4) no playback for it.
    bool PlayDefaultClip(int32_t mode);
    bool FadeInClip(const char* name, float fadeLength, int32_t mode);
    bool FadeClipWeight(const char* name, float target, float fadeLength);
    // The queued (or, with playNow, started) duplicate, or null.
    ClipPlayback* EnqueueClip(const char* name, float fadeLength, bool playNow, int32_t mode);
    // Stops the clip's playback and its duplicates; its queue entries are dropped (those duplicates
    // are deleted on the next tick).
    void StopClipsByName(const char* name);
    void StopAllAndClearQueue();
    void RewindClip(const char* name);
    void RewindAll();
    void SetWrapModeAll(int32_t mode);
    // True when the clip's playback, or an enabled duplicate of it, is enabled.
    bool IsClipActive(const char* name) const;
    bool IsAnyPlaying() const;
    // Builds the playbacks when there are none yet; the first playback with that name, or null.
    ClipPlayback* FindPlayback(const char* name);

    // --- The clip list.
    // Adds the clip under the name (a new clip copied from it when the name differs, a bound is
    // given or a loop frame is asked for), replacing a clip reference of that name.
    void AddClip(KeyframeClip* clip, const char* name, int32_t firstFrame = kAddClipNoFirstFrame,
                 int32_t lastFrame = kAddClipNoLastFrame, bool addLoopFrame = false);
    void RemoveClip(KeyframeClip* clip);
    void RemoveClip(const char* name);
    void SetDefaultClip(const ObjectRef& clip) { defaultClip_ = clip; }
    KeyframeClip* GetDefaultClip() const;
    const ObjectRef& DefaultClipRef() const { return defaultClip_; }
    int32_t GetClipCount() const { return static_cast<int32_t>(clips_.size()); }
    CoreVector<ObjectRef>& Clips() { return clips_; }
    const CoreVector<ObjectRef>& Clips() const { return clips_; }
    // The clip when its kind is playable (1); null for null; other kinds are refused with a report.
    KeyframeClip* CheckClipKind(KeyframeClip* clip) const;

    // --- Settings.
    void SetCullingRule(int32_t rule);
    int32_t GetCullingRule() const { return cullingRule_; }
    // When in a manager list, moves to the list the flag selects.
    void SetSecondList(bool secondList);
    bool GetSecondList() const { return secondList_ != 0; }
    bool GetPlayAutomatically() const { return playAutomatically_ != 0; }
    void SetPlayAutomatically(bool play) { playAutomatically_ = play ? 1 : 0; }
    int32_t GetDefaultWrapMode() const { return defaultWrapMode_; }
    void SetDefaultWrapMode(int32_t mode) { defaultWrapMode_ = mode; }
    const CenterExtentBounds& GetStoredBounds() const { return storedBounds_; }
    void SetStoredBounds(const CenterExtentBounds& bounds) { storedBounds_ = bounds; }
    const CenterExtentBounds& GetClipBounds() const { return clipBounds_; }
    CoreVector<int32_t>& SynchronisedLayers() { return synchronisedLayers_; }
    // Collects the playbacks' dirty bits and applies the curves when some playback animates.
    void ApplyWithoutAdvance();

    // --- Operations on playbacks.
    // Cross-fade: p fades in (weight 1), the others of its layer (every layer when mode & 4) fade
    // out, or switch at once when the fade is not above the fade threshold. flush drops the queue
    // entries of those layers.
    void FadeInState(ClipPlayback* playback, float fadeLength, int32_t mode, bool flush);
    void FadeStateWeight(ClipPlayback* playback, float target, float fadeLength);
    ClipPlayback* EnqueueState(ClipPlayback* playback, float fadeLength, bool playNow, int32_t mode);
    // A copy of p (flag 0x100) appended to the list; null when p is not in the list.
    ClipPlayback* DuplicatePlayback(ClipPlayback* playback);
    void RebuildPlaybacks();

    // --- The tick and the apply step.
    // The manager's entry point, Tick; virtual, like the apply step, so that a stand-in player can
    // watch what the manager and the tick hand it.
    virtual void TickFromManager(double now);
    void Tick(double now);
    // Bindings and order brought up to date, then the bound records blended and written.
    virtual void ApplyCurves();
    // Fills the active playbacks (those that blend by layer, in list order) and, when that set
    // changed, each record's mask of the active playbacks with a curve for it. False when 32 were
    // found before the end of the list: the masks cannot say which playbacks take part.
    bool BuildActiveMask();
    // Announces the apply to the top-most bound transforms with the binding's change mask (and the
    // second-phase bit for a player in the second list).
    void NotifyBoundTransforms();
    // Starts the queue entries whose time has come; true when one was started.
    bool RunPlayQueue();
    LayerTimeLeft GetLayerTimeLeft(int32_t layer) const;
    void AlignLayerTiming(int32_t layer);

    // --- Binding (curve binding makes the records; a player without a transform has none).
    void RebuildBindings();
    void ReleaseBindings();
    // The lifetime callback for a bound owner that goes away.
    static void OnBoundObjectDestroyed(void* watched, void* player);

    // --- Engine hooks.
    // The post-load and activation hook: culling set up afresh, and with play automatically (and
    // mode & 0xd) the default clip starts when the entity is active and the world runs.
    void OnPostLoad(int32_t mode);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    // Unless mode is 1: every playback stops, the queue empties and the bindings go.
    void OnDeactivate(int32_t mode) override;
    // The entity goes away: the player lets go of everything that points at it from outside.
    void OnEntityDestroying() override;
    // Membership follows UpdateManagerRegistration.
    void AddToManager() override;
    void RemoveFromManager() override;
    // Joins the first or second list of the playback manager, or none (see the header comment).
    virtual void UpdateManagerRegistration();
    // The culling bounds of the rule (clip bounds for 2, stored bounds for 3, empty otherwise)
    // through the entity transform's local-to-world matrix.
    void GetWorldBounds(CenterExtentBounds& out);

    // --- Visibility (rules 1 to 3).
    void RefreshRendererCallbacks();
    void RegisterRendererCallbacks(TransformComponent* transform);
    void UnregisterRendererCallbacks();
    static void OnRendererVisibility(void* player, RendererComponent* renderer, int32_t event);
    void UpdateVisibility();
    void SetVisible(bool visible);
    bool IsVisible() const { return visible_ != 0; }
    void UpdateClipBounds();
    CenterExtentBounds ComputeLocalBounds() const;

    // --- State (tests, the blend step, the manager).
    const CoreVector<ClipPlayback*>& Playbacks() const { return playbacks_; }
    const CoreVector<PlayQueueEntry>& PlayQueue() const { return queue_; }
    const CoreVector<RendererComponent*>& WatchedRenderers() const { return watchedRenderers_; }
    CoreVector<BoundCurveRecord>& BoundRecords() { return boundRecords_; }
    CoreVector<MaterialTargetEntry>& MaterialTargets() { return materialTargets_; }
    CoreVector<TransformComponent*>& NotifiedTransforms() { return notifiedTransforms_; }
    uint32_t GetTransformChangeMask() const { return transformChangeMask_; }
    void SetTransformChangeMask(uint32_t mask) { transformChangeMask_ = mask; }
    ClipPlayback* const* ActivePlaybacks() const { return activePlaybacks_; }
    uint32_t GetActiveCount() const { return activeCount_; }
    uint32_t GetDirtyBits() const { return dirty_; }
    ClipPlayerNode& ManagerNode() { return managerNode_; }
    bool IsInManagerList() const { return managerNode_.IsLinked(); }
    CullingRegistration& GetCullingRegistration() { return culling_; }

private:
    // The walk of one tick over the playback list, for deletions made by its callbacks.
    struct TickWalk {
        uint32_t index;      // the playback being advanced
        bool currentRemoved; // a callback removed it from the list
        bool walking;        // the walk is still running (later steps of the tick may follow)
    };

    // Deletes the playback at index and the queue entries that name it; inside a tick's walk the
    // playback leaves the list now and is freed when the tick is over.
    void DeletePlaybackAt(uint32_t index);
    void FreeDeferredPlaybacks();
    // Appends a playback attached to the clip (the default wrap mode when the clip has none).
    ClipPlayback* AppendPlayback(KeyframeClip* clip, const char* name, double now);
    int32_t WrapModeFor(KeyframeClip* clip) const;
    int32_t IndexOf(const ClipPlayback* playback) const;
    // Queued duplicates leaving the queue unplayed are deleted on the next tick.
    static void DropQueuedDuplicate(ClipPlayback* playback);
    void LeaveCullingForRule(int32_t rule);
    void EnterCullingForRule(int32_t rule);
    void AddToCullingRegistry();
    void ReleasePlaybacks();
    void AfterVisibilityChanged();
    // Erases the matching clip references; when one went, the matching playbacks go too.
    template <class ReferenceMatches, class PlaybackMatches>
    void RemoveClipsMatching(ReferenceMatches referenceMatches, PlaybackMatches playbackMatches);
    // The binary passes: the same fields read or written in one order.
    template <class Pass> void TransferBinary(Pass& pass);

    int32_t defaultWrapMode_;
    uint8_t playAutomatically_;
    uint8_t secondList_;
    uint8_t visible_;
    int32_t cullingRule_;
    CoreVector<TransformComponent*> notifiedTransforms_;
    uint32_t transformChangeMask_;
    CoreVector<RendererComponent*> watchedRenderers_;
    CoreVector<BoundCurveRecord> boundRecords_;
    CoreVector<MaterialTargetEntry> materialTargets_;
    CoreVector<ClipPlayback*> playbacks_;
    ClipPlayback* activePlaybacks_[kMaxActivePlaybacks];
    uint32_t activeCount_;
    uint32_t dirty_;
    ClipPlayerNode managerNode_;
    CoreVector<int32_t> synchronisedLayers_;
    ObjectRef defaultClip_;
    CoreVector<ObjectRef> clips_;
    CoreVector<PlayQueueEntry> queue_;
    CenterExtentBounds clipBounds_;
    CenterExtentBounds storedBounds_;
    CullingRegistration culling_;
    // The walk of the tick in progress (null outside a tick) and the playbacks it will free.
    TickWalk* walk_;
    CoreVector<ClipPlayback*> deferredDeletes_;
};

// The class's factory and set-up entry under their own names.
ClipPlayerComponent* CreateClipPlayerComponent(MemCategory category, int32_t creationMode);
inline TypeId ClipPlayerComponentClassInit() {
    return ClipPlayerComponent::InitClipPlayerComponentClass();
}
// The post-initialisation callback: installs the clip-users hook and registers the field renames.
void ClipPlayerComponentPostInit();

// Stored field names, current and old, of the two renamed fields.
inline constexpr const char* kFieldNameSecondList = "tickInSecondPhase";
inline constexpr const char* kFieldNameSecondListOld = "secondPhase";
inline constexpr const char* kFieldNameOnlyWhileVisible = "onlyWhileVisible";
inline constexpr const char* kFieldNameOnlyWhileVisibleOld = "whileVisible";
