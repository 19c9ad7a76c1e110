#include "core/objects/builtin/object_runtime_startup.h"

#include "core/entities/scene_entity.h"
#include "core/managers/manager_base.h"
#include "core/managers/manager_table.h"
#include "core/memory/memory_system.h"
#include "core/memory/thread_identity.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/messages/message_kind.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "core/objects/object_store_glue.h"
#include "services/log/log_service.h"
#include "services/strings/path_base_name.h"

namespace {

// The slots whose managers the start-up makes; the others are loaded as data or made by their own
// code.
constexpr int32_t kStartupManagerSlots[] = {kManagerSlotPlayback};

} // namespace

void StartObjectRuntime() {
    // The engine's message kinds are static objects of a static library: referring to one keeps
    // them all in every program, so the numbering never depends on which classes a program links.
    static MessageKind* const kKeepEngineMessages = &ComponentAddedMessage;
    (void)kKeepEngineMessages;
    MemorySystem::Instance();
    if (MainThreadId() == 0)
        SetMainThreadId(OsCurrentThreadId());
    RegisterBuiltinClasses();
    BuildClassTables();
    // Message ids must exist before the post-init callbacks register their handlers, and the
    // dispatch table can only be built once every handler is in.
    MessageDispatchTable::Global().Initialize();
    RunPostInitCallbacks();
    MessageDispatchTable::Global().Build();
    ResolveManagerTableTypeIds();
    CreateStartupManagers();
    SetLoadConsistencyCheck(&CheckObjectConsistency);
}

void StopObjectRuntime() {
    SetLoadConsistencyCheck(nullptr);
    DestroyStartupManagers();
    CleanupClassTables();
    FreeMessageKindList();
}

void CreateStartupManagers() {
    ManagerTable& table = GetManagerTable();
    for (int32_t slot : kStartupManagerSlots) {
        if (table.Get(slot) != nullptr)
            continue;
        const TypeId typeId = table.GetTypeId(slot);
        BaseObject* manager =
            typeId >= 0 && IsDerivedFrom(typeId, ManagerBase::kTypeId)
                ? CreateObjectOfClass(typeId, 0, kMemCategoryGlobalManagers, kCreateRegisterLocked)
                : nullptr;
        if (manager == nullptr) {
            LogMessage(FormatToString("Manager slot %d (%s) has no manager class to make it from", slot,
                                      ManagerTable::SlotClassName(slot))
                           .c_str(),
                       0, PathBaseName(__FILE__), __LINE__, kLogModeInternal, 0, 0);
            continue;
        }
        table.Set(slot, static_cast<ManagerBase*>(manager));
    }
}

void DestroyStartupManagers() {
    ManagerTable& table = GetManagerTable();
    for (int32_t slot : kStartupManagerSlots)
        DestroyObjectLocked(table.Get(slot));
}
