// The system: creation and release, the output and driver chosen before Init, Init, Close and the
// per-frame Update.
#include <algorithm>
#include <cstring>

#include "services/audio/audio_mixer_state.h"

namespace {

// Channel handles carry a system serial of 8 bits: a table of 255 systems at most.
AudioSystem* gSystems[256] = {};

// Searches from the slot after the last one given, so a freed serial comes round again as late as
// possible. 254 is followed by 255 and 255 by 1; 0 is never given out and tells the caller that
// the table is full.
uint32_t TakeSerial(AudioSystem* system) {
    static uint32_t next = 0;
    for (uint32_t tries = 0; tries < 255; ++tries) {
        next = next % 255 + 1;
        if (gSystems[next] == nullptr) {
            gSystems[next] = system;
            return next;
        }
    }
    return 0;
}

// Cuts the text to fit and ends it: "speakers" with a nameLength of 4 becomes "spe", and a
// nameLength of 1 gives an empty string. A null name or no room is skipped.
void CopyName(const std::string& text, char* name, int32_t nameLength) {
    if (name == nullptr || nameLength <= 0) {
        return;
    }
    size_t count = std::min(text.size(), static_cast<size_t>(nameLength - 1));
    memcpy(name, text.data(), count);
    name[count] = '\0';
}

// Shared by Close and Release; it does nothing on a system that is not running, so a Release may
// follow a Close. The output and the stream thread are stopped before anything else is taken down.
// Sounds and DSPs are not destroyed here, and the system can be given to Init again.
void CloseSystem(AudioSystem& system) {
    if (!system.initialized) {
        return;
    }
    AudioOutputStop(system);
    AudioStreamsStop(&system);
    for (AudioVoice& voice : system.voices) {
        AudioVoiceEnd(voice);
    }
    system.voices.clear();
    // The DSPs outlive the groups, so they must not keep pointers to them.
    for (AudioDsp* dsp : system.dsps) {
        dsp->group = nullptr;
    }
    for (size_t i = system.groups.size(); i-- > 0;) {
        AudioGroupDestroy(system.groups[i], false);
    }
    system.groups.clear();
    system.master = nullptr;
    system.reverb.reset();
    system.initialized = false;
}

} // namespace

// Answers 0 for a mode outside the table, which SetSpeakerMode takes as the sign of an unknown
// mode.
int32_t AudioSpeakerModeChannels(int32_t speakerMode) {
    static const int32_t kChannels[kAudioSpeakerModeCount] = {2, 1, 2, 4, 5, 6, 8, 2, 7};
    return speakerMode >= 0 && speakerMode < kAudioSpeakerModeCount ? kChannels[speakerMode] : 0;
}

AudioSystem* AudioSystemBySerial(uint32_t serial) {
    return serial > 0 && serial < 256 ? gSystems[serial] : nullptr;
}

std::vector<AudioSystem*> AudioLiveSystems() {
    std::vector<AudioSystem*> systems;
    for (AudioSystem* system : gSystems) {
        if (system != nullptr && system->initialized) {
            systems.push_back(system);
        }
    }
    return systems;
}

// The entry check of the calls below. The handle is looked up before initialized is read, so that
// a released system is refused without reading its memory.
AudioResult AudioResolveSystem(AudioSystem* system, bool needsInit) {
    if (system == nullptr) {
        return kAudioErrInvalidParam;
    }
    if (!AudioHandleIsLive(system)) {
        return kAudioErrInvalidHandle;
    }
    return needsInit && !system->initialized ? kAudioErrUninitialized : kAudioOk;
}

bool AudioSystemIsLive(const AudioSystem* system) {
    SyncLockScope lock(AudioLibraryLock());
    return system != nullptr && AudioHandleIsLive(system);
}

// The lock is held over both the check and the read, so that the system cannot be released in
// between. AudioSystemIsLive takes it a second time, which needs a lock its holder can enter
// again.
bool AudioSystemIsInitialized(const AudioSystem* system) {
    SyncLockScope lock(AudioLibraryLock());
    return AudioSystemIsLive(system) && system->initialized;
}

uint32_t AudioSystemMixRate(const AudioSystem*) {
    return kAudioMixRate;
}

uint32_t AudioSystemBlockFrames(const AudioSystem*) {
    return kAudioBlockFrames;
}

void AudioSystemGetStreamBufferSize(const AudioSystem* system, uint32_t* size, uint32_t* unit) {
    SyncLockScope lock(AudioLibraryLock());
    *size = system->streamBufferSize;
    *unit = system->streamBufferUnit;
}

uint64_t AudioSystemDspClock(const AudioSystem* system) {
    SyncLockScope lock(AudioLibraryLock());
    return system->dspClock;
}

