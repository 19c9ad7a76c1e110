#pragma once
// The fields of an effect filter as one list per effect. Each effect names its fields once, in
// stored order, each with a row of its table (name, default, clamp, DSP parameter index):
//
//   template <class Visit> void ForEachField(Visit visit) {
//       visit(level, kLevelField);
//   }
//
// and its parameter push, clamps, reset and stored form in every pass walk that list, so they never
// disagree. The ranges are the library's own (audio_effect_limits.h): a clamped value reaches the
// unit unchanged. Fields are float, 32-bit unsigned (stored with the unsigned type name) or 32-bit
// int; all are 4 bytes, stored without alignment.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/serialization/field_visitors.h"
#include "services/audio/audio_effect_limits.h"

// A field that is kept and stored but never sent to the unit.
inline constexpr int32_t kEffectFieldNotSent = -1;

struct EffectFieldRow {
    const char* name;
    float defaultValue;
    float minimum;
    float maximum;
    int32_t parameter; // the DSP parameter index, or kEffectFieldNotSent
    bool clamped;      // false: validation leaves the field as it is
};

constexpr EffectFieldRow ClampedEffectField(const char* name, float defaultValue, float minimum,
                                            float maximum, int32_t parameter) {
    return {name, defaultValue, minimum, maximum, parameter, true};
}

constexpr EffectFieldRow UnclampedEffectField(const char* name, float defaultValue, int32_t parameter) {
    return {name, defaultValue, 0.0f, 0.0f, parameter, false};
}

// The rows the low-pass and high-pass biquads share: cutoff in Hz and resonance (1: flat).
inline constexpr EffectFieldRow kBiquadCutoffField =
    ClampedEffectField("cutoff", kAudioCutoffDefault, kAudioCutoffMinimum, kAudioCutoffMaximum, 0);
inline constexpr EffectFieldRow kBiquadResonanceField = ClampedEffectField(
    "resonance", kAudioResonanceDefault, kAudioResonanceMinimum, kAudioResonanceMaximum, 1);

// Not a number is taken to the minimum: the library refuses it, and a clamped value must reach it.
template <class T> void ClampEffectField(T& value, const EffectFieldRow& row) {
    if (!row.clamped)
        return;
    const float v = static_cast<float>(value);
    if (!(v >= row.minimum))
        value = static_cast<T>(row.minimum);
    else if (v > row.maximum)
        value = static_cast<T>(row.maximum);
}

template <class Effect> void ClampEffectFields(Effect& effect) {
    effect.ForEachField([](auto& value, const EffectFieldRow& row) { ClampEffectField(value, row); });
}

template <class Effect> void ResetEffectFields(Effect& effect) {
    effect.ForEachField([](auto& value, const EffectFieldRow& row) {
        value = static_cast<std::remove_reference_t<decltype(value)>>(row.defaultValue);
    });
}

// send(index, value) for every sent field, in parameter-index order (the stored order may differ).
template <class Effect, class Send> void PushEffectFields(Effect& effect, Send send) {
    int32_t count = 0;
    effect.ForEachField(
        [&](auto&, const EffectFieldRow& row) { count = std::max(count, row.parameter + 1); });
    for (int32_t parameter = 0; parameter < count; ++parameter) {
        effect.ForEachField([&](auto& value, const EffectFieldRow& row) {
            if (row.parameter == parameter)
                send(parameter, static_cast<float>(value));
        });
    }
}

// --- Stored form ---------------------------------------------------------------------------------

inline const char* EffectFieldTypeName(float) {
    return kTypeNameFloat;
}
inline const char* EffectFieldTypeName(uint32_t) {
    return kTypeNameIntC;
}
inline const char* EffectFieldTypeName(int32_t) {
    return kTypeNameIntA;
}

inline void VisitTolerantEffectField(TolerantReadPass& pass, const char* name, float& value) {
    VisitFloatField(pass, name, value);
}
inline void VisitTolerantEffectField(TolerantReadPass& pass, const char* name, uint32_t& value) {
    VisitIntFieldC(pass, name, value);
}
inline void VisitTolerantEffectField(TolerantReadPass& pass, const char* name, int32_t& value) {
    VisitIntFieldA(pass, name, value);
}

// The fields alone, inside the class-top field the caller has opened (schema and tolerant passes)
// or straight after the base's fields (binary passes).
template <class Effect> void VisitEffectFields(SchemaPass& pass, Effect& effect) {
    effect.ForEachField([&](auto& value, const EffectFieldRow& row) {
        VisitSchemaLeaf(pass, row.name, EffectFieldTypeName(value), &value, 4);
    });
}
template <class Effect> void VisitEffectFields(TolerantReadPass& pass, Effect& effect) {
    effect.ForEachField(
        [&](auto& value, const EffectFieldRow& row) { VisitTolerantEffectField(pass, row.name, value); });
}
template <class Effect, class Pass> void VisitEffectFields(Pass& pass, Effect& effect) {
    effect.ForEachField([&](auto& value, const EffectFieldRow&) { pass.Transfer(value); });
}
template <class Effect> void VisitEffectFields(ReferenceRemapPass&, Effect&) {
    // An effect's fields hold no object references.
}

// Validation (the component's consistency check, then the clamps), the reset to the defaults and the
// six VisitFields members of an effect whose stored form is its field list and nothing else (no
// version declared): the base's fields, then the list.
#define LODESTAR_IMPLEMENT_EFFECT_FIELDS(Type)                                                               \
    void Type::CheckConsistency() {                                                                          \
        EntityComponent::CheckConsistency();                                                                 \
        ClampEffectFields(*this);                                                                            \
    }                                                                                                        \
    void Type::Reset() {                                                                                     \
        ResetEffectFields(*this);                                                                            \
    }                                                                                                        \
    void Type::VisitFields(SchemaPass& pass) {                                                               \
        SoundEffectFilter::VisitFields(pass);                                                                \
        VisitClassTop(pass, StaticTypeName(), this, [&] { VisitEffectFields(pass, *this); });                \
    }                                                                                                        \
    void Type::VisitFields(NativeReadPass& pass) {                                                           \
        SoundEffectFilter::VisitFields(pass);                                                                \
        VisitEffectFields(pass, *this);                                                                      \
    }                                                                                                        \
    void Type::VisitFields(SwappedReadPass& pass) {                                                          \
        SoundEffectFilter::VisitFields(pass);                                                                \
        VisitEffectFields(pass, *this);                                                                      \
    }                                                                                                        \
    void Type::VisitFields(NativeWritePass& pass) {                                                          \
        SoundEffectFilter::VisitFields(pass);                                                                \
        VisitEffectFields(pass, *this);                                                                      \
    }                                                                                                        \
    void Type::VisitFields(TolerantReadPass& pass) {                                                         \
        SoundEffectFilter::VisitFields(pass);                                                                \
        VisitClassTop(pass, StaticTypeName(), this, [&] { VisitEffectFields(pass, *this); });                \
    }                                                                                                        \
    void Type::VisitFields(ReferenceRemapPass& pass) {                                                       \
        SoundEffectFilter::VisitFields(pass);                                                                \
    }
