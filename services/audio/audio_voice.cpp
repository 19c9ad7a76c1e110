// One voice's block: when in the block it sounds (its DSP-clock start and end), how it is heard
// (volume, pan, 3D), how far it reads through its source (frequency and doppler), then the voice
// loop. A voice keeps the source frames it has not passed yet, so the next block interpolates on
// from exactly where this one stopped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/audio/audio_3d_panning.h"
#include "services/audio/audio_mixer_state.h"
#include "services/audio/audio_voice_mix.h"

namespace {

// The voice's gain from where it is, and its doppler pitch; pan is the blend of its 2D pan with
// where it is heard, and azimuth that direction for layouts of more than two speakers.
float Audibility3D(AudioSystem& system, AudioVoice& voice, size_t slot, float* pan, float* azimuth,
                   float* pitch) {
    AudioListenerPlace listener{system.listenerPosition, system.listenerVelocity, system.listenerForward,
                                system.listenerUp};
    AudioSourcePlace source{voice.position,
                            voice.velocity,
                            voice.coneOrientation,
                            voice.minDistance,
                            voice.maxDistance,
                            voice.coneInside,
                            voice.coneOutside,
                            voice.coneOutsideVolume,
                            voice.spread,
                            voice.dopplerLevel,
                            (voice.mode & FMOD_3D_HEADRELATIVE) != 0};
    AudioHeard3D heard = AudioHear3D(listener, source, system.dopplerScale, system.distanceFactor);
    float rolloff = 1.0f;
    if (voice.mode & FMOD_3D_LINEARROLLOFF) {
        rolloff = AudioLinearRolloff(heard.distance, voice.minDistance, voice.maxDistance);
    } else if ((voice.mode & FMOD_3D_CUSTOMROLLOFF) && system.rolloffCallback != nullptr) {
        rolloff = system.rolloffCallback(AudioChannelHandle(system, slot), heard.distance);
    } else {
        rolloff = AudioLogRolloff(heard.distance, voice.minDistance, voice.maxDistance, system.rolloffScale);
    }
    float level = voice.panLevel;
    *pan = voice.pan + (heard.pan - voice.pan) * level;
    *azimuth = heard.azimuth;
    *pitch = heard.pitch;
    return 1.0f + (rolloff * heard.cone - 1.0f) * level;
}

} // namespace

void AudioVoiceEnd(AudioVoice& voice) {
    voice.active = false;
    voice.cursor.reset();
    voice.sound = nullptr;
    voice.dsp = nullptr;
    voice.carryFrames = 0;
    voice.voiceFrames = 0;
}

void AudioVoiceMix(AudioSystem& system, AudioVoice& voice, size_t slot, uint32_t frames, float* out,
                   float* send) {
    voice.voiceFrames = 0;
    if (!voice.active || voice.paused || voice.group->pausedHere || voice.cursor == nullptr) {
        return;
    }
    const uint64_t clock = system.dspClock;
    uint32_t first = 0;
    uint32_t last = frames;
    if (voice.hasStart && voice.startClock > clock) {
        if (voice.startClock >= clock + frames) {
            return;
        }
        first = static_cast<uint32_t>(voice.startClock - clock);
    }
    bool endsHere = false;
    if (voice.hasEnd && voice.endClock < clock + frames) {
        last = voice.endClock > clock + first ? static_cast<uint32_t>(voice.endClock - clock) : first;
        endsHere = true;
    }
    const uint32_t count = last - first;

    float pan = voice.pan;
    float azimuth = 0.0f;
    float pitch = 1.0f;
    float volume = voice.volume;
    const bool is3D = (voice.mode & FMOD_3D) != 0;
    if (is3D) {
        volume *= Audibility3D(system, voice, slot, &pan, &azimuth, &pitch);
    }
    voice.audibility = volume;
    const int32_t channels = voice.sourceChannels;
    const int32_t outputs = system.outputChannels;
    const float heard = voice.muted ? 0.0f : volume;
    float around[kAudioMaxInputChannels];
    if (is3D && channels == 1 &&
        AudioSurroundGains(azimuth, voice.spread, heard, system.speakerMode, around)) {
        // Around the listener: the 2D pan stays on the front pair, blended by the pan level.
        AudioPanGains(voice.pan, heard, 1, outputs, voice.gains);
        for (int32_t o = 0; o < outputs; ++o) {
            voice.gains[o] += (around[o] - voice.gains[o]) * voice.panLevel;
        }
    } else {
        AudioPanGains(pan, heard, channels, outputs, voice.gains);
    }

    float step = std::max(0.0f, std::min(kAudioMaxStep, voice.frequency / kAudioMixRate * pitch));
    const uint64_t stepFixed = static_cast<uint64_t>(static_cast<double>(step) * 4294967296.0);
    const uint64_t end = voice.fraction + stepFixed * count;
    const uint32_t passed = static_cast<uint32_t>(end >> 32);
    const uint32_t needed =
        count == 0 ? 1
                   : std::max(static_cast<uint32_t>((voice.fraction + stepFixed * (count - 1)) >> 32) + 2,
                              passed + 1);

    // Source frames: what the voice kept, then fresh ones from its cursor.
    float* source = system.scratch.data();
    memcpy(source, voice.carry.data(), sizeof(float) * voice.carryFrames * channels);
    uint32_t valid = voice.sourceEnded ? voice.carryValid : voice.carryFrames;
    if (needed > valid && !voice.sourceEnded) {
        const bool loop = (voice.mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
        valid += voice.cursor->Read(source + static_cast<size_t>(valid) * channels, needed - valid, loop);
        voice.sourceEnded = voice.cursor->Ended();
    }
    if (valid < needed) {
        std::fill(source + static_cast<size_t>(valid) * channels,
                  source + static_cast<size_t>(needed) * channels, 0.0f);
    }

    AudioVoiceBlock block{source, channels, voice.fraction, stepFixed, voice.gains, outputs, count};
    voice.voice.resize(static_cast<size_t>(kAudioBlockFrames) * channels);
    MixVoiceBlock(block, voice.voice.data(), out + static_cast<size_t>(first) * outputs);
    if (send != nullptr) {
        PanVoiceBlock(block, voice.voice.data(), send + static_cast<size_t>(first) * outputs);
    }
    voice.voiceFrames = count;

    // Keep what is not passed yet.
    voice.fraction = static_cast<uint32_t>(end);
    voice.carryFrames = needed - std::min(passed, needed);
    voice.carry.resize(
        std::max<size_t>(voice.carry.size(), static_cast<size_t>(voice.carryFrames) * channels));
    memcpy(voice.carry.data(), source + static_cast<size_t>(passed) * channels,
           sizeof(float) * voice.carryFrames * channels);
    voice.carryValid = valid > passed ? std::min(valid - passed, voice.carryFrames) : 0;
    // Where the voice is in its sound: the cursor less what is kept, across the loop point too.
    const uint32_t read = voice.cursor->Position();
    const uint32_t length = voice.sound != nullptr ? AudioSoundLengthFrames(voice.sound) : 0xffffffffu;
    if (read >= voice.carryFrames) {
        voice.sourceFrame = read - voice.carryFrames;
    } else {
        voice.sourceFrame =
            length != 0xffffffffu && length > 0 ? (read + length - voice.carryFrames) % length : 0;
    }
    if (endsHere || (voice.sourceEnded && passed >= valid)) {
        AudioVoiceEnd(voice);
    }
}
