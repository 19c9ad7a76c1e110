// HighPassEffect: the high-pass biquad filter's cutoff and resonance.
#include "audio/high_pass_effect.h"

LODESTAR_IMPLEMENT_CLASS_AT(HighPassEffect, "HighPassEffect", kClassConcrete, nullptr, nullptr,
                            "high_pass_effect.cpp", kHighPassEffectFactoryLine)

HighPassEffect::HighPassEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeHighPass) {}

// Sends cutoff as index 0, then resonance as index 1, with the values the fields hold now: nothing
// is clamped here, so out-of-range values need CheckConsistency first.
void HighPassEffect::PushParameters() {
    PushEffectFields(*this, [this](int32_t index, float value) { SendParameter(index, value); });
}

LODESTAR_IMPLEMENT_EFFECT_FIELDS(HighPassEffect)
