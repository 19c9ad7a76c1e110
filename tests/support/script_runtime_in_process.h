#pragma once
// Binds the script run-time library linked into the test program, the way the platform binder
// binds the DLL: every slot of ScriptRuntimeEntryTable filled, then the engine's start routine.
// Both legs use it, so engine code that calls the run time is tested without a DLL.

#include <cstdint>
#include <initializer_list>

#include "core/serialization/field_type_names.h"
#include "services/script_runtime/script_type.h"

// False when the start routine refused; the table is then empty again.
bool BindScriptRuntimeInProcess();
// Shuts the library down and empties the table; harmless when nothing is bound.
void UnbindScriptRuntimeInProcess();

// A test fixture member: bound for its lifetime.
class ScopedInProcessScriptRuntime {
public:
    ScopedInProcessScriptRuntime() : bound_(BindScriptRuntimeInProcess()) {}
    ~ScopedInProcessScriptRuntime() { UnbindScriptRuntimeInProcess(); }
    ScopedInProcessScriptRuntime(const ScopedInProcessScriptRuntime&) = delete;
    ScopedInProcessScriptRuntime& operator=(const ScopedInProcessScriptRuntime&) = delete;
    bool bound() const { return bound_; }

private:
    bool bound_;
};

// One instance field of a declared script class: byteOffset from the instance's data; an offset at
// or past the instance size is allowed (the run time keeps such a value outside the instance).
struct ScriptFieldDeclaration {
    const char* name;
    const char* typeName;
    int32_t byteOffset;
    uint32_t byteSize;
    uint32_t flags;
};
inline ScriptFieldDeclaration ScriptFloatField(const char* name, int32_t byteOffset) {
    return {name, kTypeNameFloat, byteOffset, 4, 0};
}
inline ScriptFieldDeclaration ScriptBoolField(const char* name, int32_t byteOffset) {
    return {name, kTypeNameBool, byteOffset, 1, 0};
}
inline ScriptFieldDeclaration ScriptByteField(const char* name, int32_t byteOffset, uint32_t flags = 0) {
    return {name, kTypeNameByte, byteOffset, 1, flags};
}

// Registers a script class (derived from parent, the object type when null) of that instance size
// with the fields in order. Null when the run time refuses the class or any field.
//   DeclareScriptClass("Game", "Lamp", 8, {ScriptFloatField("glow", 0), ScriptBoolField("lit", 4)});
ScriptType DeclareScriptClass(const char* nameSpace, const char* name, uint32_t instanceSize,
                              std::initializer_list<ScriptFieldDeclaration> fields,
                              ScriptType parent = ScriptType());
