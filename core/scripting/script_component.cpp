/*
 * Binds an engine component to an instance of the script class its reference names, and manages
 * what hangs on that instance: the handle of the last call result, the cached audio method and an
 * optional audio unit. PostLoad leads to StartScript, which finds the class, makes the object and
 * takes a handle on it. SetScript, or a read that changes the reference, releases the instance,
 * and StartScript must run again before there is a new one. The audio unit is made on demand
 * through installed hooks and follows the component's enabled state.
 */
#include "core/scripting/script_component.h"

#include "core/objects/object_ref_visitors.h"
#include "core/scripting/script_code.h"
#include "core/serialization/field_visitors.h"
#include "core/serialization/reference_type_name.h"
#include "services/log/log_service.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime.h"

LODESTAR_IMPLEMENT_CLASS(ScriptComponent, "ScriptComponent", kClassConcrete, nullptr, nullptr)

namespace {
constexpr const char* kScriptFieldName = "script";
constexpr const char* kAudioMethodName = "OnAudioProcess";
const ScriptAudioUnitHooks* gAudioUnitHooks = nullptr;
} // namespace

// Only the pointer is kept, so the table must outlive every component that may still create or
// destroy a unit through it.
void SetScriptAudioUnitHooks(const ScriptAudioUnitHooks* hooks) {
    gAudioUnitHooks = hooks;
}

ScriptComponent::ScriptComponent(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode), instanceHandle_(0), resultHandle_(0),
      missingReported_(false) {}

// The unit goes back through the hooks because the audio code made it; the component never deletes
// it directly.
ScriptComponent::~ScriptComponent() {
    if (audioUnit_ != nullptr && gAudioUnitHooks != nullptr)
        gAudioUnitHooks->destroy(audioUnit_);
    audioUnit_ = nullptr;
    ReleaseInstance();
}

AudioDsp* ScriptComponent::GetOrCreateDsp() {
    // Taken before anything is made, because afterwards an old DSP and a new one look alike. It is
    // also false when the unit exists but has no DSP, so a remade DSP gets its bypass state set
    // again.
    const bool existed = audioUnit_ != nullptr && audioUnit_->GetDsp() != nullptr;
    if (audioUnit_ == nullptr) {
        // These conditions guard only the making of a unit; an existing one is used without asking
        // again for the audio method.
        if (gAudioUnitHooks == nullptr || !GetAudioMethod())
            return nullptr;
        audioUnit_ = gAudioUnitHooks->create(this);
        if (audioUnit_ == nullptr)
            return nullptr;
    }
    AudioDsp* dsp = audioUnit_->GetOrCreateDsp();
    // A new DSP starts bypassed; one made while the component already runs must not wait for the
    // next enable to be heard.
    if (dsp != nullptr && !existed)
        audioUnit_->SetBypass(!IsAddedToManager());
    return dsp;
}

void ScriptComponent::AddToManager() {
    EnableableComponent::AddToManager();
    if (audioUnit_ != nullptr)
        audioUnit_->SetBypass(false);
}

void ScriptComponent::RemoveFromManager() {
    EnableableComponent::RemoveFromManager();
    if (audioUnit_ != nullptr)
        audioUnit_->SetBypass(true);
}

AudioDsp* ScriptComponent::GetDsp() const {
    return audioUnit_ != nullptr ? audioUnit_->GetDsp() : nullptr;
}

// The result of StartScript is ignored: a component whose class is missing still loads, just
// without an instance.
void ScriptComponent::PostLoad(int32_t mode) {
    EnableableComponent::PostLoad(mode);
    StartScript();
}

// Releases the instance even when the same script is set again, and does not start the new one;
// the caller follows with StartScript.
void ScriptComponent::SetScript(ScriptCode* script) {
    ReleaseInstance();
    script_.Set(script);
    missingReported_ = false;
}

ScriptCode* ScriptComponent::GetScript() const {
    return script_.GetAs<ScriptCode>();
}

// Without the null test, asking for null would match a component that names no script.
bool ScriptComponent::RunsScript(const BaseObject* script) const {
    return script != nullptr && script == GetScript();
}

// Repeated calls are harmless to a running instance, which is kept. Returning early while the run
// time is unbound leaves missingReported_ untouched, so a real failure later is still reported.
bool ScriptComponent::StartScript() {
    if (GetInstance() != nullptr)
        return true;
    // Before the run time is bound there is nothing to make and nothing wrong.
    if (ScriptRuntimeMainContext() == nullptr)
        return false;
    ScriptCode* code = GetScript();
    // Stays empty when there is no ScriptCode, so a missing reference and an unknown class both
    // reach the failure branch below.
    ScriptType type;
    if (code != nullptr)
        type = ScriptType::Find(code->GetNamespace().c_str(), code->GetClassName().c_str());
    void* instance = type ? ScriptObjectNew(type) : nullptr;
    if (instance == nullptr) {
        // Further failed starts stay silent until SetScript or a changed reference clears the
        // flag.
        if (!missingReported_) {
            missingReported_ = true;
            const CoreString text =
                code == nullptr
                    ? CoreString("The script component names no script")
                    : CoreString(FormatToString("The script class %s.%s cannot be found",
                                                code->GetNamespace().c_str(), code->GetClassName().c_str())
                                     .c_str());
            LogMessageForObject(text.c_str(), 0, __FILE__, __LINE__, kLogModeError, GetId());
        }
        return false;
    }
    ScriptObjectSetNative(instance, this);
    instanceHandle_ = ScriptHandleNew(instance);
    if (instanceHandle_ == 0)
        return false;
    // Null when the class has no such method, and GetOrCreateDsp then makes no unit.
    audioMethod_ = ScriptMethod::Find(ScriptObjectType(instance), kAudioMethodName).Handle();
    return true;
}

