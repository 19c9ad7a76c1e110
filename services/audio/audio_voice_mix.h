#pragma once
// The voice loop: one voice's block resampled from its source and panned into the mix. It runs
// for every playing voice of every block, so it is split in two tight passes: a linear-interpolating
// resampler in 32.32 fixed point (no floating-point position to drift or to round per frame), then
// a gain pass that adds the voice into the interleaved mix, four frames at a time with SSE for the
// common mono-into-stereo case. Everything that depends only on the voice (gains, step) is worked
// out before, once per block.
//
//   AudioVoiceBlock block = {source, 1, fraction, step, gains, 2, frames};
//   MixVoiceBlock(block, voiceScratch, mix);   // mix += the panned voice
//
// MixVoiceBlockScalar is the plain one-loop form of the same sum, kept as the reference the tests and
// the benchmark hold the fast loop to.

#include <cstdint>

struct AudioVoiceBlock {
    // Source frames, interleaved: frame 0 is where the read position starts. The resampler reads up
    // to frame floor(fraction + (frames - 1) x step) + 1, which the caller guarantees is there.
    const float* source;
    int32_t sourceChannels;
    uint32_t fraction; // the start between frames 0 and 1, in 1/2^32
    uint64_t step;     // source frames per output frame, 32.32 fixed point
    // outputChannels x sourceChannels gains, output-major: gains[o * sourceChannels + s].
    const float* gains;
    int32_t outputChannels;
    uint32_t frames;
};

// Resamples frames output frames of block.source into voice (frames x sourceChannels).
void ResampleVoiceBlock(const AudioVoiceBlock& block, float* voice);
// Adds voice (frames x sourceChannels), through the gains, into out (frames x outputChannels).
void PanVoiceBlock(const AudioVoiceBlock& block, const float* voice, float* out);
// Both: voice is scratch of frames x sourceChannels floats and keeps the resampled voice.
void MixVoiceBlock(const AudioVoiceBlock& block, float* voice, float* out);
// The reference: one scalar loop, position in double.
void MixVoiceBlockScalar(const AudioVoiceBlock& block, float* out);
