// KIT-STUB (em-play): playing, the channels and groups, the settings and the per-frame update.
#include "audio/sound_emitter.h"

#include "audio/script_dsp_unit.h"
#include "audio/sound_clip.h"
#include "audio/sound_system.h"

namespace {

// The emitter class brings the audio code's hooks into the classes below it: script components
// make their DSP units through it.
void SoundEmitterPostInit() {
    InstallScriptDspUnitFactory();
}

} // namespace

LODESTAR_IMPLEMENT_CLASS_AT(SoundEmitter, "SoundEmitter", kClassConcrete, &SoundEmitterPostInit, &DoNothing,
                            kSoundEmitterSourceName, kSoundEmitterFactoryLine)

SoundEmitter::SoundEmitter(MemCategory category, int32_t creationMode)
    : SoundComponentBase(category, creationMode) {
    Validate();
}

SoundEmitter::~SoundEmitter() {
    Stop();
    IntrusiveList::Unlink(&listNode_);
    IntrusiveList::Unlink(&scheduleNode_);
}

void SoundEmitter::Play(uint32_t, uint32_t) {}
void SoundEmitter::PlayDetached(SoundClip*, float) {}

void SoundEmitter::Stop() {
    if (mainChannel_ != nullptr)
        FMOD_Channel_Stop(mainChannel_);
    mainChannel_ = nullptr;
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveEmitter(this);
}

void SoundEmitter::PauseChannel() {
    pausedFlag_ = 1;
}
void SoundEmitter::PauseDetached() {}
void SoundEmitter::UnpauseDetached() {}
bool SoundEmitter::IsPlaying() {
    return false;
}
void SoundEmitter::PlayOnEnable() {}
void SoundEmitter::SetClip(SoundClip* clip) {
    clip_.Set(clip);
}
SoundClip* SoundEmitter::GetClip() const {
    return clip_.GetAs<SoundClip>();
}
int32_t SoundEmitter::GetPlayPositionSamples() {
    return startPosition_;
}
void SoundEmitter::SetPlayPositionSamples(int32_t samples) {
    startPosition_ = samples;
}
float SoundEmitter::GetPlayTimeSeconds() {
    return 0.0f;
}
void SoundEmitter::SetPlayTimeSeconds(float) {}
void SoundEmitter::ReadOutputSamples(float*, int32_t, int32_t) {}
void SoundEmitter::ReadSpectrum(float*, int32_t, int32_t, int32_t) {}

void SoundEmitter::SetVolume(float volume) {
    volume_ = volume;
}
void SoundEmitter::SetPitch(float pitch) {
    pitch_ = pitch;
}
void SoundEmitter::SetLoop(bool loop) {
    loop_ = loop ? 1 : 0;
}
void SoundEmitter::SetDopplerLevel(float level) {
    dopplerLevel_ = level;
}
void SoundEmitter::SetPriority(int32_t priority) {
    priority_ = priority;
}
void SoundEmitter::SetMute(bool mute) {
    mute_ = mute ? 1 : 0;
}
void SoundEmitter::SetMinDistance(float distance) {
    minDistance_ = distance;
}
void SoundEmitter::SetMaxDistance(float distance) {
    maxDistance_ = distance;
}
void SoundEmitter::SetConeInsideAngle(float degrees) {
    coneInsideAngle_ = degrees;
}
void SoundEmitter::SetConeOutsideAngle(float degrees) {
    coneOutsideAngle_ = degrees;
}
void SoundEmitter::SetConeOutsideVolume(float volume) {
    coneOutsideVolume_ = volume;
}
void SoundEmitter::SetPan(float pan) {
    pan_ = pan;
}
void SoundEmitter::SetBypassEffects(bool bypass) {
    bypassEffects_ = bypass ? 1 : 0;
}
void SoundEmitter::SetGroupChoice(bool second) {
    groupChoice_ = second ? 1 : 0;
}
void SoundEmitter::ApplyFrequency() {}
void SoundEmitter::ApplyChannelProperties() {}

void SoundEmitter::OnPostLoad(int32_t mode) {
    EnableableComponent::OnPostLoad(mode);
}
void SoundEmitter::OnDeactivate(int32_t mode) {
    if (mode != 1)
        EnableableComponent::OnDeactivate(mode);
}
void SoundEmitter::Shutdown() {
    Stop();
}
void SoundEmitter::AddToManager() {
    PlayOnEnable();
}
void SoundEmitter::RemoveFromManager() {
    Stop();
}
bool SoundEmitter::Update3D(AudioChannel*, DetachedChannelRecord*) {
    return false;
}
void SoundEmitter::UpdateDetached() {}
void SoundEmitter::UpdateComponent() {}
void SoundEmitter::UpdateComponentSecondPhase() {}
void SoundEmitter::RunUpdatePhase(int32_t) {}
void SoundEmitter::EnsureChannelGroups() {}
void SoundEmitter::ReleaseChannelGroups() {}
void SoundEmitter::MoveChannelToGroup(AudioChannel*) {}
bool SoundEmitter::CollectFilterDsps(bool, CoreVector<AudioDsp*>&) {
    return false;
}
void SoundEmitter::AttachFilters() {}
