/*
 * Forwards object work to the library's entries, checking the entry and the pointers before each
 * call. The native word read and written here links a script object back to engine data, and
 * ScriptReleaseOwnedObject combines it with the handle functions to cut that link when the owner
 * goes away.
 */
#include "services/script_runtime/script_object.h"

#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

void* ScriptObjectNew(ScriptType type) {
    auto create = ScriptEntry<ScriptObjectNewEntry>(kScriptSlotObjectNew);
    void* context = ScriptRuntimeMainContext();
    return create && context && type ? create(context, type.Handle()) : nullptr;
}

ScriptType ScriptObjectType(void* object) {
    auto type = ScriptEntry<ScriptObjectTypeEntry>(kScriptSlotObjectType);
    return ScriptType(type && object ? type(object) : nullptr);
}

void* ScriptObjectGetNative(void* object) {
    auto get = ScriptEntry<ScriptObjectGetNativeEntry>(kScriptSlotObjectGetNative);
    return get && object ? get(object) : nullptr;
}

void ScriptObjectSetNative(void* object, void* native) {
    auto set = ScriptEntry<ScriptObjectSetNativeEntry>(kScriptSlotObjectSetNative);
    if (set && object)
        set(object, native);
}

void* ScriptObjectInstanceData(void* object) {
    auto data = ScriptEntry<ScriptObjectInstanceDataEntry>(kScriptSlotObjectInstanceData);
    return data && object ? data(object) : nullptr;
}

void* ScriptObjectFieldAddress(void* object, void* field) {
    auto address = ScriptEntry<ScriptObjectFieldAddressEntry>(kScriptSlotObjectFieldAddress);
    return address && object && field ? address(object, field) : nullptr;
}

void ScriptReleaseOwnedObject(uint32_t& handle, const void* owner) {
    if (handle == 0)
        return;
    void* object = ScriptHandleTarget(handle);
    // The word is cleared only while it still names this owner; an object since pointed at
    // something else keeps its link.
    if (object != nullptr && ScriptObjectGetNative(object) == owner)
        ScriptObjectSetNative(object, nullptr);
    // The object is reached through the handle, so the handle is freed last, even when its target
    // was null. Zeroing the caller's variable makes a second release do nothing.
    ScriptHandleFree(handle);
    handle = 0;
}
