// The reverb effect unit: the mix's reverb processor behind a table of fourteen parameters, with
// the dry signal kept at its own level.
#include <algorithm>
#include <vector>

#include "services/audio/audio_effect_processors.h"
#include "services/audio/audio_signal.h"

namespace {

enum SfxReverbParameter : int32_t {
    kDryLevel,
    kRoom,
    kRoomHF,
    kDecayTime,
    kDecayHFRatio,
    kReflections,
    kReflectionsDelay,
    kReverb,
    kReverbDelay,
    kDiffusion,
    kDensity,
    kHFReference,
    kRoomLF,
    kLFReference,
    kSfxReverbCount
};

constexpr AudioEffectParameter kSfxReverbParameters[kSfxReverbCount] = {
    {-10000.0f, 0.0f, 0.0f},         // dry level, mB
    {-10000.0f, 0.0f, -10000.0f},    // room, mB: the whole wet signal
    {-10000.0f, 0.0f, 0.0f},         // room HF, mB: the wet signal above the HF reference
    {0.1f, 20.0f, 1.0f},             // decay time, s
    {0.1f, 2.0f, 0.5f},              // decay HF ratio
    {-10000.0f, 1000.0f, -10000.0f}, // reflections, mB
    {0.0f, 0.3f, 0.02f},             // reflections delay, s
    {-10000.0f, 2000.0f, 0.0f},      // reverb (the late tail), mB
    {0.0f, 0.1f, 0.04f},             // reverb delay after the reflections, s
    {0.0f, 100.0f, 100.0f},          // diffusion, %
    {0.0f, 100.0f, 100.0f},          // density, %
    {20.0f, 20000.0f, 5000.0f},      // HF reference, Hz
    {-10000.0f, 0.0f, 0.0f},         // room LF, mB
    {20.0f, 1000.0f, 250.0f},        // LF reference, Hz
};

class SfxReverbEffect final : public AudioParameterTableEffect {
public:
    explicit SfxReverbEffect(uint32_t sampleRate)
        : AudioParameterTableEffect(kSfxReverbParameters, kSfxReverbCount), reverb_(sampleRate) {
        ParametersChanged();
    }

    void Process(const float* in, float* out, uint32_t frames, int32_t channels) override {
        if (channels <= 0)
            return;
        // The input is kept aside: the caller may hand one buffer as both.
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        input_.assign(in, in + count);
        const float dry = AudioMillibelsToGain(Parameter(kDryLevel));
        for (size_t i = 0; i < count; ++i)
            out[i] = dry * input_[i];
        reverb_.Process(input_.data(), out, frames, channels);
    }

    void Reset() override { reverb_.Reset(); }

private:
    void ParametersChanged() override {
        AudioReverbProperties p = AudioReverbOffProperties();
        p.room = static_cast<int32_t>(Parameter(kRoom));
        p.roomHF = static_cast<int32_t>(Parameter(kRoomHF));
        p.roomLF = static_cast<int32_t>(Parameter(kRoomLF));
        p.decayTime = Parameter(kDecayTime);
        p.decayHFRatio = Parameter(kDecayHFRatio);
        p.reflections = static_cast<int32_t>(Parameter(kReflections));
        p.reflectionsDelay = Parameter(kReflectionsDelay);
        p.reverb = static_cast<int32_t>(Parameter(kReverb));
        p.reverbDelay = Parameter(kReverbDelay);
        p.diffusion = Parameter(kDiffusion);
        p.density = Parameter(kDensity);
        p.hfReference = Parameter(kHFReference);
        p.lfReference = Parameter(kLFReference);
        reverb_.SetProperties(p);
    }

    AudioReverbProcessor reverb_;
    std::vector<float> input_;
};

} // namespace

std::unique_ptr<AudioEffectProcessor> CreateAudioSfxReverbEffect(uint32_t sampleRate) {
    return std::make_unique<SfxReverbEffect>(sampleRate);
}
