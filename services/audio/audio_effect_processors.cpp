// The built-in effects' shared parameter handling and the choice of effect by DSP type.
#include "services/audio/audio_effect_processors.h"

#include <algorithm>
#include <cmath>

// Only the table's address is kept, so the table must outlive the effect. ParametersChanged is not
// called here, since a virtual call from a base constructor would not reach the derived class; an
// effect with derived state calls it in its own constructor, as the distortion does.
AudioParameterTableEffect::AudioParameterTableEffect(const AudioEffectParameter* table, int32_t count)
    : table_(table), values_(static_cast<size_t>(count)) {
    for (int32_t i = 0; i < count; ++i)
        values_[static_cast<size_t>(i)] = table[i].defaultValue;
}

int32_t AudioParameterTableEffect::ParameterCount() const {
    return static_cast<int32_t>(values_.size());
}

AudioResult AudioParameterTableEffect::SetParameter(int32_t index, float value) {
    // NaN is refused because it would pass through the clamp below unchanged.
    if (index < 0 || index >= ParameterCount() || std::isnan(value))
        return kAudioErrInvalidParam;
    const AudioEffectParameter& range = table_[index];
    values_[static_cast<size_t>(index)] = std::min(std::max(value, range.minimum), range.maximum);
    // Runs after the store, so the effect reads the new, clamped value.
    ParametersChanged();
    return kAudioOk;
}

AudioResult AudioParameterTableEffect::GetParameter(int32_t index, float* value) const {
    if (index < 0 || index >= ParameterCount() || !value)
        return kAudioErrInvalidParam;
    *value = values_[static_cast<size_t>(index)];
    return kAudioOk;
}

// Null stands for both a zero rate and an unknown type; FMOD_System_CreateDSPByType turns it into
// an error.
std::unique_ptr<AudioEffectProcessor> CreateAudioEffectProcessor(int32_t type, uint32_t sampleRate) {
    if (sampleRate == 0)
        return nullptr;
    switch (type) {
    case kAudioDspTypeLowPass:
        return CreateAudioLowPassEffect(sampleRate);
    case kAudioDspTypeHighPass:
        return CreateAudioHighPassEffect(sampleRate);
    case kAudioDspTypeEcho:
        return CreateAudioEchoEffect(sampleRate);
    case kAudioDspTypeDistortion:
        return CreateAudioDistortionEffect(sampleRate);
    case kAudioDspTypeChorus:
        return CreateAudioChorusEffect(sampleRate);
    case kAudioDspTypeSfxReverb:
        return CreateAudioSfxReverbEffect(sampleRate);
    default:
        return nullptr;
    }
}
