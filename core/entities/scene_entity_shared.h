#pragma once
// What the files of SceneEntity share (scene_entity.cpp and its scene_entity_*.cpp parts); nothing
// else includes this.

#include <cstdint>
#include <string>

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/objects/object_ref_list.h"
#include "services/log/log_service.h"

// The ObjectRef word of an id that resolves on first use (bit 0 set, also for id 0).
inline uintptr_t TaggedWord(ObjectId id) {
    return static_cast<uintptr_t>(static_cast<uint32_t>(id)) | 1u;
}

// A report of the entity code about this entity (mode 1, the entity's source file).
inline void ReportForEntity(const SceneEntity* entity, int line, const std::string& text) {
    LogMessageForObject(text.c_str(), 0, kSceneEntitySourceName, line, kLogModeError, entity->GetId());
}

inline const ObjectRef& EntryRef(const ComponentEntry& entry) {
    return entry.component;
}

// The object entry index names, resolved without holding on to the entry: the resolution may load
// objects whose repair changes the list (a component that names the entity but is not listed is
// added). Null past the end.
inline BaseObject* ResolveComponentEntry(const ComponentList& list, uint32_t index) {
    return ResolveListEntry(list, index, &EntryRef);
}

// Where the entry that holds the object (as resolved) is now, looking at hint first; the list's
// size when it went away.
inline uint32_t FindComponentEntry(const ComponentList& list, const BaseObject* object, uint32_t hint) {
    return static_cast<uint32_t>(
        FindListEntryByWord(list, reinterpret_cast<uintptr_t>(object), hint, &EntryRef));
}
