// KIT-STUB (lis-rec): the listener's per-frame placing and its filters.
#include "audio/sound_listener.h"

#include <cmath>

#include "audio/sound_system.h"
#include "core/scripting/script_component.h"

LODESTAR_IMPLEMENT_CLASS_AT(SoundListener, "SoundListener", kClassConcrete, nullptr, &DoNothing,
                            kSoundListenerSourceName, kSoundListenerFactoryLine)

SoundListener::SoundListener(MemCategory category, int32_t creationMode)
    : SoundComponentBase(category, creationMode) {}

SoundListener::~SoundListener() {
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveListener(this);
    IntrusiveList::Unlink(&listNode_);
}

void SoundListener::UpdateAttributes() {}
void SoundListener::AttachFilters() {}
void SoundListener::DetachFilters() {}

void SoundListener::AddToManager() {
    if (SoundSystem* sound = GetSoundSystem())
        sound->AddListener(this);
}

void SoundListener::RemoveFromManager() {
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveListener(this);
}

void SoundListener::UpdateComponent() {}
void SoundListener::UpdateComponentSecondPhase() {}
void SoundListener::RunUpdatePhase(int32_t) {}

float VectorLength(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 NormalizeOrFallback(const Vector3& v) {
    const float length = VectorLength(v);
    if (!(length > kSoundNormalizeEpsilon))
        return Vector3(0.0f, 0.0f, 1.0f);
    return v * (1.0f / length);
}

ScriptComponent* AsScriptComponent(BaseObject* object) {
    return object != nullptr && IsDerivedFrom(object->GetTypeId(), ScriptComponent::kTypeId)
               ? static_cast<ScriptComponent*>(object)
               : nullptr;
}
