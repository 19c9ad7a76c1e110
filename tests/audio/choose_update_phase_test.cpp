// Which of the two per-frame passes a sound component of an entity updates in.

#include <gtest/gtest.h>

#include "audio/sound_system.h"
#include "core/entities/rigid_body_component.h"
#include "core/entities/transform_component.h"
#include "tests/support/script_scene.h"

namespace {

class ChooseUpdatePhaseTest : public ScriptSceneTest {
protected:
    // An entity with a transform under parent's (a root when null).
    SceneEntity* NewChild(const char* name, SceneEntity* parent) {
        SceneEntity* entity = NewEntity(name);
        TransformComponent* transform = AddComponent<TransformComponent>(entity);
        if (parent != nullptr) {
            EXPECT_TRUE(transform->SetParent(parent->GetTransform()));
        }
        return entity;
    }
};

// A body anywhere up the chain puts the entity in the first pass.
TEST_F(ChooseUpdatePhaseTest, ABodyOnTheEntityOrAnAncestorChoosesTheFirstPass) {
    struct Case {
        const char* label;
        int bodyAt; // 0 the entity, 1 its parent, 2 the root, -1 nowhere
        int32_t phase;
    };
    const Case cases[] = {
        {"on the entity", 0, kSoundSystemRigidBodyPhase},
        {"on the parent", 1, kSoundSystemRigidBodyPhase},
        {"on the root", 2, kSoundSystemRigidBodyPhase},
        {"nowhere", -1, kSoundSystemOtherPhase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SceneEntity* root = NewChild("root", nullptr);
        SceneEntity* parent = NewChild("parent", root);
        SceneEntity* entity = NewChild("entity", parent);
        SceneEntity* chain[] = {entity, parent, root};
        if (c.bodyAt >= 0)
            AddComponent<RigidBodyComponent>(chain[c.bodyAt]);
        EXPECT_EQ(SoundSystem::ChooseUpdatePhase(entity), c.phase);
    }
}

TEST_F(ChooseUpdatePhaseTest, ABodyBelowTheEntityDoesNotCount) {
    SceneEntity* entity = NewChild("entity", nullptr);
    AddComponent<RigidBodyComponent>(NewChild("child", entity));
    EXPECT_EQ(SoundSystem::ChooseUpdatePhase(entity), kSoundSystemOtherPhase);
}

TEST_F(ChooseUpdatePhaseTest, AnEntityWithoutATransformOrNoEntityChoosesTheSecondPass) {
    EXPECT_EQ(SoundSystem::ChooseUpdatePhase(NewEntity("bare")), kSoundSystemOtherPhase);
    EXPECT_EQ(SoundSystem::ChooseUpdatePhase(nullptr), kSoundSystemOtherPhase);
    SceneEntity* body = NewEntity("bare body");
    AddComponent<RigidBodyComponent>(body);
    EXPECT_EQ(SoundSystem::ChooseUpdatePhase(body), kSoundSystemRigidBodyPhase);
}

} // namespace
