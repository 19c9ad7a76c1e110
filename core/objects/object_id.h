#pragma once
// Object and class numbers shared by every registered class.

#include <cstdint>

// Object number. Positive ids belong to objects the object store can load; ids handed out at run
// time are negative and even; 0 names no object. Bit 0 is never part of an id: an ObjectRef word
// uses it as its unresolved tag.
using ObjectId = int32_t;

// Class number; 0 is BaseObject.
using TypeId = int32_t;

// How CreateObjectOfClass registers the object it creates.
enum ObjectCreationMode : int32_t {
    kCreateRegisterLocked = 0,   // registered under the object lock
    kCreateUnregistered = 1,     // an id is set but the object is not entered in the map
    kCreateRegisterUnlocked = 2, // the caller already holds the object lock
};
