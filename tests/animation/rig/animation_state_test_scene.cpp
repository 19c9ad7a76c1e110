/*
 * Builds the objects the animation-state tests run on and checks at the end that no component is
 * left listed. SetUp readies the base scene, the test category's heap and the update manager, in
 * that order. A test then makes a rig, clips and a controller, which are linked by object id, and
 * a character tree to put the component on. MakeCharacter fills joints_ and extras_, which the
 * lookups read until the next character or the teardown replaces them.
 */
#include "tests/animation/rig/animation_state_test_scene.h"

#include <algorithm>
#include <string>

#include "animation/keyframe/motion_blob_builder.h"
#include "core/memory/memory_system.h"
#include "core/memory/pool_heap_allocator.h"
#include "core/objects/object_registry.h"
#include "tests/animation/keyframe/curve_test_support.h"

namespace {

// Lives as long as the user-category map that points at it.
PoolHeapAllocator& TestCategoryHeap() {
    // The initialiser runs on the first call alone, so the category gets one heap per process. It
    // is not deleted, because the memory system keeps the pointer.
    static PoolHeapAllocator* heap = [] {
        auto* made = new PoolHeapAllocator(0x40000, 0, "animation state test heap");
        MemorySystem::Instance().SetUserCategoryAllocator(kAnimationStateTestCategory, made);
        return made;
    }();
    return *heap;
}

} // namespace

// The figures cover the whole category, not one component, so a test compares readings taken
// before and after a step.
CategoryUse AnimationStateCategoryUse() {
    const PoolHeapAllocator& heap = TestCategoryHeap();
    return CategoryUse{heap.GetBlockCount(), heap.GetRequestedBytes()};
}

// The spec points into this object and copies nothing, so the object must outlive each use of the
// spec. Changes made to the members before a build are seen by it.
ControllerBuildSpec SingleStateController::Spec() const {
    ControllerBuildSpec spec;
    spec.layers = &layer;
    spec.layerCount = 1;
    spec.machines = &machine;
    spec.machineCount = 1;
    spec.parameters = &speed;
    spec.parameterCount = 1;
    return spec;
}

void AnimationStateSceneTest::SetUp() {
    ScriptSceneTest::SetUp();
    // The heap has to be registered before AddAnimationState creates anything in its category.
    TestCategoryHeap();
    // A test of the manager's own life may have destroyed the one start-up made.
    AnimationUpdateManager::Create();
    manager_ = AnimationUpdateManager::Get();
    ASSERT_NE(manager_, nullptr);
}

void AnimationStateSceneTest::TearDown() {
    // The base teardown runs first because it destroys the scene's objects; only then can the
    // manager's lists be expected empty. The pointers kept here are stale from that point and are
    // dropped.
    ScriptSceneTest::TearDown();
    joints_.clear();
    extras_.clear();
    // Every component left its list when it was destroyed.
    if (AnimationUpdateManager* manager = AnimationUpdateManager::Get()) {
        EXPECT_EQ(manager->ListA().size(), 0u);
        EXPECT_EQ(manager->ListB().size(), 0u);
    }
}

RigAsset* AnimationStateSceneTest::MakeRig(const RigBuildSpec& spec, const char* name) {
    auto* rig = static_cast<RigAsset*>(NewObject(RigAsset::kTypeId));
    rig->SetName(name);
    // The blob is built in the rig's own arena, so the root adopted below lives in memory the
    // asset holds.
    RigData* root = BuildRigBlob(rig->Arena(), spec);
    EXPECT_NE(root, nullptr);
    rig->AdoptRoot(root);
    AddRigJointNames(rig->GetIdNameTable(), spec);
    return rig;
}

ControllerAsset* AnimationStateSceneTest::MakeController(const ControllerBuildSpec& spec,
                                                         std::initializer_list<KeyframeClip*> clips,
                                                         const char* name) {
    auto* controller = static_cast<ControllerAsset*>(NewObject(ControllerAsset::kTypeId));
    controller->SetName(name);
    ControllerData* root = BuildControllerBlob(controller->Arena(), spec);
    EXPECT_NE(root, nullptr);
    controller->AdoptRoot(root);
    AddControllerNames(controller->NameTable(), spec);
    // A null clip is stored as id 0 and not skipped, so later clips keep their index: {walk, null,
    // run} gives the id of walk, 0, the id of run.
    for (KeyframeClip* clip : clips)
        controller->ClipReferences().push_back(clip != nullptr ? clip->GetId() : 0);
    // Comes after the blob, the names and the clip list, because it works from all of them; the
    // acceptance checked next is its outcome.
    controller->OnDataChanged(0);
    EXPECT_TRUE(controller->IsDataAccepted());
    return controller;
}

