// SoundEmitter: playing and stopping, the channel groups and filters, the per-frame placing of the
// channels and the life-cycle hooks. The setters and positions are in sound_emitter_channels.cpp.
#include "audio/sound_emitter.h"

#include <algorithm>
#include <vector>

#include "audio/audio_result_text.h"
#include "audio/audio_stream_source.h"
#include "audio/low_pass_effect.h"
#include "audio/script_dsp_unit.h"
#include "audio/sound_clip.h"
#include "audio/sound_effect_filter.h"
#include "audio/sound_listener.h"
#include "audio/sound_system.h"
#include "core/entities/rigid_body_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/world_running.h"
#include "core/math/quaternion.h"
#include "core/messages/engine_messages.h"
#include "core/messages/message_dispatch_table.h"
#include "core/objects/class_registry.h"
#include "core/objects/object_registry.h"
#include "core/scripting/script_component.h"
#include "services/frame_clock/frame_clock.h"
#include "services/log/log_service.h"

namespace {

// A library failure of the emitter: the step's text and the result's, mode 1, no object.
void ReportFailure(AudioResult result, const char* text, int line) {
    // A success stays silent, so call sites can wrap a library call directly and carry on whatever
    // the result; nothing is thrown or returned.
    if (result != kAudioOk)
        LogAudioFailure(text, result, kSoundEmitterSourceName, line);
}

// A filter or script component added to the entity while the emitter already has its groups joins
// the effects chain at once. Without an effects group AttachFilters returns early, and Play
// attaches the unit later.
int32_t AttachFiltersOnComponentAdded(BaseObject* receiver, int32_t /*messageId*/, MessageData* /*data*/) {
    static_cast<SoundEmitter*>(receiver)->AttachFilters();
    return 0;
}

// Only handle values are compared and the library is never asked, so this also works for a channel
// that has already ended.
bool HoldsChannel(const SoundEmitter* emitter, const AudioChannel* channel) {
    const CoreVector<DetachedChannelRecord*>& records = emitter->GetDetachedChannels();
    return emitter->GetMainChannel() == channel ||
           std::any_of(records.begin(), records.end(),
                       [&](const DetachedChannelRecord* record) { return record->channel == channel; });
}

// A free stream instance is about to play again: whoever still holds its ended channel must let
// go, or its next update would drive another emitter's sound. The ended channel's user data may
// name an emitter or a one-shot record freed since (or an emitter that forgot the channel and plays
// another), so the holder is looked for among the live emitters instead of read from it.
void ReleaseReusedChannel(AudioChannel* channel) {
    // Stop is used on a holder, so it drops its main channel and all its one-shots, not just the
    // reused one. The search goes on after a match, because the handle may be held by more than
    // one emitter.
    std::vector<BaseObject*> live;
    FindObjectPointersOfClass(SoundEmitter::kTypeId, &live, false);
    for (BaseObject* object : live) {
        auto* emitter = static_cast<SoundEmitter*>(object);
        if (HoldsChannel(emitter, channel))
            emitter->Stop();
    }
}

// The emitter class brings the audio code's hooks into the classes below it: script components
// make their DSP units through it, and stream clips tell it about reused channels.
void SoundEmitterPostInit() {
    InstallScriptDspUnitFactory();
    SetSoundClipChannelReuseHook(&ReleaseReusedChannel);
    MessageDispatchTable::Global().RegisterHandler(SoundEmitter::kTypeId, ComponentAddedMessage,
                                                   &AttachFiltersOnComponentAdded, kMessageParameterNone);
}

AudioVector ToAudio(const Vector3& v) {
    return AudioVector{v.x, v.y, v.z};
}

// An entity that is null or has no transform yields a default Vector3, so callers need no test of
// their own.
Vector3 WorldPosition(SceneEntity* entity) {
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    return transform != nullptr ? transform->GetWorldPosition() : Vector3();
}

bool IsEntityActive(SceneEntity* entity) {
    return entity != nullptr && entity->IsActive();
}

// Counterpart of the new in PlayDetached. A channel that was started must be stopped before this,
// because its user data still holds the record's address.
void FreeRecord(DetachedChannelRecord* record) {
    delete record;
}

// The entity's effect filters and its other script components, in list order (references resolved
// in place): both kinds own the DSP units that run on an emitter's effects group.
template <class FilterFn, class ScriptFn>
void ForEachUnitOwner(SceneEntity* entity, FilterFn filter, ScriptFn script) {
    if (entity == nullptr)
        return;
    for (int32_t i = 0; i < entity->GetComponentCount(); ++i) {
        EntityComponent* component = entity->GetComponentAt(i);
        if (component == nullptr)
            continue;
        // The filter test comes first and the script test is its else branch, so a component is
        // handed to at most one of the two callbacks.
        if (IsDerivedFrom(component->GetTypeId(), SoundEffectFilter::kTypeId))
            filter(static_cast<SoundEffectFilter*>(component));
        else if (ScriptComponent* scriptComponent = AsScriptComponent(component))
            script(scriptComponent);
    }
}

} // namespace

