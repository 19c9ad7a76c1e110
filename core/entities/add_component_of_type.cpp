/*
 * Turns a class number into a component attached to an entity, checking the class before anything
 * is created. Each refusal past the null check logs one report under the entity's id and returns
 * null before AddComponent is reached.
 */
#include "core/entities/add_component_of_type.h"

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"

namespace {

void Report(const char* what, SceneEntity* entity, TypeId typeId, int line) {
    const std::string text = FormatToString("Cannot add a component of class %d ('%s') to entity '%s': %s",
                                            typeId, GetClassName(typeId).c_str(), entity->GetName(), what);
    LogMessageForObject(text.c_str(), 0, kAddComponentSourceName, line, kLogModeError, entity->GetId());
}

} // namespace

EntityComponent* AddComponentOfType(SceneEntity* entity, TypeId typeId, ObjectId id, int32_t creationMode) {
    // Without an entity there is no name or id to report under, so this case returns null
    // silently.
    if (entity == nullptr)
        return nullptr;
    // The static_cast below relies on this test, and a refused class number leaves no object
    // behind.
    if (!IsDerivedFrom(typeId, EntityComponent::kTypeId)) {
        Report("the class is not a component class", entity, typeId, kAddComponentLineNotAComponent);
        return nullptr;
    }
    BaseObject* object = CreateObjectOfClass(typeId, id, entity->GetMemoryCategory(), creationMode);
    if (object == nullptr) {
        Report("the object could not be created", entity, typeId, kAddComponentLineNotCreated);
        return nullptr;
    }
    auto* component = static_cast<EntityComponent*>(object);
    entity->AddComponent(component);
    return component;
}
