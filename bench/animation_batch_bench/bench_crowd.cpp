/*
 * Builds and tears down a crowd of animated characters for the benchmark. One rig, one controller
 * and its clips are made first and shared; each character then gets its own tree of joint entities
 * and an animation-state component on the root. Every object is made through one helper that lists
 * it in the crowd, and that list is what the teardown destroys. The transforms are listed
 * character by character in the rig's joint order, so a joint can be found by index.
 */
#include "bench/animation_batch_bench/bench_crowd.h"

#include <string>

#include "animation/keyframe/curve_wrap_mode.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/rig_asset.h"
#include "animation/runtime_core/pose_attributes.h"
#include "app/demo_scene.h"
#include "bench/bench_character/bench_character_content.h"
#include "bench/bench_support/bench_random.h"
#include "bench/bench_support/bench_verdict.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/memory/mem_category.h"
#include "core/objects/object_registry.h"

namespace {

// Lists the object before the caller sets it up, so one whose set-up later fails is still
// destroyed with the crowd.
BaseObject* Make(BenchCrowd& crowd, TypeId typeId, MemCategory category = kMemCategoryGlobalNew) {
    BaseObject* object = CreateObjectOfClass(typeId, 0, category, kCreateRegisterLocked);
    RequireCorrect(object != nullptr, "an object of class %d could not be made", typeId);
    crowd.objects.push_back(object);
    return object;
}

// A null parent makes a character's root. The transform is added to its entity before this
// returns, because the children ask the entity for it.
SceneEntity* MakeJoint(BenchCrowd& crowd, const char* name, TransformComponent* parent) {
    auto* entity = static_cast<SceneEntity*>(Make(crowd, SceneEntity::kTypeId));
    entity->SetName(name);
    entity->SetActive(true);
    auto* transform = static_cast<TransformComponent*>(Make(crowd, TransformComponent::kTypeId));
    entity->AddComponent(transform);
    if (parent != nullptr)
        RequireCorrect(transform->SetParent(parent), "joint '%s' cannot hang under its parent", name);
    crowd.transforms.push_back(transform);
    return entity;
}

} // namespace

// On false the objects made so far stay listed in the crowd, for DestroyCrowd to remove.
bool BuildCrowd(uint32_t characters, bool humanoid, BenchCrowd& crowd) {
    const BenchCharacterSpecs specs(humanoid);
    auto* rig = static_cast<RigAsset*>(Make(crowd, RigAsset::kTypeId));
    // The blob is built in the rig's own arena and only then adopted as its root; the controller
    // below goes the same way.
    RigData* rigRoot = BuildRigBlob(rig->Arena(), specs.Rig());
    if (rigRoot == nullptr)
        return false;
    rig->AdoptRoot(rigRoot);
    AddRigJointNames(rig->GetIdNameTable(), specs.Rig());

    auto* controller = static_cast<ControllerAsset*>(Make(crowd, ControllerAsset::kTypeId));
    ControllerData* controllerRoot = BuildControllerBlob(controller->Arena(), specs.Controller());
    if (controllerRoot == nullptr)
        return false;
    controller->AdoptRoot(controllerRoot);
    AddControllerNames(controller->NameTable(), specs.Controller());
    for (uint32_t k = 0; k < kBenchClipCount; ++k) {
        auto* clip = static_cast<KeyframeClip*>(Make(crowd, KeyframeClip::kTypeId));
        clip->SetName(("Bench Clip " + std::to_string(k)).c_str());
        clip->SetWrapMode(kPlaybackWrapRepeat);
        if (humanoid)
            clip->SetKind(kClipKindHumanoid);
        ClipMotionBlob* blob = clip->EnsureMotionBlob();
        if (blob == nullptr || !WriteBenchClip(k, humanoid, *blob, clip->Arena()))
            return false;
        controller->ClipReferences().push_back(clip->GetId());
    }
    // Comes after the root, the names and the clip references are in place; a refused controller
    // ends the build before any character is made.
    controller->OnDataChanged(0);
    if (!controller->IsDataAccepted())
        return false;

    // The fixed seed repeats the same sequence on each run. Every character takes two draws, speed
    // and then layer weight, so an extra draw would change all that follow.
    BenchRandom random(20261227u);
    const RigBuildSpec& joints = specs.Rig();
    std::vector<SceneEntity*> tree(joints.jointCount);
    for (uint32_t c = 0; c < characters; ++c) {
        tree[0] = MakeJoint(crowd, ("Character " + std::to_string(c)).c_str(), nullptr);
        for (uint32_t j = 1; j < joints.jointCount; ++j) {
            // A parent of 0 or below means the root joint. A parent must come before its children
            // in the rig: a later one's slot would still be null, or hold the previous character's
            // joint.
            const int32_t parent = joints.joints[j].parent;
            tree[j] = MakeJoint(crowd, joints.joints[j].name, tree[parent > 0 ? parent : 0]->GetTransform());
        }
        auto* component = static_cast<AnimationStateComponent*>(
            Make(crowd, AnimationStateComponent::kTypeId, kMemCategoryAnimationRuntime));
        // The rig, controller and culling are set before the component joins the finished tree;
        // Initialize is called only if it is not initialised by then.
        component->SetRigId(rig->GetId());
        component->SetControllerId(controller->GetId());
        component->SetVisibilityCulling(0);
        tree[0]->AddComponent(component);
        if (!component->IsInitialised() && !component->Initialize())
            return false;
        component->WriteFloatParameter(
            static_cast<int32_t>(AnimationRuntimeCore::NameId(kBenchSpeedParameter)),
            kBenchMaxSpeed * random.Next());
        // A draw of 0.4 gives a weight of 0.7.
        component->AssignLayerWeight(static_cast<int32_t>(kBenchMaskedLayer), 0.5f + 0.5f * random.Next());
        crowd.components.push_back(component);
    }
    return true;
}

// Resetting the crowd drops its component and transform pointers, which would otherwise outlive
// their objects.
void DestroyCrowd(BenchCrowd& crowd) {
    LoadedScene scene;
    scene.objects = crowd.objects;
    DestroyScene(scene);
    crowd = BenchCrowd();
}
