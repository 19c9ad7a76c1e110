#pragma once
// The magnitude spectrum of a run of samples: a window, a radix-2 FFT, and magnitudes scaled so a
// sine of amplitude a filling the run reads about a in its bin (0..1 after clamping).

#include <cstdint>

// samples holds bins x 2 values (bins a power of two); magnitudes gets bins values, bin k at
// k x rate / (bins x 2) Hz. window is kAudioFftWindow*; an unknown one is taken as rectangular.
void AudioSpectrum(const float* samples, int32_t bins, int32_t window, float* magnitudes);
