// KIT-STUB (em-data): the curves, validation and reset.
#include "audio/sound_emitter.h"

float SoundEmitter::GetPanLevel() const {
    return panLevelCurve_.GetKeyCount() != 0 ? panLevelCurve_.GetKey(0).value : 1.0f;
}

float SoundEmitter::GetSpread() const {
    return spreadCurve_.GetKeyCount() != 0 ? spreadCurve_.GetKey(0).value * kEmitterSpreadScale : 0.0f;
}

void SoundEmitter::SetPanLevel(float) {}
void SoundEmitter::SetSpread(float) {}
void SoundEmitter::SetSingleKeyCurve(FloatKeyCurve&, float) {}
void SoundEmitter::Validate() {}
void SoundEmitter::Reset() {}

float SoundEmitter::SampleDistanceCurve(FloatKeyCurve& curve, float t) {
    return curve.GetKeyCount() == 1 ? curve.GetKey(0).value : curve.SampleWrapped(t);
}
