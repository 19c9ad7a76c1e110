/*
 * Starts, restarts and closes the FMOD system behind the sound, and drives the linked listeners,
 * emitters and reverb regions every frame. Update makes the library on first use, restarts it when
 * the requested and applied speaker modes differ, and pushes volume and 3D settings.
 * UpdateComponents then starts scheduled emitters, runs the first pass and updates the library;
 * UpdateComponentsSecondPhase runs the second pass. A restart is Shutdown followed by Initialize
 * on the same system object, after which clips, scripts, emitters, listeners and regions rebuild
 * what they lost.
 */
#include "audio/sound_system.h"

#include <algorithm>
#include <vector>

#include "audio/dsp_clock_words.h"
#include "audio/reverb_region.h"
#include "audio/script_sample_buffers.h"
#include "audio/sound_clip.h"
#include "audio/sound_emitter.h"
#include "audio/sound_listener.h"
#include "core/entities/rigid_body_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/managers/manager_table.h"
#include "core/memory/memory_system.h"
#include "core/objects/object_registry.h"
#include "core/scripting/script_component.h"
#include "services/log/log_service.h"
#include "services/strings/path_base_name.h"

LODESTAR_IMPLEMENT_CLASS_AT(SoundSystem, kManagerSlotClassNames[kManagerSlotSound], kClassConcrete,
                            &DoNothing, &DoNothing, "sound_system.cpp", kSoundSystemFactoryLine)

namespace {

constexpr const char* kMainGroupName = "sound main";
constexpr const char* kSecondGroupName = "sound second";
constexpr const char* kSpareGroupName = "sound spare";
constexpr int32_t kDspBlockFrames = 1024;
// Passed to FMOD as game units per metre, so one world unit counts as one metre for doppler.
constexpr float kDistanceFactor = 1.0f;

// Every live object of the class (derived ones too), looked up afresh because a step may destroy
// or create clips.
template <class T, class Fn> void ForEachLive(Fn fn) {
    // The list is taken once per call: an object that fn creates is not visited until a later call
    // looks again.
    std::vector<BaseObject*> live;
    FindObjectPointersOfClass(T::kTypeId, &live, false);
    for (BaseObject* object : live)
        fn(static_cast<T*>(object));
}

// Takes the pointer by reference so the caller's member becomes null; a second Shutdown then skips
// the group.
void ReleaseGroup(AudioChannelGroup*& group) {
    if (group == nullptr)
        return;
    FMOD_ChannelGroup_Release(group);
    group = nullptr;
}

// A null entity counts as having no body, which lets ChooseUpdatePhase pass its argument straight
// in.
bool HasRigidBody(const SceneEntity* entity) {
    return entity != nullptr && entity->QueryComponentDerivedFrom(RigidBodyComponent::kTypeId) != nullptr;
}

} // namespace

SoundSystem* CreateSoundSystem(MemCategory category, int32_t creationMode) {
    return static_cast<SoundSystem*>(SoundSystem::Factory(category, creationMode));
}

AudioSystem* GetSoundLibrarySystem() {
    SoundSystem* sound = GetSoundSystem();
    return sound != nullptr ? sound->GetLibrarySystem() : nullptr;
}

// system_ is set only when the lock succeeded, so the destructor unlocks exactly what was locked,
// and on the same system object.
SoundMixerLock::SoundMixerLock() {
    AudioSystem* system = GetSoundLibrarySystem();
    if (system != nullptr && FMOD_System_LockDSP(system) == kAudioOk)
        system_ = system;
}

SoundMixerLock::~SoundMixerLock() {
    if (system_ != nullptr)
        FMOD_System_UnlockDSP(system_);
}

// The slot's type is checked before the cast, so an empty slot or a manager of another class gives
// null.
SoundSystem* GetSoundSystem() {
    ManagerBase* manager = GetManagerFromSlot(kManagerSlotSound);
    if (manager == nullptr || !IsDerivedFrom(manager->GetTypeId(), SoundSystem::kTypeId))
        return nullptr;
    return static_cast<SoundSystem*>(manager);
}

SoundSystem::SoundSystem(MemCategory category, int32_t creationMode)
    : GlobalManagerBase(category, creationMode) {}

// Shutdown must come first: it has the components and groups let go of the library and closes it,
// and only then is the system object itself released.
SoundSystem::~SoundSystem() {
    Shutdown();
    if (system_ != nullptr)
        FMOD_System_Release(system_);
    system_ = nullptr;
    reverbRegions.Clear();
    recordDevices.clear();
    scheduledEmitters.Clear();
    listeners.Clear();
    pausedEmitters.Clear();
    emitters.Clear();
}

