// ClipPlayerComponent's culling: the rule, the renderers it watches (rule 1), its bounds in the
// culling registry (rules 2 and 3), and the playback manager list that all of it selects.

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/playback_manager.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/math/transform_matrix.h"
#include "services/frame_clock/frame_clock.h"
#include "services/render_core/renderer_component.h"

namespace {

// The registry hands the client back as an untyped pointer, so the pointer registered with these
// calls must be a ClipPlayerComponent. The first call supplies the bounds to test, the second
// receives the outcome.
const CullingClientCalls kPlayerCullingCalls = {
    [](void* client, CenterExtentBounds& out) {
        static_cast<ClipPlayerComponent*>(client)->GetWorldBounds(out);
    },
    [](void* client, bool visible) { static_cast<ClipPlayerComponent*>(client)->SetVisible(visible); },
};

bool CullsByBounds(int32_t rule) {
    return rule == kCullUnlessClipBoundsVisible || rule == kCullUnlessStoredBoundsVisible;
}

} // namespace

// Decides membership afresh from the current state: the node is unlinked first, so each early
// return leaves the player in no list. Call it again after changing anything it reads, such as the
// enabled flag, visibility or the first playback being added.
void ClipPlayerComponent::UpdateManagerRegistration() {
    IntrusiveList::Unlink(&managerNode_);
    PlaybackManager* manager = PlaybackManager::Instance();
    if (manager == nullptr)
        return;
    // An entity that is going away may still answer from its cached activity.
    SceneEntity* entity = GetEntity();
    const bool entityActive = entity != nullptr && !entity->IsDestroying() && entity->IsActive();
    if (!IsWorldRunning()) {
        // Outside play every player of an active entity ticks, so edits show at once.
        if (entityActive)
            manager->FirstList().PushBack(&managerNode_);
        // Returns before the enabled flag, the visibility, the playbacks and the list choice are
        // looked at, so none of them matters while the world is not running.
        return;
    }
    if (!GetEnabled() || (visible_ == 0 && cullingRule_ != kCullAlwaysAnimate))
        return;
    if (!entityActive || playbacks_.empty())
        return;
    (secondList_ != 0 ? manager->SecondList() : manager->FirstList()).PushBack(&managerNode_);
}

// The flag is kept even when the player is in no list; a later registration while the world runs
// then reads it.
void ClipPlayerComponent::SetSecondList(bool secondList) {
    secondList_ = secondList ? 1 : 0;
    if (!managerNode_.IsLinked())
        return;
    IntrusiveList::Unlink(&managerNode_);
    if (PlaybackManager* manager = PlaybackManager::Instance())
        (secondList ? manager->SecondList() : manager->FirstList()).PushBack(&managerNode_);
}

// The old rule is left before the new one is stored and entered, so its callbacks or registration
// do not outlive it. Going from 0 to 2, for example, unlinks the manager node, computes the clip
// bounds and joins the registry; a later SetVisible can put the player back in a manager list.
void ClipPlayerComponent::SetCullingRule(int32_t rule) {
    if (rule == cullingRule_)
        return;
    LeaveCullingForRule(cullingRule_);
    cullingRule_ = rule;
    EnterCullingForRule(rule);
}

void ClipPlayerComponent::LeaveCullingForRule(int32_t rule) {
    if (rule == kCullUnlessRendererVisible)
        UnregisterRendererCallbacks();
    else if (CullsByBounds(rule))
        culling_.Unlink();
    else if (rule == kCullAlwaysAnimate)
        IntrusiveList::Unlink(&managerNode_);
}

void ClipPlayerComponent::EnterCullingForRule(int32_t rule) {
    // The bounds are computed before joining the registry, since GetWorldBounds answers from
    // clipBounds_ under this rule.
    if (rule == kCullUnlessClipBoundsVisible)
        UpdateClipBounds();
    if (CullsByBounds(rule))
        AddToCullingRegistry();
    // Without playbacks there is nothing to animate, so no renderer is watched yet.
    if (rule == kCullUnlessRendererVisible && !playbacks_.empty())
        RefreshRendererCallbacks();
    if (rule == kCullAlwaysAnimate && !managerNode_.IsLinked())
        UpdateManagerRegistration();
}

// The link check makes repeated calls harmless: a player already registered is not added twice.
void ClipPlayerComponent::AddToCullingRegistry() {
    if (!culling_.IsLinked())
        CullingRegistry::Instance().Add(culling_, this, kPlayerCullingCalls);
}

