// DSP units: custom ones run the user's callbacks, built-in ones a processor of the library. A unit
// runs in at most one group's chain, or as the source of channels (FMOD_System_PlayDSP). Units
// belong to the system, not to an Init: Close takes them out of their chains and they survive.
//
// The contract a custom unit's read callback gets: as many output channels as input channels, the
// output already holding the input (so a unit that writes nothing passes its input on), and never
// more than one DSP block of frames.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "services/audio/audio_mixer_state.h"

namespace {

// Takes the unit out of its group's chain and ends the voices it feeds, so neither can reach it
// afterwards. AudioDspDestroy relies on this before it deletes the unit. Calling it on a detached
// unit does no harm, because the group pointer is cleared once the chain is left.
void LeaveChain(AudioDsp& dsp) {
    if (dsp.group != nullptr) {
        auto& chain = dsp.group->dsps;
        chain.erase(std::remove(chain.begin(), chain.end(), &dsp), chain.end());
        dsp.group = nullptr;
    }
    // A unit played as a source hangs on voice.dsp and not on a chain, so this search runs even
    // when there is no group.
    for (AudioVoice& voice : dsp.system->voices) {
        if (voice.active && voice.dsp == &dsp) {
            AudioVoiceEnd(voice);
        }
    }
}

// The state's instance points back at the unit, so a callback that is handed the state can find
// the unit it belongs to. The unit is not yet registered; Keep does that.
AudioDsp* NewUnit(AudioSystem* system) {
    auto* dsp = new AudioDsp();
    dsp->system = system;
    dsp->state.instance = dsp;
    return dsp;
}

// Registers the unit with the system and as a live handle before handing it out. AudioDspDestroy
// undoes both registrations.
void Keep(AudioSystem* system, AudioDsp* dsp, AudioDsp** out) {
    system->dsps.push_back(dsp);
    AudioHandleAdd(dsp);
    *out = dsp;
}

// Parameters of custom units are the description's: an index outside them is refused, a value is
// clamped to its range before the unit sees it, and a unit without a getter answers the default.
bool CustomParameterInRange(const AudioDsp& dsp, int32_t index) {
    return index >= 0 && index < dsp.description.parameterCount;
}

} // namespace

AudioResult AudioResolveDsp(AudioDsp* dsp) {
    if (dsp == nullptr) {
        return kAudioErrInvalidParam;
    }
    return AudioHandleIsLive(dsp) ? kAudioOk : kAudioErrInvalidHandle;
}

void AudioDspRun(AudioDsp& dsp, float* block, uint32_t frames, int32_t channels) {
    // Counts one float per frame and channel, so 512 frames of 2 channels make 1024. The cast
    // widens the product before it can overflow 32 bits.
    const size_t samples = static_cast<size_t>(frames) * channels;
    // The block is both source and destination, so the unit reads from a copy while it overwrites
    // the original. A unit with neither processor nor read callback leaves the block as it was.
    dsp.input.assign(block, block + samples);
    if (dsp.processor != nullptr) {
        dsp.processor->Process(dsp.input.data(), block, frames, channels);
    } else if (dsp.description.read != nullptr) {
        dsp.description.read(&dsp.state, dsp.input.data(), block, frames, channels, channels);
    }
}

// The order matters: the unit leaves its chain and voices first, and its handle stays live while
// the release callback runs. Only then is it unlisted and deleted, so no caller may touch it after
// this returns.
void AudioDspDestroy(AudioDsp* dsp) {
    LeaveChain(*dsp);
    if (dsp->description.release != nullptr) {
        dsp->description.release(&dsp->state);
    }
    auto& dsps = dsp->system->dsps;
    dsps.erase(std::remove(dsps.begin(), dsps.end(), dsp), dsps.end());
    AudioHandleRemove(dsp);
    delete dsp;
}

AudioResult FMOD_System_CreateDSP(AudioSystem* system, const AudioDspDescription* description,
                                  AudioDsp** dsp) {
    AUDIO_LIBRARY_CALL("%s", description != nullptr ? description->name : "null");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // A description without parameters may leave the table null. With a positive count the table
    // must be there, because the parameter functions index it unchecked.
    if (description == nullptr || dsp == nullptr || description->channels < 0 ||
        description->channels > kAudioMaxInputChannels || description->parameterCount < 0 ||
        (description->parameterCount > 0 && description->parameters == nullptr)) {
        return kAudioErrInvalidParam;
    }
    AudioDsp* created = NewUnit(system);
    // This copies the description but only the pointer to its parameter table, so the caller's
    // table must stay valid as long as the unit does.
    created->description = *description;
    // A name that fills the whole array loses its last character to the terminator.
    created->description.name[sizeof(created->description.name) - 1] = '\0';
    Keep(system, created, dsp); // the create callback may already call the unit's functions
    if (description->create != nullptr) {
        // A failing create callback decides the result. Keep has already handed out the pointer,
        // so it is set back to null once the unit is destroyed.
        if (AudioResult result = description->create(&created->state)) {
            created->description.release = nullptr; // it never came to be
            AudioDspDestroy(created);
            *dsp = nullptr;
            return result;
        }
    }
    return kAudioOk;
}

