#pragma once
// The ranges of the library's built-in effects and reverb. The library clamps a parameter to its
// range; the engine's effect filters and reverb regions clamp their fields to the same values, so
// a value a component accepts is never changed again on the way in. Where two bounds share a
// constant the sharing is deliberate: each stands for one physical limit.

#include <cstdint>

// The default of every mix and level share of the effects (dry, wet, decay, distortion level);
// every share runs from nothing to the whole signal, which is also the echo's dry and wet default.
inline constexpr float kAudioMixDefault = 0.5f;
inline constexpr float kAudioMixMinimum = 0.0f;
inline constexpr float kAudioMixMaximum = 1.0f;

// Levels in millibels.
inline constexpr int32_t kReverbLevelMinimum = -10000;
// The loudest room, room HF, room LF and dry level: the signal as it is.
inline constexpr int32_t kReverbLevelMaximum = 0;
inline constexpr int32_t kReverbReflectionsMaximum = 1000;
inline constexpr int32_t kReverbLateMaximum = 2000;
// Times in seconds. The short time bounds the shortest decay and the late reverb's delay (and, in
// milliseconds, the chorus's shortest delay); the time maximum, read in Hz, also bounds the chorus
// rate and the lower ends of the reference frequencies.
inline constexpr float kReverbShortTime = 0.1f;
inline constexpr float kReverbTimeMaximum = 20.0f;
inline constexpr float kReverbRatioMaximum = 2.0f;
inline constexpr float kReverbReflectionsDelayMaximum = 0.3f;
inline constexpr float kReverbReflectionsDelayDefault = 0.02f;
inline constexpr float kReverbLateDelayDefault = 0.04f;
inline constexpr float kReverbDecayTimeDefault = 1.0f;
// Frequencies in Hz: the HF reference runs from the time maximum to the frequency maximum, the LF
// reference from the time maximum to the reference maximum.
inline constexpr float kReverbReferenceMaximum = 1000.0f;
inline constexpr float kReverbFrequencyMaximum = 20000.0f;
inline constexpr float kReverbLfReferenceDefault = 250.0f;
// Diffusion and density in percent; also the chorus's longest delay in milliseconds.
inline constexpr float kReverbPercentMaximum = 100.0f;

// Low-pass and high-pass biquads. The cutoff minimum also bounds the resonance (as Q) from above;
// the cutoff default is also the reverb's default HF reference.
inline constexpr float kAudioCutoffMinimum = 10.0f;
inline constexpr float kAudioCutoffMaximum = 22000.0f;
inline constexpr float kAudioCutoffDefault = 5000.0f;
inline constexpr float kAudioResonanceMinimum = 1.0f;
inline constexpr float kAudioResonanceDefault = 1.0f;
inline constexpr float kAudioResonanceMaximum = kAudioCutoffMinimum;

// Echo, in milliseconds.
inline constexpr float kAudioEchoDelayMinimum = 10.0f;
inline constexpr float kAudioEchoDelayMaximum = 5000.0f;
inline constexpr float kAudioEchoDelayDefault = 500.0f;

// Chorus: the centre delay in milliseconds (from the short time to the percent maximum), the swing
// rate in Hz (up to the time maximum), the depth as a share of the delay.
inline constexpr float kAudioChorusDelayDefault = 40.0f;
inline constexpr float kAudioChorusRateDefault = 0.8f;
inline constexpr float kAudioChorusDepthDefault = 0.03f;
