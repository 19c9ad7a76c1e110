/*
 * Each function fetches its library entry on every call and tests it together with its pointer
 * arguments, so a null array is answered here without reaching the library. ScriptArrayNew makes
 * the array whose pointer the other three functions take.
 */
#include "services/script_runtime/script_array.h"

#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

void* ScriptArrayNew(ScriptType elementType, uint32_t count) {
    auto typeOf = ScriptEntry<ScriptArrayTypeOfEntry>(kScriptSlotArrayTypeOf);
    auto create = ScriptEntry<ScriptArrayNewEntry>(kScriptSlotArrayNew);
    void* context = ScriptRuntimeMainContext();
    if (!typeOf || !create || !context || !elementType)
        return nullptr;
    // The create entry takes the array's own type, so that is derived from the element type first;
    // a null answer ends the call before create runs.
    void* arrayType = typeOf(elementType.Handle(), 1);
    return arrayType ? create(context, arrayType, count) : nullptr;
}

uint32_t ScriptArrayLength(void* array) {
    auto length = ScriptEntry<ScriptArrayLengthEntry>(kScriptSlotArrayLength);
    return length && array ? length(array) : 0;
}

bool ScriptArraySetLength(void* array, uint32_t length) {
    auto setLength = ScriptEntry<ScriptArraySetLengthEntry>(kScriptSlotArraySetLength);
    // The entry answers with a number, and anything but zero counts as success.
    return setLength && array && setLength(array, length) != 0;
}

void* ScriptArrayElements(void* array) {
    auto address = ScriptEntry<ScriptArrayElementAddressEntry>(kScriptSlotArrayElementAddress);
    return address && array ? address(array, 0) : nullptr;
}
