#pragma once
// The bound entry points of the script run-time library: 173 slots filled by name when the
// library is bound, null before binding, after a failed binding and after unbinding, followed by
// the library's module handle. Engine code calls the slots it needs through ScriptEntry<>.

#include <cstdint>

#include "services/script_runtime/script_runtime_entry_names.h"

constexpr int kScriptRuntimeEntryCount = 173;

// Slot numbers: kScriptSlot<Suffix> for every entry of the name list.
enum ScriptRuntimeSlot : int {
#define LODESTAR_SCRIPT_SLOT_CONSTANT(slot, suffix, name, message) kScriptSlot##suffix = slot,
    LODESTAR_SCRIPT_RUNTIME_ENTRIES(LODESTAR_SCRIPT_SLOT_CONSTANT, LODESTAR_SCRIPT_SLOT_CONSTANT)
#undef LODESTAR_SCRIPT_SLOT_CONSTANT
};

struct ScriptRuntimeEntryTable {
    void* slots[kScriptRuntimeEntryCount];
    void* module; // the library's module handle, null when none is held
};

static_assert(sizeof(ScriptRuntimeEntryTable) == (kScriptRuntimeEntryCount + 1) * sizeof(void*),
              "slots are consecutive and the module handle follows them");

extern ScriptRuntimeEntryTable gScriptRuntimeEntryTable;

// The exported name and the missing-entry text of a slot; null outside 0..172.
const char* ScriptRuntimeEntryName(int slot);
const char* ScriptRuntimeEntryMissingMessage(int slot);

// Empties every slot (the module handle is left to its owner).
void ClearScriptRuntimeEntries();

// The slot as a function of the given type; null while unbound.
template <class Function> Function ScriptEntry(int slot) {
    return reinterpret_cast<Function>(gScriptRuntimeEntryTable.slots[slot]);
}
