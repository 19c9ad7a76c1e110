// Recording: the record drivers (a system's capture endpoints, then the process's record inputs)
// and the recordings that fill user samples as the DSP clock runs (AudioRecordingAdvance): an
// input's tone or ramp is made then, at the sound's rate; an endpoint's frames, which arrive on
// the device's own thread, wait in a queue until then.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "services/audio/audio_sound.h"
#include "services/sync/sync_lock.h"

namespace {

// Frames an endpoint captured, interleaved, channels wide. The device's thread takes only the
// queue's own lock, never the library's: stopping the device, which waits for that thread, is
// done with the library's lock held.
struct CaptureQueue {
    // Guards frames and channels, which the device's thread fills and the mixing thread empties.
    SyncLock lock;
    std::vector<float> frames;
    int32_t channels = 0;
};
// What a queue keeps at the most when no block drains it: a second of eight channels.
constexpr size_t kMostQueuedSamples = 48000 * 8;

// At most one exists for a system and driver, because FMOD_System_RecordStart removes the former
// one first. A stopped recording stays in the list until then, or until its sound or system is
// forgotten.
struct Recording {
    AudioSystem* system = nullptr;
    int32_t driver = 0;
    // Looked up again through AudioSoundFind before each use, not followed directly.
    AudioSound* sound = nullptr;
    bool loop = false;
    bool active = false;
    bool endpoint = false; // fed by a capture endpoint, not made here
    AudioLibrary::RecordInput input;
    // Wraps to 0 when looping; otherwise it rests at the sound's length once the sound is full.
    uint32_t position = 0;               // frame of the sound written next
    uint64_t made = 0;                   // frames made since the start, the phase of the input
    uint64_t remainder = 0;              // of mixed frames x sound rate, not yet a whole sound frame
    std::unique_ptr<CaptureQueue> queue; // an endpoint's
};

// One entry per system. Without a backend captures stays empty, so a non-empty list implies a
// backend.
struct SystemDevices {
    std::unique_ptr<AudioEndpointBackend> backend;
    // The index here is both the driver id and the id handed to StartCapture and StopCapture.
    std::vector<AudioEndpoint> captures;
};

// Everything here is reached with the library's lock held; only the contents of a CaptureQueue are
// shared with a device's thread.
struct RecordState {
    std::vector<AudioLibrary::RecordInput> inputs;
    std::vector<std::unique_ptr<Recording>> recordings;
    // A map, so that the references DevicesOf hands out survive the insertion of another system.
    std::map<AudioSystem*, SystemDevices> devices;
};

RecordState& State() {
    // Never deleted, so no destructor runs at exit while a device's thread may still be writing to
    // a queue.
    static auto* state = new RecordState;
    return *state;
}

// The capture endpoints of a system, asked for once.
SystemDevices& DevicesOf(AudioSystem* system) {
    auto found = State().devices.find(system);
    if (found != State().devices.end())
        return found->second;
    // The entry is made before the backend is asked for, so a null answer is remembered too and
    // not asked for again until the system is forgotten.
    SystemDevices& devices = State().devices[system];
    devices.backend = CreateAudioEndpointBackend();
    if (devices.backend)
        devices.captures = devices.backend->CaptureEndpoints();
    return devices;
}

// The driver's name, caps and frequencies.
struct DriverFacts {
    std::string name;
    int32_t caps = 0;
    int32_t minFrequency = 0;
    int32_t maxFrequency = 0;
};

// Ids count the system's capture endpoints first, then the process's inputs. With 2 endpoints and
// 3 inputs, ids 0 and 1 are endpoints, 2 to 4 are inputs 0 to 2, and 5 fails. On failure facts is
// left untouched.
bool FindDriver(AudioSystem* system, int32_t id, DriverFacts* facts) {
    if (id < 0)
        return false;
    const auto& captures = DevicesOf(system).captures;
    if (static_cast<size_t>(id) < captures.size()) {
        const AudioEndpoint& endpoint = captures[id];
        *facts = {endpoint.name, endpoint.caps, endpoint.minFrequency, endpoint.maxFrequency};
        return true;
    }
    // Cannot wrap below zero: ids under captures.size() have already returned.
    const size_t input = static_cast<size_t>(id) - captures.size();
    if (input >= State().inputs.size())
        return false;
    const AudioLibrary::RecordInput& in = State().inputs[input];
    *facts = {in.name, in.caps, in.minFrequency, in.maxFrequency};
    return true;
}

// Finds stopped recordings too; callers that care must look at active.
Recording* FindRecording(AudioSystem* system, int32_t id) {
    for (const auto& recording : State().recordings)
        if (recording->system == system && recording->driver == id)
            return recording.get();
    return nullptr;
}

void Stop(Recording& recording) {
    // Only an active endpoint recording has a device to stop, so a second call does nothing more.
    if (recording.active && recording.endpoint) {
        SystemDevices& devices = DevicesOf(recording.system);
        if (devices.backend)
            devices.backend->StopCapture(recording.driver);
    }
    recording.active = false;
}

// Every recording the test picks is stopped and forgotten.
template <class Test> void RemoveRecordings(Test test) {
    // Two passes, because erasing frees the queue: the device's thread must have finished with it
    // before that, and StopCapture is what ends its use.
    auto& recordings = State().recordings;
    for (const auto& recording : recordings)
        if (test(*recording))
            Stop(*recording);
    recordings.erase(std::remove_if(recordings.begin(), recordings.end(),
                                    [&](const std::unique_ptr<Recording>& r) { return test(*r); }),
                     recordings.end());
}

// How every call on a record driver begins, under the lock: the call log line (format's first
// arguments are the system's name and the id) and an injected result, then the driver's facts or
// kAudioErrInvalidParam.
template <class... Args>
AudioResult EnterDriverCall(const char* function, AudioSystem* system, int32_t id, DriverFacts* facts,
                            const char* format, Args... args) {
    // Any non-zero result ends the call here, before the system or id is looked at.
    if (AudioResult injected =
            AudioLibraryEnter(function, format, AudioLibraryHandleName(system).c_str(), id, args...))
        return injected;
    // Liveness is tested first: FindDriver goes through DevicesOf, which would otherwise create a
    // backend and an entry for a dead system.
    return AudioSystemIsLive(system) && FindDriver(system, id, facts) ? kAudioOk : kAudioErrInvalidParam;
}

// Writes frames interleaved floats of the sound's channel count at the recording's position,
// wrapping when it loops and stopping at the end otherwise.
void Write(Recording& recording, const float* frames, uint32_t count) {
    AudioSound* sound = AudioSoundFind(recording.sound);
    if (sound == nullptr || !sound->sample)
        return;
    const AudioSoundLayout& layout = sound->layout;
    const uint32_t frameBytes = layout.FrameBytes();
    // Whole frames only; bytes left over at the end are never written. A sample of 4003 bytes with
    // 4-byte frames has a length of 1000.
    const uint32_t length = sound->sample->size / frameBytes;
    // Stop clears active, which ends this loop and drops the frames that did not fit.
    for (uint32_t done = 0; done < count && recording.active;) {
        // The run reaches to the end of the sound at most. With length 1000, position 900 and 300
        // frames to write, the first run is 100; a looping recording then writes 200 from the
        // start and ends at position 200, while any other stops at 1000.
        const uint32_t run = std::min(count - done, length - recording.position);
        AudioFloatToSamples(layout.format, frames + static_cast<size_t>(done) * layout.channels,
                            static_cast<size_t>(run) * layout.channels,
                            sound->sample->data + static_cast<size_t>(recording.position) * frameBytes);
        done += run;
        recording.position += run;
        if (recording.position == length) {
            if (recording.loop)
                recording.position = 0;
            else
                Stop(recording);
        }
    }
}

// Called on the device's thread with the queue that FMOD_System_RecordStart passed as user. It
// appends and returns; the sound itself is touched only by DrainCapture.
void Capture(void* user, const float* in, uint32_t frames, int32_t channels) {
    auto* queue = static_cast<CaptureQueue*>(user);
    if (channels < 1)
        return;
    SyncLockScope lock(queue->lock);
    // Samples of another width cannot share one interleaved buffer, so the frames still waiting
    // are dropped.
    if (channels != queue->channels) {
        queue->frames.clear();
        queue->channels = channels;
    }
    queue->frames.insert(queue->frames.end(), in, in + static_cast<size_t>(frames) * channels);
    if (queue->frames.size() > kMostQueuedSamples) {
        const size_t excess = queue->frames.size() - kMostQueuedSamples;
        // The oldest samples go first, rounded up to a whole frame so that the channels stay
        // aligned. With 7 channels and 384006 samples the excess is 6, so 7 are dropped and 383999
        // remain. The outer remainder keeps an excess that is already whole from losing one frame
        // more.
        queue->frames.erase(queue->frames.begin(),
                            queue->frames.begin() + static_cast<std::ptrdiff_t>(
                                                        excess + (channels - excess % channels) % channels));
    }
}

// The captured frames into the sound, mapped to its channels.
void DrainCapture(Recording& recording, int32_t wanted) {
    std::vector<float> taken;
    int32_t channels = 0;
    {
        // Held only for the swap. It must be released before Write, which may stop the device and
        // so wait for its thread, and that thread may be waiting for this lock in Capture.
        SyncLockScope lock(recording.queue->lock);
        taken.swap(recording.queue->frames);
        channels = recording.queue->channels;
    }
    // No block has arrived yet, or none since the last drain; this also keeps the division below
    // from dividing by zero.
    if (channels < 1 || taken.empty())
        return;
    const size_t frames = taken.size() / channels;
    std::vector<float> mapped(frames * wanted);
    // Source channels repeat when the sound has more and are cut off when it has fewer: mono fills
    // both sides of a stereo sound, and stereo into mono keeps the first channel.
    for (size_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < wanted; ++c)
            mapped[f * wanted + c] = taken[f * channels + c % channels];
    Write(recording, mapped.data(), static_cast<uint32_t>(frames));
}

// The input's value at frame made of a sound at rate.
float InputValue(const AudioLibrary::RecordInput& input, uint64_t made, int32_t rate) {
    // Worked out from the total count rather than added up per frame, so rounding errors do not
    // build up in the phase.
    const double seconds = static_cast<double>(made) / rate;
    if (input.kind == AudioLibrary::RecordInput::kRamp) {
        // Rises from -1 towards 1 once per period, then jumps back. At 100 Hz and a rate of 48000
        // a period is 480 frames, so frame 120 is a quarter through and gives -0.5. The amplitude
        // applies to the sine only.
        const double cycle = seconds * input.frequency;
        return static_cast<float>(-1.0 + 2.0 * (cycle - std::floor(cycle)));
    }
    constexpr double kTwoPi = 6.283185307179586;
    return static_cast<float>(input.amplitude * std::sin(kTwoPi * input.frequency * seconds));
}

} // namespace

