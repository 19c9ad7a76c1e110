// The outputs a system mixes into: stepped ones (WAV writer, stepped no sound, test drivers) mix a
// set frame count when asked; paced ones (no sound, the Win32 endpoints) mix in real time on a
// thread of their own. A device that is missing or fails logs one line and the system runs as
// paced no sound, so the clock still advances and the game keeps its timing.
//
// The paced threads never block on the library's lock: Close holds it while it stops them, so they
// only try it and look at the stop flag between tries.
#include <chrono>

#include "services/audio/audio_mixer_state.h"
#include "services/audio/audio_wav_writer.h"
#include "services/log/log_service.h"
#include "services/os/os_shims.h"

namespace {

// Mixes audio blocks on demand, on a timer thread or from a device callback, and keeps the clock
// running when a device is lost. ChosenOutput turns the requested output into a concrete one;
// AudioOutputStart stores it in runningOutput, which a fallback may then change to no sound.
// Driver queries follow the requested output, while rendering, stopping and switching follow
// runningOutput. The pacing thread and the device callback take the library lock around
// AudioMixBlock, and whoever stops them raises the stopping flag first and lowers it afterwards.
constexpr const char* kSource = "services/audio/audio_output.cpp";

// True means the lock is held and the caller must Leave it; false means a stop was requested and
// the lock is not held.
bool EnterUnlessStopping(AudioSystem& system) {
    while (!system.stopping.load()) {
        if (AudioLibraryLock().TryEnter()) {
            return true;
        }
        JobThreadYield();
    }
    return false;
}

// Blocks are counted against the time since the thread started, so late wake-ups are caught up
// instead of adding drift. After 50 ms, 2400 frames are due: two blocks (2048) are mixed and the
// third waits until 3072 are due, at 64 ms. system.block must already hold a full block.
void PaceNoSound(void* argument) {
    AudioSystem& system = *static_cast<AudioSystem*>(argument);
    const auto start = std::chrono::steady_clock::now();
    uint64_t mixed = 0;
    while (!system.stopping.load()) {
        auto elapsed = std::chrono::steady_clock::now() - start;
        // Multiplying before dividing keeps the fraction of a second; dividing first would advance
        // the count only once per second.
        uint64_t due = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kAudioMixRate / 1000000);
        // The due test comes first, so the lock is tried only when a block is owed. It is released
        // after each block, which lets other callers in during a long catch-up.
        while (mixed + kAudioBlockFrames <= due && EnterUnlessStopping(system)) {
            AudioMixBlock(system, system.block.data(), kAudioBlockFrames);
            AudioLibraryLock().Leave();
            mixed += kAudioBlockFrames;
        }
        OsSleepMilliseconds(2);
    }
}

// The device pulls any frame count: whole blocks are mixed and what the device did not take waits.
void RenderForDevice(void* user, float* out, uint32_t frames, int32_t channels) {
    AudioSystem& system = *static_cast<AudioSystem*>(user);
    // The device still expects a filled buffer during a stop, so it gets silence, and the lock is
    // not left because it was never taken.
    if (!EnterUnlessStopping(system)) {
        std::fill(out, out + static_cast<size_t>(frames) * channels, 0.0f);
        return;
    }
    const int32_t mixChannels = system.outputChannels;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        // pulledRead counts samples, not frames. With 480-frame requests, the first two use 960 of
        // a block's 1024 frames, and the third takes the last 64 before a new block is mixed in
        // mid-request. Clearing pulled and zeroing pulledRead makes the next frame start a fresh
        // block.
        if (system.pulledRead >= system.pulled.size()) {
            system.pulled.resize(static_cast<size_t>(kAudioBlockFrames) * mixChannels);
            AudioMixBlock(system, system.pulled.data(), kAudioBlockFrames);
            system.pulledRead = 0;
        }
        for (int32_t c = 0; c < channels; ++c) {
            // Device channels beyond the mix get silence; mix channels beyond the device's are
            // skipped by the advance below.
            out[static_cast<size_t>(frame) * channels + c] =
                c < mixChannels ? system.pulled[system.pulledRead + c] : 0.0f;
        }
        system.pulledRead += mixChannels;
    }
    AudioLibraryLock().Leave();
}

// Created on first use and kept by the system, even across AudioOutputStop. The result can be
// null.
AudioEndpointBackend* Backend(AudioSystem& system) {
    if (system.backend == nullptr) {
        system.backend = CreateAudioEndpointBackend();
    }
    return system.backend.get();
}

size_t RenderEndpointCount(AudioSystem& system) {
    AudioEndpointBackend* backend = Backend(system);
    return backend != nullptr ? backend->RenderEndpoints().size() : 0;
}