LODESTAR_IMPLEMENT_CLASS_AT(SoundEmitter, "SoundEmitter", kClassConcrete, &SoundEmitterPostInit, &DoNothing,
                            kSoundEmitterSourceName, kSoundEmitterFactoryLine)

SoundEmitter::SoundEmitter(MemCategory category, int32_t creationMode)
    : SoundComponentBase(category, creationMode) {
    // Gives the empty curves their default keys, so a new emitter can be sampled before any stored
    // data reaches it.
    Validate();
}

SoundEmitter::~SoundEmitter() {
    Stop();
    // Stop can only ask an existing sound system to drop the emitter. Unlinking both nodes here
    // also covers the case without one, so that no list keeps a pointer into freed memory.
    IntrusiveList::Unlink(&listNode_);
    IntrusiveList::Unlink(&scheduleNode_);
}

// Either resumes a paused main channel or starts a new one. A new channel is created paused, then
// given its user data, group, settings, place and start position, and only then handed to the
// sound system with its delay; nothing is heard with half-applied settings.
void SoundEmitter::Play(uint32_t delayLow, uint32_t delayHigh) {
    if (!ShouldRun()) {
        LogMessage("Sound emitter: Play on a disabled emitter or an inactive entity is ignored", 0,
                   kSoundEmitterSourceName, kSoundEmitterPlayRefusedLine, kLogModeRefusal, GetId(), 0);
        return;
    }
    SoundSystem* sound = GetSoundSystem();
    // Without the sound system nothing can play (and no channel can be held from before).
    if (sound == nullptr)
        return;
    // The groups must exist before AttachFilters and MoveChannelToGroup use them further down.
    EnsureChannelGroups();
    SoundClip* clip = GetClip();
    // A clip that is not ready ends the call before the current channel is touched, so a sound
    // already playing goes on.
    if (clip != nullptr && !clip->PrepareSourceForPlay())
        return;
    if (mainChannel_ != nullptr) {
        AudioBool paused = 0;
        // A paused channel continues from where it was instead of starting over. The settings are
        // applied again before it is heard, and the delay arguments play no part on this path.
        if (FMOD_Channel_GetPaused(mainChannel_, &paused) == kAudioOk && paused) {
            ApplyChannelProperties();
            FMOD_Channel_SetPaused(mainChannel_, 0);
            sound->AddEmitter(this);
            return;
        }
        // Reached when the channel is still playing or its handle has gone stale. Stop also ends
        // the emitter's one-shots, so restarting the main sound cuts them off.
        Stop();
    }
    if (clip != nullptr)
        mainChannel_ = clip->PlayPaused(this);
    else
        PlayDspSource();
    if (mainChannel_ == nullptr)
        return;
    // This has to follow PlayDspSource, which sets dspSource_: AttachFilters skips that unit and
    // would otherwise pull it out of the channel it feeds.
    AttachFilters();
    // The plain emitter address has bit 0 clear, which is how FromChannel tells it from a
    // one-shot's record.
    FMOD_Channel_SetUserData(mainChannel_, this);
    MoveChannelToGroup(mainChannel_);
    ApplyChannelProperties();
    Update3D(mainChannel_, nullptr);
    if (clip != nullptr && clip->GetDecoderSource() != nullptr)
        clip->GetDecoderSource()->AttachChannel(mainChannel_);
    // The start position counts PCM samples, not milliseconds or bytes.
    FMOD_Channel_SetPosition(mainChannel_, static_cast<uint32_t>(startPosition_), kAudioTimeUnitPcm);
    sound->ScheduleEmitter(this, delayLow, delayHigh, 0);
    // From here IsPlaying reports true even though the channel is still paused and waiting for its
    // scheduled start.
    pausedFlag_ = 0;
}

