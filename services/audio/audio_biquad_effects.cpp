// The low-pass and high-pass effects: one resonant second-order section per channel. Resonance 1
// is the flat (maximally flat) response; higher values raise a peak at the cutoff.
#include <algorithm>
#include <cmath>
#include <vector>

#include "services/audio/audio_effect_limits.h"
#include "services/audio/audio_effect_processors.h"
#include "services/audio/audio_signal.h"

namespace {

enum BiquadParameter : int32_t { kCutoff, kResonance, kBiquadParameterCount };

constexpr AudioEffectParameter kBiquadParameters[kBiquadParameterCount] = {
    {kAudioCutoffMinimum, kAudioCutoffMaximum, kAudioCutoffDefault},          // cutoff, Hz
    {kAudioResonanceMinimum, kAudioResonanceMaximum, kAudioResonanceDefault}, // resonance
};

class BiquadEffect final : public AudioParameterTableEffect {
public:
    BiquadEffect(uint32_t sampleRate, bool highPass)
        : AudioParameterTableEffect(kBiquadParameters, kBiquadParameterCount),
          sampleRate_(static_cast<float>(sampleRate)), highPass_(highPass) {
        ParametersChanged();
    }

    void Process(const float* in, float* out, uint32_t frames, int32_t channels) override {
        if (channels <= 0)
            return;
        if (state_.size() != static_cast<size_t>(channels))
            state_.assign(static_cast<size_t>(channels), State{});
        for (uint32_t frame = 0; frame < frames; ++frame) {
            for (int32_t c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(frame) * static_cast<size_t>(channels) + c;
                State& s = state_[static_cast<size_t>(c)];
                // Transposed direct form: two state values per channel, in-place safe.
                const float x = in[i];
                const float y = b0_ * x + s.z1;
                s.z1 = AudioFlushTiny(b1_ * x - a1_ * y + s.z2);
                s.z2 = AudioFlushTiny(b2_ * x - a2_ * y);
                out[i] = y;
            }
        }
    }

    void Reset() override { state_.clear(); }

private:
    struct State {
        float z1 = 0.0f;
        float z2 = 0.0f;
    };

    void ParametersChanged() override {
        // A cutoff at or above half the rate has no meaning for the section; it is held just below.
        const float cutoff = std::min(Parameter(kCutoff), 0.49f * sampleRate_);
        const float q = Parameter(kResonance) * 0.70710678f;
        const float w = 6.28318531f * cutoff / sampleRate_;
        const float cosine = std::cos(w);
        const float alpha = std::sin(w) / (2.0f * q);
        const float a0 = 1.0f + alpha;
        const float edge = highPass_ ? (1.0f + cosine) * 0.5f : (1.0f - cosine) * 0.5f;
        b0_ = edge / a0;
        b1_ = (highPass_ ? -2.0f * edge : 2.0f * edge) / a0;
        b2_ = edge / a0;
        a1_ = -2.0f * cosine / a0;
        a2_ = (1.0f - alpha) / a0;
    }

    float sampleRate_;
    bool highPass_;
    float b0_ = 1.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
    std::vector<State> state_;
};

} // namespace

std::unique_ptr<AudioEffectProcessor> CreateAudioLowPassEffect(uint32_t sampleRate) {
    return std::make_unique<BiquadEffect>(sampleRate, false);
}

std::unique_ptr<AudioEffectProcessor> CreateAudioHighPassEffect(uint32_t sampleRate) {
    return std::make_unique<BiquadEffect>(sampleRate, true);
}