int32_t ChosenOutput(AudioSystem& system) {
    if (system.output == kAudioOutputAuto) {
        return RenderEndpointCount(system) > 0 ? kAudioOutputWin32 : kAudioOutputNoSound;
    }
    return system.output;
}

// Only logs and changes runningOutput; starting the pacing thread is left to the caller.
void FallBackToNoSound(AudioSystem& system, const char* why) {
    LogMessage(why, 0, kSource, __LINE__, kLogModeWarning, 0, 0);
    system.runningOutput = kAudioOutputNoSound;
}

// A device lost while running: the paced no-sound mixer takes over.
void StartSilentPacing(AudioSystem& system, const char* why) {
    FallBackToNoSound(system, why);
    // There is no result to return here, so a failed thread start can only be logged.
    if (!system.pacer.IsStarted() && !system.pacer.Start(PaceNoSound, &system)) {
        LogMessage("The silent mixer could not start", 0, kSource, __LINE__, kLogModeError, 0, 0);
    }
}

} // namespace

bool AudioOutputIsStepped(const AudioSystem& system) {
    // Reads runningOutput, so a WAV output that fell back to silence no longer counts as stepped.
    return system.runningOutput == kAudioOutputWavWriter ||
           system.runningOutput == kAudioOutputNoSoundStepped || system.runningOutput == kAudioOutputTest;
}

int32_t AudioOutputDriverCount(AudioSystem& system) {
    switch (ChosenOutput(system)) {
    case kAudioOutputWin32:
        return static_cast<int32_t>(RenderEndpointCount(system));
    case kAudioOutputTest:
        return static_cast<int32_t>(AudioSettingsTestDrivers().size());
    default:
        return 1;
    }
}

AudioResult AudioOutputDriverInfo(AudioSystem& system, int32_t id, std::string* name, int32_t* caps,
                                  int32_t* speakerMode) {
    // This check also guards the indexing below: an id under the count means a backend exists and
    // its list is not empty.
    if (id < 0 || id >= AudioOutputDriverCount(system)) {
        return kAudioErrInvalidParam;
    }
    std::string driverName = "No sound";
    int32_t driverCaps = kAudioCapsFormatPcm16 | kAudioCapsFormatFloat | kAudioCapsMultichannel;
    int32_t driverMode = kAudioSpeakerModeStereo;
    switch (ChosenOutput(system)) {
    case kAudioOutputWin32: {
        AudioEndpoint endpoint = Backend(system)->RenderEndpoints()[static_cast<size_t>(id)];
        driverName = endpoint.name;
        driverCaps = endpoint.caps;
        driverMode = endpoint.speakerMode;
        break;
    }
    case kAudioOutputTest: {
        const AudioLibrary::TestDriver& driver = AudioSettingsTestDrivers()[static_cast<size_t>(id)];
        driverName = driver.name;
        driverCaps = driver.caps;
        driverMode = driver.speakerMode;
        break;
    }
    case kAudioOutputWavWriter:
        driverName = "WAV file";
        break;
    default:
        break;
    }
    if (name != nullptr) {
        *name = driverName;
    }
    if (caps != nullptr) {
        *caps = driverCaps;
    }
    if (speakerMode != nullptr) {
        *speakerMode = driverMode;
    }
    return kAudioOk;
}

bool AudioOutputRefusesSpeakerMode(AudioSystem& system, int32_t speakerMode) {
    if (system.driver >= AudioOutputDriverCount(system)) {
        return false;
    }
    switch (ChosenOutput(system)) {
    case kAudioOutputTest:
        // refusedModes holds one bit per speaker mode: with a value of 4, mode 2 is refused and
        // mode 1 is not.
        return (AudioSettingsTestDrivers()[static_cast<size_t>(system.driver)].refusedModes >> speakerMode) &
               1u;
    case kAudioOutputWin32: {
        AudioEndpoint endpoint = Backend(system)->RenderEndpoints()[static_cast<size_t>(system.driver)];
        // Refused only when the mode needs more channels than the endpoint's own mode has.
        return AudioSpeakerModeChannels(speakerMode) > AudioSpeakerModeChannels(endpoint.speakerMode);
    }
    default:
        return false;
    }
}

