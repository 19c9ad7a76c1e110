// AnimationStateComponent: parameters by id, IK goals and gaze, body inputs, layer queries, reports.
// KIT-STUB: the access engineer replaces these bodies.

#include "animation/rig/animation_state_component.h"

ParameterAccessResult AnimationStateComponent::ReadFloatParameter(int32_t, float&) const {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteFloatParameter(int32_t, float) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::ReadIntParameter(int32_t, int32_t&) const {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteIntParameter(int32_t, int32_t) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::ReadBoolParameter(int32_t, uint8_t&) const {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteBoolParameter(int32_t, uint8_t) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::ReadVectorParameter(int32_t, Float4&) const {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteVectorParameter(int32_t, const Float4&) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::ReadVector3Parameter(int32_t, Vector3&) const {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteVector3Parameter(int32_t, const Vector3&) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::ReadQuaternionParameter(int32_t, Float4&) const {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteQuaternionParameter(int32_t, const Float4&) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::WriteFloatParameterDamped(int32_t, float, float, float) {
    return kParameterAccessNotInitialised;
}
ParameterAccessResult AnimationStateComponent::IsParameterCurveDriven(int32_t) const {
    return kParameterAccessNotInitialised;
}
Vector3 AnimationStateComponent::GetGoalPosition(int32_t) const {
    return Vector3();
}
void AnimationStateComponent::SetGoalPosition(int32_t, const Vector3&) {}
Float4 AnimationStateComponent::GetGoalRotation(int32_t) const {
    return Float4::IdentityRotation();
}
void AnimationStateComponent::SetGoalRotation(int32_t, const Float4&) {}
float AnimationStateComponent::GetGoalPositionWeight(int32_t) const {
    return 0.0f;
}
void AnimationStateComponent::SetGoalPositionWeight(int32_t, float) {}
float AnimationStateComponent::GetGoalRotationWeight(int32_t) const {
    return 0.0f;
}
void AnimationStateComponent::SetGoalRotationWeight(int32_t, float) {}
void AnimationStateComponent::SetGazePoint(const Vector3&) {}
void AnimationStateComponent::SetGazeWeight(float) {}
void AnimationStateComponent::SetGazeBodyWeight(float) {}
void AnimationStateComponent::SetGazeHeadWeight(float) {}
void AnimationStateComponent::SetGazeEyesWeight(float) {}
void AnimationStateComponent::SetBodyPlacement(const Vector3&) {}
void AnimationStateComponent::SetBodyOrientation(const Float4&) {}
bool AnimationStateComponent::IsValidLayerIndex(int32_t) const {
    return false;
}
int32_t AnimationStateComponent::CountLayers() const {
    return 0;
}
CoreString AnimationStateComponent::LayerNameOf(int32_t) const {
    return CoreString();
}
float AnimationStateComponent::LayerWeightOf(int32_t) const {
    return 0.0f;
}
bool AnimationStateComponent::AssignLayerWeight(int32_t, float) {
    return false;
}
bool AnimationStateComponent::IsLayerTransitioning(int32_t) const {
    return false;
}
bool AnimationStateComponent::HasHumanoidRig() const {
    return false;
}
float AnimationStateComponent::GetHumanSizeFactor() const {
    return 1.0f;
}
void AnimationStateComponent::ReportRuntimeMessage(int32_t, const char*) const {}
void AnimationStateComponent::ReportRuntimeNumber(int32_t, uint32_t) const {}