void AudioLibrary::AddRecordInput(const RecordInput& input) {
    SyncLockScope lock(AudioLibraryLock());
    // Appended, so the ids of the inputs already there do not change.
    State().inputs.push_back(input);
}

void AudioLibrary::ClearRecordInputs() {
    SyncLockScope lock(AudioLibraryLock());
    State().inputs.clear();
}

void AudioRecordingForgetSound(AudioSound* sound) {
    // Takes no lock itself, so the caller must hold the library's. The pointer is only compared,
    // never followed.
    RemoveRecordings([&](const Recording& r) { return r.sound == sound; });
}

void AudioRecordingForgetSystem(AudioSystem* system) {
    // Recordings go before the devices: Stop needs the backend kept there, and with the entry
    // already erased DevicesOf would create a new one. The caller holds the library's lock here
    // too.
    RemoveRecordings([&](const Recording& r) { return r.system == system; });
    State().devices.erase(system);
}

void AudioRecordingAdvance(AudioSystem* system, uint32_t frames) {
    SyncLockScope lock(AudioLibraryLock());
    const uint32_t mixRate = AudioSystemMixRate(system);
    std::vector<float> made;
    // Write may stop a recording during this walk, but that only clears its flag; the list keeps
    // its size.
    for (const auto& held : State().recordings) {
        Recording& recording = *held;
        const AudioSound* sound = AudioSoundFind(recording.sound);
        if (recording.system != system || !recording.active || sound == nullptr || mixRate == 0)
            continue;
        if (recording.endpoint) {
            DrainCapture(recording, sound->layout.channels);
            continue;
        }
        const int32_t rate = sound->layout.rate;
        const int32_t channels = sound->layout.channels;
        // Converts mixed frames to sound frames without drift by carrying the remainder over. At a
        // mix rate of 48000 and a sound rate of 44100, blocks of 512 frames give 470, 470 and then
        // 471 frames, with remainders 19200, 38400 and 9600.
        const uint64_t due =
            recording.remainder + static_cast<uint64_t>(frames) * static_cast<uint32_t>(rate);
        const uint32_t count = static_cast<uint32_t>(due / mixRate);
        recording.remainder = due % mixRate;
        // One buffer serves every recording in the call; the loop below overwrites all of it, so
        // nothing of the previous input remains.
        made.resize(static_cast<size_t>(count) * channels);
        for (uint32_t f = 0; f < count; ++f) {
            const float value = InputValue(recording.input, recording.made + f, rate);
            std::fill(made.begin() + static_cast<size_t>(f) * channels,
                      made.begin() + static_cast<size_t>(f + 1) * channels, value);
        }
        // Unlike position, this does not return to 0 when the recording loops, so the wave runs on
        // unbroken across the wrap.
        recording.made += count;
        Write(recording, made.data(), count);
    }
}

