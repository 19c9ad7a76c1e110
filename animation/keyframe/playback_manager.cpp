/*
 * Ticks the listed clip players with one time value taken at the start of the call, and visits the
 * manager's stored form. UpdateAll empties the list chosen by the clock's phase flag into a local
 * one, then returns players to it one at a time from the front, which keeps their order. The lists
 * are run-time state that no VisitFields overload visits.
 */
#include "animation/keyframe/playback_manager.h"

#include "animation/keyframe/clip_player_component.h"
#include "core/managers/manager_table.h"
#include "core/serialization/field_visitors.h"
#include "services/frame_clock/frame_clock.h"
#include "services/serialization/empty_visit_fields.h"

LODESTAR_IMPLEMENT_CLASS_AT(PlaybackManager, kManagerSlotClassNames[kManagerSlotPlayback], kClassConcrete,
                            nullptr, nullptr, "playback_manager.cpp", kPlaybackManagerFactoryLine)

PlaybackManager* CreatePlaybackManager(MemCategory category, int32_t creationMode) {
    return static_cast<PlaybackManager*>(PlaybackManager::Factory(category, creationMode));
}

PlaybackManager::PlaybackManager(MemCategory category, int32_t creationMode)
    : GlobalManagerBase(category, creationMode) {}

PlaybackManager::~PlaybackManager() {
    secondList_.Clear();
    firstList_.Clear();
}

PlaybackManager* PlaybackManager::Instance() {
    ManagerBase* manager = GetManagerFromSlot(kManagerSlotPlayback);
    // The type check guards the cast below: an object of another class in the slot is answered
    // with null, as an empty slot is.
    if (manager == nullptr || !IsDerivedFrom(manager->GetTypeId(), kTypeId))
        return nullptr;
    return static_cast<PlaybackManager*>(manager);
}

void PlaybackManager::UpdateAll() {
    FrameClock& clock = FrameClock::Instance();
    const double now = clock.GetTime();
    IntrusiveList& list = clock.IsSecondPhase() ? secondList_ : firstList_;
    // Each player is back on the list before it ticks, so whatever its tick does to its own
    // membership (or to others') leaves this walk over what remains intact.
    IntrusiveList pending;
    pending.TakeAll(list);
    // First is asked anew on each round because a tick may unlink players still pending; PushBack
    // moving the node out of pending is what ends the loop.
    while (IntrusiveListNode* node = pending.First()) {
        list.PushBack(node);
        ClipPlayerNode::OwnerOf(node)->TickFromManager(now);
    }
    pending.Clear();
}

void PlaybackManager::VisitFields(SchemaPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { EmptyVisitFields(pass); });
}

// The class stores nothing, so this pass only visits the base; the schema and tolerant passes also
// visit the class by name, with no fields.
void PlaybackManager::VisitFields(NativeReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
}

void PlaybackManager::VisitFields(SwappedReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
}

void PlaybackManager::VisitFields(NativeWritePass& pass) {
    GlobalManagerBase::VisitFields(pass);
}

void PlaybackManager::VisitFields(TolerantReadPass& pass) {
    GlobalManagerBase::VisitFields(pass);
    VisitClassTop(pass, StaticTypeName(), this, [&] { EmptyVisitFields(pass); });
}

void PlaybackManager::VisitFields(ReferenceRemapPass& pass) {
    GlobalManagerBase::VisitFields(pass);
}
