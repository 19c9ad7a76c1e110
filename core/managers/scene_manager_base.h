#pragma once
// SceneManagerBase (TypeId 3): the abstract base of per-scene managers. It has no fields of its own; in the
// schema and tolerant passes it still opens and closes its class-top field, and derived managers visit their
// fields after it.

#include <cstdint>

#include "core/managers/manager_base.h"
#include "core/memory/mem_category.h"
#include "core/objects/class_registration.h"

class SceneManagerBase : public ManagerBase {
    LODESTAR_DECLARE_CLASS(SceneManagerBase, ManagerBase, 3)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    SceneManagerBase(MemCategory category, int32_t creationMode) : ManagerBase(category, creationMode) {}
    ~SceneManagerBase() override = default;
};
