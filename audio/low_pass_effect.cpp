// LowPassEffect: the low-pass biquad filter, its distance curve and the stored form.
#include "audio/low_pass_effect.h"

#include "animation/keyframe/keyframe_curve_serialization.h"
#include "audio/sound_emitter.h"
#include "core/entities/scene_entity.h"

LODESTAR_IMPLEMENT_CLASS_AT(LowPassEffect, "LowPassEffect", kClassConcrete, nullptr, nullptr,
                            "low_pass_effect.cpp", kLowPassEffectFactoryLine)

namespace {

constexpr const char* kDistanceCurveName = "distanceCurve";
// The stored version whose curve was keyed by distance rather than by normalised distance.
constexpr int32_t kDistanceKeyedVersion = 2;

} // namespace

LowPassEffect::LowPassEffect(MemCategory category, int32_t creationMode)
    : SoundEffectFilter(category, creationMode, kAudioDspTypeLowPass) {}

// The curve frees its keys with it.
LowPassEffect::~LowPassEffect() = default;

void LowPassEffect::PushParameters() {
    PushEffectFields(*this, [this](int32_t index, float value) { SendParameter(index, value); });
}

void LowPassEffect::CheckConsistency() {
    EntityComponent::CheckConsistency();
    ClampEffectFields(*this);
    // Follows the clamps because the key is computed from cutoff_: a cutoff at a quarter of the
    // base gives 0.75. A curve that already has keys is left alone.
    if (distanceCurve_.GetKeyCount() == 0)
        distanceCurve_.InsertKey(FloatKey(0.0f, 1.0f - cutoff_ / kEmitterCutoffBase));
}

void LowPassEffect::Reset() {
    ResetEffectFields(*this);
    // A pending rescale belongs to the keys erased below; left set, it would make the next
    // post-load scale keys added later.
    rescale_ = 0;
    distanceCurve_.EraseKeys(0, distanceCurve_.GetKeyCount());
    // Must follow the erase, since only an empty curve receives the default key, here built from
    // the reset cutoff.
    CheckConsistency();
}

// The flag is cleared once the curve is rescaled: a second post-load must not scale it again.
void LowPassEffect::OnPostLoad(int32_t mode) {
    SoundEffectFilter::OnPostLoad(mode);
    if (rescale_ == 0)
        return;
    SceneEntity* entity = GetEntity();
    auto* emitter = entity != nullptr
                        ? static_cast<SoundEmitter*>(entity->QueryComponentDerivedFrom(SoundEmitter::kTypeId))
                        : nullptr;
    // Without an emitter, or with a maximum distance that is zero, negative or not a number, the
    // flag stays set so that a later post-load can still rescale.
    if (emitter == nullptr || !(emitter->GetMaxDistance() > 0.0f))
        return;
    // With a maximum distance of 50 the factor is 0.02, so a key at distance 25 moves to 0.5.
    distanceCurve_.ScaleTime(1.0f / emitter->GetMaxDistance());
    rescale_ = 0;
}

// --- Stored form (version 3) --------------------------------------------------------------------

void LowPassEffect::VisitFields(SchemaPass& pass) {
    SoundEffectFilter::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kLowPassEffectVersion);
        VisitEffectFields(pass, *this);
        VisitCurveField(pass, distanceCurve_, kDistanceCurveName, 0);
    });
}

// One body for both binary reads and the write keeps their order identical: base fields, cutoff,
// resonance, curve. No names or version are handled here, and rescale_ is not touched.
template <class Pass> void LowPassEffect::TransferBinary(Pass& pass) {
    SoundEffectFilter::VisitFields(pass);
    VisitEffectFields(pass, *this);
    distanceCurve_.VisitFields(pass);
}

void LowPassEffect::VisitFields(NativeReadPass& pass) {
    TransferBinary(pass);
}

void LowPassEffect::VisitFields(SwappedReadPass& pass) {
    TransferBinary(pass);
}

void LowPassEffect::VisitFields(NativeWritePass& pass) {
    TransferBinary(pass);
}

void LowPassEffect::VisitFields(TolerantReadPass& pass) {
    SoundEffectFilter::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] {
        pass.SetVersion(kLowPassEffectVersion);
        // Only marks the curve, as scaling needs the emitter's maximum distance, which OnPostLoad
        // looks up. Version 2 sets the flag, version 3 does not.
        if (pass.StoredVersionAtMost(kDistanceKeyedVersion))
            rescale_ = 1;
        VisitEffectFields(pass, *this);
        VisitCurveField(pass, distanceCurve_, kDistanceCurveName, 0);
    });
}

void LowPassEffect::VisitFields(ReferenceRemapPass& pass) {
    SoundEffectFilter::VisitFields(pass);
}
