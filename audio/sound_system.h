#pragma once
// SoundSystem (TypeId 11): the one audio manager, in manager-table slot 3. It owns the audio
// library's system object, starts it on the first Update (before content loads), restarts it when
// the speaker mode changes and closes it at shutdown; it owns the channel groups every emitter's
// groups hang under and the lists of listeners, emitters, scheduled emitters, paused emitters and
// reverb regions; it creates and plays sounds for sound clips and emitters.
//
//   SoundSystem* sound = GetSoundSystem();
//   sound->Update();                      // once a frame: lazy start-up, restart, settings push
//   sound->UpdateComponents();            // scheduled starts, first-pass updates, library update
//   sound->UpdateComponentsSecondPhase(); // second-pass updates
//
// Stored form (no version), after the GlobalManagerBase part, six 4-byte words: master volume
// (flags 0x800), rolloff scale, reserved float, doppler scale, requested speaker mode, reserved int.
//
// Library failures of the start-up are logged with the step's text (CheckResult); creation and
// playing failures are kept as the last error text and code for the callers. Main thread.

#include <cstdint>
#include <map>

#include "audio/audio_result_text.h"
#include "core/managers/global_manager_base.h"
#include "core/memory/category_stl_allocator.h"
#include "core/memory/mem_category.h"
#include "core/objects/class_registration.h"
#include "services/audio/audio_library.h"
#include "services/intrusive_list/intrusive_list.h"

class ReverbRegion;
class SceneEntity;
class SoundClip;
class SoundEmitter;
class SoundListener;
class ScriptSampleBuffers;

inline constexpr int kSoundSystemFactoryLine = 54;
inline constexpr int kSoundSystemCheckResultLine = 133;
inline constexpr int kSoundSystemSpeakerModeLine = 400;
inline constexpr int kSoundSystemDeviceCallbackLine = 27;
inline constexpr int kSoundSystemReportErrorLine = 1244;
inline constexpr int kSoundSystemRecordLengthLine = 1339;
inline constexpr int kSoundSystemRecordFrequencyLine = 1345;
inline constexpr int kSoundSystemRecordClipLine = 1358;
inline constexpr int32_t kSoundSystemChannelCount = 100;
inline constexpr uint32_t kSoundSystemStreamBufferBytes = 64000;
inline constexpr int32_t kSoundSystemRigidBodyPhase = 1;
inline constexpr int32_t kSoundSystemOtherPhase = 2;
// The reserved float setting's value until stored data gives one.
inline constexpr float kSoundSystemReservedFloatDefault = 1.0f;

class SoundSystem : public GlobalManagerBase {
    LODESTAR_DECLARE_CLASS(SoundSystem, GlobalManagerBase, 11)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    SoundSystem(MemCategory category, int32_t creationMode);
    ~SoundSystem() override;

    bool Initialize();
    bool PrepareOutput();
    bool CheckResult(AudioResult result, const char* callerText);
    void Update();
    void SetSpeakerMode(int32_t mode);
    void SetVolume(float volume);
    void Reinitialize();
    void Shutdown();
    void UpdateComponents();
    void UpdateComponentsSecondPhase();
    void SetListenerAttributes(const AudioVector& position, const AudioVector& velocity,
                               const AudioVector& forward, const AudioVector& up);
    static int32_t ChooseUpdatePhase(SceneEntity* entity);
    // Links the region at the end of the region list (moving it there when linked) / unlinks it.
    void AddReverbRegion(ReverbRegion* region);
    void RemoveReverbRegion(ReverbRegion* region);
    // The emitter's list node onto the emitter list / both of its nodes out of every list.
    void AddEmitter(SoundEmitter* emitter);
    void RemoveEmitter(SoundEmitter* emitter);
    // Out of the emitter lists and onto the scheduled list, with the DSP-clock delay of its start.
    void ScheduleEmitter(SoundEmitter* emitter, uint32_t delayLow, uint32_t delayHigh, uint32_t flags);
    void AddListener(SoundListener* listener);
    void RemoveListener(SoundListener* listener);
    // The listener linked last, or null.
    SoundListener* GetFirstListener() const;
    void StartScheduledEmitters();
    // Pauses the playing emitters (and every one-shot), or plays them on again.
    void SetPaused(bool pause);

