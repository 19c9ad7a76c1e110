#pragma once
// ScriptComponent (TypeId 114): the component that runs a script class on its entity. Its one
// field names a ScriptCode asset; once the script run time is bound, the component makes an
// instance of the class that asset names (on post-load, or when asked with StartScript) and holds
// it by a run-time handle; the instance's native pointer word points back at the component. The
// clip-event dispatch asks it for methods by name and hands it the results of its calls.
//
// A reference that names no ScriptCode, or a class the run time does not know, is reported once
// (mode 1, with the component's id) and the component stays without an instance; changing the
// reference (by SetScript or by a read pass) releases the instance and allows a new report. Unbound, nothing
// is made and nothing reported.
//
// Stored form (no version), after the EnableableComponent part, inside the class-top field in the
// schema and tolerant passes:
//   script: reference to a ScriptCode (file id, path id), with the flags of every reference field.
// A schema pass generating for binding (GenerateTypeTree) adds, after it, one leaf per field of the
// bound instance (its registered name, type name and flags, at the address the run time keeps the
// value); no other pass stores or reads them.

#include <cstdint>

#include "core/entities/enableable_component.h"
#include "core/objects/class_registration.h"
#include "core/objects/object_ref.h"
#include "core/objects/script_handle.h"
#include "services/script_runtime/script_method.h"

class ScriptCode;
class ScriptComponent;
struct AudioDsp;

// The audio side of a script component whose script processes sound: a DSP unit of the audio
// library made and owned through this interface, so that scripting never depends on the audio code.
class ScriptAudioUnit {
public:
    virtual ~ScriptAudioUnit() = default;
    virtual AudioDsp* GetOrCreateDsp() = 0;
    virtual AudioDsp* GetDsp() const = 0;
    virtual void SetBypass(bool bypass) = 0;
    // Lets the library unit go; GetOrCreateDsp makes it again.
    virtual void Release() = 0;
};

// Makes a component's unit and frees it again; installed by the audio code at start-up.
struct ScriptAudioUnitHooks {
    ScriptAudioUnit* (*create)(ScriptComponent* owner);
    void (*destroy)(ScriptAudioUnit* unit);
};
void SetScriptAudioUnitHooks(const ScriptAudioUnitHooks* hooks);

class ScriptComponent : public EnableableComponent {
    LODESTAR_DECLARE_CLASS(ScriptComponent, EnableableComponent, 114)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    ScriptComponent(MemCategory category, int32_t creationMode);
    ~ScriptComponent() override;

    void PostLoad(int32_t mode) override;

    ObjectRef& ScriptRef() { return script_; }
    // Names another ScriptCode (or none): the old instance is released.
    void SetScript(ScriptCode* script);
    ScriptCode* GetScript() const;

    // Makes the instance when there is none; true when the component has one afterwards.
    bool StartScript();
    // The bound instance, null when none.
    void* GetInstance() const;
    bool HasInstance() const { return GetInstance() != nullptr; }

    bool RunsScript(const BaseObject* script) const override;

    // The instance's method of that name (on its class or a base), null without an instance.
    ScriptMethod FindMethod(const char* name) const;
    // The class the ScriptCode names, "" when it names none.
    const char* GetScriptClassName() const;
    // A call of one of the instance's methods gave a result: the latest is kept, by a handle, so
    // the script side can go on with it (a coroutine, say) after the call.
    void OnInvokeResult(ScriptMethod method, void* result);
    void* GetLastInvokeResult() const;

    // The script's audio method (OnAudioProcess), null without an instance or such a method. Found
    // once when the instance is made: the mixer thread asks for it on every block.
    ScriptMethod GetAudioMethod() const { return ScriptMethod(audioMethod_); }
    // The unit's DSP, the unit made first when the script processes audio and the audio code is
    // installed; null otherwise. A DSP made here runs while the component is enabled on an active
    // entity and is bypassed otherwise. GetDsp makes nothing.
    AudioDsp* GetOrCreateDsp();
    AudioDsp* GetDsp() const;
    ScriptAudioUnit* GetAudioUnit() const { return audioUnit_; }

    // Enabling lets the unit run; disabling bypasses it.
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void ReleaseInstance();
    // After a read pass: a reference that changed lets the old instance go.
    void AfterScriptRead(ObjectId before);
    // The bound instance's fields as schema leaves (none without an instance).
    void VisitInstanceFields(SchemaPass& pass) const;

    ObjectRef script_;
    ScriptHandle instanceHandle_;
    ScriptHandle resultHandle_;
    bool missingReported_;
    ScriptAudioUnit* audioUnit_ = nullptr;
    void* audioMethod_ = nullptr;
};
