#pragma once
// Binds the script run-time library linked into the test program, the way the platform binder
// binds the DLL: every slot of ScriptRuntimeEntryTable filled, then the engine's start routine.
// Both legs use it, so engine code that calls the run time is tested without a DLL.

// False when the start routine refused; the table is then empty again.
bool BindScriptRuntimeInProcess();
// Shuts the library down and empties the table; harmless when nothing is bound.
void UnbindScriptRuntimeInProcess();

// A test fixture member: bound for its lifetime.
class ScopedInProcessScriptRuntime {
public:
    ScopedInProcessScriptRuntime() : bound_(BindScriptRuntimeInProcess()) {}
    ~ScopedInProcessScriptRuntime() { UnbindScriptRuntimeInProcess(); }
    ScopedInProcessScriptRuntime(const ScopedInProcessScriptRuntime&) = delete;
    ScopedInProcessScriptRuntime& operator=(const ScopedInProcessScriptRuntime&) = delete;
    bool bound() const { return bound_; }

private:
    bool bound_;
};
