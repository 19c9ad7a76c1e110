#pragma once
// Script objects as the engine makes and reads them. Every object carries a native pointer word
// (after its two header words, see ScriptWrapper) that the engine uses to point the object at
// what it stands for. Everything answers null or does nothing while the run time is unbound.

#include "services/script_runtime/script_type.h"

// A new object of the type in the main context; null when the type cannot be instantiated.
void* ScriptObjectNew(ScriptType type);
ScriptType ScriptObjectType(void* object);
void* ScriptObjectGetNative(void* object);
void ScriptObjectSetNative(void* object, void* native);
