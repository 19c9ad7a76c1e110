// Destroying entities with their components, and components on their own.

#include <string>

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/scene_entity_shared.h"
#include "core/entities/transform_component.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"

namespace {

bool RefuseWhileCalling(const SceneEntity& entity, const std::string& what) {
    if (!entity.IsCallingComponents())
        return false;
    ReportForEntity(
        &entity, kEntityLineDestroyWhileCalling,
        FormatToString("Cannot destroy %s of entity '%s' while the entity is calling its components; "
                       "nothing is destroyed",
                       what.c_str(), entity.GetName()));
    return true;
}

// The child transforms become roots, moved as SetParent moves a transform (their world values are
// announced and their entities' activation refreshed), the last first, since each leaves the list.
// Entries naming no child of this transform stay, for its destructor, which leaves what they name
// alone. Each step looks the transform up again: what a child's activation does may change the list.
void ReleaseChildren(SceneEntity& entity) {
    const TransformComponent* first = entity.GetTransform();
    for (int32_t i = first != nullptr ? first->GetChildCount() - 1 : -1; i >= 0; --i) {
        TransformComponent* transform = entity.GetTransform();
        if (transform == nullptr)
            return;
        TransformComponent* child = transform->GetChild(i);
        if (child != nullptr && child->GetParent() == transform)
            child->SetParent(nullptr);
    }
}

} // namespace

void DestroyEntity(SceneEntity* entity) {
    if (entity == nullptr || entity->IsDestroying())
        return;
    if (RefuseWhileCalling(*entity, "the entity"))
        return;
    const bool wasActive = entity->IsActive();
    {
        // What the components do while they are told, released or deactivated cannot destroy the
        // entity or them under this loop: the destroy path refuses while the scope lasts.
        SceneEntity::CallScope scope(*entity);
        entity->NotifyComponentsBeforeDestroy();
        ReleaseChildren(*entity);
        const uintptr_t self = reinterpret_cast<uintptr_t>(entity);
        ComponentList& list = entity->Components();
        while (!list.empty()) {
            const uint32_t last = static_cast<uint32_t>(list.size() - 1);
            BaseObject* object = ResolveComponentEntry(list, last);
            auto* component = ObjectAs<EntityComponent>(object);
            if (component != nullptr && component->EntityRef().Word() != self) {
                entity->RemoveEntriesNaming(component); // another entity's: only listed here
                continue;
            }
            if (component == nullptr) {
                // Gone, or no component: only the entry goes, from where the resolution left it.
                const uint32_t at = FindComponentEntry(list, object, last);
                if (at < list.size())
                    list.erase(list.begin() + at);
                continue;
            }
            if (wasActive)
                component->Deactivate(0);
            entity->RemoveEntriesNaming(component);
            component->SetEntity(nullptr);
            DeleteObject(component);
        }
    }
    DeleteObject(entity);
}

void DestroyComponent(EntityComponent* component) {
    if (component == nullptr)
        return;
    SceneEntity* entity = component->GetEntity();
    if (entity != nullptr) {
        if (RefuseWhileCalling(*entity, std::string("a component '") + GetClassName(component).c_str() + "'"))
            return;
        if (entity->GetTransform() == component) {
            ReportForEntity(
                entity, kEntityLineDestroyTransformAlone,
                FormatToString("Cannot destroy the transform of entity '%s' on its own: it goes with "
                               "the entity",
                               entity->GetName()));
            return;
        }
        {
            SceneEntity::CallScope scope(*entity);
            if (entity->IsActive())
                component->Deactivate(0);
        }
        entity->RemoveEntriesNaming(component);
        component->SetEntity(nullptr);
        entity->UpdateEventMask();
    }
    DeleteObject(component);
}
