#pragma once
// The script types the engine marshals values as: the run time's float, 32-bit integer and string
// types, and two types the engine registers itself when the run time starts: the event-object
// type (objects whose native pointer word holds a ClipEvent during one event call) and the
// base-object type (the wrapper type of engine objects, see ScriptWrapperOf). All null before a
// start and after the run time is forgotten.

#include "services/script_runtime/script_type.h"

// Where the engine's own script types live.
inline constexpr const char* kScriptEngineNamespace = "Lodestar.Engine";
inline constexpr const char* kScriptEventObjectTypeName = "AnimationEvent";
inline constexpr const char* kScriptBaseObjectTypeName = "EngineObject";

struct ScriptBuiltinTypes {
    ScriptType floatType;
    ScriptType intType;
    ScriptType stringType;
    ScriptType eventObjectType;
    ScriptType baseObjectType;
};

const ScriptBuiltinTypes& GetScriptBuiltinTypes();

// Called by the start routine once the library runs: looks the built-in types up and registers
// the engine's two types. False (with every type null) when any of them is missing.
bool LoadScriptBuiltinTypes();
void ForgetScriptBuiltinTypes();
