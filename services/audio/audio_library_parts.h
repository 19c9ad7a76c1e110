#pragma once
// The seams inside the audio library, between the mixer (system, channels, groups, the mix), the
// sound store (sound data, decoding, streams and their thread, recording) and the processors
// (built-in effects, the algorithmic reverb, the Win32 endpoint output). Only the library's own
// files include this.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/audio/audio_library.h"

class SyncLock;

// ----------------------------------------------------------------------------------------------
// What the mixer offers the other parts (audio_library_system.cpp)

// The one re-entrant lock of the library.
SyncLock& AudioLibraryLock();
// Every public call starts with this: the call log line and an injected result (kAudioOk when none).
// Example: if (AudioResult injected = AudioLibraryEnter("FMOD_Sound_Lock", "%u,%u", offset, length)) return
// injected;
AudioResult AudioLibraryEnter(const char* function, const char* argumentFormat, ...);
// The "#n" name of a handle in the call log.
std::string AudioLibraryHandleName(const void* handle);

bool AudioSystemIsLive(const AudioSystem* system);
bool AudioSystemIsInitialized(const AudioSystem* system);
uint32_t AudioSystemMixRate(const AudioSystem* system);     // output frames a second (48000)
uint32_t AudioSystemBlockFrames(const AudioSystem* system); // frames of one DSP block (1024)
void AudioSystemGetStreamBufferSize(const AudioSystem* system, uint32_t* size, uint32_t* unit);
uint64_t AudioSystemDspClock(const AudioSystem* system);
// A sound is going away: every channel playing it ends.
void AudioSystemEndChannelsOfSound(AudioSystem* system, AudioSound* sound);

// ----------------------------------------------------------------------------------------------
// What the sound store offers the mixer (audio_sound*.cpp)

// A channel's read head on a sound. A sample gives any number of cursors; a stream has one, and
// opening it again restarts the stream (the mixer ends the channel that held it first).
class AudioSoundCursor {
public:
    virtual ~AudioSoundCursor() = default;
    // Up to frames frames, interleaved floats of the sound's channel count. With loop, the end
    // wraps to the start; without, fewer frames come back at the end and Ended() turns true. A
    // stream that is not ready gives silence for the frames and stays playing.
    virtual uint32_t Read(float* out, uint32_t frames, bool loop) = 0;
    virtual AudioResult Seek(uint32_t frame) = 0;
    virtual uint32_t Position() const = 0; // frames from the start
    virtual bool Ended() const = 0;
};

bool AudioSoundIsLive(const AudioSound* sound);
AudioSystem* AudioSoundSystem(const AudioSound* sound);
bool AudioSoundIsStream(const AudioSound* sound);
int32_t AudioSoundChannels(const AudioSound* sound);
uint32_t AudioSoundLengthFrames(const AudioSound* sound); // 0xffffffff when unknown
AudioMode AudioSoundMode(const AudioSound* sound);
void AudioSoundDefaults(const AudioSound* sound, float* frequency, float* volume, float* pan,
                        int32_t* priority);
std::unique_ptr<AudioSoundCursor> AudioSoundOpenCursor(AudioSound* sound);

// Started by FMOD_System_Init, stopped by FMOD_System_Close: the thread that refills streams. Both
// are called with the library's lock held (as every call from the mixer is), so the stream thread
// must not wait for the lock while it is being stopped.
void AudioStreamsStart(AudioSystem* system);
void AudioStreamsStop(AudioSystem* system);
// Called once for every mixed block, under the lock, with the DSP clock after the block: recording
// inputs fill their sounds.
void AudioRecordingAdvance(AudioSystem* system, uint32_t frames);
// Every sound of the system released (FMOD_System_Release).
void AudioSoundsReleaseAll(AudioSystem* system);

// ----------------------------------------------------------------------------------------------
// What the processors offer the mixer (audio_effect_processors.cpp and the effect files,
// audio_reverb_processor.cpp, audio_reverb_zones.cpp, audio_endpoint_backend_win32.cpp)

// A built-in effect. Process reads frames x channels interleaved floats and writes as many.
class AudioEffectProcessor {
public:
    virtual ~AudioEffectProcessor() = default;
    virtual void Process(const float* in, float* out, uint32_t frames, int32_t channels) = 0;
    virtual int32_t ParameterCount() const = 0;
    // Values are clamped to the parameter's range; an index outside it answers kAudioErrInvalidParam.
    virtual AudioResult SetParameter(int32_t index, float value) = 0;
    virtual AudioResult GetParameter(int32_t index, float* value) const = 0;
    virtual void Reset() = 0;
};
// Null for a type that is not built in.
std::unique_ptr<AudioEffectProcessor> CreateAudioEffectProcessor(int32_t type, uint32_t sampleRate);

// The mix's reverb: early reflections, a delay-network tail, high-frequency damping.
class AudioReverbProcessor {
public:
    explicit AudioReverbProcessor(uint32_t sampleRate);
    ~AudioReverbProcessor();
    void SetProperties(const AudioReverbProperties& properties);
    // Adds the wet signal of in into out (both frames x channels); the dry level is the caller's.
    void Process(const float* in, float* out, uint32_t frames, int32_t channels);
    void Reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct AudioReverbZone {
    AudioVector position;
    float minimumDistance;
    float maximumDistance;
    AudioReverbProperties properties;
};
// The properties heard at the listener: zones weighted by closeness (1 inside the minimum
// distance, falling to 0 at the maximum), the ambient properties filling what the zones leave.
AudioReverbProperties BlendReverbZones(const AudioVector& listener, const AudioReverbZone* zones,
                                       size_t count, const AudioReverbProperties& ambient);
// The library's off reverb: no reflections, no tail.
AudioReverbProperties AudioReverbOffProperties();

// A device output or input: the Win32 endpoints on Windows, nothing elsewhere.
struct AudioEndpoint {
    std::string name;
    std::string id;
    int32_t caps = 0;
    int32_t speakerMode = kAudioSpeakerModeStereo;
    int32_t minFrequency = 8000;
    int32_t maxFrequency = 48000;
};
// Fills frames x channels interleaved floats of the next mixed output; runs on the device's thread.
using AudioRenderFunction = void (*)(void* user, float* out, uint32_t frames, int32_t channels);
// Takes frames x channels interleaved floats of captured input.
using AudioCaptureFunction = void (*)(void* user, const float* in, uint32_t frames, int32_t channels);

class AudioEndpointBackend {
public:
    virtual ~AudioEndpointBackend() = default;
    virtual std::vector<AudioEndpoint> RenderEndpoints() = 0;
    virtual std::vector<AudioEndpoint> CaptureEndpoints() = 0;
    // Starts pulling output from render on the device's own thread. On failure nothing runs.
    virtual AudioResult StartRender(int32_t endpoint, uint32_t sampleRate, int32_t channels,
                                    AudioRenderFunction render, void* user) = 0;
    // Waits for the device's thread to end, which may be inside the render function: call it
    // without holding anything the render function takes.
    virtual void StopRender() = 0;
    virtual AudioResult StartCapture(int32_t endpoint, uint32_t sampleRate, int32_t channels,
                                     AudioCaptureFunction capture, void* user) = 0;
    virtual void StopCapture(int32_t endpoint) = 0; // as StopRender, for the capture function
    // True once after the endpoint list changed or the device in use vanished.
    virtual bool TakeDeviceChange() = 0;
};
// Null where there are no device endpoints (the posix build, or a machine without Core Audio).
std::unique_ptr<AudioEndpointBackend> CreateAudioEndpointBackend();
