#pragma once
// A script type as the engine sees it: an opaque handle of the bound run time with the questions
// the engine asks of it. A null type answers no to everything. Classes found by name live in the
// run time's core library; native classes are registered from C++ (tests, the demo program and
// the engine's own types), their methods being C++ functions (ScriptMethod::Register).

#include <cstdint>

#include "services/script_runtime/script_runtime_entry_signatures.h"

class ScriptType {
public:
    ScriptType() = default;
    explicit ScriptType(void* handle) : handle_(handle) {}

    // The class of that namespace and name, or a null type (also while unbound).
    static ScriptType Find(const char* nameSpace, const char* name);
    // A new class derived from parent (the object type when parent is null); null when the name
    // is taken, the parent is sealed or the run time is not bound. Enumerations take the flag.
    static ScriptType Register(const char* nameSpace, const char* name, ScriptType parent,
                               uint32_t instanceSize, bool isEnum = false);

    void* Handle() const { return handle_; }
    bool IsNull() const { return handle_ == nullptr; }
    explicit operator bool() const { return handle_ != nullptr; }
    bool operator==(const ScriptType& other) const { return handle_ == other.handle_; }
    bool operator!=(const ScriptType& other) const { return handle_ != other.handle_; }

    // True when this type is base or derives from it.
    bool IsSubclassOf(ScriptType base) const;
    bool IsEnum() const;
    // "" for a null type.
    const char* GetName() const;
    const char* GetNamespace() const;
    int32_t GetInstanceSize() const;

    // Instance fields (ScriptTypeFieldRegisterEntry tells where their values live). Registration
    // answers the field's handle, null when refused or unbound.
    void* RegisterField(const char* name, const char* typeName, int32_t byteOffset, uint32_t byteSize,
                        uint32_t flags = 0) const;
    // The fields of this type and its bases, the bases' first; 0 for a null type.
    int32_t GetFieldCount() const;
    // False (out untouched) for an index outside the fields.
    bool GetField(int32_t index, ScriptFieldInfo& out) const;

private:
    void* handle_ = nullptr;
};
