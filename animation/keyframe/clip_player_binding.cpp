// ClipPlayerComponent's bindings: the rebuild from its playbacks' clips, and their release when
// clips change, a bound owner goes away or the player is deactivated.

#include "animation/keyframe/clip_player_component.h"
#include "animation/keyframe/curve_binding.h"
#include "animation/keyframe/type_tree_cache.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "services/lifetime_callbacks/lifetime_callback_registry.h"

// Turns the clips of the player's playbacks into one flat list of bound records and takes that
// list down again. A rebuild gathers the binding keys of the clips into one map, binds them from
// the entity's transform, registers a destroy callback for the record owners, then fills each
// playback's curve map from the same key map, so slot k of a curve map belongs to record k.
// ReleaseBindings drops the records and raises kPlayerDirtyRebind, which a rebuild clears again.
void ClipPlayerComponent::RebuildBindings() {
    BindingKeyMap map;
    InitBindingKeyMap(map);
    SceneEntity* entity = GetEntity();
    TransformComponent* root = entity != nullptr ? entity->GetTransform() : nullptr;
    LifetimeCallbackRegistry& callbacks = LifetimeCallbackRegistry::Instance();
    // The callbacks of the previous binding go first, while boundRecords_ still tells whether any
    // were registered; otherwise the owners of dropped records would go on calling this player.
    if (!boundRecords_.empty()) {
        callbacks.Select(this);
        callbacks.RemoveAll();
    }

    if (root != nullptr) {
        uint32_t nextIndex = 0;
        for (ClipPlayback* playback : playbacks_) {
            if (KeyframeClip* clip = playback->GetClip())
                CollectBindingKeys(map, *clip, nextIndex);
        }
        BindAllCurves(TypeTreeCache::Instance(), map, *root, boundRecords_, materialTargets_,
                      notifiedTransforms_, transformChangeMask_);
        callbacks.Select(this);
        for (const BoundCurveRecord& record : boundRecords_) {
            if (record.owner != nullptr)
                callbacks.Register(record.owner, &ClipPlayerComponent::OnBoundObjectDestroyed);
        }
        // Duplicates stand in playbacks_ too, so here they trade a borrowed map for one of their
        // own.
        for (ClipPlayback* playback : playbacks_) {
            playback->ReleaseCurveMap();
            playback->AllocateCurveMap(static_cast<uint32_t>(map.size()));
            if (KeyframeClip* clip = playback->GetClip())
                BindPlaybackCurves(map, *clip, boundRecords_, *playback);
        }
    } else {
        // Without a transform nothing can be bound: records kept from an earlier rebuild would
        // write into objects that may be gone.
        boundRecords_.clear();
        materialTargets_.clear();
        notifiedTransforms_.clear();
        transformChangeMask_ = 0;
        for (ClipPlayback* playback : playbacks_)
            playback->ReleaseCurveMap();
    }
    dirty_ &= ~kPlayerDirtyRebind;
    // A count of zero makes the next BuildActiveMask see a difference as soon as one playback
    // takes part, so the new records get their masks even when the same playbacks are active as
    // before.
    activeCount_ = 0;
}

void ClipPlayerComponent::ReleaseBindings() {
    // No records means no callbacks to remove, and the rebind bit stays as it was.
    if (boundRecords_.empty())
        return;
    LifetimeCallbackRegistry& callbacks = LifetimeCallbackRegistry::Instance();
    callbacks.Select(this);
    callbacks.RemoveAll();
    boundRecords_.clear();
    materialTargets_.clear();
    dirty_ |= kPlayerDirtyRebind;
}

// One dying owner costs the player all its records, not just those of that owner.
void ClipPlayerComponent::OnBoundObjectDestroyed(void* /*watched*/, void* player) {
    static_cast<ClipPlayerComponent*>(player)->ReleaseBindings();
}
