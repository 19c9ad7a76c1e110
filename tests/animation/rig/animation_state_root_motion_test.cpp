// Root motion and root alignment of the animation-state component before it has runtime data: the
// kind checks report from both entry points, everything else is a quiet no-op with neutral
// answers, and the step itself leaves a still root.

#include <gtest/gtest.h>

#include "animation/rig/animation_state_component.h"
#include "core/memory/mem_category.h"
#include "services/log/log_service.h"
#include "tests/support/log_capture.h"

namespace {

class UninitialisedRootMotionTest : public ::testing::Test {
protected:
    UninitialisedRootMotionTest() : component_(kMemCategoryGlobalNew, 0) {}
    AnimationStateComponent component_;
};

TEST_F(UninitialisedRootMotionTest, AlignmentKindAboveFiveReportsFromBothEntryPoints) {
    LogCapture log;
    component_.StartRootAlignment(Vector3(1, 2, 3), Float4::IdentityRotation(), 6, Float4(1, 1, 1, 1), 0.0f,
                                  1.0f);
    component_.StartRootAlignment(Vector3(1, 2, 3), Float4::IdentityRotation(), -1, Float4(1, 1, 1, 1), 0.0f,
                                  1.0f);
    component_.SetAlignmentTarget(6, 1.0f);
    EXPECT_EQ(log.CountAt(kAnimationStateLineAlignmentKind, kLogModeError, kAnimationStateSourceName), 3u);
    for (const CapturedLog& entry : log.Entries())
        EXPECT_EQ(entry.objectId, 0);
    // A valid kind on a component that is not running is quiet and starts nothing.
    log.Clear();
    component_.StartRootAlignment(Vector3(1, 2, 3), Float4::IdentityRotation(), 5, Float4(1, 1, 1, 1), 0.0f,
                                  1.0f);
    component_.SetAlignmentTarget(5, 1.0f);
    EXPECT_FALSE(component_.IsRootAligning());
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(UninitialisedRootMotionTest, StepAndRootPoseAreNeutral) {
    LogCapture log;
    component_.StepState();
    EXPECT_EQ(component_.GetStepPositionDelta(), Vector3());
    EXPECT_EQ(component_.GetStepRotationDelta(), Float4::IdentityRotation());
    component_.SetMotionRootPosition(Vector3(1, 2, 3));
    component_.SetMotionRootRotation(Float4(0, 1, 0, 0));
    EXPECT_EQ(component_.GetMotionRootPosition(), Vector3());
    EXPECT_EQ(component_.GetMotionRootRotation(), Float4::IdentityRotation());
    EXPECT_EQ(component_.GetMotionScalar(), 0.0f);
    EXPECT_EQ(component_.GetMemoryFloat(), 0.0f);
    EXPECT_EQ(component_.GetBodyPlacement(), Vector3());
    EXPECT_EQ(component_.GetBodyOrientation(), Float4::IdentityRotation());
    component_.SyncRootFromTransform(3);
    component_.WriteBackRootMotion(); // no entity: nothing to tell, nothing to move
    EXPECT_EQ(log.Count(), 0u);
}

} // namespace
