// FindChildTransformByName: the depth-first, list-order search the joint binding finds transforms
// with, on a hand-made tree.

#include <string>

#include <gtest/gtest.h>

#include "animation/rig/animation_state_component.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/objects/object_registry.h"
#include "tests/support/live_objects.h"

namespace {

class FindChildTransformTest : public testing::Test {
protected:
    void TearDown() override { DestroyEveryLiveObject(); }

    TransformComponent* Node(const char* name, TransformComponent* parent) {
        auto* entity = static_cast<SceneEntity*>(
            CreateObjectOfClass(SceneEntity::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
        entity->SetName(name);
        entity->AddComponent(static_cast<EntityComponent*>(CreateObjectOfClass(
            TransformComponent::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked)));
        TransformComponent* transform = entity->GetTransform();
        if (parent != nullptr)
            EXPECT_TRUE(transform->SetParent(parent));
        return transform;
    }
};

// root
//   a            (first child)
//     hand       (deeper, but found first: its branch comes first in list order)
//   hand         (shallower, second child)
//     finger
//   b
//     handle     (a longer name that starts with the one looked for)
//     Hand       (other case)
//       finger   (a second "finger": the first one found wins)
TEST_F(FindChildTransformTest, SearchesDepthFirstInListOrderAndMatchesNamesExactly) {
    TransformComponent* root = Node("root", nullptr);
    TransformComponent* a = Node("a", root);
    TransformComponent* deepHand = Node("hand", a);
    TransformComponent* hand = Node("hand", root);
    TransformComponent* finger = Node("finger", hand);
    TransformComponent* b = Node("b", root);
    TransformComponent* handle = Node("handle", b);
    TransformComponent* capital = Node("Hand", b);
    Node("finger", capital);

    const struct {
        const char* name;
        TransformComponent* from;
        TransformComponent* expected;
    } cases[] = {
        {"hand", root, deepHand}, // depth first: a's subtree before root's second child
        {"finger", root, finger}, // the first in that order of two at equal depth
        {"handle", root, handle}, // not a prefix match of "hand"
        {"Hand", root, capital},  // case counts
        {"han", root, nullptr},   // nor a prefix of a name
        {"root", root, nullptr},  // the start itself is not searched
        {"hand", hand, nullptr},  // below the start only
        {"finger", b, capital->GetChild(0)},
        {"", root, nullptr},
        {"hand", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + (c.from != nullptr ? c.from->GetName() : "null"));
        EXPECT_EQ(FindChildTransformByName(c.from, c.name), c.expected);
    }
}

TEST_F(FindChildTransformTest, AMatchIsReturnedBeforeItsOwnChildrenAreSearched) {
    TransformComponent* root = Node("root", nullptr);
    TransformComponent* outer = Node("joint", root);
    Node("joint", outer);
    EXPECT_EQ(FindChildTransformByName(root, "joint"), outer);
}

} // namespace
