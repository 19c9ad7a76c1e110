#pragma once
// One prepared call of a script method: Init names the method, the Add members append its
// arguments in order, Invoke calls it on a receiver, Release gives the argument storage back.
//
//   ScriptCall call;
//   call.Init(method);
//   call.AddFloat(0.5f);
//   void* result = call.Invoke(instance);
//   call.Release();
//
// Values live in the call until it is released; strings become script strings when added. A call
// whose argument count differs from the method's is refused, and an exception the method raises
// is reported with its text; both answer null. Main thread (or an attached thread).

#include <cstdint>

#include "services/script_runtime/script_method.h"

class ScriptCall {
public:
    static constexpr int32_t kMaxArguments = 16;

    ScriptCall() = default;
    ~ScriptCall() { Release(); }
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    // Forgets earlier arguments.
    void Init(ScriptMethod method);
    // False when the call is full (or, for strings, when no string could be made).
    bool AddFloat(float value);
    bool AddInt(int32_t value);
    bool AddString(const char* utf8);
    // Reference arguments pass the object itself; null is a valid argument.
    bool AddObject(void* object);
    // The method's result object, or null (no result, refused or raised).
    void* Invoke(void* receiver);
    void Release();

    ScriptMethod GetMethod() const { return method_; }
    // The last Invoke ended in an exception the method raised (already reported).
    bool Raised() const { return raised_; }
    int32_t GetArgumentCount() const { return count_; }

private:
    union Value {
        float f;
        int32_t i;
    };

    bool AddValue(Value value);

    ScriptMethod method_;
    int32_t count_ = 0;
    Value values_[kMaxArguments] = {};
    void* arguments_[kMaxArguments] = {};
    bool raised_ = false;
};