AudioResult FMOD_System_GetRecordNumDrivers(AudioSystem* system, int32_t* count) {
    SyncLockScope lock(AudioLibraryLock());
    if (AudioResult injected = AudioLibraryEnter("FMOD_System_GetRecordNumDrivers", "%s",
                                                 AudioLibraryHandleName(system).c_str()))
        return injected;
    // The count covers endpoints and inputs together, matching the ids FindDriver accepts.
    if (!AudioSystemIsLive(system) || count == nullptr)
        return kAudioErrInvalidParam;
    *count = static_cast<int32_t>(DevicesOf(system).captures.size() + State().inputs.size());
    return kAudioOk;
}

AudioResult FMOD_System_GetRecordDriverInfo(AudioSystem* system, int32_t id, char* name, int32_t nameLength,
                                            AudioGuid* guid) {
    SyncLockScope lock(AudioLibraryLock());
    DriverFacts facts;
    if (AudioResult entered =
            EnterDriverCall("FMOD_System_GetRecordDriverInfo", system, id, &facts, "%s,%d,%d", nameLength))
        return entered;
    // Cut to fit and always terminated: a nameLength of 6 leaves room for 5 characters, and 1
    // gives an empty string.
    if (name != nullptr && nameLength > 0) {
        const size_t n = std::min(facts.name.size(), static_cast<size_t>(nameLength - 1));
        std::memcpy(name, facts.name.data(), n);
        name[n] = 0;
    }
    if (guid != nullptr) {
        // Stable for a name: an FNV-1a hash of it in the first word.
        *guid = AudioGuid{};
        uint32_t hash = 2166136261u;
        // The cast makes the hash the same whether char is signed or not. Drivers with equal names
        // get equal ids.
        for (char c : facts.name)
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
        guid->data1 = hash;
    }
    return kAudioOk;
}

