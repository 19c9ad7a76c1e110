#pragma once
// LowPassEffect (TypeId 169): the library's low-pass biquad (cutoff in Hz, resonance as Q) with a
// distance curve: an emitter on the same entity reads it by normalised listener distance each
// frame and sets cutoff = drive base - value x drive span (sound_emitter_limits.h).
//
// An empty curve gets one key at validation, 1 - cutoff / drive base: an emitter reading it keeps
// the cutoff within the cutoff minimum of the filter's own.
//
// Stored form (version 3): cutoff, resonance, distance curve. Curves stored before version 3 were
// keyed by distance and are rescaled by the emitter's maximum distance at post-load.

#include <cstdint>

#include "animation/keyframe/keyframe_curve.h"
#include "audio/effect_filter_fields.h"
#include "audio/sound_effect_filter.h"
#include "services/audio/audio_effect_limits.h"

inline constexpr int kLowPassEffectFactoryLine = 12;
inline constexpr int32_t kLowPassEffectVersion = 3;

class LowPassEffect : public SoundEffectFilter {
    LODESTAR_DECLARE_CLASS(LowPassEffect, SoundEffectFilter, 169)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    LowPassEffect(MemCategory category, int32_t creationMode);
    ~LowPassEffect() override;

    void PushParameters() override;
    // The inherited check, the clamps, then the default key of an empty curve.
    void CheckConsistency() override;
    // The defaults, no keys, then validation (which gives the curve its default key).
    void Reset();
    // Base post-load (mode, push); then a curve read from data older than version 3 is rescaled.
    void OnPostLoad(int32_t mode);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }

    FloatKeyCurve& DistanceCurve() { return distanceCurve_; }
    float GetCutoff() const { return cutoff_; }
    void SetCutoff(float cutoff) { cutoff_ = cutoff; }
    float GetResonance() const { return resonance_; }
    void SetResonance(float resonance) { resonance_ = resonance; }
    bool GetRescaleFlag() const { return rescale_ != 0; }

    // The DSP fields in stored order with their table rows (the curve is no DSP parameter).
    template <class Visit> void ForEachField(Visit visit) {
        visit(cutoff_, kBiquadCutoffField);
        visit(resonance_, kBiquadResonanceField);
    }

private:
    template <class Pass> void TransferBinary(Pass& pass);

    FloatKeyCurve distanceCurve_;
    float cutoff_ = kBiquadCutoffField.defaultValue;
    float resonance_ = kBiquadResonanceField.defaultValue;
    uint8_t rescale_ = 0;
};
