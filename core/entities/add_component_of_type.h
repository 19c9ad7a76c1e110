#pragma once
// Adding a component by class number, as the load-time repair adds a missing transform.

#include <cstdint>

#include "core/objects/object_id.h"

class EntityComponent;
class SceneEntity;

inline constexpr const char* kAddComponentSourceName = "add_component_of_type.cpp";
inline constexpr int kAddComponentLineNotAComponent = 24;
inline constexpr int kAddComponentLineNotCreated = 31;

// Creates a component of the class through its factory, in the entity's memory category (id 0: a new
// id; creationMode as for CreateObjectOfClass), and adds it with SceneEntity::AddComponent. Answers
// the component, or null with a report (mode 1, the entity's id) when the class does not derive
// from EntityComponent or the object cannot be created.
EntityComponent* AddComponentOfType(SceneEntity* entity, TypeId typeId, ObjectId id, int32_t creationMode);
