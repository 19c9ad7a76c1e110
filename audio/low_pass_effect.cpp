// KIT-STUB (fx): the low-pass filter and its distance curve.
#include "audio/low_pass_effect.h"

LODESTAR_IMPLEMENT_CLASS_AT(LowPassEffect, "LowPassEffect", kClassConcrete, nullptr, nullptr,
                            "low_pass_effect.cpp", kLowPassEffectFactoryLine)

LowPassEffect::LowPassEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeLowPass) {}

LowPassEffect::~LowPassEffect() = default;

void LowPassEffect::PushParameters() {
    SendParameter(0, cutoff_);
    SendParameter(1, resonance_);
}

void LowPassEffect::CheckConsistency() {
    SoundEffectFilter::CheckConsistency();
}

void LowPassEffect::Reset() {}

void LowPassEffect::OnPostLoad(int32_t mode) {
    SoundEffectFilter::OnPostLoad(mode);
}

void LowPassEffect::VisitFields(SchemaPass& pass) {
    SoundEffectFilter::VisitFields(pass);
}

void LowPassEffect::VisitFields(NativeReadPass& pass) {
    SoundEffectFilter::VisitFields(pass);
}

void LowPassEffect::VisitFields(SwappedReadPass& pass) {
    SoundEffectFilter::VisitFields(pass);
}

void LowPassEffect::VisitFields(NativeWritePass& pass) {
    SoundEffectFilter::VisitFields(pass);
}

void LowPassEffect::VisitFields(TolerantReadPass& pass) {
    SoundEffectFilter::VisitFields(pass);
}

void LowPassEffect::VisitFields(ReferenceRemapPass& pass) {
    SoundEffectFilter::VisitFields(pass);
}
