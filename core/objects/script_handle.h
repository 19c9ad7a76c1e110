#pragma once
// The script-side wrapper an engine object can be bound to. The run time lays its objects out with
// two header words; the field after them points back at the engine object the wrapper wraps, and
// unbinding clears it. Handles come from the script run time (services/script_runtime).

#include <cstdint>

class BaseObject;

using ScriptHandle = uint32_t;

struct ScriptWrapper {
    void* header[2];
    BaseObject* boundObject;
};