AudioResult AudioOutputStart(AudioSystem& system) {
    system.runningOutput = ChosenOutput(system);
    system.rendered.clear();
    system.pulled.clear();
    system.pulledRead = 0;
    // Must be lowered before a thread or device starts, or its loop would quit at once.
    system.stopping.store(false);
    switch (system.runningOutput) {
    case kAudioOutputTest: {
        const auto& drivers = AudioSettingsTestDrivers();
        if (drivers.empty()) {
            FallBackToNoSound(system, "No audio driver: sound runs silent");
        } else if (drivers[static_cast<size_t>(system.driver)].initResult != kAudioOk) {
            return drivers[static_cast<size_t>(system.driver)].initResult;
        }
        break;
    }
    case kAudioOutputWavWriter: {
        auto writer = std::make_unique<AudioWavWriter>();
        if (writer->Open(AudioSettingsWavPath(), system.outputChannels, kAudioMixRate)) {
            // Stored only after a successful Open, so a non-null wav always has its file open.
            system.wav = std::move(writer);
        } else {
            FallBackToNoSound(system, "The WAV output file could not be opened: sound runs silent");
        }
        break;
    }
    case kAudioOutputWin32: {
        AudioEndpointBackend* backend = Backend(system);
        if (backend == nullptr || backend->RenderEndpoints().empty()) {
            FallBackToNoSound(system, "No audio device: sound runs silent");
        } else if (backend->StartRender(system.driver, kAudioMixRate, system.outputChannels, RenderForDevice,
                                        &system) != kAudioOk) {
            FallBackToNoSound(system, "The audio device failed to start: sound runs silent");
        }
        break;
    }
    default:
        break;
    }
    // Tested after the switch so that a requested no sound and every fallback above share one
    // thread start.
    if (system.runningOutput == kAudioOutputNoSound && !system.pacer.Start(PaceNoSound, &system)) {
        return kAudioErrOutputInit;
    }
    return kAudioOk;
}

void AudioOutputStop(AudioSystem& system) {
    // Raised before the join: the caller may hold the library lock, and a thread waiting for it
    // would otherwise never finish.
    system.stopping.store(true);
    system.pacer.Join();
    if (system.runningOutput == kAudioOutputWin32 && system.backend != nullptr) {
        system.backend->StopRender();
    }
    system.wav.reset();
    system.stopping.store(false);
}

void AudioOutputSwitchDriver(AudioSystem& system) {
    if (system.runningOutput != kAudioOutputWin32 || system.backend == nullptr) {
        return;
    }
    system.stopping.store(true);
    system.backend->StopRender();
    system.stopping.store(false);
    // Samples left from the previous driver are dropped between the stop and the restart, so the
    // new one begins with a fresh block.
    system.pulled.clear();
    system.pulledRead = 0;
    if (system.backend->StartRender(system.driver, kAudioMixRate, system.outputChannels, RenderForDevice,
                                    &system) != kAudioOk) {
        StartSilentPacing(system, "The audio device failed to start: sound runs silent");
    }
}

void AudioOutputRender(AudioSystem& system, uint32_t frames) {
    const size_t channels = static_cast<size_t>(system.outputChannels);
    while (frames > 0) {
        // A request is split into blocks, the last one possibly short: 2500 frames become 1024,
        // 1024 and 452.
        uint32_t count = frames < kAudioBlockFrames ? frames : kAudioBlockFrames;
        AudioMixBlock(system, system.block.data(), count);
        system.rendered.insert(system.rendered.end(), system.block.begin(),
                               system.block.begin() + static_cast<std::ptrdiff_t>(count * channels));
        if (system.wav != nullptr) {
            system.wav->Write(system.block.data(), count * channels);
        }
        frames -= count;
    }
    // Keeps the newest 60 seconds. In stereo that is 5,760,000 samples, and trimming waits until
    // more than 7,200,000 (75 seconds) have gathered.
    const size_t kept = static_cast<size_t>(kAudioMixRate) * 60 * channels;
    if (system.rendered.size() > kept + kept / 4) {
        // Trimmed in steps, not every block, so a long untaken run costs no copy per block.
        system.rendered.erase(system.rendered.begin(),
                              system.rendered.end() - static_cast<std::ptrdiff_t>(kept));
    }
}

void AudioOutputPollDeviceChange(AudioSystem& system) {
    if (system.backend == nullptr || !system.backend->TakeDeviceChange()) {
        return;
    }
    // Set for every reported change, even when the driver in use is still present.
    system.deviceChangePending = true;
    // The device in use may be gone: the mix goes on silent until a driver is chosen again.
    if (system.runningOutput == kAudioOutputWin32 &&
        static_cast<size_t>(system.driver) >= system.backend->RenderEndpoints().size()) {
        // The device is stopped before silent pacing begins, so the two never both mix and advance
        // the clock.
        system.stopping.store(true);
        system.backend->StopRender();
        system.stopping.store(false);
        StartSilentPacing(system, "The audio device vanished: sound runs silent");
    }
}
