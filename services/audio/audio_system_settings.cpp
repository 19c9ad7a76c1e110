// The system's settings that hold whether or not it runs: stream buffers, callbacks, the 3D
// settings and listener, and the fixed mix format it reports.
#include <algorithm>

#include "services/audio/audio_mixer_state.h"

// Keeps settings in the fields of AudioSystem and reads them back. The voice mixer looks at the 3D
// scales, the listener and the rolloff callback again for each block of a 3D voice, so a change is
// heard from the next block mixed. Setters check their arguments before the first write, which
// means a refused call leaves the earlier settings whole. The last two functions report the mix
// format, which is constants except for the channel count.
AudioResult FMOD_System_SetStreamBufferSize(AudioSystem* system, uint32_t size, uint32_t unit) {
    AUDIO_LIBRARY_CALL("%u,%u", size, unit);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // A size means nothing without its unit, so both are checked before either is stored. Zero and
    // units outside these four are refused.
    if (size == 0 || (unit != kAudioTimeUnitMs && unit != kAudioTimeUnitPcm &&
                      unit != kAudioTimeUnitPcmBytes && unit != kAudioTimeUnitRawBytes)) {
        return kAudioErrInvalidParam;
    }
    // The size is kept in the unit it came in, with no conversion, and the getter hands back the
    // same pair.
    system->streamBufferSize = size;
    system->streamBufferUnit = unit;
    return kAudioOk;
}

AudioResult FMOD_System_GetStreamBufferSize(AudioSystem* system, uint32_t* size, uint32_t* unit) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioPut(size, system->streamBufferSize);
    AudioPut(unit, system->streamBufferUnit);
    return kAudioOk;
}

AudioResult FMOD_System_SetCallback(AudioSystem* system, AudioSystemCallback callback) {
    AUDIO_LIBRARY_CALL("%s", callback != nullptr ? "callback" : "null");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // Null is accepted and replaces the callback set before.
    system->callback = callback;
    return kAudioOk;
}

// The voice mixer calls this for voices whose mode has FMOD_3D_CUSTOMROLLOFF without
// FMOD_3D_LINEARROLLOFF, passing the channel handle and the distance. While null is stored, those
// voices use the logarithmic rolloff instead.
AudioResult FMOD_System_Set3DRolloffCallback(AudioSystem* system, Audio3DRolloffCallback callback) {
    AUDIO_LIBRARY_CALL("%s", callback != nullptr ? "callback" : "null");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    system->rolloffCallback = callback;
    return kAudioOk;
}

AudioResult FMOD_System_Set3DSettings(AudioSystem* system, float dopplerScale, float distanceFactor,
                                      float rolloffScale) {
    AUDIO_LIBRARY_CALL("%g,%g,%g", dopplerScale, distanceFactor, rolloffScale);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // The comparisons are negated so that NaN is refused too: NaN >= 0 is false, while a plain
    // dopplerScale < 0 test would let it through. The distance factor must be above zero, but the
    // other two may be zero.
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f)) {
        return kAudioErrInvalidParam;
    }
    system->dopplerScale = dopplerScale;
    system->distanceFactor = distanceFactor;
    system->rolloffScale = rolloffScale;
    return kAudioOk;
}

AudioResult FMOD_System_Get3DSettings(AudioSystem* system, float* dopplerScale, float* distanceFactor,
                                      float* rolloffScale) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioPut(dopplerScale, system->dopplerScale);
    AudioPut(distanceFactor, system->distanceFactor);
    AudioPut(rolloffScale, system->rolloffScale);
    return kAudioOk;
}

AudioResult FMOD_System_Set3DListenerAttributes(AudioSystem* system, int32_t listener,
                                                const AudioVector* position, const AudioVector* velocity,
                                                const AudioVector* forward, const AudioVector* up) {
    AUDIO_LIBRARY_CALL("%d", listener);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // There is a single listener, so 0 is the only index taken.
    if (listener != 0) {
        return kAudioErrInvalidParam;
    }
    // A null vector leaves that part of the listener as it was. A caller can pass a new position
    // alone and keep the velocity and orientation.
    if (position != nullptr) {
        system->listenerPosition = *position;
    }
    if (velocity != nullptr) {
        system->listenerVelocity = *velocity;
    }
    // Forward and up are stored as given, without being normalised or checked against each other.
    if (forward != nullptr) {
        system->listenerForward = *forward;
    }
    if (up != nullptr) {
        system->listenerUp = *up;
    }
    return kAudioOk;
}

AudioResult FMOD_System_Get3DListenerAttributes(AudioSystem* system, int32_t listener, AudioVector* position,
                                                AudioVector* velocity, AudioVector* forward,
                                                AudioVector* up) {
    AUDIO_LIBRARY_CALL("%d", listener);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    if (listener != 0) {
        return kAudioErrInvalidParam;
    }
    // sources and targets are matched by index, so both lists must keep the order position,
    // velocity, forward, up. A null target is skipped, which lets a caller ask for one vector
    // only.
    const AudioVector* sources[] = {&system->listenerPosition, &system->listenerVelocity,
                                    &system->listenerForward, &system->listenerUp};
    AudioVector* targets[] = {position, velocity, forward, up};
    for (int i = 0; i < 4; ++i) {
        if (targets[i] != nullptr) {
            *targets[i] = *sources[i];
        }
    }
    return kAudioOk;
}

AudioResult FMOD_System_GetDSPBufferSize(AudioSystem* system, uint32_t* bufferLength, int32_t* bufferCount) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // The length is the block size the mixer works in. The count is a constant and depends on
    // nothing in the system.
    AudioPut(bufferLength, kAudioBlockFrames);
    AudioPut(bufferCount, 4);
    return kAudioOk;
}

AudioResult FMOD_System_GetSoftwareFormat(AudioSystem* system, int32_t* sampleRate, int32_t* format,
                                          int32_t* outputChannels, int32_t* maxInputChannels,
                                          int32_t* resampleMethod, int32_t* bits) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // The values stand in the same order as targets below, and a new entry needs adding to both
    // lists and to the loop bound. Only the channel count varies, as it is derived from the
    // speaker mode. The 32 bits are the width of one float sample.
    const int32_t values[] = {static_cast<int32_t>(kAudioMixRate),
                              kAudioFormatFloat,
                              AudioSpeakerModeChannels(system->speakerMode),
                              kAudioMaxInputChannels,
                              1,
                              32};
    int32_t* targets[] = {sampleRate, format, outputChannels, maxInputChannels, resampleMethod, bits};
    for (int i = 0; i < 6; ++i) {
        if (targets[i] != nullptr) {
            *targets[i] = values[i];
        }
    }
    return kAudioOk;
}
