// The emitter's distance gain: the three attenuation modes, the library's rolloff callback that
// asks for it, and the conversion of the old logarithmic rolloff into a custom curve.
#include <algorithm>

#include "audio/sound_emitter.h"
#include "audio/sound_system.h"

namespace {

// The sound system's distance scale of logarithmic attenuation; 1 without a sound system.
float RolloffScale() {
    const SoundSystem* sound = GetSoundSystem();
    return sound != nullptr ? sound->rolloffScale : 1.0f;
}

} // namespace

float SoundEmitter::EvaluateAttenuation(float distance) {
    const float minimum = minDistance_;
    const float maximum = maxDistance_;
    float gain = 1.0f;
    switch (attenuationMode_) {
    case kSoundAttenuationLogarithmic: {
        const float scale = RolloffScale();
        float scaled = distance;
        if (minimum < scaled && scale != 1.0f)
            scaled = minimum + scale * (scaled - minimum);
        if (scaled < kEmitterLogEpsilon)
            scaled = kEmitterLogEpsilon;
        gain = minimum / scaled;
        break;
    }
    case kSoundAttenuationLinear: {
        const float range = maximum - minimum;
        if (range <= 0.0f)
            return 1.0f;
        gain = (maximum - distance) / range;
        break;
    }
    case kSoundAttenuationCustom: {
        if (!(maximum > 0.0f))
            return 1.0f;
        // This runs on the mixer thread while the main thread may sample the emitter's curves, and
        // SampleWrapped writes the curve's cache. The custom curve is therefore read through a
        // const evaluation into a cache on this stack: nothing of the curve is written here and
        // neither of its caches is read, so the two threads never touch the same bytes except the
        // keys, which both only read: the main thread changes them only while the mixer is held off
        // (SoundMixerLock), and this runs inside the mix.
        const FloatKeyCurve& curve = customCurve_;
        FloatKeyCurve::Cache cache;
        gain = curve.SampleWrappedIn(cache, distance / maximum);
        break;
    }
    default:
        return 1.0f;
    }
    // A distance that is not a number (a transform gone bad) gives no gain, not one that would
    // poison the mix and every reverb tail after it.
    if (!(gain >= 0.0f))
        return 0.0f;
    if (gain > 1.0f)
        return 1.0f;
    return gain;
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

void SoundEmitter::BuildLogRolloffCurve(float factor, float lower, float upper) {
    SoundMixerLock mixer;
    const float volume = volume_;
    const float maximum = maxDistance_;
    // The old rolloff's gain at a distance, held within its volume bounds.
    auto gainAt = [&](float x) {
        const float denominator = (x - 1.0f) * factor + 1.0f;
        float gain = denominator > 0.0f ? volume / denominator : volume;
        gain = std::min(gain, upper);
        return std::max(gain, lower);
    };
    FloatKeyCurve& curve = customCurve_;
    curve.EraseKeys(0, curve.GetKeyCount());
    curve.InsertKey(FloatKey(0.0f, gainAt(0.0f)));
    float x = kEmitterFirstDoublingDistance;
    if (maximum > kEmitterFirstDoublingDistance) {
        do {
            const float h = x / kEmitterSlopeStepDivisor;
            const float here = gainAt(x);
            curve.InsertKey(FloatKey(x, here, (here - gainAt(x - h)) / h, (gainAt(x + h) - here) / h));
            x = x + x;
        } while (maximum > x);
    }
    curve.InsertKey(FloatKey(maximum, gainAt(maximum)));
    // Keyed by distance so far; every current curve is keyed by distance / maximum distance. A
    // maximum of 0 or below has no such scale (validation repairs it later).
    if (maximum > 0.0f)
        curve.ScaleTime(1.0f / maximum);
}
