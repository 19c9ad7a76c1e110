// DistortionEffect: the waveshaper filter's level.
#include "audio/distortion_effect.h"

LODESTAR_IMPLEMENT_CLASS_AT(DistortionEffect, "DistortionEffect", kClassConcrete, nullptr, nullptr,
                            "distortion_effect.cpp", kDistortionEffectFactoryLine)

DistortionEffect::DistortionEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeDistortion) {}

void DistortionEffect::PushParameters() {
    // ForEachField lists a single field here, so a push comes down to one SendParameter call with
    // index 0 and the current level.
    PushEffectFields(*this, [this](int32_t index, float value) { SendParameter(index, value); });
}

LODESTAR_IMPLEMENT_EFFECT_FIELDS(DistortionEffect)
