#pragma once
// PlaybackManager (TypeId 71): the global manager that ticks the clip players, held in manager-table
// slot 8. It keeps two lists of ClipPlayerComponents; each player chooses its list, and UpdateAll
// ticks the one list that the frame clock's phase flag selects at the call:
//
//   FrameClock::Instance().SetSecondPhase(false); PlaybackManager::Instance()->UpdateAll();
//   FrameClock::Instance().SetSecondPhase(true);  PlaybackManager::Instance()->UpdateAll();
//
// The walk moves the list aside and puts each player back before ticking it, so a player that
// leaves, re-joins or changes lists in its tick leaves the walk intact, and one that joins during
// the walk is ticked by the next call only.
//
// Made at start-up once the manager table has resolved its TypeIds, destroyed at shutdown; its
// destruction unlinks every player still listed. Stored form: no fields of its own. Main thread.

#include <cstdint>

#include "core/managers/global_manager_base.h"
#include "core/memory/mem_category.h"
#include "core/objects/class_registration.h"
#include "services/intrusive_list/intrusive_list.h"

inline constexpr int kPlaybackManagerFactoryLine = 18;

class PlaybackManager : public GlobalManagerBase {
    LODESTAR_DECLARE_CLASS(PlaybackManager, GlobalManagerBase, 71)

public:
    LODESTAR_DECLARE_VISIT_FIELDS()

    PlaybackManager(MemCategory category, int32_t creationMode);
    // Clears the second list, then the first.
    ~PlaybackManager() override;

    // The manager of slot 8, or null when there is none.
    static PlaybackManager* Instance();

    // Ticks every player of the list the phase flag selects, in list order.
    void UpdateAll();

    IntrusiveList& FirstList() { return firstList_; }
    IntrusiveList& SecondList() { return secondList_; }

private:
    IntrusiveList firstList_;
    IntrusiveList secondList_;
};

PlaybackManager* CreatePlaybackManager(MemCategory category, int32_t creationMode);
inline TypeId PlaybackManagerClassInit() {
    return PlaybackManager::InitPlaybackManagerClass();
}
