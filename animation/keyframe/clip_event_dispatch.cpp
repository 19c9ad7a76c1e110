/*
 * Finds the script components of an active entity, calls the method the event names on those that
 * have it, and passes an argument chosen by the method's parameter type. DispatchClipEvent walks
 * the components, InvokeEventMethod prepares, runs and releases one call, and MarshalEventArgument
 * fills it. The event carries the playback pointer during the call, and an event object made for
 * the script points back to that same event, so both links are cut before InvokeEventMethod
 * returns.
 */
#include "animation/keyframe/clip_event_dispatch.h"

#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "core/objects/base_object.h"
#include "core/objects/script_wrapper_of.h"
#include "core/scripting/script_component.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_object.h"

bool DispatchClipEvent(ClipEvent& event, ClipPlayback* playback, EntityComponent* target) {
    SceneEntity* entity = target != nullptr ? target->GetEntity() : nullptr;
    if (entity == nullptr || !entity->IsActive())
        return false;
    // A method may add or remove components: the list is read afresh at every step.
    ComponentList& components = entity->Components();
    for (size_t i = 0; i < components.size(); ++i) {
        if (components[i].typeId != ScriptComponent::kTypeId)
            continue;
        ScriptComponent* component = components[i].component.GetAs<ScriptComponent>();
        if (component != nullptr)
            InvokeEventMethod(event, component, playback);
    }
    // True means only that the entity was active; it is returned even when no script had the
    // method.
    return true;
}

void InvokeEventMethod(ClipEvent& event, ScriptComponent* component, ClipPlayback* playback) {
    if (!component->HasInstance())
        return;
    ScriptMethod method = component->FindMethod(event.functionName.c_str());
    if (!method)
        return;
    ScriptCall call;
    call.Init(method);
    void* eventObject = nullptr;
    if (MarshalEventArgument(method, call, event, &eventObject)) {
        const bool wasInCall = IsInScriptCall();
        SetInScriptCall(true);
        event.playback = playback;
        void* result = call.Invoke(component->GetInstance());
        SetInScriptCall(wasInCall);
        // The result is handled after the in-call flag is restored but while event.playback is
        // still set.
        if (result != nullptr)
            component->OnInvokeResult(method, result);
        event.playback = nullptr;
    } else {
        LogMessageForObject(
            FormatToString("The script method %s of %s cannot take this clip event's argument",
                           method.GetName(), component->GetScriptClassName())
                .c_str(),
            0, __FILE__, kClipEventLineRefused, kLogModeError, component->GetId());
    }
    // The script may keep the object; it must not reach the event after the call.
    if (eventObject != nullptr)
        ScriptObjectSetNative(eventObject, nullptr);
    // Both branches arrive here, so a call refused for its argument is released just like one that
    // ran.
    call.Release();
}

bool MarshalEventArgument(ScriptMethod method, ScriptCall& call, ClipEvent& event, void** eventObject) {
    *eventObject = nullptr;
    const int32_t count = method.GetParameterCount();
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    const ScriptType type = method.GetParameterType(0);
    const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
    if (type.IsNull())
        return false;
    if (type == builtin.floatType)
        return call.AddFloat(event.floatParameter);
    if (type == builtin.intType)
        return call.AddInt(event.intParameter);
    if (type == builtin.stringType)
        return call.AddString(event.stringParameter.c_str());
    if (type == builtin.eventObjectType) {
        void* object = ScriptObjectNew(type);
        if (object == nullptr)
            return false;
        ScriptObjectSetNative(object, &event);
        *eventObject = object;
        // eventObject is already set at this point, so the caller clears the native pointer even
        // if AddObject fails.
        return call.AddObject(object);
    }
    if (type.IsSubclassOf(builtin.baseObjectType))
        return call.AddObject(ScriptWrapperOf(event.objectParameter.Get()));
    // An enumeration is a type of its own and does not equal the int type, so it passes the
    // earlier test by and takes the same int parameter here.
    if (type.IsEnum())
        return call.AddInt(event.intParameter);
    return false;
}