// True only for kAudioOk, so start-up steps can be chained with || and stop at the first failure.
// A success leaves the last recorded error as it was.
bool SoundSystem::CheckResult(AudioResult result, const char* callerText) {
    if (result == kAudioOk)
        return true;
    RecordFailure(result);
    LogAudioFailure(callerText, result, PathBaseName(__FILE__), kSoundSystemCheckResultLine);
    return false;
}

void SoundSystem::RecordFailure(AudioResult result) {
    lastErrorText_ = AudioResultText(result);
    lastErrorCode_ = result;
}

// Each step stops the start-up at its first failure and leaves what it made in place: the next
// Update or restart takes it from there without making the library system again.
bool SoundSystem::Initialize() {
    AudioLibrary::PreCreateSetting(0);
    // After a Shutdown the system object still exists, closed; it is kept, and PrepareOutput opens
    // it again with FMOD_System_Init.
    if (system_ == nullptr &&
        !CheckResult(FMOD_System_Create(&system_), "Sound start-up: making the library system: "))
        return false;
    if (!PrepareOutput())
        return false;
    // These steps depend on their order: the library is already running from PrepareOutput, and
    // both the parent and the child group must exist before AddGroup joins them.
    if (!CheckResult(
            FMOD_System_SetStreamBufferSize(system_, kSoundSystemStreamBufferBytes, kAudioTimeUnitRawBytes),
            "Sound start-up: setting the stream buffer size: ") ||
        !CheckResult(FMOD_System_SetCallback(system_, &SoundSystem::OnDeviceListChanged),
                     "Sound start-up: setting the device callback: ") ||
        !CheckResult(FMOD_System_Set3DRolloffCallback(system_, &SoundEmitter::RolloffCallback),
                     "Sound start-up: setting the rolloff callback: ") ||
        !CheckResult(FMOD_System_CreateChannelGroup(system_, kMainGroupName, &mainGroup_),
                     "Sound start-up: making the main channel group: ") ||
        !CheckResult(FMOD_System_GetMasterChannelGroup(system_, &masterGroup_),
                     "Sound start-up: fetching the master channel group: ") ||
        !CheckResult(FMOD_ChannelGroup_AddGroup(masterGroup_, mainGroup_),
                     "Sound start-up: hanging the main group under the master group: ") ||
        !CheckResult(FMOD_System_CreateChannelGroup(system_, kSecondGroupName, &secondGroup_),
                     "Sound start-up: making the second channel group: ") ||
        !CheckResult(FMOD_ChannelGroup_AddGroup(masterGroup_, secondGroup_),
                     "Sound start-up: hanging the second group under the master group: ") ||
        !CheckResult(FMOD_System_CreateChannelGroup(system_, kSpareGroupName, &spareGroup_),
                     "Sound start-up: making the spare channel group: "))
        return false;
    FMOD_ChannelGroup_SetVolume(secondGroup_, 1.0f);
    // Overwrites the mode PrepareOutput settled on. Update restarts whenever applied and requested
    // differ, so with a request of 6 on a driver of 3, leaving 3 here would restart the sound on
    // every Update; storing 6 ends that. From here on the field means the request last served, not
    // the driver's layout.
    appliedSpeakerMode = requestedSpeakerMode;

    uint32_t blockFrames = kDspBlockFrames;
    int32_t outputChannels = 0;
    int32_t maxInputChannels = 0;
    FMOD_System_GetDSPBufferSize(system_, &blockFrames, nullptr);
    FMOD_System_GetSoftwareFormat(system_, nullptr, nullptr, &outputChannels, &maxInputChannels, nullptr,
                                  nullptr);
    // One mixer block must fit at the larger of the two channel counts: 1024 frames with 2 outputs
    // and 8 input channels give a size of 1024 * 8 = 8192.
    const int32_t widest = std::max(outputChannels, maxInputChannels);
    void* memory = MemorySystem::Allocate(sizeof(ScriptSampleBuffers), alignof(ScriptSampleBuffers),
                                          kMemCategoryGlobalManagers, 0, PathBaseName(__FILE__), __LINE__);
    // If the allocation fails, start-up still succeeds and GetScriptSampleBuffers returns null.
    if (memory != nullptr)
        scriptSampleBuffers_ = new (memory)
            ScriptSampleBuffers(kScriptSampleFirstSize, static_cast<int32_t>(blockFrames) * widest);
    return true;
}

