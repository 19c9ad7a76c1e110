#pragma once
// A script method as the engine sees it: an opaque handle of the bound run time. A null method
// has no name and no parameters.

#include <cstdint>

#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_type.h"

class ScriptMethod {
public:
    ScriptMethod() = default;
    explicit ScriptMethod(void* handle) : handle_(handle) {}

    // The method of that name on the type or its bases, any parameter count; null when none.
    static ScriptMethod Find(ScriptType type, const char* name);
    // A method of a native class whose body is a C++ function; null when the run time refuses it
    // (a second method of one name and parameter count, an unknown type, too many parameters).
    static ScriptMethod Register(ScriptType owner, const char* name, ScriptNativeMethod function,
                                 int32_t parameterCount, const ScriptType* parameterTypes);

    void* Handle() const { return handle_; }
    bool IsNull() const { return handle_ == nullptr; }
    explicit operator bool() const { return handle_ != nullptr; }
    bool operator==(const ScriptMethod& other) const { return handle_ == other.handle_; }

    // "" for a null method.
    const char* GetName() const;
    // 0 for a null method.
    int32_t GetParameterCount() const;
    // Null outside 0..count-1.
    ScriptType GetParameterType(int32_t index) const;

private:
    void* handle_ = nullptr;
};
