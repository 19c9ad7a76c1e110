// KIT-STUB (em-data): attenuation, the rolloff callback and the old rolloff's conversion.
#include "audio/sound_emitter.h"

float SoundEmitter::EvaluateAttenuation(float) {
    return 1.0f;
}

float SoundEmitter::RolloffCallback(AudioChannel* channel, float distance) {
    SoundEmitter* emitter = FromChannel(channel);
    return emitter != nullptr ? emitter->EvaluateAttenuation(distance) : 0.0f;
}

SoundEmitter* SoundEmitter::FromChannel(AudioChannel* channel) {
    void* userData = nullptr;
    if (channel == nullptr || FMOD_Channel_GetUserData(channel, &userData) != kAudioOk || userData == nullptr)
        return nullptr;
    const uintptr_t word = reinterpret_cast<uintptr_t>(userData);
    if ((word & 1u) != 0)
        return reinterpret_cast<DetachedChannelRecord*>(word & ~uintptr_t{1})->emitter;
    return static_cast<SoundEmitter*>(userData);
}

void SoundEmitter::BuildLogRolloffCurve(float, float, float) {}
