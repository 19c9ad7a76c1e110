/*
 * Fills the engine's script entry table from the linked-in library and starts the run time, or
 * undoes both. Script classes are then declared through ScriptType.
 */
#include "tests/support/script_runtime_in_process.h"

#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

extern "C" void lsr_in_process_entries(void** slots);

bool BindScriptRuntimeInProcess() {
    // Unbinding first means a second bind starts from an empty table.
    UnbindScriptRuntimeInProcess();
    lsr_in_process_entries(gScriptRuntimeEntryTable.slots);
    if (!ScriptRuntimeStart(0, CoreString(), 0, nullptr, 0)) {
        UnbindScriptRuntimeInProcess();
        return false;
    }
    return true;
}

void UnbindScriptRuntimeInProcess() {
    // Fetched before the table is cleared, since the cleanup routine is reached through it; an
    // empty slot skips the call.
    auto cleanup = ScriptEntry<ScriptRuntimeCleanupEntry>(kScriptSlotRuntimeCleanup);
    if (cleanup)
        cleanup();
    ScriptRuntimeForget();
    ClearScriptRuntimeEntries();
}

ScriptType DeclareScriptClass(const char* nameSpace, const char* name, uint32_t instanceSize,
                              std::initializer_list<ScriptFieldDeclaration> fields, ScriptType parent) {
    const ScriptType type = ScriptType::Register(nameSpace, name, parent, instanceSize);
    if (!type)
        return type;
    for (const ScriptFieldDeclaration& field : fields) {
        // The first refused field ends the declaration with a null type, though the class itself
        // has already been registered by then.
        if (type.RegisterField(field.name, field.typeName, field.byteOffset, field.byteSize, field.flags) ==
            nullptr)
            return ScriptType();
    }
    return type;
}
