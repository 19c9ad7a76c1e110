/*
 * Builds a humanoid demo character, puts it into a scene and describes its rig and controller as
 * text. One joint table feeds both the rig blob and the entity tree, which keeps their names and
 * hierarchy in step. The clips are made before the controller, because the controller stores their
 * object ids. The scene half takes a rig and a controller from the caller, who can pick them out
 * of an object list with the two finders. The report half reads the finished blobs back, following
 * their relative pointers from the root down.
 */
#include "app/demo_character.h"

#include <initializer_list>
#include <string>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/controller_roles.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/keyframe/motion_blob_builder.h"
#include "animation/rig/animation_state_component.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/controller_blob_builder.h"
#include "animation/rig/humanoid_rig.h"
#include "animation/rig/rig_asset.h"
#include "animation/rig/rig_blob_builder.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/pose_attributes.h"
#include "app/demo_content.h"
#include "core/entities/add_component_of_type.h"
#include "core/entities/scene_entity.h"
#include "core/entities/transform_component.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"

namespace {

// The parent is an index into the same table, or -1 for the top. A parent has to stand before its
// children, because the entity tree is built in one pass and looks the parent up among the joints
// already made. Positions are relative to the parent: the head stands at 1.0 + 0.1 + 0.15 + 0.2 +
// 0.1 = 1.55 above the character's origin.
struct DemoJoint {
    const char* name;
    int32_t parent;
    float x, y, z; // local position in the default pose
};

// Joint 0 is the character's own transform; the others are named after the human bones they map to.
const DemoJoint kDemoJoints[kDemoCharacterJointCount] = {
    {"", -1, 0.0f, 0.0f, 0.0f},
    {"Hips", 0, 0.0f, 1.0f, 0.0f},
    {"Spine", 1, 0.0f, 0.1f, 0.0f},
    {"Chest", 2, 0.0f, 0.15f, 0.0f},
    {"Neck", 3, 0.0f, 0.2f, 0.0f},
    {"Head", 4, 0.0f, 0.1f, 0.0f},
    {"LeftShoulder", 3, -0.05f, 0.15f, 0.0f},
    {"LeftUpperArm", 6, -0.1f, 0.0f, 0.0f},
    {"LeftLowerArm", 7, -0.25f, 0.0f, 0.0f},
    {"LeftHand", 8, -0.25f, 0.0f, 0.0f},
    {"RightShoulder", 3, 0.05f, 0.15f, 0.0f},
    {"RightUpperArm", 10, 0.1f, 0.0f, 0.0f},
    {"RightLowerArm", 11, 0.25f, 0.0f, 0.0f},
    {"RightHand", 12, 0.25f, 0.0f, 0.0f},
    {"LeftUpperLeg", 1, -0.1f, -0.05f, 0.0f},
    {"LeftLowerLeg", 14, 0.0f, -0.4f, 0.0f},
    {"LeftFoot", 15, 0.0f, -0.4f, 0.0f},
    {"LeftToes", 16, 0.0f, -0.05f, 0.12f},
    {"RightUpperLeg", 1, 0.1f, -0.05f, 0.0f},
    {"RightLowerLeg", 18, 0.0f, -0.4f, 0.0f},
    {"RightFoot", 19, 0.0f, -0.4f, 0.0f},
    {"RightToes", 20, 0.0f, -0.05f, 0.12f},
};

constexpr const char* kIdleClipName = "Character Idle";
constexpr const char* kWalkClipName = "Character Walk";
constexpr const char* kIdleState = "Idle";
constexpr const char* kWalkState = "Walk";
constexpr const char* kBaseLayer = "Base Layer";
constexpr float kDemoTransitionSeconds = 0.25f;
constexpr float kDemoClipSampleRate = 30.0f;

// The rig's joints with their default poses, for the builder (which keeps no pointer to them).
struct DemoRigJoints {
    RigJointSpec joints[kDemoCharacterJointCount];

