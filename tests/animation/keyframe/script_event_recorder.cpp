/*
 * Supplies the native functions behind a script listener class and keeps a log of their calls.
 * RegisterClasses empties the log, registers the types and ties each method name to a function and
 * a parameter list. When the run time calls one of these functions, it turns its argument into
 * text and hands it to Record, which appends to the single list that Calls and Summary read.
 * RegisterClasses has to run before ListenerType or ThingType is asked for, since those return
 * globals that it fills. OnEvent goes further: it changes the playback that raised the event and
 * returns an object.
 */
#include "tests/animation/keyframe/script_event_recorder.h"

#include <gtest/gtest.h>

#include "animation/keyframe/clip_event.h"
#include "animation/keyframe/clip_playback.h"
#include "core/objects/base_object.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_method.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

ScriptType gListener;
ScriptType gThing;

// The reference returned points into the vector, and a later call may move the elements. A caller
// that adds fields must do so before anything it does can lead to another recorded call.
RecordedCall& Record(void* receiver, const char* method, const std::string& value) {
    RecordedCall call;
    auto* component = static_cast<BaseObject*>(ScriptObjectGetNative(receiver));
    // 0 stands for a receiver without a native object.
    call.component = component != nullptr ? component->GetId() : 0;
    call.method = method;
    call.value = value;
    // Has to be read while the script call is still running; it could not be found out from the
    // log later.
    call.inScriptCall = IsInScriptCall();
    ScriptEventRecorder::Calls().push_back(call);
    return ScriptEventRecorder::Calls().back();
}

std::string FloatText(float v) {
    char text[32];
    // %g drops trailing zeros and keeps six significant digits, so 2.0f is recorded as "2" and
    // 1.5f as "1.5".
    snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

void* OnNone(void* receiver, void**, void**) {
    Record(receiver, "OnNone", "");
    return nullptr;
}

void* OnFloat(void* receiver, void** arguments, void**) {
    // For a value type the entry points at the value; for strings and objects, below, the entry is
    // the script object itself.
    Record(receiver, "OnFloat", FloatText(*static_cast<float*>(arguments[0])));
    return nullptr;
}

void* OnInt(void* receiver, void** arguments, void**) {
    Record(receiver, "OnInt", std::to_string(*static_cast<int32_t*>(arguments[0])));
    return nullptr;
}

void* OnMode(void* receiver, void** arguments, void**) {
    // The enum arrives as its integer, so the log shows a number and not the name of the value.
    Record(receiver, "OnMode", std::to_string(*static_cast<int32_t*>(arguments[0])));
    return nullptr;
}

void* OnString(void* receiver, void** arguments, void**) {
    char* text = ScriptEntry<ScriptStringToUtf8Entry>(kScriptSlotStringToUtf8)(arguments[0]);
    Record(receiver, "OnString", text != nullptr ? text : "<null>");
    // The converted text belongs to this function and goes back through the run time's own free
    // entry. Record has copied it into a std::string by now.
    ScriptEntry<ScriptTextFreeEntry>(kScriptSlotTextFree)(text);
    return nullptr;
}

void* OnObject(void* receiver, void** arguments, void**) {
    auto* object = static_cast<BaseObject*>(ScriptObjectGetNative(arguments[0]));
    // Three results can be told apart: "null" for a null argument, "0" for a script object without
    // a native one, and otherwise the object's id.
    Record(receiver, "OnObject",
           arguments[0] == nullptr ? "null" : std::to_string(object ? object->GetId() : 0));
    return nullptr;
}

// Answers a result object, so the component's result hook can be seen.
void* OnEvent(void* receiver, void** arguments, void**) {
    auto* event = static_cast<ClipEvent*>(ScriptObjectGetNative(arguments[0]));
    RecordedCall& call =
        Record(receiver, "OnEvent", event != nullptr ? FloatText(event->time) : "<no event>");
    call.event = event;
    call.eventObject = arguments[0];
    if (event == nullptr)
        return nullptr;
    // All fields of the record are filled in before the playback is touched below.
    call.playback = event->playback;
    ClipPlayback* playback = event->playback;
    if (playback != nullptr) {
        // Reverse turns a speed of 1 into -1, and a second reverse turns it back. Stop only sets
        // the speed to 0 and does not remove the playback.
        switch (event->intParameter) {
        case kActionReverse:
            playback->SetSpeed(-playback->GetSpeed());
            break;
        case kActionStop:
            playback->SetSpeed(0.0f);
            break;
        case kActionJump:
            playback->SetTime(event->floatParameter);
            break;
        default:
            break;
        }
    }
    return arguments[0];
}

// Shared by OnOther and OnTwo, so a recorded "Refused" tells that one of them ran but not which.
void* Refused(void* receiver, void**, void**) {
    Record(receiver, "Refused", "");
    return nullptr;
}

} // namespace

std::vector<RecordedCall>& ScriptEventRecorder::Calls() {
    // One list for the whole process, so entries stay from test to test until RegisterClasses
    // clears them.
    static std::vector<RecordedCall> calls;
    return calls;
}

std::vector<std::string> ScriptEventRecorder::Summary() {
    std::vector<std::string> out;
    for (const RecordedCall& call : Calls())
        out.push_back(call.method + ":" + call.value);
    return out;
}

ScriptType ScriptEventRecorder::ListenerType() {
    return gListener;
}

ScriptType ScriptEventRecorder::ThingType() {
    return gThing;
}

void ScriptEventRecorder::RegisterClasses() {
    Calls().clear();
    const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
    gListener = ScriptType::Register("Game", "Listener", ScriptType(), 4);
    gThing = ScriptType::Register("Game", "Thing", builtin.baseObjectType, 0);
    const ScriptType other = ScriptType::Register("Game", "Other", ScriptType(), 0);
    const ScriptType mode = ScriptType::Register("Game", "Mode", ScriptType(), 0, true);
    // A failed ASSERT returns from this function only, so no method is registered but the caller
    // carries on. These macros also require the function to return void.
    ASSERT_TRUE(gListener && gThing && other && mode);
    struct Row {
        const char* name;
        ScriptNativeMethod function;
        // Says how many entries of parameters are used; the rest stay default-constructed.
        int32_t count;
        ScriptType parameters[2];
    };
    // OnObject serves two rows, so a call to OnBaseObject also appears in the log as "OnObject".
    const Row rows[] = {
        {"OnNone", &OnNone, 0, {}},
        {"OnFloat", &OnFloat, 1, {builtin.floatType}},
        {"OnInt", &OnInt, 1, {builtin.intType}},
        {"OnString", &OnString, 1, {builtin.stringType}},
        {"OnEvent", &OnEvent, 1, {builtin.eventObjectType}},
        {"OnObject", &OnObject, 1, {gThing}},
        {"OnBaseObject", &OnObject, 1, {builtin.baseObjectType}},
        {"OnMode", &OnMode, 1, {mode}},
        {"OnOther", &Refused, 1, {other}},
        {"OnTwo", &Refused, 2, {builtin.floatType, builtin.intType}},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(ScriptMethod::Register(gListener, row.name, row.function, row.count, row.parameters))
            << row.name;
}
