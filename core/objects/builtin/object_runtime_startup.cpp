#include "core/objects/builtin/object_runtime_startup.h"

#include "core/memory/memory_system.h"
#include "core/memory/thread_identity.h"
#include "core/objects/builtin/builtin_classes.h"
#include "core/objects/class_registry.h"

void StartObjectRuntime() {
    MemorySystem::Instance();
    if (MainThreadId() == 0)
        SetMainThreadId(OsCurrentThreadId());
    RegisterBuiltinClasses();
    BuildClassTables();
    RunPostInitCallbacks();
}

void StopObjectRuntime() {
    CleanupClassTables();
}
