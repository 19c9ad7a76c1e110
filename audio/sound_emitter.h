#pragma once
// SoundEmitter (TypeId 82): the positional sound source of an entity. It plays its SoundClip (or,
// without a clip, the first script DSP unit of its entity) on one main channel, and one-shot clips
// on detached channels, all inside two channel groups of its own (bypass and effects) under the
// sound system's groups; the entity's effect filters and script DSP units run on the effects
// group. Every frame it places its channels (position, velocity, cone) and drives the 3D pan
// level, the spread and a low-pass filter on the entity from curves keyed by the normalised
// distance to the listener; the library asks it for the distance gain through RolloffCallback.
//
//   emitter->SetClip(clip);
//   emitter->Play(0, 0);                 // heard from the next component update on
//   emitter->PlayDetached(clip, 0.5f);   // a one-shot at half the emitter's volume
//
// The main channel's user data is the emitter; a detached channel's is its record's address with
// bit 0 set (FromChannel tells them apart).
//
// Stored form (version 3), after the EnableableComponent part: clip, start when enabled (1 byte,
// flags 0x800, aligned), volume, pitch, loop (1 byte), mute (1 byte, aligned), priority, doppler
// level, minimum distance, maximum distance, pan, attenuation mode (enumeration int), bypass
// effects (1 byte, aligned), custom attenuation curve, pan-level curve, spread curve. Version 1
// (an old logarithmic rolloff) becomes a custom curve; version 2 curves keyed by distance are
// rescaled to normalised distance. Main thread, except RolloffCallback (the mixer's, read only).

#include <cstdint>

#include "animation/keyframe/keyframe_curve.h"
#include "audio/sound_component_base.h"
#include "audio/sound_emitter_limits.h"
#include "core/math/vector3.h"
#include "core/memory/category_stl_allocator.h"
#include "core/objects/object_ref.h"
#include "services/audio/audio_library.h"
#include "services/intrusive_list/intrusive_list.h"

class SoundClip;
class SoundEmitter;

inline constexpr const char* kSoundEmitterSourceName = "sound_emitter.cpp";
inline constexpr int kSoundEmitterFactoryLine = 22;
// Log lines of the emitter's source file.
inline constexpr int kSoundEmitterBypassGroupLine = 232;
inline constexpr int kSoundEmitterEffectsGroupLine = 238;
inline constexpr int kSoundEmitterSecondParentBypassLine = 252;
inline constexpr int kSoundEmitterSecondParentEffectsLine = 254;
inline constexpr int kSoundEmitterMainParentBypassLine = 262;
inline constexpr int kSoundEmitterMainParentEffectsLine = 264;
inline constexpr int kSoundEmitterReleaseBypassLine = 281;
inline constexpr int kSoundEmitterReleaseEffectsLine = 287;
inline constexpr int kSoundEmitterMoveGroupLine = 309;
inline constexpr int kSoundEmitterPlayRefusedLine = 318;
inline constexpr int kSoundEmitterPlayDspLine = 367;
inline constexpr int kSoundEmitterDspModeLine = 369;
inline constexpr int kSoundEmitterDspOwnerLine = 372;
inline constexpr int kSoundEmitterStopFilterLine = 506;
inline constexpr int kSoundEmitterRemoveFilterLine = 1213;
inline constexpr int kSoundEmitterAddFilterLine = 1215;
inline constexpr int kSoundEmitterPlayDetachedRefusedLine = 1249;

inline constexpr int32_t kSoundEmitterVersion = 3;

enum SoundAttenuationMode : int32_t {
    kSoundAttenuationLogarithmic = 0,
    kSoundAttenuationLinear = 1,
    kSoundAttenuationCustom = 2,
};

// A one-shot channel of an emitter (global allocator; owned by the emitter).
struct DetachedChannelRecord {
    AudioChannel* channel;
    SoundClip* clip;
    float volumeScale;
    SoundEmitter* emitter;
};

class SoundEmitter : public SoundComponentBase {
    LODESTAR_DECLARE_CLASS(SoundEmitter, SoundComponentBase, 82)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    SoundEmitter(MemCategory category, int32_t creationMode);
    // Stops first: a channel must never keep a freed emitter or record as its user data.
    ~SoundEmitter() override;

