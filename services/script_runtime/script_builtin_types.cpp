/*
 * Fills one shared table with the script types the engine needs, three asked of the library by
 * kind and two found or registered by name. ScriptRuntimeStart runs the load after the library has
 * started, and ScriptRuntimeForget clears the table.
 */
#include "services/script_runtime/script_builtin_types.h"

#include "services/log/log_service.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

ScriptBuiltinTypes gTypes;

ScriptType Builtin(ScriptBuiltinKind kind) {
    auto builtin = ScriptEntry<ScriptTypeBuiltinEntry>(kScriptSlotTypeBuiltin);
    return ScriptType(builtin ? builtin(kind) : nullptr);
}

} // namespace

// The reference stays valid, but what it shows changes with each load or forget, so a caller that
// keeps it can later read null types.
const ScriptBuiltinTypes& GetScriptBuiltinTypes() {
    return gTypes;
}

bool LoadScriptBuiltinTypes() {
    ScriptBuiltinTypes types;
    types.floatType = Builtin(kScriptBuiltinFloat);
    types.intType = Builtin(kScriptBuiltinInt32);
    types.stringType = Builtin(kScriptBuiltinString);
    // A run time started before (and not shut down) already has the engine's types.
    types.eventObjectType = ScriptType::Find(kScriptEngineNamespace, kScriptEventObjectTypeName);
    if (!types.eventObjectType)
        types.eventObjectType =
            ScriptType::Register(kScriptEngineNamespace, kScriptEventObjectTypeName, ScriptType(), 0);
    types.baseObjectType = ScriptType::Find(kScriptEngineNamespace, kScriptBaseObjectTypeName);
    if (!types.baseObjectType)
        types.baseObjectType =
            ScriptType::Register(kScriptEngineNamespace, kScriptBaseObjectTypeName, ScriptType(), 0);
    if (!types.floatType || !types.intType || !types.stringType || !types.eventObjectType ||
        !types.baseObjectType) {
        LogMessage("The script run time lacks a type the engine marshals values as", 0, __FILE__, __LINE__,
                   kLogModeError, 0, 0);
        // One missing type fails the whole load. Clearing the table also drops a set left by an
        // earlier load, so readers see either a complete set or null types.
        gTypes = ScriptBuiltinTypes();
        return false;
    }
    gTypes = types;
    return true;
}

void ForgetScriptBuiltinTypes() {
    gTypes = ScriptBuiltinTypes();
}
