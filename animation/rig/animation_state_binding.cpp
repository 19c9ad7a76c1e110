// AnimationStateComponent: joints bound to transforms, clips bound to layer slots, layer queries.
// KIT-STUB: the binding engineer replaces these bodies.

#include "animation/rig/animation_state_component.h"

bool AnimationStateComponent::BindJointsToTransforms() {
    return false;
}
void AnimationStateComponent::AllocateControllerMemory() {}
JointMask* AnimationStateComponent::BuildLayerMasks(const JointHierarchy&, const JointWeightMask&,
                                                    BlobAllocator&) {
    return nullptr;
}
void AnimationStateComponent::BindLayerClips() {}
void AnimationStateComponent::ReleaseClipBindings() {}
void AnimationStateComponent::ReleaseLayerMasks() {}
uint32_t AnimationStateComponent::LayerClipBase(uint32_t) const {
    return 0;
}
TransformComponent* AnimationStateComponent::HumanBoneToTransform(int32_t) const {
    return nullptr;
}
bool AnimationStateComponent::IsBoundTransform(const TransformComponent*) const {
    return false;
}
bool AnimationStateComponent::ListLayerClipWeights(int32_t, bool, GrowArray<LayerClipWeight>&) const {
    return false;
}
bool AnimationStateComponent::DescribeLayerState(int32_t, bool, LayerStateInfo&) const {
    return false;
}
bool AnimationStateComponent::DescribeLayerTransition(int32_t, LayerTransitionInfo&) const {
    return false;
}
TransformComponent* FindChildTransformByName(TransformComponent*, const char*) {
    return nullptr;
}