void* ScriptComponent::GetInstance() const {
    return instanceHandle_ != 0 ? ScriptHandleTarget(instanceHandle_) : nullptr;
}

ScriptMethod ScriptComponent::FindMethod(const char* name) const {
    void* instance = GetInstance();
    return instance != nullptr ? ScriptMethod::Find(ScriptObjectType(instance), name) : ScriptMethod();
}

// The text belongs to the ScriptCode, so the pointer must not be kept past a SetClass call or the
// asset's destruction.
const char* ScriptComponent::GetScriptClassName() const {
    ScriptCode* code = GetScript();
    return code != nullptr ? code->GetClassName().c_str() : "";
}

// Only one result is held at a time; the previous handle is freed first so that handles do not
// pile up with each call.
void ScriptComponent::OnInvokeResult(ScriptMethod, void* result) {
    if (resultHandle_ != 0)
        ScriptHandleFree(resultHandle_);
    resultHandle_ = ScriptHandleNew(result);
}

void* ScriptComponent::GetLastInvokeResult() const {
    return resultHandle_ != 0 ? ScriptHandleTarget(resultHandle_) : nullptr;
}

// Drops everything tied to the instance. The audio unit is not touched here and lasts until the
// destructor. Zeroing the result handle keeps a later release from freeing it twice.
void ScriptComponent::ReleaseInstance() {
    audioMethod_ = nullptr;
    if (resultHandle_ != 0) {
        ScriptHandleFree(resultHandle_);
        resultHandle_ = 0;
    }
    ScriptReleaseOwnedObject(instanceHandle_, this);
}

void ScriptComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitObjectRef(pass, kScriptFieldName, ReferenceTypeNameOf<ScriptCode>(), script_);
        if (pass.IsGeneratingForBinding())
            VisitInstanceFields(pass);
    });
}

void ScriptComponent::VisitInstanceFields(SchemaPass& pass) const {
    // The instance's fields are the script's, not stored with the component: only a tree made for
    // animation shows them, each where the run time keeps its value.
    void* instance = GetInstance();
    const ScriptType type = ScriptObjectType(instance);
    const int32_t count = type.GetFieldCount();
    for (int32_t i = 0; i < count; ++i) {
        ScriptFieldInfo field = {};
        // A field the run time cannot describe is skipped, and the remaining ones are still
        // visited.
        if (!type.GetField(i, field))
            continue;
        const uint32_t size = field.byteSize;
        // Only sizes of a plain scalar are passed on: a 4-byte field gives 4, while a 12-byte one
        // gives 0.
        const bool leafSize = size == 1 || size == 2 || size == 4 || size == 8;
        VisitSchemaLeaf(pass, field.name, field.typeName, ScriptObjectFieldAddress(instance, field.field),
                        leafSize ? static_cast<int32_t>(size) : 0, field.flags);
    }
}

// Compares ids, so reading the same reference again keeps the running instance and its state.
// Nothing is started here after a change.
void ScriptComponent::AfterScriptRead(ObjectId before) {
    // An instance of the class the old reference named no longer belongs to this component.
    if (script_.GetId() == before)
        return;
    ReleaseInstance();
    missingReported_ = false;
}

void ScriptComponent::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    // Must be taken before the visit, which overwrites the reference.
    const ObjectId before = script_.GetId();
    VisitObjectRef(pass, kScriptFieldName, ReferenceTypeNameOf<ScriptCode>(), script_);
    AfterScriptRead(before);
}

void ScriptComponent::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    const ObjectId before = script_.GetId();
    VisitObjectRef(pass, kScriptFieldName, ReferenceTypeNameOf<ScriptCode>(), script_);
    AfterScriptRead(before);
}

void ScriptComponent::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRef(pass, kScriptFieldName, ReferenceTypeNameOf<ScriptCode>(), script_);
}

void ScriptComponent::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
    const ObjectId before = script_.GetId();
    // If the class-top field is missing, the reference stays as it was, the ids compare equal and
    // the instance survives.
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        VisitObjectRef(pass, kScriptFieldName, ReferenceTypeNameOf<ScriptCode>(), script_);
    });
    AfterScriptRead(before);
}

// No id comparison follows, unlike in the read passes, so remapping leaves the instance and the
// report flag alone.
void ScriptComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
    VisitObjectRef(pass, kScriptFieldName, ReferenceTypeNameOf<ScriptCode>(), script_);
}