// Without a clip the emitter plays its entity's first script DSP unit as its source.
void SoundEmitter::PlayDspSource() {
    CoreVector<AudioDsp*> units;
    if (!CollectFilterDsps(true, units))
        return;
    // Component order matters: if an effect filter stands before the script component in the
    // entity's list, the filter's unit is in front and the play is refused below.
    AudioDsp* unit = units.front();
    // A script unit's DSP carries the unit as its user data; a filter's carries nothing.
    void* owner = nullptr;
    FMOD_DSP_GetUserData(unit, &owner);
    if (owner == nullptr) {
        SceneEntity* entity = GetEntity();
        const CoreString text =
            entity != nullptr
                ? CoreString(
                      FormatToString("Sound emitter: the first DSP unit of entity '%s' is no script unit",
                                     entity->GetName())
                          .c_str())
                : CoreString("Sound emitter: a DSP unit without a script plays nothing");
        LogMessageForObject(text.c_str(), 0, kSoundEmitterSourceName, kSoundEmitterDspOwnerLine,
                            kLogModeRefusal, GetId());
        return;
    }
    // The script unit learns its emitter before the library can start pulling sound from it; Stop
    // sets this back to null.
    static_cast<ScriptDspUnit*>(owner)->SetPlayingEmitter(this);
    dspSource_ = unit;
    // An earlier AttachFilters may have put the unit on the effects group. It is taken off there,
    // since it now acts as a source and not as an effect.
    FMOD_DSP_Remove(unit);
    // The -1 lets the library pick a free channel, and the 1 starts it paused so that Play can
    // finish setting it up.
    ReportFailure(FMOD_System_PlayDSP(GetSoundLibrarySystem(), -1, unit, 1, &mainChannel_),
                  "Sound emitter: playing the script DSP unit: ", kSoundEmitterPlayDspLine);
    // A failed play leaves no channel whose mode could be set.
    if (mainChannel_ != nullptr)
        ReportFailure(FMOD_Channel_SetMode(mainChannel_, FMOD_3D),
                      "Sound emitter: the script DSP unit's mode: ", kSoundEmitterDspModeLine);
}

// Starts a one-shot beside the main channel without disturbing it. Each call adds its own record,
// so the same clip can overlap itself; UpdateDetached removes the record once its channel has
// ended.
void SoundEmitter::PlayDetached(SoundClip* clip, float volumeScale) {
    if (!ShouldRun()) {
        LogMessage("Sound emitter: PlayDetached on a disabled emitter or an inactive entity is ignored", 0,
                   kSoundEmitterSourceName, kSoundEmitterPlayDetachedRefusedLine, kLogModeRefusal, GetId(),
                   0);
        return;
    }
    // Nothing to play: no record, no channel.
    if (clip == nullptr)
        return;
    EnsureChannelGroups();
    auto* record = new DetachedChannelRecord{};
    record->channel = clip->PlayPaused(this);
    AttachFilters();
    // No channel was made, so nothing refers to the record and it can be freed without a stop.
    if (record->channel == nullptr) {
        FreeRecord(record);
        return;
    }
    // A record from new is aligned, so bit 0 of its address is free to serve as a tag: a record at
    // 0x1000 is stored as 0x1001. Whoever reads the user data must clear the bit before using the
    // pointer.
    FMOD_Channel_SetUserData(record->channel,
                             reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(record) | 1u));
    record->clip = clip;
    record->volumeScale = volumeScale;
    record->emitter = this;
    // Only the position is set here. The velocity and the cone direction follow with the first
    // Update3D.
    const AudioVector position = ToAudio(WorldPosition(GetEntity()));
    FMOD_Channel_Set3DAttributes(record->channel, &position, nullptr);
    // The record must be in the list before ApplyChannelProperties, which reaches one-shots
    // through detached_; added later, the new channel would start without the emitter's settings.
    detached_.push_back(record);
    ApplyChannelProperties();
    FMOD_Channel_SetPaused(record->channel, 0);
    GetSoundSystem()->AddEmitter(this);
}

