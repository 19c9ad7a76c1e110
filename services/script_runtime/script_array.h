#pragma once
// One-dimensional script arrays as the engine makes and reuses them: made once at their largest
// size and then shortened or restored in place, since the run time never grows an array and a
// fresh array per call would feed its collector on every audio block. Everything answers null, 0 or
// false while the run time is unbound.
//
//   void* array = ScriptArrayNew(ScriptType::Find(kScriptCoreNamespace, kScriptFloatTypeName), 4096);
//   ScriptArraySetLength(array, 2048);                 // same storage
//   float* samples = static_cast<float*>(ScriptArrayElements(array));

#include <cstdint>

#include "services/script_runtime/script_type.h"

// A new zeroed array of count elements of the type in the main context; null for a null type, a
// count the run time refuses or an unbound run time.
void* ScriptArrayNew(ScriptType elementType, uint32_t count);
uint32_t ScriptArrayLength(void* array);
// False when length is above the size the array was made with.
bool ScriptArraySetLength(void* array, uint32_t length);
// The first element, null for an empty array.
void* ScriptArrayElements(void* array);
