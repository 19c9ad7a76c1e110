/*
 * Checks that the events in the demo clips reach the script methods they name, with the right
 * arguments, and that registering the script class is repeatable but needs a bound script runtime.
 * The fixture builds an entity, a script code object and a script component by hand, then
 * dispatches events straight to the component without advancing any clip. The methods' output
 * arrives through a callback that appends to a file-level list, which is compared with the
 * expected lines. Log captures confirm that nothing was reported, or that exactly one report was
 * made.
 */
#include "app/demo_events.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/clip_event_dispatch.h"
#include "animation/keyframe/clip_playback.h"
#include "animation/keyframe/keyframe_clip.h"
#include "app/demo_clip.h"
#include "core/entities/scene_entity.h"
#include "core/objects/object_registry.h"
#include "core/scripting/script_code.h"
#include "core/scripting/script_component.h"
#include "services/script_runtime/script_type.h"
#include "tests/app/app_engine_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

std::vector<std::string> gLines;

void Collect(const CoreString& line) {
    gLines.emplace_back(line.c_str());
}

BaseObject* NewObject(TypeId typeId) {
    return CreateObjectOfClass(typeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked);
}

// The demo's script class bound in-process, and an active entity "Stage" whose script component
// runs it, as the demo scene's root does.
class DemoEventsTest : public AppEngineTest {
protected:
    // The order matters: the class is registered before the code object names it, and the code is
    // set on the component before the entity receives it. The closing assertion confirms that this
    // sequence produced a script instance.
    void SetUp() override {
        ASSERT_TRUE(runtime_.bound());
        gLines.clear();
        SetDemoEventsOutput(&Collect);
        ASSERT_TRUE(RegisterDemoEventsClass());
        entity_ = static_cast<SceneEntity*>(NewObject(SceneEntity::kTypeId));
        entity_->SetName("Stage");
        entity_->SetActive(true);
        code_ = static_cast<ScriptCode*>(NewObject(ScriptCode::kTypeId));
        code_->SetClass(kDemoEventsNamespace, kDemoEventsClassName);
        component_ = static_cast<ScriptComponent*>(NewObject(ScriptComponent::kTypeId));
        component_->SetScript(code_);
        entity_->AddComponent(component_);
        ASSERT_TRUE(component_->HasInstance());
    }
    // GoogleTest calls this even when an assertion in SetUp returned early, so pointers may still
    // be null and are tested before being destroyed.
    void TearDown() override {
        for (BaseObject* object : {static_cast<BaseObject*>(component_), static_cast<BaseObject*>(entity_),
                                   static_cast<BaseObject*>(code_)}) {
            if (object != nullptr)
                DestroyObjectLocked(object);
        }
        for (KeyframeClip* clip : clips_) {
            if (clip != nullptr)
                DestroyObjectLocked(clip);
        }
        SetDemoEventsOutput(nullptr);
    }

    // As a fixture member it is constructed before SetUp and destroyed after TearDown, so the
    // runtime outlives the script objects.
    ScopedInProcessScriptRuntime runtime_;
    SceneEntity* entity_ = nullptr;
    ScriptCode* code_ = nullptr;
    ScriptComponent* component_ = nullptr;
    // Held by the fixture so that TearDown destroys the clips even when an assertion ends the test
    // early.
    std::vector<KeyframeClip*> clips_;
};

TEST_F(DemoEventsTest, EveryDemoClipEventReachesItsMethodWithItsArgument) {
    clips_ = BuildDemoClips();
    ASSERT_EQ(clips_.size(), static_cast<size_t>(kDemoClipCount));
    // Order counts: clips in build order, then each clip's events in list order.
    const std::vector<std::string> expected = {
        // Lantern Swing
        "    DemoEvents.OnFlicker on Stage: string \"bright\"",
        "    DemoEvents.OnGlow on Stage: float 1.00",
        "    DemoEvents.OnFlicker on Stage: string \"dim\"",
        // Lantern Sway
        "    DemoEvents.OnCue on Stage: event OnCue at 0.75 (float 0.50, int 2, string \"sway\"), "
        "from a playing clip",
        "    DemoEvents.OnChime on Stage: int 4",
        "    DemoEvents.OnGlow on Stage: float 0.40",
    };
    LogCapture capture;
    ClipPlayback playback;
    for (KeyframeClip* clip : clips_) {
        ASSERT_NE(clip, nullptr);
        for (ClipEvent& event : clip->Events())
            EXPECT_TRUE(DispatchClipEvent(event, &playback, component_)) << event.functionName.c_str();
    }
    EXPECT_EQ(gLines, expected);
    // A refused argument or a method the class lacks would have been reported or left a line out.
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(DemoEventsTest, RegisteringAgainKeepsTheClass) {
    const ScriptType before = ScriptType::Find(kDemoEventsNamespace, kDemoEventsClassName);
    LogCapture capture;
    EXPECT_TRUE(RegisterDemoEventsClass());
    EXPECT_EQ(ScriptType::Find(kDemoEventsNamespace, kDemoEventsClassName), before);
    EXPECT_EQ(capture.Count(), 0u);
}

// No run time bound.
using DemoEventsUnboundTest = AppEngineTest;

// The alias adds no runtime member to the base fixture, so registration must return false and log
// exactly one entry.
TEST_F(DemoEventsUnboundTest, TheClassIsRefusedWithAReport) {
    LogCapture capture;
    EXPECT_FALSE(RegisterDemoEventsClass());
    EXPECT_EQ(capture.Count(), 1u);
}

} // namespace