AudioResult FMOD_System_GetRecordDriverCaps(AudioSystem* system, int32_t id, int32_t* caps,
                                            int32_t* minFrequency, int32_t* maxFrequency) {
    SyncLockScope lock(AudioLibraryLock());
    DriverFacts facts;
    if (AudioResult entered = EnterDriverCall("FMOD_System_GetRecordDriverCaps", system, id, &facts, "%s,%d"))
        return entered;
    // Each output is optional; a null pointer skips just that value.
    if (caps != nullptr)
        *caps = facts.caps;
    if (minFrequency != nullptr)
        *minFrequency = facts.minFrequency;
    if (maxFrequency != nullptr)
        *maxFrequency = facts.maxFrequency;
    return kAudioOk;
}

AudioResult FMOD_System_RecordStart(AudioSystem* system, int32_t id, AudioSound* handle, AudioBool loop) {
    SyncLockScope lock(AudioLibraryLock());
    DriverFacts facts;
    if (AudioResult entered = EnterDriverCall("FMOD_System_RecordStart", system, id, &facts, "%s,%d,%s,%d",
                                              AudioLibraryHandleName(handle).c_str(), loop))
        return entered;
    AudioSound* sound = AudioSoundFind(handle);
    // A sound can be recorded into only through the system it belongs to.
    if (sound == nullptr || sound->system != system)
        return kAudioErrInvalidParam;
    // At least one whole frame is required: with a length of 0, a looping Write would make runs of
    // 0 frames and never finish.
    if (!sound->sample || sound->stream || sound->sample->size < sound->layout.FrameBytes())
        return kAudioErrNeedsSample;
    // Done after the checks, so a refused call leaves the driver's running recording alone, and
    // before StartCapture, so the endpoint is stopped before it starts again.
    RemoveRecordings([&](const Recording& r) { return r.system == system && r.driver == id; });
    auto recording = std::make_unique<Recording>();
    recording->system = system;
    recording->driver = id;
    recording->sound = sound;
    recording->loop = loop != 0;
    recording->active = true;
    SystemDevices& devices = DevicesOf(system);
    if (static_cast<size_t>(id) < devices.captures.size()) {
        recording->endpoint = true;
        recording->queue = std::make_unique<CaptureQueue>();
        // The device gets the queue's own heap address, which stays the same when the recording
        // moves into the list. The sound's rate is requested because DrainCapture maps channels
        // but does not resample.
        const AudioResult started =
            devices.backend->StartCapture(id, static_cast<uint32_t>(sound->layout.rate),
                                          sound->layout.channels, &Capture, recording->queue.get());
        // Returning frees the recording and its queue, so a backend that fails here must not keep
        // the pointer. The driver's former recording is already gone.
        if (started != kAudioOk)
            return kAudioErrRecord;
    } else {
        // A copy, so a running recording goes on unchanged after ClearRecordInputs.
        recording->input = State().inputs[static_cast<size_t>(id) - devices.captures.size()];
    }
    State().recordings.push_back(std::move(recording));
    return kAudioOk;
}

