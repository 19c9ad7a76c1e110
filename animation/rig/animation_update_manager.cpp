// KIT-STUB: the life-cycle engineer replaces these bodies.
#include "animation/rig/animation_update_manager.h"

void AnimationUpdateManager::Create() {}
void AnimationUpdateManager::Destroy() {}
AnimationUpdateManager* AnimationUpdateManager::Get() {
    return nullptr;
}
void AnimationUpdateManager::AddComponent(AnimationStateComponent*) {}
int32_t AnimationUpdateManager::RemoveComponent(AnimationStateComponent*) {
    return -1;
}
void AnimationUpdateManager::StepStatesListB() {}
void AnimationUpdateManager::StepPosesListB() {}
void AnimationUpdateManager::StepStatesListA() {}
void AnimationUpdateManager::StepPosesListA() {}
