/*
 * Forwards questions about a script type to the bound run time. A method fetches the entry for its
 * slot, calls it with the stored handle and turns the answer into a C++ value. No entry is kept
 * between calls, so the handle is a type's whole state. Where the entry or a needed handle is
 * missing, the answer is null, false, an empty text or 0.
 */
#include "services/script_runtime/script_type.h"

#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

ScriptType ScriptType::Find(const char* nameSpace, const char* name) {
    auto library = ScriptEntry<ScriptCoreLibraryEntry>(kScriptSlotCoreLibrary);
    auto fromName = ScriptEntry<ScriptClassFromNameEntry>(kScriptSlotClassFromName);
    // Both entries are needed, because the name is looked up in the library that the first one
    // returns; library() is called only once this test has passed.
    if (!library || !fromName || !nameSpace || !name)
        return ScriptType();
    return ScriptType(fromName(library(), nameSpace, name));
}

ScriptType ScriptType::Register(const char* nameSpace, const char* name, ScriptType parent,
                                uint32_t instanceSize, bool isEnum) {
    auto create = ScriptEntry<ScriptTypeRegisterEntry>(kScriptSlotTypeRegister);
    if (!create)
        return ScriptType();
    // A null parent is not refused here: its null handle is passed on as the request for the
    // default base.
    return ScriptType(
        create(nameSpace, name, parent.handle_, instanceSize, isEnum ? kScriptTypeFlagEnum : 0));
}

bool ScriptType::IsSubclassOf(ScriptType base) const {
    auto subclass = ScriptEntry<ScriptTypeIsSubclassOfEntry>(kScriptSlotTypeIsSubclassOf);
    // A null type on either side gives false, even null against null, which operator== calls
    // equal.
    return subclass && handle_ && base.handle_ && subclass(handle_, base.handle_) != 0;
}

bool ScriptType::IsEnum() const {
    auto isEnum = ScriptEntry<ScriptTypeIsEnumEntry>(kScriptSlotTypeIsEnum);
    return isEnum && handle_ && isEnum(handle_) != 0;
}

const char* ScriptType::GetName() const {
    auto name = ScriptEntry<ScriptTypeNameEntry>(kScriptSlotTypeName);
    const char* text = name && handle_ ? name(handle_) : nullptr;
    // The entry's own null is also turned into "", so callers can use the result as a string
    // without a test.
    return text ? text : "";
}

const char* ScriptType::GetNamespace() const {
    auto nameSpace = ScriptEntry<ScriptTypeNamespaceEntry>(kScriptSlotTypeNamespace);
    const char* text = nameSpace && handle_ ? nameSpace(handle_) : nullptr;
    return text ? text : "";
}

int32_t ScriptType::GetInstanceSize() const {
    auto size = ScriptEntry<ScriptTypeInstanceSizeEntry>(kScriptSlotTypeInstanceSize);
    return size && handle_ ? size(handle_) : 0;
}

void* ScriptType::RegisterField(const char* name, const char* typeName, int32_t byteOffset, uint32_t byteSize,
                                uint32_t flags) const {
    auto add = ScriptEntry<ScriptTypeFieldRegisterEntry>(kScriptSlotTypeFieldRegister);
    return add && handle_ ? add(handle_, name, typeName, byteOffset, byteSize, flags) : nullptr;
}

int32_t ScriptType::GetFieldCount() const {
    auto count = ScriptEntry<ScriptTypeFieldCountEntry>(kScriptSlotTypeFieldCount);
    return count && handle_ ? count(handle_) : 0;
}

bool ScriptType::GetField(int32_t index, ScriptFieldInfo& out) const {
    auto at = ScriptEntry<ScriptTypeFieldAtEntry>(kScriptSlotTypeFieldAt);
    // The entry fills a local copy, so out stays untouched when the call is refused. The index is
    // not tested here; the entry judges it and returns 0 to refuse.
    ScriptFieldInfo info = {};
    if (!at || !handle_ || at(handle_, index, &info) == 0)
        return false;
    out = info;
    return true;
}
