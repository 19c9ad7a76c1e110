// KIT-STUB: the batch engineer replaces these bodies.
#include "animation/rig/animation_batch.h"

#include "animation/rig/animation_state_component.h"
#include "services/job_queue/job_queue.h"

void UpdateComponentBatch(AnimationStateComponent* const*, uint32_t, float, uint8_t, uint8_t) {}
int32_t StateStepJob(void*) {
    return 0;
}
int32_t PoseEvaluateJob(void*) {
    return 0;
}
int32_t IkRetargetJob(void*) {
    return 0;
}
int32_t TransformWriteJob(void*) {
    return 0;
}
void WriteTransformTRS(TransformComponent&, const TransformTRS&, uint32_t) {}
void RunImmediateUpdate(AnimationStateComponent&) {}
void AnimationStateComponent::WritePoseToTransforms() {}
void AnimationStateComponent::NotifyTransformsChanged() {}
