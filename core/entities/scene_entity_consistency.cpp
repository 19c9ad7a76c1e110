// SceneEntity::CheckConsistency: the load-time repair of an entity's component list.

#include <string>

#include "core/entities/add_component_of_type.h"
#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/scene_entity_shared.h"
#include "core/entities/transform_component.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"

void SceneEntity::CheckConsistency() {
    CallScope scope(*this);
    // 1. Entries naming objects that neither live nor can be loaded.
    for (uint32_t i = 0; i < components_.size();) {
        const ObjectRef& ref = components_[i].component;
        const bool exists = ref.IsResolved() ? ref.Word() != 0 : ObjectExistsOrLoadable(ref.GetId());
        if (exists) {
            ++i;
            continue;
        }
        const TypeId typeId = components_[i].typeId;
        ReportForEntity(
            this, kEntityLineMissingComponent,
            FormatToString(
                "Entity '%s' lists a component of class '%s' that cannot be found; the entry is removed",
                GetName(), GetClassName(typeId).c_str()));
        EraseEntry(i);
    }

    // 2. Resolve what is left. Each resolution may load objects, and their repair can add to this
    // list (a component that names this entity but is not listed yet is added) or change it
    // otherwise, so no entry is held across one.
    for (uint32_t i = 0; i < components_.size(); ++i)
        ResolveComponentEntry(components_, i);

    // 3. Back references. Resolving the entry or the component's entity may load, so each decision
    // is applied to the entry where it is afterwards; an entry that went away meanwhile needs none,
    // and the steps are such that an entry met twice is left as it was the first time.
    for (uint32_t i = 0; i < components_.size();) {
        BaseObject* object = ResolveComponentEntry(components_, i);
        uint32_t at = FindComponentEntry(components_, object, i);
        if (at >= components_.size())
            continue;
        if (object == nullptr || !IsDerivedFrom(object->GetTypeId(), EntityComponent::kTypeId)) {
            // An object that is no component is dropped like a missing one: it cannot be attached.
            ReportForEntity(
                this, kEntityLineNullComponent,
                FormatToString(
                    "Entity '%s' lists a component of class '%s' that is not there; the entry is removed",
                    GetName(), GetClassName(components_[at].typeId).c_str()));
            EraseEntry(at);
            i = at;
            continue;
        }
        auto* component = static_cast<EntityComponent*>(object);
        // The entry's class is what lookups by class trust: it is the object's own class, whatever
        // the file said.
        components_[at].typeId = object->GetTypeId();
        BaseObject* owner = component->EntityRef().Get();
        at = FindComponentEntry(components_, object, at);
        if (at >= components_.size())
            continue;
        if (owner == this) {
            i = at + 1;
            continue;
        }
        if (owner == nullptr) {
            component->SetEntity(this);
            ReportForEntity(
                this, kEntityLineAdoptedComponent,
                FormatToString("Component '%s' of entity '%s' had no entity; it is given this one",
                               GetClassName(component).c_str(), GetName()));
            i = at + 1;
            continue;
        }
        ReportForEntity(
            this, kEntityLineForeignComponent,
            FormatToString("Component '%s' listed by entity '%s' belongs to another entity; it is hidden and "
                           "removed from this one",
                           GetClassName(component).c_str(), GetName()));
        component->SetHideFlags(kForeignComponentHideFlags);
        // Hiding is a virtual call of the component's class, which may change the list as well.
        at = FindComponentEntry(components_, object, at);
        if (at < components_.size()) {
            EraseEntry(at);
            i = at;
        }
    }

    // 4. Every entity has a transform.
    bool hasTransform = false;
    for (const ComponentEntry& entry : components_) {
        if (entry.typeId == TransformComponent::kTypeId) {
            hasTransform = true;
            break;
        }
    }
    if (!hasTransform) {
        ReportForEntity(this, kEntityLineMissingTransform,
                        FormatToString("Entity '%s' has no transform; one is added", GetName()));
        AddComponentOfType(this, TransformComponent::kTypeId, 0, 0);
    }

    // 5.
    UpdateEventMask();
}

void CheckObjectConsistency(BaseObject* object) {
    if (object == nullptr)
        return;
    const TypeId typeId = object->GetTypeId();
    if (IsDerivedFrom(typeId, SceneEntity::kTypeId))
        static_cast<SceneEntity*>(object)->CheckConsistency();
    else if (IsDerivedFrom(typeId, EntityComponent::kTypeId))
        static_cast<EntityComponent*>(object)->CheckConsistency();
}
