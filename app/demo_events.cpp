/*
 * Registers a native script class whose four methods each turn their single argument into a line
 * of text. A call arrives with the script instance and an array of argument pointers; the method
 * formats the value, and Write adds the class, method and entity names before handing the line to
 * the current output function. That output is one global shared by all four methods, so replacing
 * it redirects every later line.
 */
#include "app/demo_events.h"

#include <cstdio>
#include <string>

#include "animation/keyframe/clip_event.h"
#include "core/entities/entity_component.h"
#include "core/entities/scene_entity.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_method.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

void PrintLine(const CoreString& line) {
    std::printf("%s\n", line.c_str());
}

// Never null, since the setter puts PrintLine back when given null; Write therefore calls it
// without a check.
DemoEventsOutput gOutput = &PrintLine;

// The receiver is the script instance; its native word names the script component running it.
CoreString ReceiverName(void* receiver) {
    // Both the component and its entity may be null here, and either case gives the text "no
    // entity" instead of a failed call.
    auto* component = static_cast<EntityComponent*>(ScriptObjectGetNative(receiver));
    SceneEntity* entity = component != nullptr ? component->GetEntity() : nullptr;
    return CoreString(entity != nullptr ? entity->GetName() : "no entity");
}

void Write(void* receiver, const char* method, const std::string& received) {
    gOutput(CoreString(FormatToString("    %s.%s on %s: %s", kDemoEventsClassName, method,
                                      ReceiverName(receiver).c_str(), received.c_str())
                           .c_str()));
}

// The converted text is a separate buffer that goes back through the run time's own free entry,
// after it has been copied into the result. A null string or an absent conversion entry gives an
// empty result.
CoreString StringText(void* string) {
    auto toUtf8 = ScriptEntry<ScriptStringToUtf8Entry>(kScriptSlotStringToUtf8);
    auto release = ScriptEntry<ScriptTextFreeEntry>(kScriptSlotTextFree);
    char* text = toUtf8 != nullptr && string != nullptr ? toUtf8(string) : nullptr;
    CoreString out(text != nullptr ? text : "");
    if (text != nullptr && release != nullptr)
        release(text);
    return out;
}

// Value arguments arrive as a pointer to the value, so the float is read through arguments[0]; the
// int in OnChime works the same way.
void* OnGlow(void* receiver, void** arguments, void**) {
    Write(receiver, kDemoGlowMethod,
          FormatToString("float %.2f", static_cast<double>(*static_cast<float*>(arguments[0]))));
    return nullptr;
}

void* OnChime(void* receiver, void** arguments, void**) {
    Write(receiver, kDemoChimeMethod, FormatToString("int %d", *static_cast<int32_t*>(arguments[0])));
    return nullptr;
}

// A string argument is the script object itself, so arguments[0] is passed on without being
// dereferenced as a value.
void* OnFlicker(void* receiver, void** arguments, void**) {
    Write(receiver, kDemoFlickerMethod, FormatToString("string \"%s\"", StringText(arguments[0]).c_str()));
    return nullptr;
}

void* OnCue(void* receiver, void** arguments, void**) {
    // The event is read in place through the argument's native word, and everything needed from it
    // is formatted before returning.
    const auto* event = static_cast<const ClipEvent*>(ScriptObjectGetNative(arguments[0]));
    if (event == nullptr) {
        Write(receiver, kDemoCueMethod, "an event object that names no event");
        return nullptr;
    }
    Write(receiver, kDemoCueMethod,
          FormatToString("event %s at %.2f (float %.2f, int %d, string \"%s\")%s",
                         event->functionName.c_str(), static_cast<double>(event->time),
                         static_cast<double>(event->floatParameter), event->intParameter,
                         event->stringParameter.c_str(),
                         event->playback != nullptr ? ", from a playing clip" : ""));
    return nullptr;
}

void ReportRefused(const char* what) {
    LogMessage(FormatToString("The script run time refused the demo's %s", what).c_str(), 0, __FILE__,
               __LINE__, kLogModeError, 0, 0);
}

} // namespace

bool RegisterDemoEventsClass() {
    // An existing class is accepted as it stands, without looking at its methods, which makes
    // repeated calls harmless.
    if (ScriptType::Find(kDemoEventsNamespace, kDemoEventsClassName))
        return true;
    const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
    const ScriptType type = ScriptType::Register(kDemoEventsNamespace, kDemoEventsClassName, ScriptType(), 0);
    if (!type) {
        ReportRefused("script class DemoEvents");
        return false;
    }
    // Each parameter type has to agree with how its function reads arguments[0], because the casts
    // there check nothing.
    const struct {
        const char* name;
        ScriptNativeMethod function;
        ScriptType parameter;
    } methods[] = {
        {kDemoGlowMethod, &OnGlow, builtin.floatType},
        {kDemoChimeMethod, &OnChime, builtin.intType},
        {kDemoFlickerMethod, &OnFlicker, builtin.stringType},
        {kDemoCueMethod, &OnCue, builtin.eventObjectType},
    };
    bool ok = true;
    for (const auto& method : methods) {
        if (!ScriptMethod::Register(type, method.name, method.function, 1, &method.parameter)) {
            ReportRefused(FormatToString("method DemoEvents.%s", method.name).c_str());
            // The loop carries on after a refusal, so every refused method gets its own report
            // while the result stays false.
            ok = false;
        }
    }
    return ok;
}

void SetDemoEventsOutput(DemoEventsOutput output) {
    gOutput = output != nullptr ? output : &PrintLine;
}
