// 3D reverbs: spheres of reverb properties placed in the world. The mixer blends the active ones by
// the listener's position, with the ambient properties filling what they leave, into the one
// reverb of the mix.
#include <algorithm>

#include "services/audio/audio_mixer_state.h"

// Creates, configures and releases the reverb zones of an audio system. A reverb lives in two
// places, its system's list and the table of live handles: creation enters it in both, and
// AudioReverbDestroy takes it out of both before freeing it. The remaining calls resolve the
// handle through AudioOnHandle and copy values into or out of the reverb's zone, its active flag
// or the system's ambient properties. They only store settings and do no blending.
AudioResult AudioResolveReverb(AudioReverb* reverb) {
    if (reverb == nullptr) {
        return kAudioErrInvalidParam;
    }
    return AudioHandleIsLive(reverb) ? kAudioOk : kAudioErrInvalidHandle;
}

// Needs a live reverb, since it reads the system from it without a check. The pointer leaves the
// list and the handle table before the delete, so neither is left holding freed memory.
void AudioReverbDestroy(AudioReverb* reverb) {
    auto& reverbs = reverb->system->reverbs;
    reverbs.erase(std::remove(reverbs.begin(), reverbs.end(), reverb), reverbs.end());
    AudioHandleRemove(reverb);
    delete reverb;
}

AudioResult FMOD_System_CreateReverb(AudioSystem* system, AudioReverb** reverb) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    if (reverb == nullptr) {
        return kAudioErrInvalidParam;
    }
    // Allocated only after both checks, so a refused call leaves nothing behind. The system's list
    // and the handle table keep the same pointer the caller gets; until it is configured, the zone
    // has zero distances and the off properties.
    auto* created = new AudioReverb();
    created->system = system;
    created->zone.minimumDistance = 0.0f;
    created->zone.maximumDistance = 0.0f;
    created->zone.properties = AudioReverbOffProperties();
    system->reverbs.push_back(created);
    AudioHandleAdd(created);
    *reverb = created;
    return kAudioOk;
}

AudioResult FMOD_System_SetReverbAmbientProperties(AudioSystem* system,
                                                   const AudioReverbProperties* properties) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    if (properties == nullptr) {
        return kAudioErrInvalidParam;
    }
    // Copied by value, so the caller's structure need not outlive the call.
    system->ambient = *properties;
    return kAudioOk;
}

AudioResult FMOD_Reverb_Release(AudioReverb* reverb) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(reverb, [](AudioReverb& found) {
        // Frees the object that found refers to, so nothing may use found after this.
        AudioReverbDestroy(&found);
        return kAudioOk;
    });
}

AudioResult FMOD_Reverb_Set3DAttributes(AudioReverb* reverb, const AudioVector* position,
                                        float minimumDistance, float maximumDistance) {
    AUDIO_LIBRARY_CALL("%g,%g", minimumDistance, maximumDistance);
    return AudioOnHandle(reverb, [&](AudioReverb& found) {
        // Written as negated comparisons so that NaN is refused too. Equal distances pass, 0 and 0
        // included. The test comes before any write, so a refused call leaves the zone as it was.
        if (!(minimumDistance >= 0.0f) || !(maximumDistance >= minimumDistance)) {
            return kAudioErrInvalidParam;
        }
        // A null position keeps the old one, which lets a caller change the distances alone.
        if (position != nullptr) {
            found.zone.position = *position;
        }
        found.zone.minimumDistance = minimumDistance;
        found.zone.maximumDistance = maximumDistance;
        return kAudioOk;
    });
}

AudioResult FMOD_Reverb_Get3DAttributes(AudioReverb* reverb, AudioVector* position, float* minimumDistance,
                                        float* maximumDistance) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(reverb, [&](AudioReverb& found) {
        AudioPut(position, found.zone.position);
        AudioPut(minimumDistance, found.zone.minimumDistance);
        AudioPut(maximumDistance, found.zone.maximumDistance);
        return kAudioOk;
    });
}

AudioResult FMOD_Reverb_SetProperties(AudioReverb* reverb, const AudioReverbProperties* properties) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(reverb, [&](AudioReverb& found) {
        // The body runs on a resolved reverb, so a bad handle is reported ahead of a null pointer.
        if (properties == nullptr) {
            return kAudioErrInvalidParam;
        }
        found.zone.properties = *properties;
        return kAudioOk;
    });
}

AudioResult FMOD_Reverb_GetProperties(AudioReverb* reverb, AudioReverbProperties* properties) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(reverb, [&](AudioReverb& found) {
        if (properties == nullptr) {
            return kAudioErrInvalidParam;
        }
        *properties = found.zone.properties;
        return kAudioOk;
    });
}

AudioResult FMOD_Reverb_SetActive(AudioReverb* reverb, AudioBool active) {
    AUDIO_LIBRARY_CALL("%d", active);
    return AudioOnHandle(reverb, [&](AudioReverb& found) {
        // Any nonzero value counts as active, and the flag keeps only true or false.
        found.active = active != 0;
        return kAudioOk;
    });
}

AudioResult FMOD_Reverb_GetActive(AudioReverb* reverb, AudioBool* active) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(reverb, [&](AudioReverb& found) {
        AudioPut(active, found.active);
        return kAudioOk;
    });
}
