// SoundEffectFilter: the filters' library unit, made on first need and bypassed while disabled.
#include "audio/sound_effect_filter.h"

#include "audio/sound_system.h"

LODESTAR_IMPLEMENT_CLASS(SoundEffectFilter, "SoundEffectFilter", kClassAbstract, nullptr, nullptr)

SoundEffectFilter::SoundEffectFilter(MemCategory category, int32_t creationMode, int32_t dspType)
    : EnableableComponent(category, creationMode), dspType_(dspType) {}

SoundEffectFilter::~SoundEffectFilter() {
    ReleaseDsp();
}

// A failed creation leaves the handle null, which every later step tests first: the filter is then
// silent rather than in the way.
AudioDsp* SoundEffectFilter::GetOrCreateDsp() {
    SoundSystem* sound = GetSoundSystem();
    if (dsp_ == nullptr && dspType_ != kSoundEffectNoDsp && sound != nullptr &&
        sound->GetLibrarySystem() != nullptr) {
        FMOD_System_CreateDSPByType(sound->GetLibrarySystem(), dspType_, &dsp_);
        if (dsp_ != nullptr)
            FMOD_DSP_SetBypass(dsp_, GetEnabled() ? 0 : 1);
    }
    return dsp_;
}

void SoundEffectFilter::ReleaseDsp() {
    if (dsp_ != nullptr)
        FMOD_DSP_Release(dsp_);
    dsp_ = nullptr;
}

void SoundEffectFilter::AddToManager() {
    GetOrCreateDsp();
    PushParameters();
    if (dsp_ != nullptr)
        FMOD_DSP_SetBypass(dsp_, 0);
}

void SoundEffectFilter::RemoveFromManager() {
    BypassDsp();
}

void SoundEffectFilter::BypassDsp() {
    if (dsp_ != nullptr)
        FMOD_DSP_SetBypass(dsp_, 1);
}

void SoundEffectFilter::OnPostLoad(int32_t mode) {
    EnableableComponent::OnPostLoad(mode);
    PushParameters();
}

void SoundEffectFilter::SendParameter(int32_t index, float value) {
    if (dsp_ != nullptr)
        FMOD_DSP_SetParameter(dsp_, index, value);
}
