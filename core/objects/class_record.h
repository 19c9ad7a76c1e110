#pragma once
// The record the class registry keeps for every registered class.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"
#include "core/memory/mem_category.h"
#include "core/objects/object_id.h"

class BaseObject;

// Allocates and constructs a new object of a class in a memory category; null when the
// allocation fails or the class is abstract.
using ClassFactory = BaseObject* (*)(MemCategory category, int32_t creationMode);

// A record never moves or goes away once inserted: base links and name-map keys point into it.
struct ClassRecord {
    const ClassRecord* base; // null only for a class whose base is not registered
    ClassFactory factory;    // null (or answering null) for abstract classes
    TypeId typeId;
    CoreString name;
    int32_t instanceSize;
    uint8_t isAbstract;
};
