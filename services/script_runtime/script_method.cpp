/*
 * Wraps method handles of the script library: Find and Register obtain them, and the getters ask
 * the library again on each call, since nothing but the handle is stored. A failed lookup gives a
 * null method that can still be queried, so callers may test it late.
 */
#include "services/script_runtime/script_method.h"

#include "services/script_runtime/script_runtime_entry_table.h"

namespace {
constexpr int32_t kAnyParameterCount = -1;
constexpr int32_t kMaxNativeParameters = 16;
} // namespace

ScriptMethod ScriptMethod::Find(ScriptType type, const char* name) {
    auto find = ScriptEntry<ScriptTypeFindMethodEntry>(kScriptSlotTypeFindMethod);
    if (!find || type.IsNull() || !name)
        return ScriptMethod();
    // With any parameter count accepted, the choice between methods that share the name is left to
    // the library.
    return ScriptMethod(find(type.Handle(), name, kAnyParameterCount));
}

ScriptMethod ScriptMethod::Register(ScriptType owner, const char* name, ScriptNativeMethod function,
                                    int32_t parameterCount, const ScriptType* parameterTypes) {
    auto create = ScriptEntry<ScriptMethodRegisterEntry>(kScriptSlotMethodRegister);
    // The upper bound keeps the loop below inside handles: 16 parameters fill it exactly, and 17
    // give a null method before anything is copied. With a count of 0, parameterTypes is not read.
    if (!create || parameterCount < 0 || parameterCount > kMaxNativeParameters)
        return ScriptMethod();
    void* handles[kMaxNativeParameters] = {};
    for (int32_t i = 0; i < parameterCount; ++i)
        handles[i] = parameterTypes[i].Handle();
    return ScriptMethod(create(owner.Handle(), name, function, parameterCount, handles, 0));
}

const char* ScriptMethod::GetName() const {
    auto name = ScriptEntry<ScriptMethodNameEntry>(kScriptSlotMethodName);
    const char* text = name && handle_ ? name(handle_) : nullptr;
    return text ? text : "";
}

int32_t ScriptMethod::GetParameterCount() const {
    auto count = ScriptEntry<ScriptMethodParameterCountEntry>(kScriptSlotMethodParameterCount);
    const int32_t n = count && handle_ ? count(handle_) : 0;
    // A negative answer from the library is reported as 0.
    return n > 0 ? n : 0;
}

ScriptType ScriptMethod::GetParameterType(int32_t index) const {
    auto type = ScriptEntry<ScriptMethodParameterTypeEntry>(kScriptSlotMethodParameterType);
    return ScriptType(type && handle_ ? type(handle_, index) : nullptr);
}
