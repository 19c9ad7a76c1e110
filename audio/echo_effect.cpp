// EchoEffect: the echo filter's fields; the delay is kept as whole milliseconds and sent as a float.
#include "audio/echo_effect.h"

LODESTAR_IMPLEMENT_CLASS_AT(EchoEffect, "EchoEffect", kClassConcrete, nullptr, nullptr, "echo_effect.cpp",
                            kEchoEffectFactoryLine)

EchoEffect::EchoEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeEcho) {}

void EchoEffect::PushParameters() {
    PushEffectFields(*this, [this](int32_t index, float value) { SendParameter(index, value); });
}

LODESTAR_IMPLEMENT_EFFECT_FIELDS(EchoEffect)
