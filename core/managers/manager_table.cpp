/*
 * Keeps one process-wide table that maps slot numbers to managers and to the TypeIds of their
 * classes. The free functions forward to that single instance. Pointers arrive through Set and
 * leave through ForgetManager, which the ManagerBase destructor calls; the table itself deletes
 * nothing.
 */
#include "core/managers/manager_table.h"

#include "core/objects/class_registration.h"
#include "core/objects/class_registry.h"
#include "services/log/log_service.h"
#include "services/strings/path_base_name.h"

namespace {

// Constant-initialised, so it is usable from any static initialiser and never destroyed before
// the managers that clear themselves out of it.
ManagerTable gManagerTable;

} // namespace

void ManagerTable::Set(int32_t slot, ManagerBase* manager) {
    if (!IsValidSlot(slot)) {
        LogMessage(
            FormatToString("Manager slot %d does not exist (the table has %d slots)", slot, kManagerSlotCount)
                .c_str(),
            0, PathBaseName(__FILE__), __LINE__, kLogModeError, 0, 0);
        return;
    }
    // Replaces whatever the slot held without deleting it; null empties the slot.
    managers_[slot] = manager;
}

void ManagerTable::ResolveTypeIds() {
    // Clearing the whole table first means a slot not yet reached reads -1, not a TypeId from an
    // earlier run.
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
        typeIds_[slot] = -1;
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
        typeIds_[slot] = FindTypeIdByName(kManagerSlotClassNames[slot]);
}

void ManagerTable::ForgetManager(const ManagerBase* manager) {
    if (manager == nullptr)
        return;
    // The scan goes on after a match, since one manager may fill several slots.
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot) {
        if (managers_[slot] == manager)
            managers_[slot] = nullptr;
    }
}

ManagerTable& GetManagerTable() {
    return gManagerTable;
}

ManagerBase* GetManagerFromSlot(int32_t slot) {
    return gManagerTable.Get(slot);
}

ManagerBase* GetGlobalManager(int32_t slot) {
    return GetManagerFromSlot(slot);
}

void ResolveManagerTableTypeIds() {
    gManagerTable.ResolveTypeIds();
}
