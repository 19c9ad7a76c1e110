#pragma once
// The bounds and defaults of sound emitters, and the low-pass drive they share with the low-pass
// effect filter (whose default distance key is the drive of its default cutoff).

#include "services/audio/audio_effect_limits.h"

// The smallest distance logarithmic attenuation divides by.
inline constexpr float kEmitterLogEpsilon = 1e-4f;
// Cone angles in degrees: the default cone is the whole sphere (no cone); the spread is bounded by
// the same full turn.
inline constexpr float kEmitterConeDefaultAngle = 360.0f;
// The spread curve holds the spread as a share of a full turn.
inline constexpr float kEmitterSpreadScale = 360.0f;
inline constexpr float kEmitterDopplerMaximum = 5.0f;
inline constexpr float kEmitterDefaultMaxDistance = 500.0f;
// The smallest gap validation keeps between the minimum and the maximum distance.
inline constexpr float kEmitterDistanceGap = 0.01f;
inline constexpr float kEmitterPanMinimum = -1.0f;
// Pitch is a frequency factor; a negative one plays backwards.
inline constexpr float kEmitterPitchMinimum = -3.0f;
inline constexpr float kEmitterPitchMaximum = 3.0f;
// The low-pass drive: cutoff = base - curve value x span, so the curve's 0 opens the filter fully
// and its 1 closes it down to the lowest cutoff.
inline constexpr float kEmitterCutoffBase = kAudioCutoffMaximum;
inline constexpr float kEmitterCutoffSpan = kAudioCutoffMaximum - kAudioCutoffMinimum;
inline constexpr float kEmitterMillisecondsPerSecond = 1000.0f;
// Conversion of the old logarithmic rolloff into a curve: keys at the doubling distances from the
// first one while the maximum distance lies beyond, their slopes taken over a step of the distance
// divided by the divisor.
inline constexpr float kEmitterFirstDoublingDistance = 1.0f;
inline constexpr float kEmitterSlopeStepDivisor = 100.0f;

inline constexpr int32_t kEmitterPriorityDefault = 128;
inline constexpr int32_t kEmitterPriorityMaximum = 255;
