// The emitter's distance curves (pan level, spread, custom attenuation), its validation and reset.
#include <algorithm>
#include <utility>

#include "audio/sound_emitter.h"
#include "audio/sound_system.h"
#include "core/math/scalar_math.h"

namespace {

template <class T> void ClampSetting(T& value, T low, T high) {
    value = std::min(std::max(value, low), high);
}

// An empty curve gets its default from makeDefault; a one-key curve has its value held in 0..1.
template <class MakeDefault> void ValidateDistanceCurve(FloatKeyCurve& curve, MakeDefault makeDefault) {
    const uint32_t count = curve.GetKeyCount();
    if (count == 0) {
        makeDefault();
    } else if (count == 1) {
        FloatKey& key = curve.GetKey(0);
        key.value = Clamp01(key.value);
        curve.InvalidateCache();
    }
}

} // namespace

float SoundEmitter::GetPanLevel() const {
    return panLevelCurve_.GetKeyCount() != 0 ? panLevelCurve_.GetKey(0).value : 1.0f;
}

float SoundEmitter::GetSpread() const {
    return spreadCurve_.GetKeyCount() != 0 ? spreadCurve_.GetKey(0).value * kEmitterSpreadScale : 0.0f;
}

void SoundEmitter::SetPanLevel(float level) {
    SetSingleKeyCurve(panLevelCurve_, Clamp01(level));
}

void SoundEmitter::SetSpread(float degrees) {
    ClampSetting(degrees, 0.0f, kEmitterConeDefaultAngle);
    SetSingleKeyCurve(spreadCurve_, degrees / kEmitterSpreadScale);
}

void SoundEmitter::SetSingleKeyCurve(FloatKeyCurve& curve, float value) {
    FloatKeyCurve::KeyArray& keys = curve.GetKeys();
    // Resize reserves the key when the array holds none; on a failed allocation the curve keeps
    // what it had.
    if (keys.Resize(1))
        keys[0] = FloatKey(0.0f, value);
    curve.InvalidateCache();
}

// The custom curve is read on the mixer's thread by the rolloff callback: its keys change only
// while the mixer is held off.
void SoundEmitter::Validate() {
    SoundMixerLock mixer;
    volume_ = Clamp01(volume_);
    ClampSetting(priority_, 0, kEmitterPriorityMaximum);
    ClampSetting(pitch_, kEmitterPitchMinimum, kEmitterPitchMaximum);
    ClampSetting(dopplerLevel_, 0.0f, kEmitterDopplerMaximum);
    minDistance_ = std::max(minDistance_, 0.0f);
    maxDistance_ = std::max(maxDistance_, minDistance_ + kEmitterDistanceGap);
    ValidateDistanceCurve(customCurve_, [&] {
        // Full gain at the emitter, silence at the maximum distance, flat at both ends.
        customCurve_.InsertKey(FloatKey(0.0f, 1.0f));
        customCurve_.InsertKey(FloatKey(1.0f, 0.0f));
    });
    ValidateDistanceCurve(panLevelCurve_, [&] { SetSingleKeyCurve(panLevelCurve_, 1.0f); });
    ValidateDistanceCurve(spreadCurve_, [&] { SetSingleKeyCurve(spreadCurve_, 0.0f); });
}

void SoundEmitter::Reset() {
    SoundMixerLock mixer;
    volume_ = 1.0f;
    pitch_ = 1.0f;
    loop_ = 0;
    mute_ = 0;
    attenuationMode_ = kSoundAttenuationLogarithmic;
    bypassEffects_ = 0;
    pan_ = 0.0f;
    priority_ = kEmitterPriorityDefault;
    startWhenEnabled_ = 1;
    dopplerLevel_ = 1.0f;
    minDistance_ = 1.0f;
    maxDistance_ = kEmitterDefaultMaxDistance;
    coneInsideAngle_ = kEmitterConeDefaultAngle;
    coneOutsideAngle_ = kEmitterConeDefaultAngle;
    coneOutsideVolume_ = 1.0f;
    for (FloatKeyCurve* curve : {&customCurve_, &panLevelCurve_, &spreadCurve_})
        curve->EraseKeys(0, curve->GetKeyCount());
    Validate();
}

float SoundEmitter::SampleDistanceCurve(FloatKeyCurve& curve, float t) {
    if (curve.GetKeyCount() == 1)
        return static_cast<const FloatKeyCurve&>(curve).GetKey(0).value;
    const std::pair<float, float> range = curve.GetTimeRange();
    if (curve.GetKeyCount() != 0)
        t = std::min(std::max(t, range.first), range.second);
    return curve.SampleWrapped(t);
}
