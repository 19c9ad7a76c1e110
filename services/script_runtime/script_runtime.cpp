/*
 * Starts the script library and keeps the one record of that start: the main context, the thread
 * that made it and a started flag. ScriptRuntimeStart fills the record before it loads the
 * built-in types, and a failed load undoes it through ScriptRuntimeForget. The code that creates
 * arrays, objects and strings takes its context from here. ScriptThreadScope attaches a thread for
 * the length of a scope.
 */
#include "services/script_runtime/script_runtime.h"

#include "services/log/log_service.h"
#include "services/os/os_shims.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

struct RuntimeState {
    void* context = nullptr;
    OsThreadId mainThread = 0;
    bool started = false;
};

// A local static is built on first use, so the state is ready even when another file's static
// initialiser asks for it.
RuntimeState& State() {
    static RuntimeState state;
    return state;
}

} // namespace

bool ScriptRuntimeStart(int32_t options, CoreString root, int32_t argumentCount, char** arguments,
                        int32_t extra) {
    auto init = ScriptEntry<ScriptRuntimeInitEntry>(kScriptSlotRuntimeInit);
    if (!init) {
        LogMessage("The script run time cannot start: its library is not bound", 0, __FILE__, __LINE__,
                   kLogModeError, 0, 0);
        return false;
    }
    void* context = init(options, root.c_str(), argumentCount, arguments, extra);
    if (!context) {
        LogMessage("The script run-time library refused to start", 0, __FILE__, __LINE__, kLogModeError, 0,
                   0);
        return false;
    }
    RuntimeState& state = State();
    state.context = context;
    // Whichever thread runs the start counts as the main thread from here on.
    state.mainThread = OsCurrentThreadId();
    state.started = true;
    // The engine marshals event arguments as these types; without them no event can be sent.
    if (!LoadScriptBuiltinTypes()) {
        ScriptRuntimeForget();
        return false;
    }
    return true;
}

void* ScriptRuntimeMainContext() {
    return State().context;
}

bool ScriptRuntimeIsMainThread() {
    // The flag is tested first, so the placeholder id of 0 is not compared before a start.
    return State().started && OsIsCurrentThread(State().mainThread);
}

// Only the engine's own record and type table are reset; no library entry is called.
void ScriptRuntimeForget() {
    ForgetScriptBuiltinTypes();
    State() = RuntimeState();
}

void* ScriptRuntimeAttachThread(void* context) {
    auto attach = ScriptEntry<ScriptThreadAttachEntry>(kScriptSlotThreadAttach);
    return attach && context ? attach(context) : nullptr;
}

void ScriptRuntimeDetachThread(void* token) {
    auto detach = ScriptEntry<ScriptThreadDetachEntry>(kScriptSlotThreadDetach);
    if (detach && token)
        detach(token);
}

// On the main thread the token stays null and the destructor's detach does nothing, so leaving a
// scope there does not detach that thread. A failed attach also leaves null and ends the same way.
ScriptThreadScope::ScriptThreadScope(void* context)
    : token_(ScriptRuntimeIsMainThread() ? nullptr : ScriptRuntimeAttachThread(context)) {}

ScriptThreadScope::~ScriptThreadScope() {
    ScriptRuntimeDetachThread(token_);
}

uint32_t ScriptHandleNew(void* object) {
    auto create = ScriptEntry<ScriptHandleNewEntry>(kScriptSlotHandleNew);
    // 0 stands for no handle: a null object gives it, and ScriptHandleFree and ScriptHandleTarget
    // ignore it.
    return create && object ? create(object, 1) : 0;
}

void ScriptHandleFree(uint32_t handle) {
    auto release = ScriptEntry<ScriptHandleFreeEntry>(kScriptSlotHandleFree);
    if (release && handle)
        release(handle);
}

void* ScriptHandleTarget(uint32_t handle) {
    auto target = ScriptEntry<ScriptHandleTargetEntry>(kScriptSlotHandleTarget);
    return target && handle ? target(handle) : nullptr;
}
