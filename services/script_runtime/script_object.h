#pragma once
// Script objects as the engine makes and reads them. Every object carries a native pointer word
// (after its two header words, see ScriptWrapper) that the engine uses to point the object at
// what it stands for. Everything answers null or does nothing while the run time is unbound.

#include <cstdint>

#include "services/script_runtime/script_type.h"

// A new object of the type in the main context; null when the type cannot be instantiated.
void* ScriptObjectNew(ScriptType type);
ScriptType ScriptObjectType(void* object);
void* ScriptObjectGetNative(void* object);
void ScriptObjectSetNative(void* object, void* native);
// The first byte of the object's instance data, null when it has none. A field whose address lies
// less than the type's instance size past it is stored inside the instance.
void* ScriptObjectInstanceData(void* object);
// Where the object keeps a field of its type (ScriptType::GetField), null when it has no such field.
void* ScriptObjectFieldAddress(void* object, void* field);

// Lets go of a script object that points back at an owner about to go: its native word is cleared
// when it names the owner (the object may live on in the script), then the handle is freed and
// zeroed. Nothing happens for handle 0.
void ScriptReleaseOwnedObject(uint32_t& handle, const void* owner);