AudioResult FMOD_System_CreateDSPByType(AudioSystem* system, int32_t type, AudioDsp** dsp) {
    AUDIO_LIBRARY_CALL("%d", type);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    if (dsp == nullptr) {
        return kAudioErrInvalidParam;
    }
    // The processor is made before the unit, so a refused type leaves nothing to undo.
    std::unique_ptr<AudioEffectProcessor> processor = CreateAudioEffectProcessor(type, kAudioMixRate);
    if (processor == nullptr) {
        *dsp = nullptr;
        // A positive type without a processor counts as unsupported; zero and negative ones are
        // invalid arguments.
        return type > 0 ? kAudioErrUnsupported : kAudioErrInvalidParam;
    }
    AudioDsp* created = NewUnit(system);
    created->type = type;
    created->processor = std::move(processor);
    Keep(system, created, dsp);
    return kAudioOk;
}

AudioResult FMOD_DSP_Release(AudioDsp* dsp) {
    AUDIO_LIBRARY_CALL("");
    // The reference is dead once the unit is destroyed, so the lambda returns a constant and reads
    // nothing from it.
    return AudioOnHandle(dsp, [](AudioDsp& found) {
        AudioDspDestroy(&found);
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_Remove(AudioDsp* dsp) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [](AudioDsp& found) {
        // Unlike a release, this only detaches the unit: its handle, parameters and user data
        // remain.
        LeaveChain(found);
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_SetBypass(AudioDsp* dsp, AudioBool bypass) {
    AUDIO_LIBRARY_CALL("%d", bypass);
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        found.bypass = bypass != 0;
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_GetBypass(AudioDsp* dsp, AudioBool* bypass) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        AudioPut(bypass, found.bypass);
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_SetParameter(AudioDsp* dsp, int32_t index, float value) {
    AUDIO_LIBRARY_CALL("%d,%g", index, value);
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        // Built-in processors check the index and clamp the value themselves.
        if (found.processor != nullptr) {
            return found.processor->SetParameter(index, value);
        }
        if (!CustomParameterInRange(found, index)) {
            return kAudioErrInvalidParam;
        }
        const AudioDspParameterDescription& range = found.description.parameters[index];
        // With a range of 0 to 1, 1.5 becomes 1 and -2 becomes 0. A NaN fails the inner comparison
        // and comes out as the maximum, whereas the built-in table effects refuse it.
        float clamped = std::max(range.minimum, std::min(range.maximum, value));
        return found.description.setParameter != nullptr
                   ? found.description.setParameter(&found.state, index, clamped)
                   : kAudioOk;
    });
}

AudioResult FMOD_DSP_GetParameter(AudioDsp* dsp, int32_t index, float* value, char* valueText,
                                  int32_t valueTextLength) {
    AUDIO_LIBRARY_CALL("%d,%d", index, valueTextLength);
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        float got = 0.0f;
        char text[32] = {};
        if (found.processor != nullptr) {
            if (AudioResult result = found.processor->GetParameter(index, &got)) {
                return result;
            }
            snprintf(text, sizeof(text), "%g", got);
        } else {
            if (!CustomParameterInRange(found, index)) {
                return kAudioErrInvalidParam;
            }
            // The default goes in first, so it also stands when a getter succeeds without writing
            // a value.
            got = found.description.parameters[index].defaultValue;
            if (found.description.getParameter != nullptr) {
                if (AudioResult result = found.description.getParameter(&found.state, index, &got, text)) {
                    return result;
                }
            }
            // The getter is told no length, so it must keep within the 32 bytes; this ends a text
            // that fills them all.
            text[sizeof(text) - 1] = '\0';
        }
        AudioPut(value, got);
        // A short buffer gets a cut but terminated text: "0.125" into 4 bytes gives "0.1".
        if (valueText != nullptr && valueTextLength > 0) {
            snprintf(valueText, static_cast<size_t>(valueTextLength), "%s", text);
        }
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_GetNumParameters(AudioDsp* dsp, int32_t* count) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        AudioPut(count, found.processor != nullptr ? found.processor->ParameterCount()
                                                   : found.description.parameterCount);
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_GetType(AudioDsp* dsp, int32_t* type) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        AudioPut(type, found.type);
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_SetUserData(AudioDsp* dsp, void* userData) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        // Setting null makes FMOD_DSP_GetUserData answer the description's pointer again.
        found.userData = userData;
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_GetUserData(AudioDsp* dsp, void** userData) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        if (userData != nullptr) {
            // Until the unit is given its own, it answers its description's.
            *userData = found.userData != nullptr ? found.userData : found.description.userData;
        }
        return kAudioOk;
    });
}

AudioResult FMOD_DSP_GetSystemObject(AudioDsp* dsp, AudioSystem** system) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(dsp, [&](AudioDsp& found) {
        AudioPut(system, found.system);
        return kAudioOk;
    });
}
