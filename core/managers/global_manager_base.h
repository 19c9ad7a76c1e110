#pragma once
// GlobalManagerBase (TypeId 6): the abstract base of process-wide managers (the tag and layer registry, the
// sound system, the playback manager). It has no fields of its own; in the schema and tolerant passes it
// still opens and closes its class-top field, and derived managers visit their fields after it.

#include <cstdint>

#include "core/managers/manager_base.h"
#include "core/memory/mem_category.h"
#include "core/objects/class_registration.h"

class GlobalManagerBase : public ManagerBase {
    LODESTAR_DECLARE_CLASS(GlobalManagerBase, ManagerBase, 6)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    GlobalManagerBase(MemCategory category, int32_t creationMode) : ManagerBase(category, creationMode) {}
    ~GlobalManagerBase() override = default;
};
