// The reverb effect unit: the mix's reverb processor behind a table of fourteen parameters, with
// the dry signal kept at its own level.
#include <algorithm>
#include <vector>

#include "services/audio/audio_effect_limits.h"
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

constexpr float kLevelMinimum = static_cast<float>(kReverbLevelMinimum);
constexpr float kLevelMaximum = static_cast<float>(kReverbLevelMaximum);

constexpr AudioEffectParameter kSfxReverbParameters[kSfxReverbCount] = {
    {kLevelMinimum, kLevelMaximum, kLevelMaximum}, // dry level, mB
    {kLevelMinimum, kLevelMaximum, kLevelMinimum}, // room, mB: the whole wet signal
    {kLevelMinimum, kLevelMaximum, kLevelMaximum}, // room HF, mB: the wet signal above the HF reference
    {kReverbShortTime, kReverbTimeMaximum, kReverbDecayTimeDefault},               // decay time, s
    {kReverbShortTime, kReverbRatioMaximum, kAudioMixDefault},                     // decay HF ratio
    {kLevelMinimum, static_cast<float>(kReverbReflectionsMaximum), kLevelMinimum}, // reflections, mB
    {0.0f, kReverbReflectionsDelayMaximum, kReverbReflectionsDelayDefault},        // reflections delay, s
    {kLevelMinimum, static_cast<float>(kReverbLateMaximum), kLevelMaximum}, // reverb (the late tail), mB
    {0.0f, kReverbShortTime, kReverbLateDelayDefault},    // reverb delay after the reflections, s
    {0.0f, kReverbPercentMaximum, kReverbPercentMaximum}, // diffusion, %
    {0.0f, kReverbPercentMaximum, kReverbPercentMaximum}, // density, %
    {kReverbTimeMaximum, kReverbFrequencyMaximum, kAudioCutoffDefault},       // HF reference, Hz
    {kLevelMinimum, kLevelMaximum, kLevelMaximum},                            // room LF, mB
    {kReverbTimeMaximum, kReverbReferenceMaximum, kReverbLfReferenceDefault}, // LF reference, Hz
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
