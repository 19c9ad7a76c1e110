#pragma once
// The sample formats of sound memory (kAudioFormat*) and their conversion to and from floats in
// -1..1: integers are scaled by 2^(bits - 1), 8-bit samples are signed (WAV's unsigned ones are
// turned when a sound is made), 24-bit ones are three little-endian bytes. Pure functions: any
// thread may call them.

#include <cstddef>
#include <cstdint>

#include "services/audio/audio_library.h"

// Bytes of one sample of a format (0 outside 1..5).
uint32_t AudioFormatSampleBytes(int32_t format);

// Samples of a format to floats; a format outside 1..5 gives zeros.
void AudioSamplesToFloat(int32_t format, const uint8_t* in, size_t samples, float* out);
// The other way, saturating what lies outside -1..1 (rounded to the nearest step).
void AudioFloatToSamples(int32_t format, const float* in, size_t samples, uint8_t* out);
