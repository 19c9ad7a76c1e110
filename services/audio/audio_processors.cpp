// KIT-STUB: every function answers "unsupported" until its owner builds it.
#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"

// Each function gives the least its signature allows: the factories return null, processing leaves
// the output buffer as it was, and the zone blend passes the ambient properties straight through.
std::unique_ptr<AudioEffectProcessor> CreateAudioEffectProcessor(int32_t, uint32_t) {
    return nullptr;
}
// Empty, yet defined before the destructor, since deleting through a unique_ptr needs the complete
// type.
struct AudioReverbProcessor::State {};
AudioReverbProcessor::AudioReverbProcessor(uint32_t) {}
AudioReverbProcessor::~AudioReverbProcessor() = default;
void AudioReverbProcessor::SetProperties(const AudioReverbProperties&) {}
void AudioReverbProcessor::Process(const float*, float*, uint32_t, int32_t) {}
void AudioReverbProcessor::Reset() {}
AudioReverbProperties BlendReverbZones(const AudioVector&, const AudioReverbZone*, size_t,
                                       const AudioReverbProperties& ambient) {
    return ambient;
}
AudioReverbProperties AudioReverbOffProperties() {
    return AudioReverbProperties{};
}
std::unique_ptr<AudioEndpointBackend> CreateAudioEndpointBackend() {
    return nullptr;
}
