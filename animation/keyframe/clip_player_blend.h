#pragma once
// The clip player's blend step: the curves its playbacks map to each bound record are sampled at
// the playbacks' local times (clamped sampling), blended by layer weight and written into the
// record's target; then the motion of the additive playbacks is added on top of the transform
// targets. ClipPlayerComponent::ApplyCurves runs it after BuildActiveMask:
//
//   if (!player.BuildActiveMask()) BlendBoundCurvesUnmasked(player);       // more than 32 take part
//   else if (player.GetActiveCount() != 0) BlendBoundCurves(player);
//   ApplyAdditiveCurves(player);
//
// The masked method weighs the active playbacks once per distinct record mask (records that share
// a mask share the weights); the unmasked one weighs the whole list once per record. Both leave
// out, per record, the playbacks without a curve for it, so a lower layer keeps full control of
// the values a higher layer does not animate.
//
// Writes by kind: a rotation is the weighted sum of the samples, each flipped into the hemisphere
// of the sum so far, normalised (the identity when it degenerates); position and scale are
// weighted sums (a scale write announces itself on its transform); a float field takes the sum, a
// boolean byte is 1 while the sum lies outside the boolean band; a material key writes through
// its renderer's property block, nothing when the material index is not one of the renderer's.
// Owners of float and boolean fields get PostLoad (kPostLoadAnimatedFields) once per run of
// records they own, after the run's writes, so they can react to the new values.
//
// Main thread only; the records' targets must be live (the bindings are released when an owner
// dies).

#include <cstdint>

class ClipPlayerComponent;

// The post-load mode an owner of animated fields is told its values changed with.
inline constexpr int32_t kPostLoadAnimatedFields = 0;

// The masked method; the player's masks and active playbacks are those of its last BuildActiveMask.
void BlendBoundCurves(ClipPlayerComponent& player);
// The per-record method; a target is written only when some playback gave it a value.
void BlendBoundCurvesUnmasked(ClipPlayerComponent& player);
// Adds, per transform record, each additive playback's motion against its curve's first key (the
// rotation through a weighted nlerp from the identity, the vectors as weighted differences) to
// the value the target holds, blended in this apply or not.
void ApplyAdditiveCurves(ClipPlayerComponent& player);