KeyframeClip* AnimationStateSceneTest::MakeClip(const char* name, std::initializer_list<const char*> joints,
                                                bool withBlob, int32_t kind) {
    auto* clip = static_cast<KeyframeClip*>(NewObject(KeyframeClip::kTypeId));
    clip->SetName(name);
    clip->SetKind(kind);
    // One curve serves all the joints: y goes from 0 at time 0 to 1 at one second.
    const FloatKeyCurve rise = MakeFloatCurve({FloatKey(0.0f, 0.0f), FloatKey(1.0f, 1.0f)});
    for (const char* joint : joints)
        clip->SetCurveByProperty(joint, kTransformTypeId, ObjectRef(), "localPosition.y", &rise);
    // Built last, since the motion data is made from the curves set above.
    if (withBlob) {
        EXPECT_TRUE(BuildMotionBlob(*clip));
    }
    return clip;
}

SceneEntity* AnimationStateSceneTest::MakeCharacter(const RigBuildSpec& spec, const CharacterOptions& options,
                                                    SceneEntity* root) {
    // Indexed by joint number, with null left for a dropped joint, so indices still match the
    // spec.
    joints_.assign(spec.jointCount, nullptr);
    extras_.clear();
    if (root == nullptr) {
        root = NewEntity("character");
        AddComponent<TransformComponent>(root);
    }
    // Joint 0 is bound before the loop, so listing it in droppedJoints has no effect.
    joints_[0] = root;
    for (uint32_t j = 1; j < spec.jointCount; ++j) {
        const std::vector<int32_t>& dropped = options.droppedJoints;
        if (std::find(dropped.begin(), dropped.end(), static_cast<int32_t>(j)) != dropped.end())
            continue;
        // Under the nearest ancestor that has an entity.
        int32_t parent = spec.joints[j].parent;
        // With a chain 1, 2, 3 and joint 2 dropped, joint 3 starts at 2, finds null and moves to
        // 1. This relies on parents coming before their children in the spec; a later parent would
        // still be null and be passed over.
        while (parent > 0 && joints_[static_cast<uint32_t>(parent)] == nullptr)
            parent = spec.joints[parent].parent;
        SceneEntity* entity = NewEntity(spec.joints[j].name);
        TransformComponent* transform = AddComponent<TransformComponent>(entity);
        // A joint without a parent (-1) goes under the root entity.
        EXPECT_TRUE(
            transform->SetParent(joints_[static_cast<uint32_t>(parent < 0 ? 0 : parent)]->GetTransform()));
        joints_[j] = entity;
    }
    for (const ExtraNode& extra : options.extras) {
        SceneEntity* entity = NewEntity(extra.name);
        TransformComponent* transform = AddComponent<TransformComponent>(entity);
        SceneEntity* parent = JointEntity(extra.parentJoint);
        EXPECT_NE(parent, nullptr) << "an extra entity under a joint without one";
        if (parent != nullptr) {
            EXPECT_TRUE(transform->SetParent(parent->GetTransform()));
        }
        // Kept even when its parent was missing, so ExtraEntity's index still matches the options.
        extras_.push_back(entity);
    }
    return root;
}

SceneEntity* AnimationStateSceneTest::JointEntity(int32_t joint) const {
    // An index of -1 or past the last joint gives null, as a dropped joint does.
    return joint >= 0 && static_cast<size_t>(joint) < joints_.size() ? joints_[static_cast<size_t>(joint)]
                                                                     : nullptr;
}

TransformComponent* AnimationStateSceneTest::JointTransform(int32_t joint) const {
    SceneEntity* entity = JointEntity(joint);
    return entity != nullptr ? entity->GetTransform() : nullptr;
}

AnimationStateComponent* AnimationStateSceneTest::AddAnimationState(SceneEntity* entity, RigAsset* rig,
                                                                    ControllerAsset* controller,
                                                                    int32_t culling) {
    auto* component = static_cast<AnimationStateComponent*>(CreateObjectOfClass(
        AnimationStateComponent::kTypeId, 0, kAnimationStateTestCategory, kCreateRegisterLocked));
    EXPECT_NE(component, nullptr);
    if (component == nullptr)
        return nullptr;
    // The ids and the culling are set before AddComponent, because on an active entity that call
    // initialises the component from them.
    component->SetRigId(rig != nullptr ? rig->GetId() : 0);
    component->SetControllerId(controller != nullptr ? controller->GetId() : 0);
    component->SetVisibilityCulling(culling);
    entity->AddComponent(component);
    return component;
}

RendererComponent* AnimationStateSceneTest::AddRenderer(SceneEntity* entity, bool visible) {
    RendererComponent* renderer = AddComponent<RendererComponent>(entity);
    renderer->SetVisible(visible);
    return renderer;
}

// Passing the source name keeps out reports from other sources that share the line number and
// mode.
size_t AnimationStateSceneTest::StateLogCount(const LogCapture& log, int line, int mode) {
    return log.CountAt(line, mode, kAnimationStateSourceName);
}