bool SoundSystem::PrepareOutput() {
    int32_t driverCount = 0;
    if (!CheckResult(FMOD_System_GetNumDrivers(system_, &driverCount),
                     "Sound start-up: counting output drivers: "))
        return false;
    // A machine without an output device still gets a running library, so the rest of the sound
    // code needs no special case for it.
    if (driverCount == 0 && !CheckResult(FMOD_System_SetOutput(system_, kAudioOutputNoSound),
                                         "Sound start-up: choosing no sound: "))
        return false;
    int32_t driver = 0;
    FMOD_System_GetDriver(system_, &driver);
    if (!CheckResult(FMOD_System_GetDriverCaps(system_, driver, &driverCaps, nullptr, &driverSpeakerMode),
                     "Sound start-up: asking the output driver what it renders: "))
        return false;
    // A driver with fewer speakers renders the request in its own layout; the matrix mode carries
    // surround in stereo, so any driver takes it.
    appliedSpeakerMode = requestedSpeakerMode;
    // Modes are compared by value: request 6 on a driver of 3 applies 3, while request 3 on a
    // driver of 6 stays 3.
    if (driverSpeakerMode < requestedSpeakerMode && requestedSpeakerMode != kAudioSpeakerModeMatrix)
        appliedSpeakerMode = driverSpeakerMode;
    AudioResult result = FMOD_System_SetSpeakerMode(system_, appliedSpeakerMode);
    // A refused mode is logged here and not passed to CheckResult, because stereo gets a second
    // try; only that second result can stop the start-up.
    if (result != kAudioOk) {
        LogMessageForObject("Sound start-up: the output refuses the speaker mode; the sound starts in stereo",
                            0, PathBaseName(__FILE__), kSoundSystemSpeakerModeLine, kLogModeError, 0);
        result = FMOD_System_SetSpeakerMode(system_, kAudioSpeakerModeStereo);
    }
    // The speaker mode has to be set before FMOD_System_Init, as FMOD does not accept a change on
    // a running system.
    return CheckResult(result, "Sound start-up: setting the speaker mode: ") &&
           CheckResult(FMOD_System_Init(system_, kSoundSystemChannelCount, 0, nullptr),
                       "Sound start-up: starting the library: ");
}

void SoundSystem::Update() {
    if (system_ == nullptr) {
        Initialize();
        paused = 0;
        // system_ is still null only when creating it failed; the next Update tries again.
        if (system_ == nullptr)
            return;
    }
    // Catches a mode written straight into the public field; SetSpeakerMode restarts at once by
    // itself.
    if (appliedSpeakerMode != requestedSpeakerMode) {
        Reinitialize();
        if (system_ == nullptr)
            return;
    }
    appliedMasterVolume = masterVolume;
    // Master volume reaches the main group only; the second group keeps the 1.0 set at start-up.
    // Pushing the settings on every call means that changing the public fields needs no setter.
    FMOD_ChannelGroup_SetVolume(mainGroup_, masterVolume);
    FMOD_System_Set3DSettings(system_, dopplerScale, kDistanceFactor, rolloffScale);
}

void SoundSystem::SetSpeakerMode(int32_t mode) {
    requestedSpeakerMode = mode;
    if (requestedSpeakerMode != appliedSpeakerMode)
        Reinitialize();
}

// The stored master volume stays, so the next Update pushes it again.
void SoundSystem::SetVolume(float volume) {
    if (system_ == nullptr)
        return;
    FMOD_ChannelGroup_SetVolume(mainGroup_, volume);
    appliedMasterVolume = volume;
}

// Rebuilds in dependency order after the restart. Listeners come after Initialize because
// AttachFilters returns early without a master group. Shutdown strips all live listeners and
// regions, but only linked ones are restored here; an unlinked listener attaches its filters when
// AddToManager runs.
void SoundSystem::Reinitialize() {
    Shutdown();
    Initialize();
    ForEachLive<SoundClip>([](SoundClip* clip) { clip->ReloadAfterReinit(); });
    ForEachLive<ScriptComponent>([](ScriptComponent* script) {
        // The unit of a disabled script is still made but bypassed, so it passes the sound through
        // unchanged.
        if (AudioDsp* dsp = script->GetOrCreateDsp())
            FMOD_DSP_SetBypass(dsp, script->GetEnabled() ? 0 : 1);
    });
    ForEachLive<SoundEmitter>([](SoundEmitter* emitter) { emitter->PostLoad(0); });
    for (IntrusiveListNode* node = listeners.First(); node != nullptr; node = listeners.Next(node))
        SoundListener::FromListNode(node)->AttachFilters();
    for (IntrusiveListNode* node = reverbRegions.First(); node != nullptr; node = reverbRegions.Next(node))
        ReverbRegion::FromRegionNode(node)->CreateReverb();
}