void ClipPlayerComponent::GetWorldBounds(CenterExtentBounds& out) {
    CenterExtentBounds local;
    if (cullingRule_ == kCullUnlessClipBoundsVisible)
        local = clipBounds_;
    else if (cullingRule_ == kCullUnlessStoredBoundsVisible)
        local = storedBounds_;
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // With no transform the local bounds are handed out unchanged, as if local and world space
    // were the same.
    if (transform == nullptr) {
        out = local;
        return;
    }
    TransformCenterExtentBounds(transform->GetLocalToWorldMatrix(), local, out);
}

// --- Renderer watching (rule 1) -----------------------------------------------------------------

void ClipPlayerComponent::RefreshRendererCallbacks() {
    // Dropping the old callbacks first keeps a renderer from being registered twice when the
    // hierarchy is walked again.
    UnregisterRendererCallbacks();
    SceneEntity* entity = GetEntity();
    if (TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr)
        RegisterRendererCallbacks(transform);
    UpdateVisibility();
}

// Walks the transform and its descendants depth first. Each renderer goes into watchedRenderers_
// together with its callback, so UnregisterRendererCallbacks can undo exactly what was added, even
// if the hierarchy has changed since.
void ClipPlayerComponent::RegisterRendererCallbacks(TransformComponent* transform) {
    if (SceneEntity* entity = transform->GetEntity()) {
        auto* renderer =
            static_cast<RendererComponent*>(entity->QueryComponentDerivedFrom(RendererComponent::kTypeId));
        if (renderer != nullptr) {
            watchedRenderers_.push_back(renderer);
            RendererAddVisibilityCallback(renderer, &ClipPlayerComponent::OnRendererVisibility, this);
        }
    }
    for (int32_t i = 0; i < transform->GetChildCount(); ++i) {
        if (TransformComponent* child = transform->GetChild(i))
            RegisterRendererCallbacks(child);
    }
}

void ClipPlayerComponent::UnregisterRendererCallbacks() {
    for (RendererComponent* renderer : watchedRenderers_)
        RendererRemoveVisibilityCallback(renderer, &ClipPlayerComponent::OnRendererVisibility, this);
    watchedRenderers_.clear();
}

void ClipPlayerComponent::OnRendererVisibility(void* user, RendererComponent* renderer, int32_t event) {
    auto* player = static_cast<ClipPlayerComponent*>(user);
    switch (event) {
    case kRendererBecameVisible:
        // One visible renderer is enough, so the others need no check.
        player->SetVisible(true);
        break;
    case kRendererBecameInvisible:
        // Another renderer may still be in view, so the whole list is looked at again: with two
        // visible, losing one leaves visible_ at 1.
        player->UpdateVisibility();
        break;
    case kRendererGoingAway: {
        // The renderer is being destroyed: it is only forgotten, never called again.
        CoreVector<RendererComponent*>& watched = player->watchedRenderers_;
        for (uint32_t i = 0; i < watched.size(); ++i) {
            if (watched[i] == renderer) {
                // The order of the list carries no meaning, so the last entry fills the gap:
                // removing A from A, B, C leaves C, B.
                watched[i] = watched.back();
                watched.pop_back();
                break;
            }
        }
        // Runs after the removal so that the flag of the departing renderer is no longer read.
        player->UpdateVisibility();
        break;
    }
    default:
        break;
    }
}

// An empty list counts as not visible, so under rule 1 a player with no renderers stays out of the
// manager lists while the world runs.
void ClipPlayerComponent::UpdateVisibility() {
    bool visible = false;
    for (const RendererComponent* renderer : watchedRenderers_)
        visible = visible || RendererVisibleFlag(renderer);
    visible_ = visible ? 1 : 0;
    AfterVisibilityChanged();
}

void ClipPlayerComponent::SetVisible(bool visible) {
    visible_ = visible ? 1 : 0;
    AfterVisibilityChanged();
}

// Outside play the new flag is stored but membership stays as it is, since it does not depend on
// visibility there.
void ClipPlayerComponent::AfterVisibilityChanged() {
    if (!IsWorldRunning())
        return;
    // Taken before the update, which unlinks and may relink the node. Without it, a second
    // renderer coming into view would tick a player that was already listed once more.
    const bool wasListed = managerNode_.IsLinked();
    UpdateManagerRegistration();
    // Coming into view starts animating in this frame, not the next.
    if (!wasListed && managerNode_.IsLinked())
        Tick(FrameClock::Instance().GetTime());
}