    // --- Attenuation (sound_emitter_attenuation.cpp) ---
    // The gain 0..1 at a distance, by the attenuation mode, in single precision.
    float EvaluateAttenuation(float distance);
    // The library's 3D rolloff callback: the channel's emitter's gain, 0 without an emitter.
    static float RolloffCallback(AudioChannel* channel, float distance);
    // The emitter of a main or detached channel (null for null or no user data).
    static SoundEmitter* FromChannel(AudioChannel* channel);
    // The old logarithmic rolloff (version 1 data) as the custom curve, keyed by normalised distance.
    void BuildLogRolloffCurve(float factor, float lower, float upper);

    // --- Playing (sound_emitter.cpp) ---
    void Play(uint32_t delayLow, uint32_t delayHigh);
    void PlayDetached(SoundClip* clip, float volumeScale);
    void Stop();
    void PauseChannel();
    void PauseDetached();
    void UnpauseDetached();
    bool IsPlaying();
    void PlayOnEnable();
    void SetClip(SoundClip* clip);
    SoundClip* GetClip() const;
    ObjectRef& ClipRef() { return clip_; }

    int32_t GetPlayPositionSamples();
    void SetPlayPositionSamples(int32_t samples);
    float GetPlayTimeSeconds();
    void SetPlayTimeSeconds(float seconds);
    void ReadOutputSamples(float* samples, int32_t count, int32_t channelOffset);
    void ReadSpectrum(float* spectrum, int32_t count, int32_t channelOffset, int32_t window);

    // --- Settings: each stores, then reaches the main and every detached channel ---
    void SetVolume(float volume);
    void SetPitch(float pitch);
    void SetLoop(bool loop);
    void SetDopplerLevel(float level);
    void SetPriority(int32_t priority);
    void SetMute(bool mute);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetConeInsideAngle(float degrees);
    void SetConeOutsideAngle(float degrees);
    void SetConeOutsideVolume(float volume);
    void SetPan(float pan);
    void SetBypassEffects(bool bypass);
    void SetGroupChoice(bool second);
    void SetAttenuationMode(int32_t mode) { attenuationMode_ = mode; }
    void SetStartWhenEnabled(bool start) { startWhenEnabled_ = start ? 1 : 0; }
    // Pitch on the channels: the clip's frequency x pitch.
    void ApplyFrequency();
    // Every setter with the stored values, in the library's order, then the channel's 2D/3D mode.
    void ApplyChannelProperties();

    float GetVolume() const { return volume_; }
    float GetPitch() const { return pitch_; }
    bool GetLoop() const { return loop_ != 0; }
    float GetDopplerLevel() const { return dopplerLevel_; }
    int32_t GetPriority() const { return priority_; }
    bool GetMute() const { return mute_ != 0; }
    float GetMinDistance() const { return minDistance_; }
    float GetMaxDistance() const { return maxDistance_; }
    float GetConeInsideAngle() const { return coneInsideAngle_; }
    float GetConeOutsideAngle() const { return coneOutsideAngle_; }
    float GetConeOutsideVolume() const { return coneOutsideVolume_; }
    float GetPan() const { return pan_; }
    bool GetBypassEffects() const { return bypassEffects_ != 0; }
    bool GetGroupChoice() const { return groupChoice_ != 0; }
    int32_t GetAttenuationMode() const { return attenuationMode_; }
    bool GetStartWhenEnabled() const { return startWhenEnabled_ != 0; }
    bool GetPausedFlag() const { return pausedFlag_ != 0; }

    // --- Curves (sound_emitter_settings.cpp) ---
    // The single key of the pan-level curve; the spread's times the spread scale.
    float GetPanLevel() const;
    float GetSpread() const;
    void SetPanLevel(float level);
    void SetSpread(float degrees);
    // One key (time 0, value, flat), reserving the key when the array holds none.
    static void SetSingleKeyCurve(FloatKeyCurve& curve, float value);
    // The rolloff callback reads this curve on the mixer's thread: change its keys under a
    // SoundMixerLock while the emitter may play.
    FloatKeyCurve& CustomCurve() { return customCurve_; }
    FloatKeyCurve& PanLevelCurve() { return panLevelCurve_; }
    FloatKeyCurve& SpreadCurve() { return spreadCurve_; }
    // The clamps, and the default keys of empty curves.
    void Validate();
    void CheckConsistency() override { Validate(); }
    // The stored settings back to their defaults; channels, groups and lists untouched.
    void Reset();