// The library system survives: only Reinitialize starts it again, without making a new one.
void SoundSystem::Shutdown() {
    // Users go before what they use: emitters, filters and reverbs first, then the groups, then
    // the clips' sounds, and the library is closed last.
    if (system_ != nullptr) {
        ForEachLive<SoundEmitter>([](SoundEmitter* emitter) { emitter->Shutdown(); });
        ForEachLive<SoundListener>([](SoundListener* listener) { listener->DetachFilters(); });
        ForEachLive<ReverbRegion>([](ReverbRegion* region) { region->ReleaseReverb(); });
        ReleaseGroup(spareGroup_);
        ReleaseGroup(mainGroup_);
        ReleaseGroup(secondGroup_);
        ReleaseGroup(masterGroup_);
        ForEachLive<SoundClip>([](SoundClip* clip) { clip->ReleaseSound(); });
        FMOD_System_Close(system_);
    }
    // Freed after the close, when mixing has stopped, and also when there was never a system. The
    // object was built by placement new, so its destructor is called by hand before the memory
    // goes back to the same category.
    if (scriptSampleBuffers_ != nullptr) {
        scriptSampleBuffers_->~ScriptSampleBuffers();
        MemorySystem::Deallocate(scriptSampleBuffers_, kMemCategoryGlobalManagers);
        scriptSampleBuffers_ = nullptr;
    }
}

namespace {

// Each element's update may unlink it (an emitter whose channel is gone stays, but a component
// destroyed by a script call leaves): the next node is read before the body runs.
template <class Owner, class Fn>
void ForEachInList(IntrusiveList& list, Owner* (*ownerOf)(IntrusiveListNode*), Fn fn) {
    // The body may unlink or move the element it is given, even onto another list, but it must
    // leave the following element linked, since the walk continues from there.
    IntrusiveListNode* node = list.First();
    while (node != nullptr) {
        IntrusiveListNode* next = list.Next(node);
        fn(ownerOf(node));
        node = next;
    }
}

} // namespace

// Listeners and emitters each work in one of the two passes (ChooseUpdatePhase): those moved by
// physics in the first, everything else in the second, when the frame has placed it.
void SoundSystem::UpdateComponents() {
    if (system_ == nullptr)
        return;
    // Runs before the walks so that an emitter started now joins the emitter list in time for this
    // frame's first pass.
    StartScheduledEmitters();
    // Listeners go before emitters, so emitters in the same pass measure distance from the
    // position just stored.
    ForEachInList(listeners, &SoundListener::FromListNode, [](SoundListener* l) { l->UpdateComponent(); });
    ForEachInList(emitters, &SoundEmitter::FromListNode, [](SoundEmitter* e) { e->UpdateComponent(); });
    ForEachInList(reverbRegions, &ReverbRegion::FromRegionNode,
                  [](ReverbRegion* r) { r->UpdateComponent(); });
    // Comes after the first-pass changes so the library takes them in at once; what the second
    // pass sets waits for the next call.
    FMOD_System_Update(system_);
}

void SoundSystem::UpdateComponentsSecondPhase() {
    if (system_ == nullptr)
        return;
    ForEachInList(listeners, &SoundListener::FromListNode,
                  [](SoundListener* l) { l->UpdateComponentSecondPhase(); });
    ForEachInList(emitters, &SoundEmitter::FromListNode,
                  [](SoundEmitter* e) { e->UpdateComponentSecondPhase(); });
}

void SoundSystem::StartScheduledEmitters() {
    uint32_t high = 0;
    uint32_t low = 0;
    // The clock is read once for the whole batch, so emitters with equal delays get the same start
    // time and begin together.
    FMOD_System_GetDSPClock(system_, &high, &low);
    ForEachInList(scheduledEmitters, &SoundEmitter::FromScheduleNode, [&](SoundEmitter* emitter) {
        AudioChannel* channel = emitter->GetMainChannel();
        const uint64_t delay = emitter->GetScheduleDelay();
        // A delay of zero sets no start time; the channel simply begins when it is unpaused.
        if (delay != 0) {
            const DspClockWords start = AddDspClockDelay({high, low}, static_cast<uint32_t>(delay >> 32),
                                                         static_cast<uint32_t>(delay));
            FMOD_Channel_SetDelay(channel, kAudioDelayDspClockStart, start.high, start.low);
        }
        // Unpausing follows the delay; the other way round, the channel could sound before its
        // start time. An emitter whose own paused flag is set stays paused, yet still moves to the
        // emitter list.
        FMOD_Channel_SetPaused(channel, emitter->GetPausedFlag() ? 1 : 0);
        emitters.PushBack(emitter->GetListNode());
    });
    // The loop moves the list nodes, not the schedule nodes it walks along, so the scheduled list
    // is emptied in one go here.
    scheduledEmitters.Clear();
}

