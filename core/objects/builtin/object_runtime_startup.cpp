#include "core/objects/builtin/object_runtime_startup.h"

#include "core/entities/scene_entity.h"
#include "core/managers/manager_table.h"
#include "core/memory/memory_system.h"
#include "core/memory/thread_identity.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/messages/message_kind.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_store_glue.h"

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
    SetLoadConsistencyCheck(&CheckObjectConsistency);
}

void StopObjectRuntime() {
    SetLoadConsistencyCheck(nullptr);
    CleanupClassTables();
    FreeMessageKindList();
}
