// ReverbEffect: the reverb filter's fields, loaded from the preset table before every push.
#include "audio/reverb_effect.h"

LODESTAR_IMPLEMENT_CLASS_AT(ReverbEffect, "ReverbEffect", kClassConcrete, nullptr, nullptr,
                            "reverb_effect.cpp", kReverbEffectFactoryLine)

ReverbEffect::ReverbEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeSfxReverb) {}

void ReverbEffect::PushParameters() {
    LoadPresetValues();
    PushEffectFields(*this, [this](int32_t index, float value) { SendParameter(index, value); });
}

// The dry level, the fourth level and the reflections delay are no part of a room's character:
// they keep the effect's own values.
void ReverbEffect::LoadPresetValues() {
    if (!ReverbPresetTable::Contains(preset))
        return;
    const AudioReverbProperties& record = ReverbPresetTable::Get(preset);
    room = static_cast<float>(record.room);
    roomHF = static_cast<float>(record.roomHF);
    roomLF = static_cast<float>(record.roomLF);
    decayTime = record.decayTime;
    decayHFRatio = record.decayHFRatio;
    reflections = static_cast<float>(record.reflections);
    reverb = static_cast<float>(record.reverb);
    reverbDelay = record.reverbDelay;
    diffusion = record.diffusion;
    density = record.density;
    hfReference = record.hfReference;
    lfReference = record.lfReference;
}

void ReverbEffect::SetPreset(int32_t index) {
    preset = index;
    LoadPresetValues();
    PushParameters();
}

LODESTAR_IMPLEMENT_EFFECT_FIELDS(ReverbEffect)
