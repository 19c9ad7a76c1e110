#include "core/objects/script_wrapper_of.h"

#include "core/objects/base_object.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_object.h"

void* ScriptWrapperOf(BaseObject* object) {
    if (object == nullptr)
        return nullptr;
    if (object->GetScriptWrapper() != nullptr)
        return object->GetScriptWrapper();
    // Script objects start with the header words and the native pointer word that ScriptWrapper
    // describes, so the new object is the wrapper itself.
    void* wrapper = ScriptObjectNew(GetScriptBuiltinTypes().baseObjectType);
    if (wrapper == nullptr)
        return nullptr;
    object->BindScriptWrapper(static_cast<ScriptWrapper*>(wrapper));
    return wrapper;
}
