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

// Lets go of a script object that points back at an owner about to go: its native word is cleared
// when it names the owner (the object may live on in the script), then the handle is freed and
// zeroed. Nothing happens for handle 0.
void ScriptReleaseOwnedObject(uint32_t& handle, const void* owner);
