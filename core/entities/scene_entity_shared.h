#pragma once
// What the files of SceneEntity share (scene_entity.cpp and its scene_entity_*.cpp parts); nothing
// else includes this.

#include <cstdint>
#include <string>

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "services/log/log_service.h"

// The ObjectRef word of an id that resolves on first use (bit 0 set, also for id 0).
inline uintptr_t TaggedWord(ObjectId id) {
    return static_cast<uintptr_t>(static_cast<uint32_t>(id)) | 1u;
}

// A report of the entity code about this entity (mode 1, the entity's source file).
inline void ReportForEntity(const SceneEntity* entity, int line, const std::string& text) {
    LogMessageForObject(text.c_str(), 0, kSceneEntitySourceName, line, kLogModeError, entity->GetId());
}
