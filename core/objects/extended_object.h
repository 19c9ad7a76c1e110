#pragma once
// ExtendedObject (TypeId 18): the common base of entities, components and named assets. It adds
// no field and no serialized data of its own; it is concrete, so it can be created through its
// factory like any registered class.

#include <cstdint>

#include "core/memory/mem_category.h"
#include "core/objects/base_object.h"
#include "core/objects/class_registration.h"

class ExtendedObject : public BaseObject {
    LODESTAR_DECLARE_CLASS(ExtendedObject, BaseObject, 18)

public:
    ExtendedObject(MemCategory category, int32_t creationMode) : BaseObject(category, creationMode) {}
    ~ExtendedObject() override = default;
};
