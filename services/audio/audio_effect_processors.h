#pragma once
// The built-in effects behind CreateAudioEffectProcessor: a parameter table each, clamped on the
// way in, and one creator per effect, each in the file of its family. Only the processors' own
// files include this.

#include <cstdint>
#include <memory>
#include <vector>

#include "services/audio/audio_library_parts.h"

struct AudioEffectParameter {
    float minimum;
    float maximum;
    float defaultValue;
};

// An effect whose parameters are a fixed table: values are clamped to their range and kept; the
// effect reads them back through Parameter and hears of a change through ParametersChanged.
class AudioParameterTableEffect : public AudioEffectProcessor {
public:
    AudioParameterTableEffect(const AudioEffectParameter* table, int32_t count);
    int32_t ParameterCount() const override;
    AudioResult SetParameter(int32_t index, float value) override;
    AudioResult GetParameter(int32_t index, float* value) const override;

protected:
    float Parameter(int32_t index) const { return values_[static_cast<size_t>(index)]; }
    // Called after every accepted SetParameter.
    virtual void ParametersChanged() {}

private:
    const AudioEffectParameter* table_;
    std::vector<float> values_;
};

std::unique_ptr<AudioEffectProcessor> CreateAudioLowPassEffect(uint32_t sampleRate);
std::unique_ptr<AudioEffectProcessor> CreateAudioHighPassEffect(uint32_t sampleRate);
std::unique_ptr<AudioEffectProcessor> CreateAudioEchoEffect(uint32_t sampleRate);
std::unique_ptr<AudioEffectProcessor> CreateAudioChorusEffect(uint32_t sampleRate);
std::unique_ptr<AudioEffectProcessor> CreateAudioDistortionEffect(uint32_t sampleRate);
std::unique_ptr<AudioEffectProcessor> CreateAudioSfxReverbEffect(uint32_t sampleRate);