// Ends everything the emitter plays and takes its units off their chains, leaving the units
// themselves alive for the next Play. It may be called with nothing playing; the filters are then
// still taken off and the sound system still told.
void SoundEmitter::Stop() {
    if (mainChannel_ != nullptr) {
        FMOD_Channel_Stop(mainChannel_);
        mainChannel_ = nullptr;
    }
    for (DetachedChannelRecord* record : detached_) {
        // The channel is stopped before its record is freed, because its user data points at the
        // record and the rolloff callback could otherwise read freed memory.
        FMOD_Channel_Stop(record->channel);
        FreeRecord(record);
    }
    detached_.clear();
    // The script unit is told that no emitter plays it any more, so it keeps no pointer to an
    // emitter that may be about to be destroyed.
    if (dspSource_ != nullptr) {
        FMOD_DSP_Remove(dspSource_);
        void* owner = nullptr;
        FMOD_DSP_GetUserData(dspSource_, &owner);
        if (owner != nullptr)
            static_cast<ScriptDspUnit*>(owner)->SetPlayingEmitter(nullptr);
        dspSource_ = nullptr;
    }
    CoreVector<AudioDsp*> units;
    CollectFilterDsps(false, units);
    for (AudioDsp* unit : units)
        ReportFailure(FMOD_DSP_Remove(unit),
                      "Sound emitter: taking a filter off: ", kSoundEmitterStopFilterLine);
    // The sound system may already be gone when an emitter is stopped late, for example from its
    // destructor.
    if (SoundSystem* sound = GetSoundSystem())
        sound->RemoveEmitter(this);
}

void SoundEmitter::PauseChannel() {
    // The flag is set even without a channel. It makes IsPlaying ask the library for the real
    // state instead of assuming that the sound plays. One-shots are left running.
    pausedFlag_ = 1;
    if (mainChannel_ != nullptr)
        FMOD_Channel_SetPaused(mainChannel_, 1);
}

void SoundEmitter::PauseDetached() {
    for (DetachedChannelRecord* record : detached_)
        FMOD_Channel_SetPaused(record->channel, 1);
}

void SoundEmitter::UnpauseDetached() {
    for (DetachedChannelRecord* record : detached_)
        FMOD_Channel_SetPaused(record->channel, 0);
}

// A finished channel is an invalid handle: its paused query fails, so it never counts as playing.
bool SoundEmitter::IsPlaying() {
    if (mainChannel_ == nullptr)
        return false;
    AudioBool playing = 0;
    AudioBool paused = 0;
    FMOD_Channel_IsPlaying(mainChannel_, &playing);
    if (FMOD_Channel_GetPaused(mainChannel_, &paused) != kAudioOk)
        return false;
    // With the flag at 0 a valid handle is enough. A channel still waiting for its scheduled start
    // is paused in the library, yet it must count as playing or PlayOnEnable would start it again.
    if (pausedFlag_ == 0)
        return true;
    // After PauseChannel the library decides. When Play resumes the channel the flag stays 1, but
    // the channel is no longer paused, so the answer is true again.
    return playing && !paused;
}

void SoundEmitter::PlayOnEnable() {
    // ShouldRun is tested here as well as in Play, so that an emitter which may not run is passed
    // over quietly instead of logging a refusal.
    if (startWhenEnabled_ != 0 && IsWorldRunning() && !IsPlaying() && ShouldRun())
        Play(0, 0);
}

void SoundEmitter::SetClip(SoundClip* clip) {
    // Setting the same clip again leaves the sound running. A different clip stops the main
    // channel and the one-shots, and the new clip is not started until Play is called.
    if (clip == GetClip())
        return;
    Stop();
    clip_.Set(clip);
}

