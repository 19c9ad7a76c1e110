// The stored form of AnimationStateComponent in the six passes.
// KIT-STUB: the life-cycle engineer replaces these bodies.

#include "animation/rig/animation_state_component.h"
#include "services/serialization/serialization.h"

void AnimationStateComponent::VisitFields(SchemaPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void AnimationStateComponent::VisitFields(NativeReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void AnimationStateComponent::VisitFields(SwappedReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void AnimationStateComponent::VisitFields(NativeWritePass& pass) {
    EnableableComponent::VisitFields(pass);
}
void AnimationStateComponent::VisitFields(TolerantReadPass& pass) {
    EnableableComponent::VisitFields(pass);
}
void AnimationStateComponent::VisitFields(ReferenceRemapPass& pass) {
    EnableableComponent::VisitFields(pass);
}
