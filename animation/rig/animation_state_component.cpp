// AnimationStateComponent: registration, life cycle, settings and renderer visibility.
// KIT-STUB: the life-cycle engineer replaces these bodies.

#include "animation/rig/animation_state_component.h"

#include "animation/rig/animation_update_manager.h"
#include "animation/rig/rig_asset.h"

LODESTAR_IMPLEMENT_CLASS_AT(AnimationStateComponent, "RigActor", kClassConcrete,
                            &AnimationStateComponentPostInit, &AnimationStateComponentCleanup,
                            kAnimationStateSourceName, kAnimationStateFactoryLine)

AnimationStateComponent* CreateAnimationStateComponent(MemCategory category, int32_t creationMode) {
    return static_cast<AnimationStateComponent*>(AnimationStateComponent::Factory(category, creationMode));
}

TypeId RegisterAnimationStateComponentClass() {
    return AnimationStateComponent::InitAnimationStateComponentClass();
}

void AnimationStateComponentPostInit() {
    AnimationUpdateManager::Create();
}

void AnimationStateComponentCleanup() {
    AnimationUpdateManager::Destroy();
}

AnimationStateComponent::AnimationStateComponent(MemCategory category, int32_t creationMode)
    : EnableableComponent(category, creationMode), listAIndex_(-1), listBIndex_(-1), visible_(0),
      visibilityCulling_(kAnimationCullUnlessVisible), rig_(0), controller_(0), runtimeAllocator_(category),
      rigData_(nullptr), input_(nullptr), workspace_(nullptr), memory_(nullptr), output_(nullptr),
      controllerData_(nullptr), controllerMemory_(nullptr), clipTable_(nullptr), bindingTable_(nullptr),
      bindingCounts_(nullptr), boundLayerCount_(0), rootMotionDeltaRotation_(Float4::IdentityRotation()),
      bodyWorldRotation_(Float4::IdentityRotation()), alignmentStartTime_(kNoRootAlignment),
      alignmentTargetRotation_(Float4::IdentityRotation()), alignmentPositionMask_(1.0f, 1.0f, 1.0f),
      alignmentRotationWeight_(0.0f), completeAlignmentOnNextStep_(0), rootMotionEnabled_(true),
      secondList_(false), playbackRate_(1.0f), pendingInputFlag_(0), pendingInputValue_(0.0f),
      boundTransforms_(kMemCategoryGrowArray), boundJointIndexes_(kMemCategoryGrowArray),
      watchedRenderers_(kMemCategoryGrowArray), controllerUserNode_(this), rigLink_(this, &OnRigMessage) {}

AnimationStateComponent::~AnimationStateComponent() {}

bool AnimationStateComponent::Initialize() {
    return false;
}
void AnimationStateComponent::Cleanup() {}
void AnimationStateComponent::OnPostLoad(int32_t mode) {
    EnableableComponent::OnPostLoad(mode);
}
void AnimationStateComponent::AddToManager() {}
void AnimationStateComponent::RemoveFromManager() {}
void AnimationStateComponent::OnForwardedInt(int32_t) {}
RigAsset* AnimationStateComponent::GetRig() const {
    return nullptr;
}
void AnimationStateComponent::SetRig(RigAsset*) {}
ControllerAsset* AnimationStateComponent::GetController() const {
    return nullptr;
}
void AnimationStateComponent::SetController(ControllerAsset*) {}
void AnimationStateComponent::SetVisibilityCulling(int32_t) {}
void AnimationStateComponent::SetSecondList(bool) {}
void AnimationStateComponent::SetPlaybackRate(float) {}
void AnimationStateComponent::SetPendingInput(float) {}
float AnimationStateComponent::GetInputFloat() const {
    return 0.0f;
}
void AnimationStateComponent::SetInputFloat(float) {}
uint8_t AnimationStateComponent::GetInputFlagA() const {
    return 0;
}
void AnimationStateComponent::SetInputFlagA(uint8_t) {}
uint8_t AnimationStateComponent::GetInputFlagB() const {
    return 0;
}
void AnimationStateComponent::SetInputFlagB(uint8_t) {}
void AnimationStateComponent::SetVisible(bool) {}
void AnimationStateComponent::WatchRenderers() {}
void AnimationStateComponent::UnwatchRenderers() {}
void AnimationStateComponent::OnRendererVisibility(void*, RendererComponent*, int32_t) {}
bool AnimationStateComponent::AnyWatchedRendererVisible() const {
    return false;
}
ControllerWorkspace* AnimationStateComponent::GetControllerWorkspace() const {
    return output_ != nullptr ? output_->controllerWorkspace : nullptr;
}
bool AnimationStateComponent::IsHumanoidRig() const {
    return false;
}
void AnimationStateComponent::ReportRuntimeSink(void*, int32_t, const char*) {}
void AnimationStateComponent::OnRigMessage(void*, const MessageKind&) {}
