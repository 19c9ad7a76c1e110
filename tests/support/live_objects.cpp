/*
 * Takes one snapshot of the registered objects and walks it twice: the first pass cuts the links
 * between entities and components, the second destroys. The passes cannot be merged, because a
 * destructor may follow links of objects later in the list.
 */
#include "tests/support/live_objects.h"

#include <vector>

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"

void DestroyEveryLiveObject() {
    std::vector<BaseObject*> live;
    FindObjectPointersOfClass(0, &live, false);
    for (BaseObject* object : live) {
        if (IsDerivedFrom(object->GetTypeId(), SceneEntity::kTypeId))
            static_cast<SceneEntity*>(object)->Components().clear();
        else if (IsDerivedFrom(object->GetTypeId(), EntityComponent::kTypeId))
            static_cast<EntityComponent*>(object)->EntityRef().Set(nullptr);
    }
    for (BaseObject* object : live)
        DestroyObject(object);
}
