#pragma once
// AnimationUpdateManager: the one process-wide keeper of the animation-state components that take
// part in the per-frame update. Two lists, chosen by each component's second-list flag; each
// component keeps its position in each list (-1 when not listed), so removal is constant time: the
// last entry moves into the gap. Lists are never sorted: a list updates in the order of addition as
// changed by removals.
//
//   each frame:  StepStatesListB(); StepPosesListB();   // the clock's fixed step
//                StepStatesListA(); StepPosesListA();   // the clock's frame step
//
// A step of exactly 0 skips the batch (a NaN step runs it). Created by the component class's
// post-initialisation callback, destroyed by its clean-up callback. Main thread only: the batch reads
// the list storage it is given while nothing adds or removes.

#include <cstdint>

#include "core/containers/grow_array.h"

class AnimationStateComponent;

// What an entry point runs over its list: UpdateComponentBatch's signature (animation_batch.h).
using AnimationBatchRunner = void (*)(AnimationStateComponent* const* components, uint32_t count, float step,
                                      uint8_t states, uint8_t poses);

class AnimationUpdateManager {
public:
    // Allocated with GlobalNew into the global; the global stays null when that fails.
    static void Create();
    // Frees list B's storage, then list A's (each only when owned), then the manager; the global is
    // null afterwards in every case.
    static void Destroy();
    static AnimationUpdateManager* Get();

    // Nothing unless the component is enabled on an active entity. A component already listed (its
    // position in the list it would join is not -1) is left where it is.
    void AddComponent(AnimationStateComponent* component);
    // Out of list A, then list B; answers the former list B position (-1 when it was not there).
    int32_t RemoveComponent(AnimationStateComponent* component);

    void StepStatesListB();
    void StepPosesListB();
    void StepStatesListA();
    void StepPosesListA();

    // The entry points call UpdateComponentBatch; a test may put a recorder in its place (null puts
    // the batch back). Answers the runner before.
    static AnimationBatchRunner SetBatchRunner(AnimationBatchRunner runner);

    GrowArray<AnimationStateComponent*>& ListA() { return listA_; }
    GrowArray<AnimationStateComponent*>& ListB() { return listB_; }

private:
    void StepList(GrowArray<AnimationStateComponent*>& list, float step, uint8_t states, uint8_t poses);

    GrowArray<AnimationStateComponent*> listA_;
    GrowArray<AnimationStateComponent*> listB_;
};