SoundClip* SoundEmitter::GetClip() const {
    return clip_.GetAs<SoundClip>();
}

// --- Groups and filters ---

void SoundEmitter::EnsureChannelGroups() {
    SoundSystem* sound = GetSoundSystem();
    AudioSystem* system = sound != nullptr ? sound->GetLibrarySystem() : nullptr;
    // Before start-up there is nothing to make the groups on; the restart's post-load makes them.
    if (system == nullptr)
        return;
    // Each group is made only when missing, so repeated calls are cheap and a group that could not
    // be made is tried again next time.
    if (bypassGroup_ == nullptr)
        ReportFailure(FMOD_System_CreateChannelGroup(system, "emitter bypass", &bypassGroup_),
                      "Sound emitter: making the bypass group: ", kSoundEmitterBypassGroupLine);
    if (effectsGroup_ == nullptr)
        ReportFailure(FMOD_System_CreateChannelGroup(system, "emitter effects", &effectsGroup_),
                      "Sound emitter: making the effects group: ", kSoundEmitterEffectsGroupLine);
    if (bypassGroup_ == nullptr || effectsGroup_ == nullptr)
        return;
    // The bypass group's parent stands for both, as the two groups are always moved together
    // below. The target is worked out afresh on every call, so a changed groupChoice_ is picked up
    // here.
    AudioChannelGroup* parent = nullptr;
    FMOD_ChannelGroup_GetParentGroup(bypassGroup_, &parent);
    const bool second = groupChoice_ != 0;
    AudioChannelGroup* target = second ? sound->GetSecondGroup() : sound->GetMainGroup();
    if (parent == target)
        return;
    ReportFailure(FMOD_ChannelGroup_AddGroup(target, bypassGroup_),
                  "Sound emitter: parenting the bypass group: ",
                  second ? kSoundEmitterSecondParentBypassLine : kSoundEmitterMainParentBypassLine);
    ReportFailure(FMOD_ChannelGroup_AddGroup(target, effectsGroup_),
                  "Sound emitter: parenting the effects group: ",
                  second ? kSoundEmitterSecondParentEffectsLine : kSoundEmitterMainParentEffectsLine);
}

void SoundEmitter::ReleaseChannelGroups() {
    if (bypassGroup_ != nullptr)
        ReportFailure(FMOD_ChannelGroup_Release(bypassGroup_),
                      "Sound emitter: releasing the bypass group: ", kSoundEmitterReleaseBypassLine);
    // The handle is cleared even when the release fails, so EnsureChannelGroups makes a new group
    // rather than using the old handle.
    bypassGroup_ = nullptr;
    if (effectsGroup_ != nullptr)
        ReportFailure(FMOD_ChannelGroup_Release(effectsGroup_),
                      "Sound emitter: releasing the effects group: ", kSoundEmitterReleaseEffectsLine);
    effectsGroup_ = nullptr;
}

void SoundEmitter::MoveChannelToGroup(AudioChannel* channel) {
    AudioChannelGroup* wanted = bypassEffects_ != 0 ? bypassGroup_ : effectsGroup_;
    AudioChannelGroup* current = nullptr;
    // An ended channel fails the query and is left alone, and a channel already in the wanted
    // group is not moved again.
    if (FMOD_Channel_GetChannelGroup(channel, &current) != kAudioOk || current == wanted)
        return;
    ReportFailure(FMOD_Channel_SetChannelGroup(channel, wanted),
                  "Sound emitter: moving a channel to its group: ", kSoundEmitterMoveGroupLine);
}

// Appends the units in component order and reports whether the list holds any, so callers pass an
// empty list. The create flag governs script components only: a filter's unit is made on either
// setting. Units that could not be made are left out, so the list never holds null.
bool SoundEmitter::CollectFilterDsps(bool create, CoreVector<AudioDsp*>& units) {
    auto keep = [&](AudioDsp* unit) {
        if (unit != nullptr)
            units.push_back(unit);
    };
    ForEachUnitOwner(
        GetEntity(), [&](SoundEffectFilter* filter) { keep(filter->GetOrCreateDsp()); },
        [&](ScriptComponent* script) { keep(create ? script->GetOrCreateDsp() : script->GetDsp()); });
    return !units.empty();
}