    // Only the translation is filled in; the rest of each pose keeps the defaults of RigJointSpec.
    DemoRigJoints() {
        for (int32_t j = 0; j < kDemoCharacterJointCount; ++j) {
            const DemoJoint& joint = kDemoJoints[j];
            joints[j].name = joint.name;
            joints[j].parent = joint.parent;
            joints[j].pose.translation = Float4(joint.x, joint.y, joint.z, 0.0f);
        }
    }

    // The spec points into this object's joint array, so the object has to outlive every use of
    // the spec.
    RigBuildSpec Spec() const {
        RigBuildSpec spec;
        spec.joints = joints;
        spec.jointCount = kDemoCharacterJointCount;
        spec.humanoid = true;
        return spec;
    }
};

// On failure the asset keeps its new name but adopts no root, and no joint names are added.
bool BuildRig(RigAsset& rig) {
    rig.SetName(kDemoRigName);
    const DemoRigJoints joints;
    const RigBuildSpec spec = joints.Spec();
    RigData* root = BuildRigBlob(rig.Arena(), spec);
    if (root == nullptr)
        return false;
    rig.AdoptRoot(root);
    // The skeleton identifies joints by path id only. The names go into the asset's table from the
    // same spec, and JointName later finds them there by those ids.
    AddRigJointNames(rig.GetIdNameTable(), spec);
    return true;
}

// A missing clip does not fail the build: its place in the clip list gets id 0, which the report
// shows as missing. When the blob cannot be built, the function returns before the root, the names
// and the clip list are touched.
bool BuildController(ControllerAsset& controller, const KeyframeClip* idle, const KeyframeClip* walk) {
    controller.SetName(kDemoControllerName);
    // Both conditions compare the same parameter with the same threshold from opposite sides, so a
    // rising speed leads to Walk and a falling one back to Idle.
    const ControllerConditionSpec faster = {ConditionMode::kGreater, kDemoSpeedParameter,
                                            kDemoWalkSpeedThreshold};
    const ControllerConditionSpec slower = {ConditionMode::kLess, kDemoSpeedParameter,
                                            kDemoWalkSpeedThreshold};
    // The number after the name is the destination's index in the states array below: 1 is Walk
    // and 0 is Idle. Reordering the states means changing these indices and the order of the clip
    // list.
    const ControllerTransitionSpec toWalk = {"Idle -> Walk", 1, kDemoTransitionSeconds, 0.0f, &faster, 1};
    const ControllerTransitionSpec toIdle = {"Walk -> Idle", 0, kDemoTransitionSeconds, 0.0f, &slower, 1};
    // Each state plays its motion set's one clip.
    const ControllerStateSpec states[2] = {
        {kIdleState, 1.0f, true, 1, nullptr, nullptr, &toWalk, 1},
        {kWalkState, 1.0f, true, 1, nullptr, nullptr, &toIdle, 1},
    };
    const ControllerMachineSpec machine = {states, 2, 0, nullptr, 0};
    const ControllerLayerSpec layer = {kBaseLayer, 0,       0, kLayerBlendOverride, true,
                                       nullptr,    nullptr, 0, BodyPartMask{}};
    const ControllerParameterSpec speed = {kDemoSpeedParameter, kParameterTypeFloat, 0.0f, Float4()};
    // The spec is a chain of pointers to the locals above, down to the conditions. They all have
    // to stay alive until both the blob and the name table have been filled from it.
    const ControllerBuildSpec spec = {&layer, 1, &machine, 1, &speed, 1};
    ControllerData* root = BuildControllerBlob(controller.Arena(), spec);
    if (root == nullptr)
        return false;
    controller.AdoptRoot(root);
    AddControllerNames(controller.NameTable(), spec);
    // Each state's motion set takes one entry of the clip list, in state order.
    controller.ClipReferences() = {idle != nullptr ? idle->GetId() : 0, walk != nullptr ? walk->GetId() : 0};
    return true;
}

// Adds a float curve of the animation-state component that drives one slot of the human pose
// (attribute kAttributeBody*, lane), keyed at {time, value} pairs.
void AddHumanCurve(KeyframeClip& clip, uint32_t attribute, uint32_t lane,
                   std::initializer_list<FloatKey> keys) {
    FloatCurveEntry entry;
    entry.path = "";
    // The slot number goes in brackets after the built-in attribute text, so lane 1 gives a name
    // ending in [1].
    entry.attribute =
        FormatToString("%s[%u]", AnimationRuntimeCore::BuiltinAttributeText(attribute), lane).c_str();
    entry.classId = kAnimationStateTypeId;
    for (const FloatKey& key : keys)
        entry.curve.InsertKey(key);
    clip.FloatCurves().push_back(entry);
}

// The bone and axis are turned into a muscle index, which becomes the lane of the muscle
// attribute. The pair has to name an existing muscle, because the index is used as it comes.
void AddMuscleCurve(KeyframeClip& clip, BodyBone bone, int32_t axis, std::initializer_list<FloatKey> keys) {
    const int32_t muscle = AnimationRuntimeCore::BodyBoneAxisToMuscle(static_cast<int32_t>(bone), axis);
    AddHumanCurve(clip, kAttributeBodyMuscle, static_cast<uint32_t>(muscle), keys);
}

// Muscle axes: 0 turns a limb forward and back (about x), 1 a hanging arm forward and back (about
// y), 2 an arm up and down (about z); the two sides mirror each other.
constexpr int32_t kAxisFrontBack = 0;
constexpr int32_t kAxisArmSwing = 1;
constexpr int32_t kAxisArmDown = 2;
// The default pose holds the arms straight out to the sides, since their joints are offset along x
// only. This amount lowers them; the left arm takes it as it is and the right arm negated, because
// the sides mirror each other.
constexpr float kArmsDown = 0.8f;

// Breathing over 2 s: the chest and spine bend a little and the body sinks and rises by 1.5 cm,
// arms hanging; the body stays in place, so the root does not move.
void AddIdleCurves(KeyframeClip& clip) {
    // Two equal keys hold x at zero, and z is held the same way below. Every curve of this clip
    // ends at 2 s on the value it had at 0 s, so the repeat shows no jump.
    AddHumanCurve(clip, kAttributeBodyPosition, 0, {FloatKey(0.0f, 0.0f), FloatKey(2.0f, 0.0f)});
    AddHumanCurve(clip, kAttributeBodyPosition, 1,
                  {FloatKey(0.0f, 1.0f), FloatKey(1.0f, 0.985f), FloatKey(2.0f, 1.0f)});
    AddHumanCurve(clip, kAttributeBodyPosition, 2, {FloatKey(0.0f, 0.0f), FloatKey(2.0f, 0.0f)});
    AddMuscleCurve(clip, BodyBone::kChest, kAxisFrontBack,
                   {FloatKey(0.0f, 0.0f), FloatKey(1.0f, 0.15f), FloatKey(2.0f, 0.0f)});
    AddMuscleCurve(clip, BodyBone::kSpine, kAxisFrontBack,
                   {FloatKey(0.0f, 0.0f), FloatKey(1.0f, 0.08f), FloatKey(2.0f, 0.0f)});
    AddMuscleCurve(clip, BodyBone::kLeftUpperArm, kAxisArmDown,
                   {FloatKey(0.0f, kArmsDown), FloatKey(1.0f, kArmsDown - 0.05f), FloatKey(2.0f, kArmsDown)});
    // This is the left arm's curve with its sign turned: the left goes 0.8, 0.75, 0.8 and the
    // right -0.8, -0.75, -0.8, so both arms lift by the same amount as the chest bends.
    AddMuscleCurve(
        clip, BodyBone::kRightUpperArm, kAxisArmDown,
        {FloatKey(0.0f, -kArmsDown), FloatKey(1.0f, 0.05f - kArmsDown), FloatKey(2.0f, -kArmsDown)});
}

// One stride a second: the legs swing forward and back in turn, each knee bends as its leg swings
// through, the arms swing against the legs, and the body bobs while it moves 1.2 m forward, which
// the root takes as its motion.
void AddWalkCurves(KeyframeClip& clip) {
    const float leg = 0.5f;
    const float arm = 0.4f;
    const float knee = 0.6f;
    const float stride = 1.2f;
    AddHumanCurve(clip, kAttributeBodyPosition, 0, {FloatKey(0.0f, 0.0f), FloatKey(1.0f, 0.0f)});
    // The body dips twice in a cycle, at 0.25 s and 0.75 s, once for each leg's swing, and is back
    // at full height when the legs are furthest apart.
    AddHumanCurve(clip, kAttributeBodyPosition, 1,
                  {FloatKey(0.0f, 1.0f), FloatKey(0.25f, 0.97f), FloatKey(0.5f, 1.0f), FloatKey(0.75f, 0.97f),
                   FloatKey(1.0f, 1.0f)});
    // Both tangents equal the slope of the line from 0 to 1.2 over one second, so the body moves
    // at a constant 1.2 m/s. Flat tangents would make it speed up and slow down in every loop.
    // This is the one curve of the clip that does not end where it began.
    AddHumanCurve(clip, kAttributeBodyPosition, 2,
                  {FloatKey(0.0f, 0.0f, stride, stride), FloatKey(1.0f, stride, stride, stride)});
    // The legs use the same keys with opposite signs, half a cycle apart: at 0 s the left is at
    // 0.5 and the right at -0.5, and at 0.5 s they have changed places.
    AddMuscleCurve(clip, BodyBone::kLeftUpperLeg, kAxisFrontBack,
                   {FloatKey(0.0f, leg), FloatKey(0.5f, -leg), FloatKey(1.0f, leg)});
    AddMuscleCurve(clip, BodyBone::kRightUpperLeg, kAxisFrontBack,
                   {FloatKey(0.0f, -leg), FloatKey(0.5f, leg), FloatKey(1.0f, -leg)});
    // The left knee bends only in the first half second, while the left thigh goes from 0.5 to
    // -0.5; the right knee does the same half a cycle later, peaking at 0.75 s.
    AddMuscleCurve(clip, BodyBone::kLeftLowerLeg, kAxisFrontBack,
                   {FloatKey(0.0f, 0.0f), FloatKey(0.25f, knee), FloatKey(0.5f, 0.0f), FloatKey(1.0f, 0.0f)});
    AddMuscleCurve(clip, BodyBone::kRightLowerLeg, kAxisFrontBack,
                   {FloatKey(0.0f, 0.0f), FloatKey(0.5f, 0.0f), FloatKey(0.75f, knee), FloatKey(1.0f, 0.0f)});
    // Both arms take identical keys. Because this axis is mirrored between the sides, equal values
    // swing them in opposite directions.
    AddMuscleCurve(clip, BodyBone::kLeftUpperArm, kAxisArmSwing,
                   {FloatKey(0.0f, -arm), FloatKey(0.5f, arm), FloatKey(1.0f, -arm)});
    AddMuscleCurve(clip, BodyBone::kRightUpperArm, kAxisArmSwing,
                   {FloatKey(0.0f, -arm), FloatKey(0.5f, arm), FloatKey(1.0f, -arm)});
    // Constant keys keep the arms lowered during the walk, at the same value the idle clip starts
    // from, so a blend between the two clips does not raise them.
    AddMuscleCurve(clip, BodyBone::kLeftUpperArm, kAxisArmDown,
                   {FloatKey(0.0f, kArmsDown), FloatKey(1.0f, kArmsDown)});
    AddMuscleCurve(clip, BodyBone::kRightUpperArm, kAxisArmDown,
                   {FloatKey(0.0f, -kArmsDown), FloatKey(1.0f, -kArmsDown)});
}

// A humanoid clip of the character from its curves, its motion blob filled from them; null when
// the clip cannot be made (reported).
KeyframeClip* BuildCharacterClip(const char* name, void (*addCurves)(KeyframeClip&)) {
    auto* clip = static_cast<KeyframeClip*>(
        CreateObjectOfClass(KeyframeClip::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(name);
    clip->SetSampleRate(kDemoClipSampleRate);
    clip->SetWrapMode(kPlaybackWrapRepeat);
    clip->SetKind(kClipKindHumanoid);
    addCurves(*clip);
    // The curves were appended straight to the clip's own list, so any time range worked out
    // earlier would be stale. This has to come after the last curve, and here it also precedes the
    // motion blob.
    clip->InvalidateTimeRange();
    if (!BuildMotionBlob(*clip)) {
        // A clip without its motion blob is destroyed rather than handed out, so callers get
        // either a complete clip or null.
        DestroyObjectLocked(clip);
        return nullptr;
    }
    return clip;
}

} // namespace

// The result has four entries in a fixed order: rig, controller, idle, walk. An object that could
// not be made leaves a null in its place, and a rig or controller whose data failed to build stays
// in the list after the error is logged, so callers have to check both the pointers and the data.
std::vector<BaseObject*> BuildDemoCharacter() {
    std::vector<BaseObject*> objects;
    auto* rig = static_cast<RigAsset*>(
        CreateObjectOfClass(RigAsset::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    auto* controller = static_cast<ControllerAsset*>(
        CreateObjectOfClass(ControllerAsset::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    KeyframeClip* idle = BuildCharacterClip(kIdleClipName, &AddIdleCurves);
    KeyframeClip* walk = BuildCharacterClip(kWalkClipName, &AddWalkCurves);
    if (rig != nullptr && !BuildRig(*rig))
        LogMessage("The demo character's rig could not be built", 0, __FILE__, __LINE__, kLogModeError, 0, 0);
    if (controller != nullptr && !BuildController(*controller, idle, walk))
        LogMessage("The demo character's controller could not be built", 0, __FILE__, __LINE__, kLogModeError,
                   0, 0);
    objects.push_back(rig);
    objects.push_back(controller);
    objects.push_back(idle);
    objects.push_back(walk);
    return objects;
}

// Builds its own set of objects on each call, so nothing has to be built beforehand; the return
// value is that of the write.
bool WriteDemoCharacter(const char* folder) {
    return WriteInBothByteOrders(folder, kDemoCharacterFileName, kDemoCharacterSwappedFileName,
                                 BuildDemoCharacter());
}

// Returns the entity of joint 0, or null as soon as something cannot be created. New objects are
// appended to the two lists the moment they exist, so after a failure the caller still holds
// everything made up to then.
SceneEntity* BuildDemoCharacterEntities(RigAsset& rig, ControllerAsset& controller,
                                        TransformComponent* parent, const Vector3& position,
                                        std::vector<BaseObject*>& entities,
                                        std::vector<BaseObject*>& components) {
    SceneEntity* joints[kDemoCharacterJointCount] = {};
    for (int32_t j = 0; j < kDemoCharacterJointCount; ++j) {
        auto* entity = static_cast<SceneEntity*>(
            CreateObjectOfClass(SceneEntity::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
        if (entity == nullptr)
            return nullptr;
        entities.push_back(entity);
        joints[j] = entity;
        const DemoJoint& joint = kDemoJoints[j];
        // The joints below the top take the same names as in the rig, while the top entity gets
        // the character's own name, its table entry being unnamed.
        entity->SetName(j == 0 ? kDemoCharacterEntityName : joint.name);
        auto* transform = static_cast<TransformComponent*>(
            AddComponentOfType(entity, TransformComponent::kTypeId, 0, kCreateRegisterLocked));
        if (transform == nullptr)
            return nullptr;
        components.push_back(transform);
        // Joint 0 stands where the caller wants the character; the others take their default-pose
        // offsets.
        transform->SetLocalPosition(j == 0 ? position : Vector3(joint.x, joint.y, joint.z));
        // The parent's entity is already in the array, because the table lists parents first and
        // any failure has left the loop. The caller's parent applies to joint 0 alone, and a null
        // one leaves the character at the top level.
        TransformComponent* above = joint.parent >= 0 ? joints[joint.parent]->GetTransform() : parent;
        if (above != nullptr)
            transform->SetParent(above);
    }
    // Activation waits for the loop to finish, so that the recursive call reaches every joint.
    joints[0]->SetActiveRecursively(true);
    // Added once the whole tree stands, so that binding the rig finds every joint's transform.
    auto* animation = static_cast<AnimationStateComponent*>(
        AddComponentOfType(joints[0], AnimationStateComponent::kTypeId, 0, kCreateRegisterLocked));
    if (animation == nullptr)
        return nullptr;
    components.push_back(animation);
    animation->SetVisibilityCulling(0);
    animation->SetController(&controller);
    animation->SetRig(&rig);
    return joints[0];
}

// Takes the first object whose type id matches exactly, so an instance of a derived class is
// passed over. Null entries are skipped, since a loaded content file can contain them.
RigAsset* FindRig(const std::vector<BaseObject*>& objects) {
    for (BaseObject* object : objects) {
        if (object != nullptr && object->GetTypeId() == RigAsset::kTypeId)
            return static_cast<RigAsset*>(object);
    }
    return nullptr;
}

// Works as FindRig does: the first exact match, or null when there is none.
ControllerAsset* FindController(const std::vector<BaseObject*>& objects) {
    for (BaseObject* object : objects) {
        if (object != nullptr && object->GetTypeId() == ControllerAsset::kTypeId)
            return static_cast<ControllerAsset*>(object);
    }
    return nullptr;
}

namespace {

// The joint's name as the name table has it; the character's own transform has none.
CoreString JointName(RigAsset& rig, const JointHierarchy& skeleton, uint32_t joint) {
    const uint32_t* paths = skeleton.pathIds.Peek();
    const CoreString name = rig.GetIdNameTable().Lookup(static_cast<int32_t>(paths[joint]));
    return name.empty() && joint == 0 ? CoreString("(character root)") : name;
}

// Prints the joint and then its subtree, depth first, indenting two spaces per level. The links
// record only parents, so each call scans the whole skeleton for children: 22 scans of 22 links
// for the demo character. The recursion ends because a joint is never its own ancestor in a proper
// hierarchy.
void AppendJoint(CoreString& out, RigAsset& rig, const JointHierarchy& skeleton, const RigPose* pose,
                 uint32_t joint, int depth) {
    const TransformTRS* transforms = pose != nullptr ? pose->transforms.Peek() : nullptr;
    out += FormatToString("    %*s%s", depth * 2, "", JointName(rig, skeleton, joint).c_str()).c_str();
    // The pose may be absent or hold fewer transforms than there are joints; such a joint is
    // listed without a position.
    if (transforms != nullptr && joint < pose->transforms.count) {
        const Float4& t = transforms[joint].translation;
        out += FormatToString(" at (%.2f, %.2f, %.2f)", static_cast<double>(t.x), static_cast<double>(t.y),
                              static_cast<double>(t.z))
                   .c_str();
    }
    out += "\n";
    const JointLink* links = skeleton.links.Peek();
    for (uint32_t child = 0; child < skeleton.jointCount; ++child) {
        if (links[child].parent == static_cast<int32_t>(joint))
            AppendJoint(out, rig, skeleton, pose, child, depth + 1);
    }
}

// The switch has no default label, so a compiler can point out a newly added mode; a stored value
// outside the enumeration falls through to the question mark.
const char* ConditionModeText(uint32_t mode) {
    switch (static_cast<ConditionMode>(mode)) {
    case ConditionMode::kIfTrue:
        return "is set";
    case ConditionMode::kIfFalse:
        return "is clear";
    case ConditionMode::kGreater:
        return ">";
    case ConditionMode::kLess:
        return "<";
    case ConditionMode::kEqual:
        return "==";
    case ConditionMode::kNotEqual:
        return "!=";
    }
    return "?";
}

// The codes are those of a parameter layout entry. Code 2 has no text here and prints as a
// question mark, like any code above 4.
const char* ValueTypeText(uint32_t type) {
    switch (type) {
    case 0:
        return "four floats";
    case 1:
        return "float";
    case 3:
        return "int";
    case 4:
        return "bool";
    default:
        return "?";
    }
}

} // namespace

void AppendRigReport(CoreString& out, RigAsset& rig) {
    RigData* data = rig.GetRigData();
    if (data == nullptr) {
        out += FormatToString("  rig \"%s\": no rig data\n", rig.GetName()).c_str();
        return;
    }
    const JointHierarchy& skeleton = *data->skeleton.Resolve();
    HumanoidMap* humanoid = data->humanoidMap.Resolve();
    const JointHierarchy* human = humanoid != nullptr ? humanoid->humanSkeleton.Resolve() : nullptr;
    // A humanoid map alone is not enough: its skeleton has to contain a joint, otherwise the rig
    // is reported as generic, with its body joint index in place of the human scale.
    const bool isHumanoid = human != nullptr && human->jointCount > 0;
    out += FormatToString("  rig \"%s\": %u joints, %s", rig.GetName(), skeleton.jointCount,
                          isHumanoid ? "humanoid" : "generic")
               .c_str();
    out += isHumanoid ? FormatToString(" (%u human joints, human scale %.2f)\n", human->jointCount,
                                       static_cast<double>(humanoid->humanScale))
                            .c_str()
                      : FormatToString(", body joint %d\n", data->rootJointIndex).c_str();
    const JointLink* links = skeleton.links.Peek();
    RigPose* pose = data->defaultPose.Resolve();
    for (uint32_t j = 0; j < skeleton.jointCount; ++j) {
        // Starting from every joint without a parent prints the whole skeleton even if it has
        // several tops.
        if (links[j].parent < 0)
            AppendJoint(out, rig, skeleton, pose, j, 0);
    }
    out += "  human bones:";
    int mapped = 0;
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        // The index refers to the human skeleton, not the full one, which is why the name is
        // looked up through it below. A negative index means the bone is unmapped; a generic rig
        // gets as far as the zero count.
        const int32_t joint = HumanBoneToJoint(data, bone);
        if (joint < 0 || human == nullptr)
            continue;
        // A new row starts at the 1st, 7th and 13th printed bone and so on. The count covers
        // mapped bones only, so gaps in the mapping do not shorten a row.
        out += FormatToString("%s %s=%s", mapped % 6 == 0 ? "\n   " : "", HumanBoneName(bone),
                              JointName(rig, *human, static_cast<uint32_t>(joint)).c_str())
                   .c_str();
        ++mapped;
    }
    out += FormatToString("\n  %d of %d human bones mapped\n", mapped, kHumanBoneCount).c_str();
}

// Walks the blob from layers to their state machines, states, transitions and conditions,
// resolving one relative pointer per step, then lists the clips and the parameters. The blob holds
// ids for names, and the controller's name table turns them into text.
void AppendControllerReport(CoreString& out, ControllerAsset& controller) {
    ControllerData* data = controller.GetData();
    if (data == nullptr) {
        out += FormatToString("  controller \"%s\": no data\n", controller.GetName()).c_str();
        return;
    }
    const auto name = [&](uint32_t id) { return controller.GetNameById(static_cast<int32_t>(id)); };
    out += FormatToString("  controller \"%s\": %u layers, %u state machines, %u clips\n",
                          controller.GetName(), data->layers.count, data->stateMachines.count,
                          static_cast<unsigned>(controller.ClipReferences().size()))
               .c_str();
    RelativePointer<LayerData>* layers = data->layers.Resolve();
    RelativePointer<StateMachineData>* machines = data->stateMachines.Resolve();
    for (uint32_t l = 0; l < data->layers.count; ++l) {
        const LayerData& layer = *layers[l].Resolve();
        out += FormatToString("    layer \"%s\": state machine %u, motion set %u, %s\n",
                              name(layer.nameId).c_str(), layer.stateMachineIndex, layer.motionSetIndex,
                              layer.blendMode == kLayerBlendAdditive ? "additive" : "override")
                   .c_str();
        // A layer may refer to no machine in the array; its own line is still printed and only the
        // states are left out.
        if (layer.stateMachineIndex >= data->stateMachines.count)
            continue;
        StateMachineData& machine = *machines[layer.stateMachineIndex].Resolve();
        RelativePointer<StateData>* states = machine.states.Resolve();
        for (uint32_t s = 0; s < machine.states.count; ++s) {
            StateData& state = *states[s].Resolve();
            out += FormatToString("      state \"%s\"%s: speed %.2f%s\n", name(StateNameId(state)).c_str(),
                                  s == DefaultStateIndex(machine) ? " (default)" : "",
                                  static_cast<double>(StateSpeed(state)), state.loop ? ", loops" : "")
                       .c_str();
            RelativePointer<TransitionData>* transitions = state.transitions.Resolve();
            for (uint32_t t = 0; t < state.transitions.count; ++t) {
                TransitionData& transition = *transitions[t].Resolve();
                const uint32_t to = TransitionDestination(transition);
                // The destination is an index into the states of the same machine. A value past
                // the end is printed as a question mark instead of being followed.
                const CoreString destination =
                    to < machine.states.count ? name(StateNameId(*states[to].Resolve())) : CoreString("?");
                out += FormatToString("        -> \"%s\" over %.2f s when", destination.c_str(),
                                      static_cast<double>(TransitionDuration(transition)))
                           .c_str();
                RelativePointer<ConditionData>* conditions = transition.conditions.Resolve();
                for (uint32_t c = 0; c < transition.conditions.count; ++c) {
                    const ConditionData& condition = *conditions[c].Resolve();
                    // Conditions after the first are joined with the word and, so a transition
                    // reads as one sentence, such as Walk over 0.25 s when, followed by its tests.
                    out += FormatToString("%s %s %s %.2f", c == 0 ? "" : " and",
                                          name(ConditionParameterId(condition)).c_str(),
                                          ConditionModeText(ConditionModeOf(condition)),
                                          static_cast<double>(ConditionThreshold(condition)))
                               .c_str();
                }
                out += "\n";
            }
        }
    }
    out += "    clips:";
    for (ObjectId id : controller.ClipReferences()) {
        // Id 0 marks an empty place and is not looked up; it prints as missing, just like an id
        // for which no object is found.
        BaseObject* clip = id != 0 ? FindObjectById(id) : nullptr;
        out += FormatToString(" \"%s\"", clip != nullptr ? clip->GetName() : "(missing)").c_str();
    }
    out += "\n";
    const ValueLayoutTable* layout = data->parameterLayout.Resolve();
    ParameterValues* defaults = data->defaultValues.Resolve();
    out += "    parameters:";
    const ValueLayoutEntry* entries = layout != nullptr ? layout->entries.Peek() : nullptr;
    // A controller without a layout prints the heading alone, as the loop condition tests the
    // pointer before reading its count.
    for (uint32_t p = 0; layout != nullptr && p < layout->entries.count; ++p) {
        const ValueLayoutEntry& entry = entries[p];
        out += FormatToString(" %s (%s", name(entry.id).c_str(), ValueTypeText(entry.valueType)).c_str();
        // The entry's index counts places in the array of floats, not in the layout, so p cannot
        // be used in its stead. Defaults are shown for floats only, and only when the index lies
        // inside that array.
        if (entry.valueType == 1 && defaults != nullptr && entry.index < defaults->floats.count)
            out +=
                FormatToString(", default %.2f", static_cast<double>(defaults->floats.Resolve()[entry.index]))
                    .c_str();
        out += ")";
    }
    out += "\n";
}
