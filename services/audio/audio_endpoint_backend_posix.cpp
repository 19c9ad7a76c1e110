// Outside Windows there are no device endpoints: outputs that want one run as no sound.
#include "services/audio/audio_library_parts.h"

std::unique_ptr<AudioEndpointBackend> CreateAudioEndpointBackend() {
    return nullptr;
}
