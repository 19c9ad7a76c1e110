#pragma once
// ManagerBase (TypeId 9): the abstract root of every manager. It adds no field; its name is the
// object's class name. Destroying a manager (of any derived class) empties every manager-table
// slot that holds it before the BaseObject part goes, so GetManagerFromSlot never answers a
// destroyed manager.

#include <cstdint>

#include "core/memory/mem_category.h"
#include "core/objects/base_object.h"
#include "core/objects/class_registration.h"

class ManagerBase : public BaseObject {
    LODESTAR_DECLARE_CLASS(ManagerBase, BaseObject, 9)

public:
    ManagerBase(MemCategory category, int32_t creationMode) : BaseObject(category, creationMode) {}
    ~ManagerBase() override;

    // The registered class name of the object.
    const char* GetName() const override;
};
