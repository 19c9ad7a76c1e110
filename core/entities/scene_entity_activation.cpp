// SceneEntity activation: the cached answer, the walk over the subtree and the active-entity lists.

#include <string>

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/scene_entity_shared.h"
#include "core/entities/transform_component.h"
#include "services/activation_queue/activation_queue.h"
#include "services/log/log_service.h"

namespace {

// Calls visit(entity) for the entity of every child transform, in child order. The transform and
// its child list are looked up again on every step: what a visit does (activating components) may
// change the list or destroy the transform.
template <class Visit> void ForEachChildEntity(const SceneEntity& parent, Visit visit) {
    // The loop ends when the transform is gone or i reaches the child count as it stands at that
    // step. A null child, or one without an entity, is passed over.
    for (int32_t i = 0;; ++i) {
        TransformComponent* transform = parent.GetTransform();
        if (transform == nullptr || i >= transform->GetChildCount())
            return;
        TransformComponent* child = transform->GetChild(i);
        SceneEntity* childEntity = child != nullptr ? child->GetEntity() : nullptr;
        if (childEntity != nullptr)
            visit(*childEntity);
    }
}

} // namespace

ActiveEntityListPair& SceneEntity::ActiveEntityLists() {
    // Never destroyed: entities may still unlink themselves while statics go away at exit.
    static ActiveEntityListPair* lists = new ActiveEntityListPair();
    return *lists;
}

IntrusiveList& SceneEntity::ActiveListForTag() const {
    ActiveEntityListPair& lists = ActiveEntityLists();
    return tag_ != 0 ? lists.tagged : lists.untagged;
}

bool SceneEntity::IsActivationBlocked() const {
    return isDestroying_ != 0;
}

bool SceneEntity::IsActive() {
    if (activeCache_ != kActiveCacheUnknown)
        return activeCache_ != 0;
    const bool own = isActive_ != 0 && !IsPersistent() && !IsActivationBlocked();
    // Stored before the transform is looked up, because resolving it may load objects that ask
    // this entity again; they get this provisional answer instead of starting the computation
    // anew.
    activeCache_ = own ? 1 : 0;
    TransformComponent* transform = GetTransform();
    if (transform == nullptr)
        return activeCache_ != 0;
    TransformComponent* parent = transform->GetParent();
    if (parent == nullptr)
        return activeCache_ != 0;
    SceneEntity* parentEntity = parent->GetEntity();
    // The own answer is tested first, so an entity that is off by itself does not ask its parents.
    // Otherwise the question climbs the chain, and each entity asked caches its result. A parent
    // transform without an entity counts as inactive.
    activeCache_ = (own && parentEntity != nullptr && parentEntity->IsActive()) ? 1 : 0;
    return activeCache_ != 0;
}

bool SceneEntity::IsActiveInHierarchyUncached() const {
    TransformComponent* transform = GetTransform();
    TransformComponent* parent = transform != nullptr ? transform->GetParent() : nullptr;
    if (parent == nullptr)
        return isActive_ != 0;
    if (isActive_ == 0)
        return false;
    SceneEntity* parentEntity = parent->GetEntity();
    return parentEntity != nullptr && parentEntity->IsActiveInHierarchyUncached();
}

// Changes flags only. The cached answers stay as they were until an activation walk runs, which is
// why SetActive starts one right after.
void SceneEntity::SetActiveRecursively(bool value) {
    ForEachChildEntity(*this, [&](SceneEntity& child) { child.SetActiveRecursively(value); });
    isActive_ = value ? 1 : 0;
}

void SceneEntity::SetActive(bool value) {
    if (IsActivationBlocked()) {
        const std::string text =
            FormatToString("Entity '%s' cannot be activated or deactivated now", GetName());
        LogMessage(text.c_str(), 0, kSceneEntitySourceName, kEntityLineSetActiveBlocked, kLogModeError, 0, 0);
        return;
    }
    SetActiveRecursively(value);
    RunActivation(0);
}

// Sets this entity's flag alone, unlike SetActive: a child whose own flag is 0 stays inactive
// after the walk.
void SceneEntity::Activate() {
    if (IsActive())
        return;
    isActive_ = 1;
    RunActivation(0);
}

void SceneEntity::Deactivate(int32_t mode) {
    if (IsActive()) {
        isActive_ = 0;
        RunActivation(mode);
    } else {
        // The entity was inactive already, so its answer cannot change and no walk is needed;
        // clearing the flag keeps it off when its parent becomes active later.
        isActive_ = 0;
    }
}

// With the cache unknown there is no old answer to correct, and the next IsActive computes a
// current one.
void SceneEntity::RefreshActivation() {
    if (activeCache_ != kActiveCacheUnknown)
        RunActivation(0);
}

void SceneEntity::RunActivation(int32_t mode) {
    ActivationSet set;
    ActivateRecursively(mode, set);
    ActivationQueue::Run(set, kPostLoadActivated);
}

void SceneEntity::ActivateRecursively(int32_t mode, ActivationSet& set) {
    if (inActivationWalk_ != 0) {
        ReportForEntity(this, kEntityLineActivationReentered,
                        FormatToString("Entity '%s' is already being activated or deactivated", GetName()));
        return;
    }
    inActivationWalk_ = 1;
    bool newActive;
    bool changed;
    if (activeCache_ == kActiveCacheUnknown) {
        newActive = IsActive();
        // A first answer counts as a change even when it is inactive, so the components are
        // brought in line with it either way.
        changed = true;
    } else {
        const bool oldActive = activeCache_ != 0;
        // Without this reset IsActive would return the old answer. If the cache held 1 and the
        // flag is now 0, the new answer is 0 and changed is true.
        activeCache_ = kActiveCacheUnknown;
        newActive = IsActive();
        changed = newActive != oldActive;
    }

    // Comes after this entity's answer is settled, because each child's IsActive asks its parent.
    // It also runs when nothing changed here, since the flags of the children may differ.
    ForEachChildEntity(*this, [&](SceneEntity& child) { child.ActivateRecursively(mode, set); });

    if (changed) {
        for (uint32_t i = 0; i < components_.size(); ++i) {
            EntityComponent* component = GetComponentAt(static_cast<int32_t>(i));
            if (component == nullptr)
                continue;
            if (newActive) {
                component->SetEntity(this);
                ActivationQueue::Add(set, component, 0, 0, -1);
            } else {
                // Deactivation happens at once, during the walk, whereas activation is only queued
                // until the whole subtree has been visited.
                component->Deactivate(mode);
            }
        }
        IntrusiveList::Unlink(&activeListNode_);
        // Asked again, as the calls made since the first answer may have changed it.
        if (newActive && IsActive())
            ActiveListForTag().PushBack(&activeListNode_);
    }
    inActivationWalk_ = 0;
}

void SceneEntity::UpdateActiveListMembership() {
    // Unlinked first in every case, so the node is never in two lists; an entity that stays active
    // goes to the back of its list.
    IntrusiveList::Unlink(&activeListNode_);
    if (IsActive())
        ActiveListForTag().PushBack(&activeListNode_);
}
