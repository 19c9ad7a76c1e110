#pragma once
// HighPassEffect (TypeId 165): the library's high-pass biquad, cutoff in Hz and resonance (1 is
// the flat response; higher values raise a peak at the cutoff).
//
// Stored form (no version), after the EnableableComponent part, 4-byte floats: cutoff (parameter
// 0), resonance (parameter 1). Main thread.

#include <cstdint>

#include "audio/effect_filter_fields.h"
#include "audio/sound_effect_filter.h"

inline constexpr int kHighPassEffectFactoryLine = 10;

class HighPassEffect : public SoundEffectFilter {
    LODESTAR_DECLARE_CLASS(HighPassEffect, SoundEffectFilter, 165)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    HighPassEffect(MemCategory category, int32_t creationMode);

    void PushParameters() override;
    // The inherited check, then the clamps.
    void CheckConsistency() override;
    void Reset();

    template <class Visit> void ForEachField(Visit visit) {
        visit(cutoff, kBiquadCutoffField);
        visit(resonance, kBiquadResonanceField);
    }

    // Public for the inspector, the demo and tests; CheckConsistency clamps them.
    float cutoff = kBiquadCutoffField.defaultValue;
    float resonance = kBiquadResonanceField.defaultValue;
};
