#include "app/engine_startup.h"

#include <cstdlib>
#include <vector>

#include "app/demo_asset.h"
#include "app/demo_beacon.h"
#include "app/program_options.h"
#include "audio/sound_system.h"
#include "core/managers/manager_table.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/builtin/object_runtime_startup.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "services/job_queue/job_queue.h"
#include "services/log/log_service.h"

namespace {
// The program's own classes, recorded before the built-in list.
using InitHook = TypeId (*)();
const InitHook kProgramInitHooks[] = {
    &DemoAsset::InitDemoAssetClass,
    &DemoBeacon::InitDemoBeaconClass,
};

// The sound system goes into its slot and starts the library at once, so that every clip content
// makes while loading finds a running library.
void StartSound() {
    BaseObject* object =
        CreateObjectOfClass(SoundSystem::kTypeId, 0, kMemCategoryGlobalManagers, kCreateRegisterLocked);
    if (object == nullptr) {
        LogMessage("Start-up: the sound system cannot be made; the program runs without sound", 0,
                   "app/engine_startup.cpp", __LINE__, kLogModeError, 0, 0);
        return;
    }
    SoundSystem* sound = static_cast<SoundSystem*>(object);
    GetManagerTable().Set(kManagerSlotSound, sound);
    sound->Update();
}
} // namespace

void StartEngine() {
    for (InitHook hook : kProgramInitHooks)
        hook();
    StartObjectRuntime();
    JobQueueSettings settings;
    if (!ParseJobWorkerSetting(std::getenv(kJobWorkersVariable), settings))
        LogMessage("Start-up: LODESTAR_JOB_WORKERS is neither a worker count nor \"single\"; the job queue "
                   "starts with its default worker count",
                   0, "app/engine_startup.cpp", __LINE__, kLogModeWarning, 0, 0);
    // Without workers the queue still runs every job, on the waiting thread.
    StartJobQueue(settings);
    StartSound();
}

// The sound goes first, while the workers that feed its streamed clips still run; then the workers,
// since a job may still touch the objects the runtime frees.
void StopEngine() {
    DestroyObjectLocked(GetSoundSystem());
    StopJobQueue();
    StopObjectRuntime();
}

void AppendRuntimeSummary(CoreString& out) {
    std::vector<TypeId> classes;
    CollectDerivedTypeIds(0, &classes, false);
    out += FormatToString("  classes : %u registered of %d slots:", static_cast<unsigned>(classes.size()),
                          GetClassCount())
               .c_str();
    for (TypeId typeId : classes)
        out += FormatToString(" %s(%d)", GetClassName(typeId).c_str(), typeId).c_str();
    out += "\n";

    MessageDispatchTable& table = MessageDispatchTable::Global();
    out += FormatToString("  messages: %d kinds in name order:", table.MessageCount()).c_str();
    for (int32_t id = 0; id < table.MessageCount(); ++id)
        out += FormatToString(" %d %s", id, table.GetMessageName(id)).c_str();
    out += "\n";
    out += FormatToString("  dispatch: %d classes x %d messages\n", table.ClassCount(), table.MessageCount())
               .c_str();

    const ManagerTable& managers = GetManagerTable();
    out += "  managers:";
    int32_t resolved = 0;
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot) {
        if (managers.GetTypeId(slot) < 0)
            continue;
        out += FormatToString(" slot %d %s(%d)%s", slot, ManagerTable::SlotClassName(slot),
                              managers.GetTypeId(slot), managers.Get(slot) != nullptr ? " present" : "")
                   .c_str();
        ++resolved;
    }
    out += FormatToString(" (%d of %d slots resolve to a class)\n", resolved, kManagerSlotCount).c_str();
}
