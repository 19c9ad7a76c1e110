#pragma once
// The engine side of the script run time: starting the bound library, the main context, attaching
// threads that outside libraries create, and the handles that objects keep to their script
// wrappers. Everything goes through ScriptRuntimeEntryTable and answers 0 or null while unbound.

#include <cstdint>

#include "core/memory/category_stl_allocator.h"

// Starts the bound library with the option flags, the scripts' root folder, the UTF-8 argument
// vector (copied by the library) and an extra value, and remembers the main context and the
// starting thread. False when the library is not bound or refuses to start.
bool ScriptRuntimeStart(int32_t options, CoreString root, int32_t argumentCount, char** arguments,
                        int32_t extra);

// The context ScriptRuntimeStart received; null before a start.
void* ScriptRuntimeMainContext();
// True on the thread that started the run time.
bool ScriptRuntimeIsMainThread();
// Forgets the context and the main thread (the library itself is unloaded by its binder).
void ScriptRuntimeForget();

// Attaches the calling thread to the context for the duration of a call from outside code;
// answers the token for ScriptRuntimeDetachThread, or null when it cannot attach.
void* ScriptRuntimeAttachThread(void* context);
void ScriptRuntimeDetachThread(void* token);

// Attaches the calling thread when it is not the main thread, and detaches it on scope exit.
class ScriptThreadScope {
public:
    explicit ScriptThreadScope(void* context);
    ~ScriptThreadScope();
    ScriptThreadScope(const ScriptThreadScope&) = delete;
    ScriptThreadScope& operator=(const ScriptThreadScope&) = delete;
    bool attached() const { return token_ != nullptr; }

private:
    void* token_;
};

// Handles of script objects: 0 names nothing.
uint32_t ScriptHandleNew(void* object);
void ScriptHandleFree(uint32_t handle);
void* ScriptHandleTarget(uint32_t handle);