AudioResult FMOD_System_RecordStop(AudioSystem* system, int32_t id) {
    SyncLockScope lock(AudioLibraryLock());
    DriverFacts facts;
    if (AudioResult entered = EnterDriverCall("FMOD_System_RecordStop", system, id, &facts, "%s,%d"))
        return entered;
    if (Recording* recording = FindRecording(system, id))
        Stop(*recording); // kept, so that its position still answers
    return kAudioOk;
}

AudioResult FMOD_System_IsRecording(AudioSystem* system, int32_t id, AudioBool* recording) {
    SyncLockScope lock(AudioLibraryLock());
    DriverFacts facts;
    if (AudioResult entered = EnterDriverCall("FMOD_System_IsRecording", system, id, &facts, "%s,%d"))
        return entered;
    // Tested after EnterDriverCall, so a call with a null output is still logged and can still
    // receive an injected result.
    if (recording == nullptr)
        return kAudioErrInvalidParam;
    const Recording* found = FindRecording(system, id);
    *recording = found != nullptr && found->active ? 1 : 0;
    return kAudioOk;
}

AudioResult FMOD_System_GetRecordPosition(AudioSystem* system, int32_t id, uint32_t* position) {
    SyncLockScope lock(AudioLibraryLock());
    DriverFacts facts;
    if (AudioResult entered = EnterDriverCall("FMOD_System_GetRecordPosition", system, id, &facts, "%s,%d"))
        return entered;
    if (position == nullptr)
        return kAudioErrInvalidParam;
    // A stopped recording still reports where it ended, and a driver that has none reports 0. An
    // endpoint's position moves only when AudioRecordingAdvance drains its queue, not as the
    // frames arrive.
    const Recording* found = FindRecording(system, id);
    *position = found != nullptr ? found->position : 0;
    return kAudioOk;
}
