// AnimationStateComponent: the state step, root motion and root alignment.
// KIT-STUB: the root-motion engineer replaces these bodies.

#include "animation/rig/animation_state_component.h"

void AnimationStateComponent::StepState() {}
void AnimationStateComponent::StepRootAlignment(uint8_t) {}
void AnimationStateComponent::WriteBackRootMotion() {}
void AnimationStateComponent::ApplyRootMotion() {}
void AnimationStateComponent::StartRootAlignment(const Vector3&, const Float4&, int32_t, const Float4&, float,
                                                 float) {}
void AnimationStateComponent::StopRootAlignment(bool) {}
void AnimationStateComponent::SetAlignmentTarget(uint32_t, float) {}
Vector3 AnimationStateComponent::GetMotionRootPosition() const {
    return Vector3();
}
void AnimationStateComponent::SetMotionRootPosition(const Vector3&) {}
Float4 AnimationStateComponent::GetMotionRootRotation() const {
    return Float4::IdentityRotation();
}
void AnimationStateComponent::SetMotionRootRotation(const Float4&) {}
void AnimationStateComponent::SyncRootFromTransform(uint32_t) {}
float AnimationStateComponent::GetMotionScalar() const {
    return 0.0f;
}
float AnimationStateComponent::GetMemoryFloat() const {
    return 0.0f;
}
Vector3 AnimationStateComponent::GetBodyPlacement() const {
    return Vector3();
}
Float4 AnimationStateComponent::GetBodyOrientation() const {
    return Float4::IdentityRotation();
}
Float4 AnimationStateComponent::GetAlignedPartRotation() const {
    return Float4::IdentityRotation();
}
