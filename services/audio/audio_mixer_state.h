#pragma once
// The mixer's own records behind the opaque handles: the system, its channel slots, channel groups,
// DSP units and 3D reverbs, and the helpers every public call of the mixer starts with. Only the
// mixer's files include this; the sound store and the processors reach the mixer through
// audio_library_parts.h.
//
// Channels are not objects: a channel handle encodes the system's serial, the slot and the slot's
// generation, so a handle kept after its channel ended (or after Close) is recognised as stale
// without any memory to free or to reuse by accident.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/audio/audio_library.h"
#include "services/audio/audio_library_parts.h"
#include "services/audio/audio_wav_writer.h"
#include "services/job_queue/job_thread.h"
#include "services/sync/sync_lock.h"

inline constexpr uint32_t kAudioMixRate = 48000;
inline constexpr uint32_t kAudioBlockFrames = 1024;
inline constexpr int32_t kAudioMaxInputChannels = 8;
inline constexpr int32_t kAudioMaxChannelSlots = 4095;
// Resampling faster than this would read whole blocks of source per output frame; pitch is held here.
inline constexpr float kAudioMaxStep = 16.0f;

struct AudioChannelGroup {
    AudioSystem* system = nullptr;
    std::string name;
    AudioChannelGroup* parent = nullptr; // null only for the master group
    std::vector<AudioChannelGroup*> children;
    std::vector<AudioDsp*> dsps; // run first added first
    float volume = 1.0f;
    bool paused = false;
    bool muted = false;
    bool pausedHere = false; // this group or one above it is paused (set before each block)
    std::vector<float> mix;  // the block being summed, frames x output channels
};

struct AudioDsp {
    AudioSystem* system = nullptr;
    int32_t type = 0; // 0 custom
    AudioDspDescription description{};
    std::unique_ptr<AudioEffectProcessor> processor; // built-in units
    AudioDspState state{};
    AudioChannelGroup* group = nullptr; // the chain it runs in
    bool bypass = false;
    void* userData = nullptr;
    std::vector<float> input; // a copy of the block the unit reads
};

struct AudioReverb {
    AudioSystem* system = nullptr;
    AudioReverbZone zone{};
    bool active = true;
};

// One channel slot and the voice playing in it.
struct AudioVoice {
    uint32_t generation = 0; // the generation its handles carry; 0 never issued
    bool active = false;
    void* userData = nullptr;
    AudioSound* sound = nullptr;
    AudioDsp* dsp = nullptr; // a unit played as a source
    std::unique_ptr<AudioSoundCursor> cursor;
    AudioChannelGroup* group = nullptr;
    uint64_t order = 0; // when it started, for stealing the oldest of equals

    bool paused = false;
    bool muted = false;
    float volume = 1.0f;
    float pan = 0.0f;
    float frequency = 48000.0f;
    float sourceRate = 48000.0f;
    int32_t priority = 128;
    AudioMode mode = 0;
    bool hasStart = false;
    bool hasEnd = false;
    uint64_t startClock = 0;
    uint64_t endClock = 0;

    AudioVector position{};
    AudioVector velocity{};
    AudioVector coneOrientation{0.0f, 0.0f, 1.0f};
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    float coneInside = 360.0f;
    float coneOutside = 360.0f;
    float coneOutsideVolume = 1.0f;
    float panLevel = 1.0f;
    float spread = 0.0f;
    float dopplerLevel = 1.0f;

    // Resampling: carry holds the source frames not yet passed, the first at sourceFrame; fraction
    // is the read position between carry's first two frames (32-bit fixed point).
    int32_t sourceChannels = 1;
    uint32_t fraction = 0;
    std::vector<float> carry;
    uint32_t carryFrames = 0;
    uint32_t carryValid = 0; // of them, the frames of the sound (after its end, the rest is silence)
    uint32_t sourceFrame = 0;
    bool sourceEnded = false;

    // The voice's last block before panning, and the gains it was panned with (output x source).
    std::vector<float> voice;
    uint32_t voiceFrames = 0;
    float gains[kAudioMaxInputChannels * kAudioMaxInputChannels] = {};
    float audibility = 0.0f;
};

struct AudioSystem {
    uint32_t serial = 0;
    int32_t output = kAudioOutputAuto;
    int32_t runningOutput = kAudioOutputAuto; // what Init settled on (no sound after a failed device)
    int32_t driver = 0;
    int32_t speakerMode = kAudioSpeakerModeStereo;
    bool initialized = false;
    int32_t outputChannels = 2;

    std::vector<AudioVoice> voices;
    uint32_t nextGeneration = 1;
    uint64_t playCounter = 0;
    AudioChannelGroup* master = nullptr;
    std::vector<AudioChannelGroup*> groups; // every group, master first
    std::vector<AudioDsp*> dsps;
    std::vector<AudioReverb*> reverbs;
    AudioReverbProperties ambient{};
    std::unique_ptr<AudioReverbProcessor> reverb;
    std::vector<float> send;                  // what every voice sends to the reverb
    std::vector<AudioReverbZone> activeZones; // reused every block
    bool reverbHeard = false;                 // the reverb ran in the last block: its tail is still live