    // Recording (sound_system_recording.cpp). Everything answers 0, false or nothing without a
    // library system.
    CoreVector<CoreString> BuildRecordDeviceMap();
    // The device of a name from BuildRecordDeviceMap (built on first use); 0 for an unknown name.
    int32_t FindRecordDevice(const char* name);
    void GetRecordDriverCaps(int32_t device, int32_t* minimumFrequency, int32_t* maximumFrequency);
    AudioSound* CreateRecordSound(int32_t device, float seconds, int32_t frequency);
    // A new SoundClip recording from the device; its ObjectId, or 0.
    ObjectId StartRecordingToClip(int32_t device, bool loop, float seconds, int32_t frequency);
    bool StopRecording(int32_t device);
    bool IsRecording(int32_t device);
    int32_t GetRecordPosition(int32_t device);

    AudioSound* CreateSound(const char* nameOrData, AudioCreateSoundInfo* info, AudioMode mode);
    AudioSound* CreateStreamFromSource(void* source, bool is3D, int32_t soundType, int32_t format,
                                       int32_t frequency, int32_t channels, bool stream);
    AudioSound* CreateDecoderStream(SoundClip* clip, bool is3D);
    AudioChannel* PlaySound(AudioSound* sound, bool paused);
    static AudioResult OnDeviceListChanged(AudioSystem* system, int32_t type, void* data1, void* data2);

    AudioSystem* GetLibrarySystem() const { return system_; }
    AudioChannelGroup* GetMainGroup() const { return mainGroup_; }
    AudioChannelGroup* GetMasterGroup() const { return masterGroup_; }
    AudioChannelGroup* GetSecondGroup() const { return secondGroup_; }
    ScriptSampleBuffers* GetScriptSampleBuffers() const { return scriptSampleBuffers_; }
    const CoreString& GetLastErrorText() const { return lastErrorText_; }
    AudioResult GetLastErrorCode() const { return lastErrorCode_; }
    // Failures of sound creation and playing, kept for the callers without logging.
    void RecordFailure(AudioResult result);
    // Settings and state (public for the settings passes, the demo and tests).
    float masterVolume = 1.0f;
    float appliedMasterVolume = 1.0f;
    float rolloffScale = 1.0f;
    uint8_t paused = 0;
    IntrusiveList emitters;
    IntrusiveList pausedEmitters;
    IntrusiveList listeners;
    IntrusiveList scheduledEmitters;
    std::map<CoreString, int32_t, std::less<CoreString>,
             CategoryStlAllocator<std::pair<const CoreString, int32_t>>>
        recordDevices;
    float reservedFloatSetting = kSoundSystemReservedFloatDefault;
    float dopplerScale = 1.0f;
    IntrusiveList reverbRegions;
    int32_t requestedSpeakerMode = kAudioSpeakerModeStereo;
    int32_t appliedSpeakerMode = kAudioSpeakerModeStereo;
    int32_t driverCaps = 0;
    int32_t driverSpeakerMode = kAudioSpeakerModeStereo;
    int32_t reservedIntSetting = 0;

private:
    // FMOD_System_CreateSound, then the loop switched off; null (the result kept) on failure.
    AudioSound* MakeSound(const char* nameOrData, AudioMode mode, AudioCreateSoundInfo* info);

    AudioSystem* system_ = nullptr;
    AudioChannelGroup* mainGroup_ = nullptr;
    AudioChannelGroup* masterGroup_ = nullptr;
    AudioChannelGroup* secondGroup_ = nullptr;
    AudioChannelGroup* spareGroup_ = nullptr;
    CoreString lastErrorText_;
    AudioResult lastErrorCode_ = 0;
    ScriptSampleBuffers* scriptSampleBuffers_ = nullptr;
};

// Holds the library's mixer off for a scope (nothing without a library system): for main-thread
// changes to what the callbacks read on the mixer's thread.
class SoundMixerLock {
public:
    SoundMixerLock();
    ~SoundMixerLock();
    SoundMixerLock(const SoundMixerLock&) = delete;
    SoundMixerLock& operator=(const SoundMixerLock&) = delete;

private:
    AudioSystem* system_ = nullptr;
};

// The sample format (kAudioFormat*) and bytes per sample a capture device records best in.
struct RecordFormat {
    int32_t format;
    int32_t bytesPerSample;
};
RecordFormat RecordFormatFromCaps(int32_t caps);
// Logs a library failure with the caller's text, the code and its text (mode 1).
void ReportAudioError(const char* callerText, AudioResult result);

// The manager in slot 3, or null.
SoundSystem* GetSoundSystem();
// Its library system: null without a sound system or before its start-up.
AudioSystem* GetSoundLibrarySystem();
SoundSystem* CreateSoundSystem(MemCategory category, int32_t creationMode);
