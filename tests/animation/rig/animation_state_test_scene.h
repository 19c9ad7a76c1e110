#pragma once
// The animation-state component tests' scene: a rig asset and a controller asset made from build
// specs, keyframe clips with motion data (or without), a character's entity tree named after the
// rig's joints, and the component on it. Everything is a registered object that the teardown
// destroys; the component is made in a category of its own, so a test reads exactly what it holds.
//
//   SceneEntity* hero = MakeCharacter(core_test::GenericRigSpec());
//   LogCapture log;
//   AnimationStateComponent* state = AddAnimationState(hero, MakeRig(core_test::GenericRigSpec()),
//                                                      MakeController(spec, {walk, run}));
//   EXPECT_TRUE(state->IsInitialised());
//   EXPECT_EQ(StateLogCount(log, kAnimationStateLineClipWithoutBlob, kLogModeRefusal), 0u);
//
// The character: joint 0 is the entity given (or made); every further joint j gets an active entity
// named after it whose transform is a child of joint parent(j)'s, in joint order. Options drop a
// joint's entity (its children then hang under the nearest ancestor that has one) or add entities
// of any name under any joint, after the joints.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/animation_update_manager.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/rig_asset.h"
#include "animation/rig/rig_blob_builder.h"
#include "core/entities/transform_component.h"
#include "services/render_core/renderer_component.h"
#include "tests/animation/runtime_core/core_test_content.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_scene.h"

// The category the fixture's components are made in: a user category with a heap of its own.
inline constexpr MemCategory kAnimationStateTestCategory = 377;

// The live blocks and requested bytes of that category.
struct CategoryUse {
    int32_t blocks = 0;
    uint32_t bytes = 0;
    bool operator==(const CategoryUse& o) const { return blocks == o.blocks && bytes == o.bytes; }
    bool operator!=(const CategoryUse& o) const { return !(*this == o); }
};
CategoryUse AnimationStateCategoryUse();

// One extra entity of the character tree: its name, and the joint whose entity is its parent.
struct ExtraNode {
    const char* name;
    int32_t parentJoint;
};

struct CharacterOptions {
    std::vector<int32_t> droppedJoints; // joints that get no entity
    std::vector<ExtraNode> extras;      // made after the joints, in order
};

// A one-layer controller: machine 0 with state "Idle" (one clip), float parameter "Speed". Takes one
// clip in its list.
struct SingleStateController {
    ControllerStateSpec idle{"Idle", 1.0f, true, 1, nullptr, nullptr, nullptr, 0};
    ControllerMachineSpec machine{&idle, 1, 0, nullptr, 0};
    ControllerLayerSpec layer{"Base", 0, 0, kLayerBlendOverride, true, nullptr, nullptr, 0, BodyPartMask()};
    ControllerParameterSpec speed{"Speed", kParameterTypeFloat, 0.0f, Float4()};

    ControllerBuildSpec Spec() const;
};

class AnimationStateSceneTest : public ScriptSceneTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A registered rig asset holding the build spec's blob and joint names.
    RigAsset* MakeRig(const RigBuildSpec& spec, const char* name = "rig");
    // A registered controller asset holding the build spec's blob and names, its clip list the clips
    // given (null entries stay 0), its clip links made as a load makes them.
    ControllerAsset* MakeController(const ControllerBuildSpec& spec,
                                    std::initializer_list<KeyframeClip*> clips,
                                    const char* name = "controller");
    // A registered clip moving each named joint ("" the root) along y over one second; with
    // withBlob its motion data is built. kind: KeyframeClip::SetKind (kClipKindHumanoid for a
    // humanoid clip).
    KeyframeClip* MakeClip(const char* name, std::initializer_list<const char*> joints, bool withBlob = true,
                           int32_t kind = 0);

    // The character tree for the rig's joints under root (a new active entity "character" when
    // null); answers joint 0's entity.
    SceneEntity* MakeCharacter(const RigBuildSpec& spec, const CharacterOptions& options = CharacterOptions(),
                               SceneEntity* root = nullptr);
    // Joint j's entity and transform of the last character made (null for a dropped joint).
    SceneEntity* JointEntity(int32_t joint) const;
    TransformComponent* JointTransform(int32_t joint) const;
    // The extra entities of the last character made, in order.
    SceneEntity* ExtraEntity(size_t index) const { return extras_[index]; }

    // The component, made by the class factory in kAnimationStateTestCategory and registered,
    // with the rig, the controller and the culling set, appended to the entity: on an active
    // entity its post-load hook lists it in the update manager and initialises it.
    AnimationStateComponent* AddAnimationState(SceneEntity* entity, RigAsset* rig,
                                               ControllerAsset* controller, int32_t culling = 0);
    // A renderer appended to the entity, visible or not.
    RendererComponent* AddRenderer(SceneEntity* entity, bool visible);

    // Reports of the component's source at line and mode.
    static size_t StateLogCount(const LogCapture& log, int line, int mode);

    AnimationUpdateManager* manager_ = nullptr;

private:
    std::vector<SceneEntity*> joints_;
    std::vector<SceneEntity*> extras_;
};