void SoundSystem::SetPaused(bool pause) {
    paused = pause ? 1 : 0;
    if (pause) {
        ForEachInList(emitters, &SoundEmitter::FromListNode, [&](SoundEmitter* emitter) {
            if (emitter->IsPlaying()) {
                emitter->PauseChannel();
                // Emitters and paused emitters share one node, so this takes the emitter off the
                // emitter list, and the update passes skip it while paused. A second pause
                // therefore does not meet it again.
                pausedEmitters.PushBack(emitter->GetListNode());
            }
            emitter->PauseDetached();
        });
        return;
    }
    // Only emitters moved here by a pause are played on; those that were silent at that moment are
    // not started.
    ForEachInList(pausedEmitters, &SoundEmitter::FromListNode, [](SoundEmitter* e) { e->Play(0, 0); });
    ForEachInList(emitters, &SoundEmitter::FromListNode, [](SoundEmitter* e) { e->UnpauseDetached(); });
}

void SoundSystem::AddEmitter(SoundEmitter* emitter) {
    emitters.PushBack(emitter->GetListNode());
}

void SoundSystem::RemoveEmitter(SoundEmitter* emitter) {
    // The first node covers the emitter and paused lists, the second the scheduled list, so the
    // caller need not know where the emitter is.
    IntrusiveList::Unlink(emitter->GetListNode());
    IntrusiveList::Unlink(emitter->GetScheduleNode());
}

void SoundSystem::ScheduleEmitter(SoundEmitter* emitter, uint32_t delayLow, uint32_t delayHigh,
                                  uint32_t flags) {
    // Off the emitter list until StartScheduledEmitters puts it back, so the update passes leave
    // it alone before its start.
    IntrusiveList::Unlink(emitter->GetListNode());
    // Joins the two words into one 64-bit delay: high 1 and low 5 give 0x100000005, which
    // StartScheduledEmitters splits again.
    emitter->SetSchedule((static_cast<uint64_t>(delayHigh) << 32) | delayLow, flags);
    scheduledEmitters.PushBack(emitter->GetScheduleNode());
}

void SoundSystem::AddListener(SoundListener* listener) {
    listeners.PushBack(listener->GetListNode());
}

void SoundSystem::RemoveListener(SoundListener* listener) {
    // Must accept a listener that is already unlinked: its destructor calls this even after
    // RemoveFromManager has done so.
    IntrusiveList::Unlink(listener->GetListNode());
}

// New listeners are added at the back, so the last node is the newest. It is also the last to
// write its attributes within a pass, which makes it the one heard.
SoundListener* SoundSystem::GetFirstListener() const {
    IntrusiveListNode* last = listeners.Last();
    return last != nullptr ? SoundListener::FromListNode(last) : nullptr;
}

void SoundSystem::AddReverbRegion(ReverbRegion* region) {
    reverbRegions.PushBack(region->GetRegionNode());
}

void SoundSystem::RemoveReverbRegion(ReverbRegion* region) {
    IntrusiveList::Unlink(region->GetRegionNode());
}

void SoundSystem::SetListenerAttributes(const AudioVector& position, const AudioVector& velocity,
                                        const AudioVector& forward, const AudioVector& up) {
    if (system_ == nullptr)
        return;
    // Every listener writes to the same FMOD listener, index 0, so a later call replaces an
    // earlier one.
    FMOD_System_Set3DListenerAttributes(system_, 0, &position, &velocity, &forward, &up);
}

// A body moved by physics has its place before the first pass; everything else is placed by the
// time of the second.
int32_t SoundSystem::ChooseUpdatePhase(SceneEntity* entity) {
    if (HasRigidBody(entity))
        return kSoundSystemRigidBodyPhase;
    TransformComponent* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    // The condition steps to the parent before testing, so the entity checked above is not checked
    // again. A camera without a body under a car that has one gets the rigid-body phase; a null
    // entity falls through to the other phase.
    while (transform != nullptr && (transform = transform->GetParent()) != nullptr) {
        if (HasRigidBody(transform->GetEntity()))
            return kSoundSystemRigidBodyPhase;
    }
    return kSoundSystemOtherPhase;
}