    uint64_t dspClock = 0;
    AudioSystemCallback callback = nullptr;
    Audio3DRolloffCallback rolloffCallback = nullptr;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    AudioVector listenerPosition{};
    AudioVector listenerVelocity{};
    AudioVector listenerForward{0.0f, 0.0f, 1.0f};
    AudioVector listenerUp{0.0f, 1.0f, 0.0f};
    uint32_t streamBufferSize = 64000;
    uint32_t streamBufferUnit = kAudioTimeUnitRawBytes;

    std::vector<float> scratch; // source frames of the voice being mixed
    std::vector<float> block;   // one mixed block
    std::vector<float> rendered;
    std::unique_ptr<AudioWavWriter> wav;
    std::unique_ptr<AudioEndpointBackend> backend;
    bool deviceChangePending = false;
    std::vector<float> pulled; // mixed frames a device has not taken yet
    size_t pulledRead = 0;
    JobThread pacer;
    std::atomic<bool> stopping{false};
};

// Every public call of the mixer starts with this: the lock for the call's whole length, then the
// call log line and an injected result. The function's own name goes to the log.
#define AUDIO_LIBRARY_CALL(...)                                                                              \
    SyncLockScope audioCallLock(AudioLibraryLock());                                                         \
    if (AudioResult audioInjected = AudioLibraryEnter(__func__, __VA_ARGS__))                                \
    return audioInjected

// Handles the library made and has not released (systems, groups, DSP units, reverbs).
void AudioHandleAdd(const void* handle);
void AudioHandleRemove(const void* handle);
bool AudioHandleIsLive(const void* handle);
// A handle argument of the call log ("#n", "null").
const char* AudioLogName(const void* handle);

AudioSystem* AudioSystemBySerial(uint32_t serial);
AudioChannel* AudioChannelHandle(const AudioSystem& system, size_t slot);
// kAudioOk and the voice, kAudioErrInvalidParam for null, kAudioErrInvalidHandle for a channel that
// is no longer playing (or, with ended allowed, whose slot was reused).
AudioResult AudioResolveChannel(AudioChannel* channel, AudioVoice** voice, bool ended = false);
AudioResult AudioResolveSystem(AudioSystem* system, bool needsInit);
AudioResult AudioResolveGroup(AudioChannelGroup* group);
AudioResult AudioResolveDsp(AudioDsp* dsp);
AudioResult AudioResolveReverb(AudioReverb* reverb);
inline AudioResult AudioResolve(AudioChannelGroup* group) {
    return AudioResolveGroup(group);
}
inline AudioResult AudioResolve(AudioDsp* dsp) {
    return AudioResolveDsp(dsp);
}
inline AudioResult AudioResolve(AudioReverb* reverb) {
    return AudioResolveReverb(reverb);
}
// The shape of most calls on a group, unit or reverb: resolve the handle, then the body on it.
template <typename Handle, typename Body> AudioResult AudioOnHandle(Handle* handle, Body body) {
    if (AudioResult result = AudioResolve(handle)) {
        return result;
    }
    return body(*handle);
}
// Writes an optional output.
template <typename T, typename Value> void AudioPut(T* target, const Value& value) {
    if (target != nullptr) {
        *target = static_cast<T>(value);
    }
}

// Ends a voice: its handles turn stale, its user data stays until the slot is reused.
void AudioVoiceEnd(AudioVoice& voice);
// Mixes one voice's block into out (frames x output channels) and, when send is given, into it.
void AudioVoiceMix(AudioSystem& system, AudioVoice& voice, size_t slot, uint32_t frames, float* out,
                   float* send);
// Mixes frames (at most one block) into out and advances the DSP clock.
void AudioMixBlock(AudioSystem& system, float* out, uint32_t frames);
// Runs a unit over frames x channels of block in place.
void AudioDspRun(AudioDsp& dsp, float* block, uint32_t frames, int32_t channels);
// Frees a unit (out of its chain, its channels ended, its release callback run) or a reverb.
void AudioDspDestroy(AudioDsp* dsp);
void AudioReverbDestroy(AudioReverb* reverb);
// Moves a group's members to the master group and frees it.
void AudioGroupDestroy(AudioChannelGroup* group, bool handMembersToMaster);

// Outputs.
AudioResult AudioOutputStart(AudioSystem& system);
void AudioOutputStop(AudioSystem& system);
// A running device output restarts on the system's driver (falling back to no sound when it fails).
void AudioOutputSwitchDriver(AudioSystem& system);
bool AudioOutputIsStepped(const AudioSystem& system);
void AudioOutputRender(AudioSystem& system, uint32_t frames); // stepped outputs
void AudioOutputPollDeviceChange(AudioSystem& system);
int32_t AudioOutputDriverCount(AudioSystem& system);
AudioResult AudioOutputDriverInfo(AudioSystem& system, int32_t id, std::string* name, int32_t* caps,
                                  int32_t* speakerMode);
bool AudioOutputRefusesSpeakerMode(AudioSystem& system, int32_t speakerMode);
// Every initialised system (for the device-change trigger).
std::vector<AudioSystem*> AudioLiveSystems();

// Settings the mixer reads.
const std::vector<AudioLibrary::TestDriver>& AudioSettingsTestDrivers();
std::string AudioSettingsWavPath();
uint32_t AudioSettingsSteppedFrames();
