/*
 * Keeps two arrays of components and hands each one whole to a replaceable batch function, in one
 * pass for states and another for poses. A component stores its own index in each array, so an
 * array and the stored indices have to change together, which only Append and Remove here do. Both
 * work on either array through a pair of accessor pointers. The manager itself sits behind a
 * file-level pointer that is null until Create succeeds and again after Destroy.
 */
#include "animation/rig/animation_update_manager.h"

#include <new>

#include "animation/rig/animation_batch.h"
#include "animation/rig/animation_state_component.h"
#include "core/entities/scene_entity.h"
#include "core/memory/global_operators.h"
#include "services/frame_clock/frame_clock.h"

namespace {

AnimationUpdateManager* gManager = nullptr;
AnimationBatchRunner gBatchRunner = &UpdateComponentBatch;

// The list a component's position is kept for, and its accessors, one per list.
struct ListSlot {
    int32_t (AnimationStateComponent::*get)() const;
    void (AnimationStateComponent::*set)(int32_t);
};

constexpr ListSlot kListASlot = {&AnimationStateComponent::GetListAIndex,
                                 &AnimationStateComponent::SetListAIndex};
constexpr ListSlot kListBSlot = {&AnimationStateComponent::GetListBIndex,
                                 &AnimationStateComponent::SetListBIndex};

void Append(GrowArray<AnimationStateComponent*>& list, const ListSlot& slot,
            AnimationStateComponent* component) {
    // Listed already: a second entry would outlive the one removal that clears the position.
    if ((component->*slot.get)() != -1)
        return;
    // The size before the push is the index the new entry will get. It is stored only if PushBack
    // succeeds, so after a failed push the component still reads -1 and can be added later.
    const int32_t position = static_cast<int32_t>(list.size());
    if (list.PushBack(component))
        (component->*slot.set)(position);
}

// Constant time: the last entry moves into the gap and takes its new position.
void Remove(GrowArray<AnimationStateComponent*>& list, const ListSlot& slot,
            AnimationStateComponent* component) {
    const int32_t position = (component->*slot.get)();
    if (position == -1)
        return;
    const uint32_t p = static_cast<uint32_t>(position);
    // The stored index is trusted only if the array agrees. Another negative value becomes a huge
    // unsigned number and fails the range test; then only the component's index is reset.
    if (p < list.size() && list[p] == component) {
        // Removing B from [A, B, C] puts C at 1, stores 1 in C and shrinks the array to [A, C]. If
        // the component is itself last, it gets its old index back here, so the -1 must be written
        // after this block.
        AnimationStateComponent* last = list.back();
        list[p] = last;
        (last->*slot.set)(position);
        list.Resize(list.size() - 1);
    }
    (component->*slot.set)(-1);
}

} // namespace

void AnimationUpdateManager::Create() {
    // A second start-up keeps the lists the first one made.
    if (gManager != nullptr)
        return;
    void* memory = GlobalNew(sizeof(AnimationUpdateManager));
    gManager = memory != nullptr ? new (memory) AnimationUpdateManager() : nullptr;
}

void AnimationUpdateManager::Destroy() {
    if (gManager != nullptr) {
        gManager->listB_.Destroy();
        gManager->listA_.Destroy();
        gManager->~AnimationUpdateManager();
        GlobalDelete(gManager);
    }
    gManager = nullptr;
}

AnimationUpdateManager* AnimationUpdateManager::Get() {
    return gManager;
}

AnimationBatchRunner AnimationUpdateManager::SetBatchRunner(AnimationBatchRunner runner) {
    const AnimationBatchRunner previous = gBatchRunner;
    // Never left null, which is why StepList calls it without a test.
    gBatchRunner = runner != nullptr ? runner : &UpdateComponentBatch;
    return previous;
}

void AnimationUpdateManager::AddComponent(AnimationStateComponent* component) {
    if (component == nullptr || !component->GetEnabled())
        return;
    SceneEntity* entity = component->GetEntity();
    if (entity == nullptr || !entity->IsActive())
        return;
    // The flag is read only on adding, so a component has to be removed before its flag changes
    // and added again afterwards; otherwise it could join the other list too.
    if (component->GetSecondList())
        Append(listB_, kListBSlot, component);
    else
        Append(listA_, kListASlot, component);
}

int32_t AnimationUpdateManager::RemoveComponent(AnimationStateComponent* component) {
    if (component == nullptr)
        return -1;
    // Read first, because Remove overwrites it with -1.
    const int32_t formerB = component->GetListBIndex();
    Remove(listA_, kListASlot, component);
    Remove(listB_, kListBSlot, component);
    return formerB;
}

void AnimationUpdateManager::StepList(GrowArray<AnimationStateComponent*>& list, float step, uint8_t states,
                                      uint8_t poses) {
    // A NaN step is not 0 and runs.
    if (list.empty() || step == 0.0f)
        return;
    gBatchRunner(list.data(), list.size(), step, states, poses);
}

void AnimationUpdateManager::StepStatesListB() {
    StepList(listB_, FrameClock::Instance().GetFixedDeltaTime(), 1, 0);
}

void AnimationUpdateManager::StepPosesListB() {
    StepList(listB_, FrameClock::Instance().GetFixedDeltaTime(), 0, 1);
}

void AnimationUpdateManager::StepStatesListA() {
    StepList(listA_, FrameClock::Instance().GetDeltaTime(), 1, 0);
}

void AnimationUpdateManager::StepPosesListA() {
    StepList(listA_, FrameClock::Instance().GetDeltaTime(), 0, 1);
}
