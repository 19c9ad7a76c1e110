// ChorusEffect: the chorus filter's fields, sent in parameter order.
#include "audio/chorus_effect.h"

LODESTAR_IMPLEMENT_CLASS_AT(ChorusEffect, "ChorusEffect", kClassConcrete, nullptr, nullptr,
                            "chorus_effect.cpp", kChorusEffectFactoryLine)

ChorusEffect::ChorusEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeChorus) {}

void ChorusEffect::PushParameters() {
    // The lambda forwards each index and value to this object's SendParameter. The index comes
    // from the field's table row, so dryMix goes to parameter 0 and feedback to parameter 7.
    PushEffectFields(*this, [this](int32_t index, float value) { SendParameter(index, value); });
}

LODESTAR_IMPLEMENT_EFFECT_FIELDS(ChorusEffect)