void SoundEmitter::AttachFilters() {
    // Without the effects group there is no chain to attach to, and no units are made either.
    if (effectsGroup_ == nullptr)
        return;
    CoreVector<AudioDsp*> units;
    CollectFilterDsps(true, units);
    for (AudioDsp* unit : units) {
        if (unit == dspSource_)
            continue;
        // Taking each unit off before adding it makes the call repeatable: Play, PlayDetached and
        // the component message can all run it without a unit ending up in the chain twice.
        ReportFailure(FMOD_DSP_Remove(unit),
                      "Sound emitter: taking a filter off: ", kSoundEmitterRemoveFilterLine);
        ReportFailure(FMOD_ChannelGroup_AddDSP(effectsGroup_, unit, nullptr),
                      "Sound emitter: attaching a filter: ", kSoundEmitterAddFilterLine);
    }
}

// --- Per-frame work ---

bool SoundEmitter::Update3D(AudioChannel* channel, DetachedChannelRecord* /*record*/) {
    AudioBool playing = 0;
    // Only an invalid handle counts as gone. A channel that is merely paused is still placed,
    // which Play relies on before the first sound.
    if (channel == nullptr || FMOD_Channel_IsPlaying(channel, &playing) == kAudioErrInvalidHandle)
        return false;
    SceneEntity* entity = GetEntity();
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    const Vector3 position = WorldPosition(entity);
    Vector3 velocity;
    auto* body =
        entity != nullptr
            ? static_cast<RigidBodyComponent*>(entity->QueryComponentDerivedFrom(RigidBodyComponent::kTypeId))
            : nullptr;
    // A rigid body gives its own velocity; otherwise it is the distance moved since the last
    // placing over the frame time. Moving 0.5 units in a 0.02 s frame gives 0.5 x 50 = 25 units
    // per second, which feeds the doppler effect.
    if (body != nullptr)
        velocity = body->GetVelocity();
    else
        velocity = (position - previousPosition_) * FrameClock::Instance().GetInverseDeltaTime();
    const Float4 rotation = transform != nullptr ? transform->GetWorldRotation() : Float4::IdentityRotation();
    const AudioVector direction = ToAudio(NormalizeOrFallback(RotateForwardAxis(rotation)));
    FMOD_Channel_Set3DConeOrientation(channel, &direction);
    const AudioVector audioPosition = ToAudio(position);
    const AudioVector audioVelocity = ToAudio(velocity);
    FMOD_Channel_Set3DAttributes(channel, &audioPosition, &audioVelocity);
    SoundSystem* sound = GetSoundSystem();
    // With no listener there is no distance to measure, so pan level, spread and cutoff keep their
    // last values.
    if (SoundListener* listener = sound != nullptr ? sound->GetFirstListener() : nullptr) {
        // The curves are keyed by a fraction of the maximum distance, which must not be zero: 50
        // units away with a maximum of 200 gives t = 0.25, and t passes 1 beyond the maximum.
        const float t = VectorLength(position - listener->GetLastPosition()) / maxDistance_;
        FMOD_Channel_Set3DPanLevel(channel, SampleDistanceCurve(panLevelCurve_, t));
        if (GetClip() != nullptr)
            FMOD_Channel_Set3DSpread(channel, SampleDistanceCurve(spreadCurve_, t) * kEmitterSpreadScale);
        auto* lowPass =
            entity != nullptr
                ? static_cast<LowPassEffect*>(entity->QueryComponentDerivedFrom(LowPassEffect::kTypeId))
                : nullptr;
        // A curve with a single key is constant, so the filter's own cutoff is left as set. With
        // more keys, a curve value of 0 gives the base cutoff and 1 gives the base less the whole
        // span.
        if (lowPass != nullptr && lowPass->DistanceCurve().GetKeyCount() > 1) {
            lowPass->SetCutoff(kEmitterCutoffBase -
                               SampleDistanceCurve(lowPass->DistanceCurve(), t) * kEmitterCutoffSpan);
            // The new cutoff is sent now; otherwise it would wait for the filter component's own
            // update.
            lowPass->PushParameters();
        }
    }
    previousPosition_ = position;
    return true;
}

