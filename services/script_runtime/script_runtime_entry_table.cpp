/*
 * Expands the shared entry list at compile time into name, message and slot-number arrays, and
 * defines the global table of bound entries.
 */
#include "services/script_runtime/script_runtime_entry_table.h"

#include <cstring>

ScriptRuntimeEntryTable gScriptRuntimeEntryTable = {};

namespace {

struct EntryText {
    const char* name;
    const char* message;
};

// Reserved rows expand like used ones, so they have texts too; #name turns the identifier
// lsr_runtime_init into a string.
#define LODESTAR_SCRIPT_ENTRY_TEXT(slot, suffix, name, message) {#name, message},
constexpr EntryText kEntryTexts[] = {
    LODESTAR_SCRIPT_RUNTIME_ENTRIES(LODESTAR_SCRIPT_ENTRY_TEXT, LODESTAR_SCRIPT_ENTRY_TEXT)};
#undef LODESTAR_SCRIPT_ENTRY_TEXT

static_assert(sizeof(kEntryTexts) / sizeof(kEntryTexts[0]) == kScriptRuntimeEntryCount,
              "one name and one message per slot");

// The list must name the slots in order, so a slot's constant is its index in the list.
#define LODESTAR_SCRIPT_ENTRY_INDEX(slot, suffix, name, message) slot,
constexpr int kEntrySlots[] = {
    LODESTAR_SCRIPT_RUNTIME_ENTRIES(LODESTAR_SCRIPT_ENTRY_INDEX, LODESTAR_SCRIPT_ENTRY_INDEX)};
#undef LODESTAR_SCRIPT_ENTRY_INDEX

// Swapping rows 72 and 73 would still pass the count check, but kEntrySlots[72] would then be 73
// and the build stops.
constexpr bool SlotsInOrder() {
    for (int i = 0; i < kScriptRuntimeEntryCount; ++i) {
        if (kEntrySlots[i] != i)
            return false;
    }
    return true;
}
static_assert(SlotsInOrder(), "entries are listed in slot order");

} // namespace

const char* ScriptRuntimeEntryName(int slot) {
    return slot >= 0 && slot < kScriptRuntimeEntryCount ? kEntryTexts[slot].name : nullptr;
}

const char* ScriptRuntimeEntryMissingMessage(int slot) {
    return slot >= 0 && slot < kScriptRuntimeEntryCount ? kEntryTexts[slot].message : nullptr;
}

void ClearScriptRuntimeEntries() {
    // The size is that of the slots array alone, so module, stored after it, keeps its value.
    memset(gScriptRuntimeEntryTable.slots, 0, sizeof gScriptRuntimeEntryTable.slots);
}
