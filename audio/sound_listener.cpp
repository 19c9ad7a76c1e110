// SoundListener: the ear placed each frame, and its entity's filters and script units run on the
// whole mix.
#include "audio/sound_listener.h"

#include <cmath>

#include "audio/audio_result_text.h"
#include "audio/sound_effect_filter.h"
#include "audio/sound_system.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_data.h"
#include "core/messages/message_dispatch_table.h"
#include "core/scripting/script_component.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"

namespace {

const Vector3 kForwardAxis(0.0f, 0.0f, 1.0f);
const Vector3 kUpAxis(0.0f, 1.0f, 0.0f);

// A component added to the listener's entity may be a filter or a script with an audio method: its
// unit runs on the mix at once, not only after the next restart.
int32_t OnListenerComponentAdded(BaseObject* receiver, int32_t /*messageId*/, MessageData* /*data*/) {
    static_cast<SoundListener*>(receiver)->AttachFilters();
    return 0;
}

void SoundListenerPostInit() {
    MessageDispatchTable::Global().RegisterHandler(SoundListener::kTypeId, ComponentAddedMessage,
                                                   &OnListenerComponentAdded, kMessageParameterComponent);
}

AudioVector ToAudioVector(const Vector3& v) {
    return AudioVector{v.x, v.y, v.z};
}

TransformComponent* TransformOf(const EntityComponent& component) {
    SceneEntity* entity = component.GetEntity();
    return entity != nullptr ? entity->GetTransform() : nullptr;
}

// The unit a component runs on the mix: a filter's own, else a script's; null when it has none.
AudioDsp* MixUnitOf(EntityComponent* component) {
    AudioDsp* dsp = nullptr;
    if (IsDerivedFrom(component->GetTypeId(), SoundEffectFilter::kTypeId))
        dsp = static_cast<SoundEffectFilter*>(component)->GetOrCreateDsp();
    if (dsp == nullptr) {
        if (ScriptComponent* script = AsScriptComponent(component))
            dsp = script->GetOrCreateDsp();
    }
    return dsp;
}

} // namespace

LODESTAR_IMPLEMENT_CLASS_AT(SoundListener, "SoundListener", kClassConcrete, &SoundListenerPostInit,
                            &DoNothing, kSoundListenerSourceName, kSoundListenerFactoryLine)

SoundListener::SoundListener(MemCategory category, int32_t creationMode)
    : SoundComponentBase(category, creationMode) {}

SoundListener::~SoundListener() {
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveListener(this);
    IntrusiveList::Unlink(&listNode_);
}

// Listeners have no body to ask: the velocity is the step since the last frame over its time.
void SoundListener::UpdateAttributes() {
    TransformComponent* transform = TransformOf(*this);
    if (transform == nullptr)
        return;
    const Vector3 position = transform->GetWorldPosition();
    const Vector3 velocity = (position - lastPosition_) * FrameClock::Instance().GetInverseDeltaTime();
    const Vector3 forward = NormalizeOrFallback(transform->TransformDirection(kForwardAxis));
    const Vector3 up = NormalizeOrFallback(transform->TransformDirection(kUpAxis));
    if (SoundSystem* sound = GetSoundSystem())
        sound->SetListenerAttributes(ToAudioVector(position), ToAudioVector(velocity), ToAudioVector(forward),
                                     ToAudioVector(up));
    lastPosition_ = position;
}

// Each unit is taken out of wherever it ran before it joins the master group's chain, so attaching
// again (every added component, every restart) never runs a unit twice.
void SoundListener::AttachFilters() {
    SoundSystem* sound = GetSoundSystem();
    SceneEntity* entity = GetEntity();
    if (sound == nullptr || sound->GetMasterGroup() == nullptr || entity == nullptr)
        return;
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        EntityComponent* component = entity->GetComponentAt(i);
        AudioDsp* dsp = component != nullptr ? MixUnitOf(component) : nullptr;
        if (dsp == nullptr)
            continue;
        const AudioResult removed = FMOD_DSP_Remove(dsp);
        if (removed != kAudioOk) {
            LogAudioFailure("Sound listener: taking a unit out of its chain: ", removed,
                            kSoundListenerSourceName, kSoundListenerAttachLine);
        }
        FMOD_ChannelGroup_AddDSP(sound->GetMasterGroup(), dsp, nullptr);
    }
}

// Script units stay: they belong to their script components, which a restart asks again.
void SoundListener::DetachFilters() {
    SceneEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        EntityComponent* component = entity->GetComponentAt(i);
        if (component != nullptr && IsDerivedFrom(component->GetTypeId(), SoundEffectFilter::kTypeId))
            static_cast<SoundEffectFilter*>(component)->ReleaseDsp();
    }
}

// The last position starts at the entity's place, so the first update reports no velocity.
void SoundListener::AddToManager() {
    if (TransformComponent* transform = TransformOf(*this))
        lastPosition_ = transform->GetWorldPosition();
    if (SoundSystem* sound = GetSoundSystem())
        sound->AddListener(this);
    AttachFilters();
}

void SoundListener::RemoveFromManager() {
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveListener(this);
}

void SoundListener::UpdateComponent() {
    RunUpdatePhase(kSoundSystemRigidBodyPhase);
}

void SoundListener::UpdateComponentSecondPhase() {
    RunUpdatePhase(kSoundSystemOtherPhase);
}

// The phase is chosen on the first update and kept: the listener is placed exactly once a frame,
// after whatever moves its entity.
void SoundListener::RunUpdatePhase(int32_t phase) {
    if (updatePhase_ == 0)
        updatePhase_ = SoundSystem::ChooseUpdatePhase(GetEntity());
    if (updatePhase_ == phase)
        UpdateAttributes();
}

float VectorLength(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 NormalizeOrFallback(const Vector3& v) {
    const float length = VectorLength(v);
    if (!(length > kSoundNormalizeEpsilon))
        return kForwardAxis;
    return v * (1.0f / length);
}

ScriptComponent* AsScriptComponent(BaseObject* object) {
    return object != nullptr && IsDerivedFrom(object->GetTypeId(), ScriptComponent::kTypeId)
               ? static_cast<ScriptComponent*>(object)
               : nullptr;
}
