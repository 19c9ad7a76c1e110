/*
 * Collects the arguments of one script method call in fixed arrays and hands them to the library's
 * invoke entry as an array of pointers. Numbers are copied into values_ and passed by address,
 * while objects and strings go in as the object pointer itself. Init comes first, because it drops
 * the earlier method and arguments. Invoke leaves the arguments in place, so one prepared call can
 * be made on several receivers.
 */
#include "services/script_runtime/script_call.h"

#include <string>

#include "services/log/log_service.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

// The exception's own description ("Type: message"), or a fixed text when it has none.
std::string ExceptionText(void* exception) {
    auto describe = ScriptEntry<ScriptObjectToStringEntry>(kScriptSlotObjectToString);
    auto toUtf8 = ScriptEntry<ScriptStringToUtf8Entry>(kScriptSlotStringToUtf8);
    auto release = ScriptEntry<ScriptTextFreeEntry>(kScriptSlotTextFree);
    char* text = describe && toUtf8 ? toUtf8(describe(exception)) : nullptr;
    std::string out = text ? text : "an exception without a description";
    // The text is copied into out before it goes back to the library's free entry, so the returned
    // string does not depend on the library's buffer.
    if (text && release)
        release(text);
    return out;
}

} // namespace

void ScriptCall::Init(ScriptMethod method) {
    Release();
    method_ = method;
}

bool ScriptCall::AddValue(Value value) {
    if (count_ >= kMaxArguments)
        return false;
    // Value arguments pass the address of the value, which the call keeps until it is released.
    values_[count_] = value;
    // This pointer leads into the call object itself; a copied call would still point at the first
    // one's values_, which the deleted copy operations rule out.
    arguments_[count_] = &values_[count_];
    ++count_;
    return true;
}

bool ScriptCall::AddFloat(float value) {
    Value v;
    v.f = value;
    return AddValue(v);
}

bool ScriptCall::AddInt(int32_t value) {
    Value v;
    v.i = value;
    return AddValue(v);
}

bool ScriptCall::AddString(const char* utf8) {
    auto create = ScriptEntry<ScriptStringNewEntry>(kScriptSlotStringNew);
    void* context = ScriptRuntimeMainContext();
    // Null text becomes an empty script string, not a null argument.
    void* string = create && context ? create(context, utf8 ? utf8 : "") : nullptr;
    return string && AddObject(string);
}

bool ScriptCall::AddObject(void* object) {
    if (count_ >= kMaxArguments)
        return false;
    arguments_[count_] = object;
    ++count_;
    return true;
}

void* ScriptCall::Invoke(void* receiver) {
    // Cleared before the early returns, so a refused call does not leave Raised() true from an
    // earlier one.
    raised_ = false;
    auto invoke = ScriptEntry<ScriptRuntimeInvokeEntry>(kScriptSlotRuntimeInvoke);
    if (!invoke || method_.IsNull())
        return nullptr;
    // A failed Add leaves count_ unchanged, so an ignored failure is caught here: with two
    // parameters and one failed AddString, count_ is 1 and the method is not invoked.
    if (count_ != method_.GetParameterCount()) {
        LogMessage(FormatToString("The script method %s takes %d arguments, not %d", method_.GetName(),
                                  static_cast<int>(method_.GetParameterCount()), static_cast<int>(count_))
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return nullptr;
    }
    void* exception = nullptr;
    void* result = invoke(method_.Handle(), receiver, arguments_, &exception);
    if (exception) {
        raised_ = true;
        LogMessage(FormatToString("The script method %s raised %s", method_.GetName(),
                                  ExceptionText(exception).c_str())
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeError, 0, 0);
        return nullptr;
    }
    return result;
}

void ScriptCall::Release() {
    // Slots from count_ on are already null, so clearing the used ones empties the array. raised_
    // is left alone and still describes the last Invoke.
    for (int32_t i = 0; i < count_; ++i)
        arguments_[i] = nullptr;
    count_ = 0;
    method_ = ScriptMethod();
}