    // --- Life cycle and per-frame work (sound_emitter.cpp) ---
    void OnPostLoad(int32_t mode);
    void PostLoad(int32_t mode) override { OnPostLoad(mode); }
    void OnDeactivate(int32_t mode) override;
    // Called by the sound system's shutdown.
    void Shutdown();
    void AddToManager() override;      // PlayOnEnable
    void RemoveFromManager() override; // Stop
    // Places one channel; false when it is gone.
    bool Update3D(AudioChannel* channel, DetachedChannelRecord* record);
    void UpdateDetached();
    // The two per-frame entry points; each runs UpdateDetached only in the emitter's own phase.
    void UpdateComponent() override;
    void UpdateComponentSecondPhase() override;
    void EnsureChannelGroups();
    void ReleaseChannelGroups();
    void MoveChannelToGroup(AudioChannel* channel);
    // The entity's filter units (and script units: made when create is true).
    bool CollectFilterDsps(bool create, CoreVector<AudioDsp*>& units);
    void AttachFilters();

    AudioChannel* GetMainChannel() const { return mainChannel_; }
    AudioChannelGroup* GetBypassGroup() const { return bypassGroup_; }
    AudioChannelGroup* GetEffectsGroup() const { return effectsGroup_; }
    AudioDsp* GetDspSource() const { return dspSource_; }
    const CoreVector<DetachedChannelRecord*>& GetDetachedChannels() const { return detached_; }
    int32_t GetUpdatePhase() const { return updatePhase_; }
    const Vector3& GetPreviousPosition() const { return previousPosition_; }

    // The sound system's lists.
    IntrusiveListNode* GetListNode() { return &listNode_; }
    IntrusiveListNode* GetScheduleNode() { return &scheduleNode_; }
    static SoundEmitter* FromListNode(IntrusiveListNode* node) {
        return IntrusiveListOwnedNode<SoundEmitter>::OwnerOf(node);
    }
    static SoundEmitter* FromScheduleNode(IntrusiveListNode* node) {
        return IntrusiveListOwnedNode<SoundEmitter>::OwnerOf(node);
    }
    uint64_t GetScheduleDelay() const { return scheduleDelay_; }
    uint32_t GetScheduleFlags() const { return scheduleFlags_; }
    void SetSchedule(uint64_t delay, uint32_t flags) {
        scheduleDelay_ = delay;
        scheduleFlags_ = flags;
    }

private:
    template <class Pass> void TransferBinary(Pass& pass);
    template <class Pass> void TransferTolerant(Pass& pass);
    // A setter's library call on the main channel and on every detached one.
    template <class MainCall, class DetachedCall> void ApplyToChannels(MainCall main, DetachedCall detached);
    float SampleDistanceCurve(FloatKeyCurve& curve, float t);
    // Without a clip: the entity's first script DSP unit becomes the main channel's source.
    void PlayDspSource();
    void RunUpdatePhase(int32_t phase);

    FloatKeyCurve panLevelCurve_;
    FloatKeyCurve spreadCurve_;
    FloatKeyCurve customCurve_;
    float coneInsideAngle_ = kEmitterConeDefaultAngle;
    float coneOutsideAngle_ = kEmitterConeDefaultAngle;
    float coneOutsideVolume_ = 1.0f;
    int32_t priority_ = kEmitterPriorityDefault;
    float dopplerLevel_ = 1.0f;
    float minDistance_ = 1.0f;
    float maxDistance_ = kEmitterDefaultMaxDistance;
    float pan_ = 0.0f;
    float pitch_ = 1.0f;
    float volume_ = 1.0f;
    int32_t attenuationMode_ = kSoundAttenuationLogarithmic;
    uint8_t loop_ = 0;
    uint8_t mute_ = 0;
    uint8_t bypassEffects_ = 0;
    CoreVector<DetachedChannelRecord*> detached_;
    ObjectRef clip_;
    IntrusiveListOwnedNode<SoundEmitter> listNode_{this};
    AudioChannel* mainChannel_ = nullptr;
    IntrusiveListOwnedNode<SoundEmitter> scheduleNode_{this};
    uint64_t scheduleDelay_ = 0;
    uint32_t scheduleFlags_ = 0;
    AudioChannelGroup* bypassGroup_ = nullptr;
    AudioChannelGroup* effectsGroup_ = nullptr;
    uint8_t groupChoice_ = 0;
    uint8_t startWhenEnabled_ = 1;
    int32_t updatePhase_ = 0;
    Vector3 previousPosition_;
    int32_t startPosition_ = 0;
    uint8_t pausedFlag_ = 1;
    AudioDsp* dspSource_ = nullptr;
};