void AudioSystemEndChannelsOfSound(AudioSystem* system, AudioSound* sound) {
    SyncLockScope lock(AudioLibraryLock());
    if (!AudioSystemIsLive(system)) {
        return;
    }
    for (AudioVoice& voice : system->voices) {
        if (voice.active && voice.sound == sound) {
            AudioVoiceEnd(voice);
        }
    }
}

AudioResult FMOD_System_Create(AudioSystem** system) {
    AUDIO_LIBRARY_CALL("");
    if (system == nullptr) {
        return kAudioErrInvalidParam;
    }
    auto* created = new AudioSystem();
    // When no serial is free, the new system is dropped before its handle is added, and the caller
    // gets null with kAudioErrMemory.
    created->serial = TakeSerial(created);
    if (created->serial == 0) {
        delete created;
        *system = nullptr;
        return kAudioErrMemory;
    }
    created->output = AudioLibrary::GetDefaultOutput();
    created->ambient = AudioReverbOffProperties();
    AudioHandleAdd(created);
    *system = created;
    return kAudioOk;
}

// Closes first, so that the output is stopped before the sounds, DSPs and reverbs go. The serial
// and the handle are given up before the delete, which keeps lookups from finding freed memory.
AudioResult FMOD_System_Release(AudioSystem* system) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    CloseSystem(*system);
    AudioSoundsReleaseAll(system);
    // The loop needs AudioDspDestroy to take the DSP off this list, or it would not end; the
    // reverb loop below is alike.
    while (!system->dsps.empty()) {
        AudioDspDestroy(system->dsps.back());
    }
    while (!system->reverbs.empty()) {
        AudioReverbDestroy(system->reverbs.back());
    }
    gSystems[system->serial] = nullptr;
    AudioHandleRemove(system);
    delete system;
    return kAudioOk;
}

AudioResult FMOD_System_SetOutput(AudioSystem* system, int32_t outputType) {
    AUDIO_LIBRARY_CALL("%d", outputType);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    if (system->initialized) {
        return kAudioErrInitialized;
    }
    static const int32_t kOutputs[] = {kAudioOutputAuto,           kAudioOutputNoSound, kAudioOutputWavWriter,
                                       kAudioOutputNoSoundStepped, kAudioOutputWin32,   kAudioOutputTest};
    if (std::find(std::begin(kOutputs), std::end(kOutputs), outputType) == std::end(kOutputs)) {
        return kAudioErrInvalidParam;
    }
    system->output = outputType;
    // The driver number was picked for the previous output, so the choice goes back to the first
    // driver.
    system->driver = 0;
    return kAudioOk;
}

AudioResult FMOD_System_GetOutput(AudioSystem* system, int32_t* outputType) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // While the system runs, the output in use is given, which is kept apart from the one that was
    // chosen.
    AudioPut(outputType, system->initialized ? system->runningOutput : system->output);
    return kAudioOk;
}

AudioResult FMOD_System_GetNumDrivers(AudioSystem* system, int32_t* count) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioPut(count, AudioOutputDriverCount(*system));
    return kAudioOk;
}

AudioResult FMOD_System_GetDriverInfo(AudioSystem* system, int32_t id, char* name, int32_t nameLength,
                                      AudioGuid* guid) {
    AUDIO_LIBRARY_CALL("%d,%d", id, nameLength);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    std::string text;
    if (AudioResult result = AudioOutputDriverInfo(*system, id, &text, nullptr, nullptr)) {
        return result;
    }
    CopyName(text, name, nameLength);
    if (guid != nullptr) {
        // A stable identity made from the name: the same driver answers the same guid.
        *guid = AudioGuid{};
        // 32-bit FNV-1a over the bytes of the name.
        uint32_t hash = 2166136261u;
        for (char c : text) {
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
        }
        guid->data1 = hash;
        // Keeps drivers with equal names apart.
        guid->data2 = static_cast<uint16_t>(id);
    }
    return kAudioOk;
}

AudioResult FMOD_System_GetDriverCaps(AudioSystem* system, int32_t id, int32_t* caps, int32_t* minFrequency,
                                      int32_t* speakerMode) {
    AUDIO_LIBRARY_CALL("%d", id);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    int32_t driverCaps = 0;
    int32_t driverMode = kAudioSpeakerModeStereo;
    if (AudioResult result = AudioOutputDriverInfo(*system, id, nullptr, &driverCaps, &driverMode)) {
        return result;
    }
    AudioPut(caps, driverCaps);
    // The same lowest rate is given for each driver; the output is not asked.
    AudioPut(minFrequency, 8000);
    AudioPut(speakerMode, driverMode);
    return kAudioOk;
}

