// The voice loop (see the header).
#include "services/audio/audio_voice_mix.h"

#include <xmmintrin.h>

namespace {

// Steps through a voice's source frames, writes the interpolated samples to a scratch buffer, then
// adds them through the gains to the output. The pan pass leaves the scratch unchanged, so a
// caller can pan the same resampled block again into a second buffer, such as a send. Output is
// added to, never overwritten, so it must already hold the mix so far or zeros. The read position
// lives only within a call, and the caller carries the fraction over to the next block.
constexpr float kFractionScale = 1.0f / 16777216.0f; // the top 24 bits of the fraction

// The cast drops the whole frames, and the shift leaves 24 bits, which a float holds exactly, so
// the result stays below 1. A low word of 0x40000000 becomes 4194304, which scales to 0.25.
inline float FractionOf(uint64_t position) {
    return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 8)) * kFractionScale;
}

// With fraction 0, step 1.5 and source 10, 20, 30, 40, three frames read at 0, 1.5 and 3 and give
// 10, 25 and 40. The last one still loads source[4], although its weight is zero, so that frame
// must exist.
void ResampleMono(const float* source, uint64_t position, uint64_t step, float* voice, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        const float* at = source + static_cast<uint32_t>(position >> 32);
        float a = at[0];
        voice[i] = a + (at[1] - a) * FractionOf(position);
        position += step;
    }
}

// Mono voice into interleaved stereo: each four frames become two vectors of L R L R.
void PanMonoStereo(const float* voice, const float* gains, float* out, uint32_t frames) {
    const __m128 gain = _mm_setr_ps(gains[0], gains[1], gains[0], gains[1]);
    uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        // Samples a b c d unpack to a a b b and c c d d, lining up with the repeated gain pair.
        // Loads and stores are the unaligned kind because out may start partway into a block.
        __m128 samples = _mm_loadu_ps(voice + i);
        __m128 low = _mm_unpacklo_ps(samples, samples);
        __m128 high = _mm_unpackhi_ps(samples, samples);
        float* at = out + i * 2;
        _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), _mm_mul_ps(low, gain)));
        _mm_storeu_ps(at + 4, _mm_add_ps(_mm_loadu_ps(at + 4), _mm_mul_ps(high, gain)));
    }
    // Takes the frames left over from the fours: of 10 frames, the last two.
    for (; i < frames; ++i) {
        out[i * 2] += voice[i] * gains[0];
        out[i * 2 + 1] += voice[i] * gains[1];
    }
}

} // namespace

void ResampleVoiceBlock(const AudioVoiceBlock& block, float* voice) {
    const int32_t channels = block.sourceChannels;
    if (channels == 1) {
        ResampleMono(block.source, block.fraction, block.step, voice, block.frames);
        return;
    }
    uint64_t position = block.fraction;
    for (uint32_t i = 0; i < block.frames; ++i) {
        const float* at = block.source + static_cast<size_t>(position >> 32) * channels;
        float fraction = FractionOf(position);
        for (int32_t c = 0; c < channels; ++c) {
            // Frames are interleaved, so the same channel of the next frame lies channels floats
            // further on.
            voice[i * channels + c] = at[c] + (at[c + channels] - at[c]) * fraction;
        }
        position += block.step;
    }
}

void PanVoiceBlock(const AudioVoiceBlock& block, const float* voice, float* out) {
    const int32_t sources = block.sourceChannels;
    const int32_t outputs = block.outputChannels;
    if (sources == 1 && outputs == 2) {
        PanMonoStereo(voice, block.gains, out, block.frames);
        return;
    }
    for (uint32_t i = 0; i < block.frames; ++i) {
        const float* in = voice + static_cast<size_t>(i) * sources;
        float* to = out + static_cast<size_t>(i) * outputs;
        for (int32_t o = 0; o < outputs; ++o) {
            // Each output has its own row of gains: for stereo into stereo, output 1 uses gains[2]
            // and gains[3].
            const float* gains = block.gains + o * sources;
            float sum = 0.0f;
            for (int32_t s = 0; s < sources; ++s) {
                sum += in[s] * gains[s];
            }
            to[o] += sum;
        }
    }
}

void MixVoiceBlock(const AudioVoiceBlock& block, float* voice, float* out) {
    ResampleVoiceBlock(block, voice);
    PanVoiceBlock(block, voice, out);
}

void MixVoiceBlockScalar(const AudioVoiceBlock& block, float* out) {
    const int32_t sources = block.sourceChannels;
    const int32_t outputs = block.outputChannels;
    // Dividing by 2^32 undoes the fixed point, so 0x180000000 becomes 1.5. The fraction is not cut
    // to 24 bits here, so results can differ slightly from the fast loop.
    const double step = static_cast<double>(block.step) / 4294967296.0;
    double position = static_cast<double>(block.fraction) / 4294967296.0;
    for (uint32_t i = 0; i < block.frames; ++i) {
        size_t index = static_cast<size_t>(position);
        float fraction = static_cast<float>(position - static_cast<double>(index));
        for (int32_t o = 0; o < outputs; ++o) {
            float sum = 0.0f;
            for (int32_t s = 0; s < sources; ++s) {
                float a = block.source[index * sources + s];
                float b = block.source[(index + 1) * sources + s];
                sum += (a + (b - a) * fraction) * block.gains[o * sources + s];
            }
            out[static_cast<size_t>(i) * outputs + o] += sum;
        }
        position += step;
    }
}