void SoundEmitter::UpdateDetached() {
    if (!ShouldRun())
        return;
    // A removal moves the following records down, so the same position is examined again.
    size_t i = 0;
    while (i < detached_.size()) {
        DetachedChannelRecord* record = detached_[i];
        // Starts at 1 so that a query which fails without writing an answer does not end the
        // one-shot by itself; Update3D then detects an invalid handle.
        AudioBool playing = 1;
        FMOD_Channel_IsPlaying(record->channel, &playing);
        if (playing && Update3D(record->channel, record)) {
            ++i;
            continue;
        }
        FMOD_Channel_Stop(record->channel);
        FreeRecord(record);
        detached_.erase(detached_.begin() + static_cast<ptrdiff_t>(i));
    }
    if (mainChannel_ == nullptr)
        return;
    AudioBool paused = 0;
    // The library recycled the finished channel: forget it, report nothing.
    if (FMOD_Channel_GetPaused(mainChannel_, &paused) == kAudioErrInvalidHandle) {
        mainChannel_ = nullptr;
        return;
    }
    // A paused main channel is not moved. The handle was checked just above, so the result of
    // Update3D is not needed here.
    if (!paused)
        Update3D(mainChannel_, nullptr);
}

// The phase is chosen once: an entity under a rigid body is placed by physics before the first
// pass, everything else by the time of the second (the sound system's UpdateComponents says why).
void SoundEmitter::RunUpdatePhase(int32_t phase) {
    SceneEntity* entity = GetEntity();
    if (entity == nullptr)
        return;
    // Zero means that no phase has been chosen yet. The choice needs the entity, so it waits for
    // the first update that has one.
    if (updatePhase_ == 0)
        updatePhase_ = SoundSystem::ChooseUpdatePhase(entity);
    // Both passes come through here each frame, and this test lets only one of them do the work.
    if (updatePhase_ == phase)
        UpdateDetached();
}

void SoundEmitter::UpdateComponent() {
    RunUpdatePhase(kSoundSystemRigidBodyPhase);
}

void SoundEmitter::UpdateComponentSecondPhase() {
    RunUpdatePhase(kSoundSystemOtherPhase);
}

// --- Life cycle ---

void SoundEmitter::OnPostLoad(int32_t mode) {
    SceneEntity* entity = GetEntity();
    // The groups come before ApplyChannelProperties so that the settings find them in place. An
    // inactive entity makes none until it is played or loaded while active.
    if (IsEntityActive(entity))
        EnsureChannelGroups();
    ApplyChannelProperties();
    // Sets the starting point for the velocity worked out in Update3D. Otherwise the step from a
    // stale position to the loaded one would count as one frame's movement and be heard as a
    // doppler jump.
    if (IsEntityActive(entity) && (mode & 0xd) != 0)
        previousPosition_ = WorldPosition(entity);
    EnableableComponent::OnPostLoad(mode);
}

void SoundEmitter::OnDeactivate(int32_t mode) {
    if (mode == 1)
        return;
    EnableableComponent::OnDeactivate(mode);
    // The groups are not lost for good: the next Play, PlayDetached or post-load on an active
    // entity makes them again.
    ReleaseChannelGroups();
}

void SoundEmitter::Shutdown() {
    // Stop comes first, so that the units are off their channel and group before they are
    // released. It may itself make a missing filter unit, which the release below then also
    // covers.
    Stop();
    ForEachUnitOwner(
        GetEntity(), [](SoundEffectFilter* filter) { filter->ReleaseDsp(); },
        [](ScriptComponent* script) {
            if (ScriptAudioUnit* unit = script->GetAudioUnit())
                unit->Release();
        });
    ReleaseChannelGroups();
}

void SoundEmitter::AddToManager() {
    PlayOnEnable();
}

void SoundEmitter::RemoveFromManager() {
    // Disabling ends the sound rather than pausing it, so enabling the emitter again starts from
    // startPosition_ and not from where it was cut off.
    Stop();
}
