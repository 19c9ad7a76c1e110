// One mixed block: every voice into its group, each group's children summed into it, its DSP chain
// run over the sum and its volume applied on the way into its parent, up to the master group; then
// the 3D reverb heard at the listener, and the clock moves on.
#include <algorithm>
#include <cstring>

#include "services/audio/audio_mixer_state.h"

namespace {

void MarkPaused(AudioChannelGroup* group, bool above) {
    group->pausedHere = above || group->paused;
    for (AudioChannelGroup* child : group->children) {
        MarkPaused(child, group->pausedHere);
    }
}

// Children first, so a group's chain hears its whole subtree.
void SumGroup(AudioChannelGroup* group, uint32_t frames, int32_t channels) {
    const size_t samples = static_cast<size_t>(frames) * channels;
    for (AudioChannelGroup* child : group->children) {
        SumGroup(child, frames, channels);
        if (child->muted) {
            continue;
        }
        for (size_t i = 0; i < samples; ++i) {
            group->mix[i] += child->mix[i] * child->volume;
        }
    }
    for (AudioDsp* dsp : group->dsps) {
        if (!dsp->bypass) {
            AudioDspRun(*dsp, group->mix.data(), frames, channels);
        }
    }
}

bool ReverbInUse(const AudioSystem& system) {
    static const AudioReverbProperties off = AudioReverbOffProperties();
    if (memcmp(&system.ambient, &off, sizeof(AudioReverbProperties)) != 0) {
        return true;
    }
    return std::any_of(system.reverbs.begin(), system.reverbs.end(),
                       [](const AudioReverb* reverb) { return reverb->active; });
}

} // namespace

void AudioMixBlock(AudioSystem& system, float* out, uint32_t frames) {
    const int32_t channels = system.outputChannels;
    const size_t samples = static_cast<size_t>(frames) * channels;
    for (AudioChannelGroup* group : system.groups) {
        group->mix.assign(samples, 0.0f);
    }
    MarkPaused(system.master, false);
    const bool reverb = ReverbInUse(system);
    float* send = nullptr;
    if (reverb) {
        system.send.assign(samples, 0.0f);
        send = system.send.data();
    }
    for (size_t slot = 0; slot < system.voices.size(); ++slot) {
        AudioVoice& voice = system.voices[slot];
        if (voice.active) {
            AudioVoiceMix(system, voice, slot, frames, voice.group->mix.data(), send);
        }
    }
    SumGroup(system.master, frames, channels);
    const float masterVolume = system.master->muted ? 0.0f : system.master->volume;
    for (size_t i = 0; i < samples; ++i) {
        out[i] = system.master->mix[i] * masterVolume;
    }
    if (reverb) {
        // A reverb that comes back after blocks unheard starts from silence, not from the tail it
        // held when it stopped.
        if (!system.reverbHeard) {
            system.reverb->Reset();
        }
        system.activeZones.clear();
        for (const AudioReverb* zone : system.reverbs) {
            if (zone->active) {
                system.activeZones.push_back(zone->zone);
            }
        }
        system.reverb->SetProperties(BlendReverbZones(system.listenerPosition, system.activeZones.data(),
                                                      system.activeZones.size(), system.ambient));
        system.reverb->Process(send, out, frames, channels);
    }
    system.reverbHeard = reverb;
    system.dspClock += frames;
    AudioRecordingAdvance(&system, frames);
}