AudioResult FMOD_System_SetDriver(AudioSystem* system, int32_t driver) {
    AUDIO_LIBRARY_CALL("%d", driver);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // Numbers run from 0 to the count less one; with no drivers, each number is refused.
    if (driver < 0 || driver >= AudioOutputDriverCount(*system)) {
        return kAudioErrInvalidParam;
    }
    system->driver = driver;
    // After Init (a device list that changed) the running output moves to the driver.
    if (system->initialized) {
        AudioOutputSwitchDriver(*system);
    }
    return kAudioOk;
}

AudioResult FMOD_System_GetDriver(AudioSystem* system, int32_t* driver) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioPut(driver, system->driver);
    return kAudioOk;
}

AudioResult FMOD_System_SetSpeakerMode(AudioSystem* system, int32_t speakerMode) {
    AUDIO_LIBRARY_CALL("%d", speakerMode);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    // Init sizes the mix buffers by this mode, so it cannot change while the system runs.
    if (system->initialized) {
        return kAudioErrInitialized;
    }
    if (AudioSpeakerModeChannels(speakerMode) == 0) {
        return kAudioErrInvalidParam;
    }
    // A mode that exists but that the output refuses has an error of its own, apart from the bad
    // parameter above.
    if (AudioOutputRefusesSpeakerMode(*system, speakerMode)) {
        return kAudioErrInvalidSpeakerMode;
    }
    system->speakerMode = speakerMode;
    return kAudioOk;
}

AudioResult FMOD_System_GetSpeakerMode(AudioSystem* system, int32_t* speakerMode) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    AudioPut(speakerMode, system->speakerMode);
    return kAudioOk;
}

// Builds the voices, buffers and master group first and starts the output after them, so that the
// output finds them in place. The stream thread starts last, once initialized is set. A second
// Init without a Close in between is refused.
AudioResult FMOD_System_Init(AudioSystem* system, int32_t maxChannels, uint32_t flags, void*) {
    AUDIO_LIBRARY_CALL("%d,%u", maxChannels, flags);
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    if (system->initialized) {
        return kAudioErrInitialized;
    }
    if (maxChannels < 1 || maxChannels > kAudioMaxChannelSlots) {
        return kAudioErrInvalidParam;
    }
    system->outputChannels = AudioSpeakerModeChannels(system->speakerMode);
    // Cleared before the resize so that the slots are fresh rather than left from an earlier run.
    system->voices.clear();
    system->voices.resize(static_cast<size_t>(maxChannels));
    system->scratch.assign(
        static_cast<size_t>(kAudioBlockFrames * kAudioMaxStep + 8) * kAudioMaxInputChannels, 0.0f);
    // One float per frame and output channel: in stereo, twice kAudioBlockFrames. send has the
    // same size.
    system->block.assign(static_cast<size_t>(kAudioBlockFrames) * system->outputChannels, 0.0f);
    system->send.assign(system->block.size(), 0.0f);
    system->reverb = std::make_unique<AudioReverbProcessor>(kAudioMixRate);
    system->master = new AudioChannelGroup();
    system->master->system = system;
    system->master->name = "master";
    system->groups.push_back(system->master);
    AudioHandleAdd(system->master);
    system->deviceChangePending = false;
    // CloseSystem would do nothing here because initialized is still false, so the set-up is
    // undone by hand; Init may then be called again.
    if (AudioResult result = AudioOutputStart(*system)) {
        AudioGroupDestroy(system->master, false);
        system->groups.clear();
        system->master = nullptr;
        system->voices.clear();
        return result;
    }
    system->initialized = true;
    AudioStreamsStart(system);
    return kAudioOk;
}

AudioResult FMOD_System_Close(AudioSystem* system) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, false)) {
        return result;
    }
    CloseSystem(*system);
    return kAudioOk;
}

AudioResult FMOD_System_Update(AudioSystem* system) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    // A stepped output renders here, as many frames per Update as the setting says; a setting of 0
    // renders nothing.
    if (AudioOutputIsStepped(*system) && AudioSettingsSteppedFrames() > 0) {
        AudioOutputRender(*system, AudioSettingsSteppedFrames());
    }
    AudioOutputPollDeviceChange(*system);
    if (system->deviceChangePending) {
        // Cleared before the callback runs, so that a change noted during it waits for the next
        // Update instead of being lost.
        system->deviceChangePending = false;
        if (system->callback != nullptr) {
            system->callback(system, kAudioCallbackDeviceListChanged, nullptr, nullptr);
        }
    }
    return kAudioOk;
}
