// The distortion effect: a soft-clipping curve whose knee sharpens with the level. Level 0 passes
// the signal unchanged; towards 1 the curve approaches a hard clip. The output never leaves -1..1.
#include <algorithm>
#include <cmath>

#include "services/audio/audio_effect_limits.h"
#include "services/audio/audio_effect_processors.h"

namespace {

constexpr AudioEffectParameter kDistortionParameters[] = {
    {kAudioMixMinimum, kAudioMixMaximum, kAudioMixDefault}, // level
};

class DistortionEffect final : public AudioParameterTableEffect {
public:
    DistortionEffect() : AudioParameterTableEffect(kDistortionParameters, 1) { ParametersChanged(); }

    void Process(const float* in, float* out, uint32_t frames, int32_t channels) override {
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(std::max(channels, 0));
        for (size_t i = 0; i < count; ++i) {
            const float x = in[i];
            const float y = (1.0f + drive_) * x / (1.0f + drive_ * std::fabs(x));
            out[i] = std::min(std::max(y, -1.0f), 1.0f);
        }
    }

    void Reset() override {}

private:
    void ParametersChanged() override {
        // The curve's drive grows without bound at level 1; just below keeps it finite.
        const float level = std::min(Parameter(0), 0.999f);
        drive_ = 2.0f * level / (1.0f - level);
    }

    float drive_ = 0.0f;
};

} // namespace

std::unique_ptr<AudioEffectProcessor> CreateAudioDistortionEffect(uint32_t) {
    return std::make_unique<DistortionEffect>();
}
