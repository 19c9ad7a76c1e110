// The clock and the test surface of a running system: the DSP clock, mixing on demand, and what
// stepped outputs rendered.
#include <algorithm>

#include "services/audio/audio_mixer_state.h"

// Reads and sets the 64-bit DSP clock as two 32-bit halves, holds the library lock across calls,
// counts voices, and mixes a stepped output when asked. Each call opens its library scope and
// resolves the system first, returning that error before any other work. The clock set here is the
// one voices measure their start and end against, so moving it shifts when they sound.
AudioResult FMOD_System_GetDSPClock(AudioSystem* system, uint32_t* high, uint32_t* low) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    AudioPut(high, static_cast<uint32_t>(system->dspClock >> 32));
    AudioPut(low, static_cast<uint32_t>(system->dspClock));
    return kAudioOk;
}

// The call's own scope enters the lock once more and leaves it again, so the lock stays held (or is
// let go) past the call.
AudioResult FMOD_System_LockDSP(AudioSystem* system) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioLibraryLock().Enter();
    return kAudioOk;
}

// Gives back one entry taken by FMOD_System_LockDSP, so the two calls have to be paired one for
// one.
AudioResult FMOD_System_UnlockDSP(AudioSystem* system) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioLibraryLock().Leave();
    return kAudioOk;
}

AudioResult FMOD_System_GetChannelsPlaying(AudioSystem* system, int32_t* channels) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    // A paused or muted voice still counts, because active drops only when the voice ends.
    if (channels != nullptr) {
        *channels = static_cast<int32_t>(std::count_if(system->voices.begin(), system->voices.end(),
                                                       [](const AudioVoice& voice) { return voice.active; }));
    }
    return kAudioOk;
}

AudioResult AudioLibrary::SetDspClock(AudioSystem* system, uint32_t high, uint32_t low) {
    AUDIO_LIBRARY_CALL("%u,%u", high, low);
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    // high is widened before the shift, since shifting a 32-bit value by 32 is undefined. With
    // high 1 and low 5 the clock becomes 4294967301.
    system->dspClock = (static_cast<uint64_t>(high) << 32) | low;
    return kAudioOk;
}

AudioResult AudioLibrary::RenderFrames(AudioSystem* system, uint32_t frames) {
    AUDIO_LIBRARY_CALL("%u", frames);
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    // An output that is not stepped is refused before anything is mixed.
    if (!AudioOutputIsStepped(*system)) {
        return kAudioErrUnsupported;
    }
    AudioOutputRender(*system, frames);
    return kAudioOk;
}

AudioResult AudioLibrary::TakeRenderedOutput(AudioSystem* system, std::vector<float>* samples,
                                             int32_t* channels) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    if (samples == nullptr) {
        return kAudioErrInvalidParam;
    }
    // Clearing first means the swap leaves system->rendered empty, so the next take starts afresh,
    // and no samples are copied.
    samples->clear();
    samples->swap(system->rendered);
    AudioPut(channels, system->outputChannels);
    return kAudioOk;
}
