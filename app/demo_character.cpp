#include "app/demo_character.h"

#include <cmath>
#include <string>

#include "animation/blob_layouts/controller_blob.h"
#include "animation/blob_layouts/controller_roles.h"
#include "animation/blob_layouts/rig_blob.h"
#include "animation/keyframe/blob_record_visitors.h"
#include "animation/keyframe/keyframe_clip.h"
#include "animation/rig/controller_asset.h"
#include "animation/rig/humanoid_rig.h"
#include "animation/rig/rig_asset.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "app/demo_content.h"
#include "core/blob/blob_arena.h"
#include "core/objects/object_registry.h"
#include "services/log/log_service.h"
#include "services/strings/elf_hash.h"

namespace {

struct DemoJoint {
    const char* name;
    int32_t parent;
    float x, y, z; // local position in the default pose
};

// Named after the human bones they map to.
const DemoJoint kDemoJoints[kDemoCharacterJointCount] = {
    {"Hips", -1, 0.0f, 1.0f, 0.0f},
    {"Spine", 0, 0.0f, 0.1f, 0.0f},
    {"Chest", 1, 0.0f, 0.15f, 0.0f},
    {"Neck", 2, 0.0f, 0.2f, 0.0f},
    {"Head", 3, 0.0f, 0.1f, 0.0f},
    {"LeftShoulder", 2, -0.05f, 0.15f, 0.0f},
    {"LeftUpperArm", 5, -0.1f, 0.0f, 0.0f},
    {"LeftLowerArm", 6, -0.25f, 0.0f, 0.0f},
    {"LeftHand", 7, -0.25f, 0.0f, 0.0f},
    {"RightShoulder", 2, 0.05f, 0.15f, 0.0f},
    {"RightUpperArm", 9, 0.1f, 0.0f, 0.0f},
    {"RightLowerArm", 10, 0.25f, 0.0f, 0.0f},
    {"RightHand", 11, 0.25f, 0.0f, 0.0f},
    {"LeftUpperLeg", 0, -0.1f, -0.05f, 0.0f},
    {"LeftLowerLeg", 13, 0.0f, -0.4f, 0.0f},
    {"LeftFoot", 14, 0.0f, -0.4f, 0.0f},
    {"LeftToes", 15, 0.0f, -0.05f, 0.12f},
    {"RightUpperLeg", 0, 0.1f, -0.05f, 0.0f},
    {"RightLowerLeg", 17, 0.0f, -0.4f, 0.0f},
    {"RightFoot", 18, 0.0f, -0.4f, 0.0f},
    {"RightToes", 19, 0.0f, -0.05f, 0.12f},
};

constexpr const char* kIdleClipName = "Character Idle";
constexpr const char* kWalkClipName = "Character Walk";
constexpr const char* kIdleState = "Idle";
constexpr const char* kWalkState = "Walk";
constexpr const char* kBaseLayer = "Base Layer";
constexpr float kDemoTransitionSeconds = 0.25f;

std::string JointPath(int32_t joint) {
    std::string path = kDemoJoints[joint].name;
    for (int32_t p = kDemoJoints[joint].parent; p >= 0; p = kDemoJoints[p].parent)
        path = std::string(kDemoJoints[p].name) + "/" + path;
    return path;
}

uint32_t NameId(const char* name) {
    return ElfHash(name);
}

template <class T> T* NewRecord(BlobArena& arena) {
    return CreateDefaultBlobRecord<T>(arena);
}

// n default elements (count and pointer kept apart, as records that share a count need).
template <class T>
T* NewElements(BlobArena& arena, RelativePointer<T>& pointer, uint32_t& count, uint32_t n) {
    return ResizeBlobRecordArray(arena, pointer, count, n, kRelativeArrayDefaultTypeName);
}
template <class T> T* NewElements(BlobArena& arena, RelativeArray<T>& array, uint32_t n) {
    return ResizeBlobRecordArray(arena, array, n, kRelativeArrayDefaultTypeName);
}

// An array of pointers to n new default records; the records, or null.
template <class T>
bool NewRecordArray(BlobArena& arena, RelativeArray<RelativePointer<T>>& array, uint32_t n, T** out) {
    RelativePointer<T>* slots = NewElements(arena, array, n);
    for (uint32_t i = 0; slots != nullptr && i < n; ++i) {
        out[i] = NewRecord<T>(arena);
        if (out[i] == nullptr)
            return false;
        slots[i].Set(out[i]);
    }
    return slots != nullptr;
}

JointHierarchy* BuildSkeleton(BlobArena& arena) {
    JointHierarchy* skeleton = NewRecord<JointHierarchy>(arena);
    if (skeleton == nullptr)
        return nullptr;
    JointLink* links = NewElements(arena, skeleton->links, skeleton->jointCount, kDemoCharacterJointCount);
    uint32_t pathCount = 0;
    uint32_t* paths = NewElements(arena, skeleton->pathIds, pathCount, kDemoCharacterJointCount);
    JointAxes* axes = NewElements(arena, skeleton->axes, kDemoCharacterJointCount);
    if (links == nullptr || paths == nullptr || axes == nullptr)
        return nullptr;
    for (int32_t j = 0; j < kDemoCharacterJointCount; ++j) {
        links[j].parent = kDemoJoints[j].parent;
        links[j].axesIndex = j;
        paths[j] = NameId(JointPath(j).c_str());
    }
    return skeleton;
}

RigPose* BuildPose(BlobArena& arena) {
    RigPose* pose = NewRecord<RigPose>(arena);
    TransformTRS* transforms =
        pose != nullptr ? NewElements(arena, pose->transforms, kDemoCharacterJointCount) : nullptr;
    if (transforms == nullptr)
        return nullptr;
    for (int32_t j = 0; j < kDemoCharacterJointCount; ++j)
        transforms[j].translation = Float4(kDemoJoints[j].x, kDemoJoints[j].y, kDemoJoints[j].z, 0.0f);
    return pose;
}

bool BuildRig(RigAsset& rig) {
    rig.SetName(kDemoRigName);
    BlobArena& arena = rig.Arena();
    RigData* root = rig.CreateRoot();
    if (root == nullptr)
        return false;
    JointHierarchy* skeleton = BuildSkeleton(arena);
    JointHierarchy* humanSkeleton = BuildSkeleton(arena);
    RigPose* pose = BuildPose(arena);
    RigPose* humanPose = BuildPose(arena);
    HumanoidMap* humanoid = NewRecord<HumanoidMap>(arena);
    int32_t* humanJoints = NewElements(arena, root->humanJoints, kDemoCharacterJointCount);
    if (skeleton == nullptr || humanSkeleton == nullptr || pose == nullptr || humanPose == nullptr ||
        humanoid == nullptr || humanJoints == nullptr)
        return false;
    root->skeleton.Set(skeleton);
    root->defaultPose.Set(pose);
    root->humanoidMap.Set(humanoid);
    root->rootJointIndex = 0;
    humanoid->humanSkeleton.Set(humanSkeleton);
    humanoid->humanPose.Set(humanPose);
    for (int32_t j = 0; j < kDemoCharacterJointCount; ++j) {
        humanJoints[j] = j;
        rig.GetIdNameTable().Insert(static_cast<int32_t>(NameId(JointPath(j).c_str())), JointPath(j).c_str());
    }
    // Each body bone maps to the joint of its name, when the character has one.
    for (uint32_t bone = 0; bone < kHumanBodyBoneCount; ++bone) {
        for (int32_t j = 0; j < kDemoCharacterJointCount; ++j) {
            if (std::string(HumanBoneName(static_cast<int32_t>(bone))) == kDemoJoints[j].name)
                humanoid->bodyBoneJoints[bone] = j;
        }
    }
    return true;
}

void AddName(ControllerAsset& controller, const char* name) {
    controller.NameTable().Insert(static_cast<int32_t>(NameId(name)), name);
}

// A state playing its motion set's first clip, with one transition on Speed.
bool BuildState(ControllerAsset& controller, StateData& state, const char* name, uint32_t destination,
                ConditionMode mode) {
    BlobArena& arena = controller.Arena();
    state.firstId = NameId(name);
    state.stateValue = 1.0f;
    state.loop = true;
    uint32_t valueCount = 0;
    int32_t* values = NewElements(arena, state.motionSetValues, valueCount, 1);
    StateMotionSet* sets = NewElements(arena, state.motionSets, state.motionSetCount, 1);
    if (values == nullptr || sets == nullptr)
        return false;
    values[0] = kMotionSetFirstClip;
    uint32_t* clipValues = NewElements(arena, sets[0].clipValues, 1);
    if (clipValues == nullptr)
        return false;
    TransitionData* transition = nullptr;
    if (!NewRecordArray(arena, state.transitions, 1, &transition))
        return false;
    const std::string transitionName =
        std::string(name) + " -> " + (destination == 0 ? kIdleState : kWalkState);
    transition->firstId = NameId(transitionName.c_str());
    AddName(controller, transitionName.c_str());
    transition->transitionValue = destination;
    transition->floatA = kDemoTransitionSeconds;
    ConditionData* condition = nullptr;
    if (!NewRecordArray(arena, transition->conditions, 1, &condition))
        return false;
    condition->word0 = static_cast<uint32_t>(mode);
    condition->word1 = NameId(kDemoSpeedParameter);
    condition->float0 = kDemoWalkSpeedThreshold;
    AddName(controller, name);
    return true;
}

bool BuildController(ControllerAsset& controller, const KeyframeClip* idle, const KeyframeClip* walk) {
    controller.SetName(kDemoControllerName);
    BlobArena& arena = controller.Arena();
    ControllerData* root = controller.CreateRoot();
    if (root == nullptr)
        return false;
    LayerData* layer = nullptr;
    StateMachineData* machine = nullptr;
    if (!NewRecordArray(arena, root->layers, 1, &layer) ||
        !NewRecordArray(arena, root->stateMachines, 1, &machine))
        return false;
    layer->nameId = NameId(kBaseLayer);
    AddName(controller, kBaseLayer);
    machine->machineValueA = 0; // Idle first
    StateData* states[2] = {nullptr, nullptr};
    if (!NewRecordArray(arena, machine->states, 2, states) ||
        !BuildState(controller, *states[0], kIdleState, 1, ConditionMode::kGreater) ||
        !BuildState(controller, *states[1], kWalkState, 0, ConditionMode::kLess))
        return false;

    ValueLayoutTable* layout = NewRecord<ValueLayoutTable>(arena);
    ParameterValues* defaults = NewRecord<ParameterValues>(arena);
    ValueLayoutEntry* entry = layout != nullptr ? NewElements(arena, layout->entries, 1) : nullptr;
    float* speed = defaults != nullptr ? NewElements(arena, defaults->floats, 1) : nullptr;
    if (entry == nullptr || speed == nullptr)
        return false;
    *entry = ValueLayoutEntry{NameId(kDemoSpeedParameter), 0, 1, 0}; // a float, element 0
    *speed = 0.0f;
    root->parameterLayout.Set(layout);
    root->defaultValues.Set(defaults);
    AddName(controller, kDemoSpeedParameter);

    // Each state's motion set takes one entry of the clip list, in state order.
    controller.ClipReferences() = {idle != nullptr ? idle->GetId() : 0, walk != nullptr ? walk->GetId() : 0};
    return true;
}

// Curves only: a breathing chest for Idle, a swinging leg for Walk.
KeyframeClip* BuildCharacterClip(const char* name, const char* path, float amplitude) {
    auto* clip = static_cast<KeyframeClip*>(
        CreateObjectOfClass(KeyframeClip::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    if (clip == nullptr)
        return nullptr;
    clip->SetName(name);
    clip->SetSampleRate(30.0f);
    clip->SetWrapMode(kPlaybackWrapRepeat);
    RotationCurveEntry rotation;
    rotation.path = path;
    const float half = amplitude * 3.14159265f / 360.0f;
    rotation.curve.InsertKey(QuatKey(0.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    rotation.curve.InsertKey(QuatKey(0.5f, QuatKeyValue(std::sin(half), 0.0f, 0.0f, std::cos(half))));
    rotation.curve.InsertKey(QuatKey(1.0f, QuatKeyValue(0.0f, 0.0f, 0.0f, 1.0f)));
    clip->RotationCurves().push_back(rotation);
    clip->InvalidateTimeRange();
    return clip;
}

} // namespace

std::vector<BaseObject*> BuildDemoCharacter() {
    std::vector<BaseObject*> objects;
    auto* rig = static_cast<RigAsset*>(
        CreateObjectOfClass(RigAsset::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    auto* controller = static_cast<ControllerAsset*>(
        CreateObjectOfClass(ControllerAsset::kTypeId, 0, kMemCategoryGlobalNew, kCreateRegisterLocked));
    KeyframeClip* idle = BuildCharacterClip(kIdleClipName, "Hips/Spine/Chest", 4.0f);
    KeyframeClip* walk = BuildCharacterClip(kWalkClipName, "Hips/LeftUpperLeg", 30.0f);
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

bool WriteDemoCharacter(const char* folder) {
    return WriteInBothByteOrders(folder, kDemoCharacterFileName, kDemoCharacterSwappedFileName,
                                 BuildDemoCharacter());
}

RigAsset* FindRig(const std::vector<BaseObject*>& objects) {
    for (BaseObject* object : objects) {
        if (object != nullptr && object->GetTypeId() == RigAsset::kTypeId)
            return static_cast<RigAsset*>(object);
    }
    return nullptr;
}

ControllerAsset* FindController(const std::vector<BaseObject*>& objects) {
    for (BaseObject* object : objects) {
        if (object != nullptr && object->GetTypeId() == ControllerAsset::kTypeId)
            return static_cast<ControllerAsset*>(object);
    }
    return nullptr;
}

namespace {

// The last part of a joint's path, as the name table has it.
CoreString JointName(RigAsset& rig, const JointHierarchy& skeleton, uint32_t joint) {
    const uint32_t* paths = skeleton.pathIds.Peek();
    const CoreString path = rig.GetIdNameTable().Lookup(static_cast<int32_t>(paths[joint]));
    const size_t slash = path.rfind('/');
    return slash == CoreString::npos ? path : path.substr(slash + 1);
}

void AppendJoint(CoreString& out, RigAsset& rig, const JointHierarchy& skeleton, const RigPose* pose,
                 uint32_t joint, int depth) {
    const TransformTRS* transforms = pose != nullptr ? pose->transforms.Peek() : nullptr;
    out += FormatToString("    %*s%s", depth * 2, "", JointName(rig, skeleton, joint).c_str()).c_str();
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
    out += FormatToString("  rig \"%s\": %u joints, root joint %d\n", rig.GetName(), skeleton.jointCount,
                          data->rootJointIndex)
               .c_str();
    const JointLink* links = skeleton.links.Peek();
    RigPose* pose = data->defaultPose.Resolve();
    for (uint32_t j = 0; j < skeleton.jointCount; ++j) {
        if (links[j].parent < 0)
            AppendJoint(out, rig, skeleton, pose, j, 0);
    }
    HumanoidMap* humanoid = data->humanoidMap.Resolve();
    const JointHierarchy* human = humanoid != nullptr ? humanoid->humanSkeleton.Resolve() : nullptr;
    out += "  human bones:";
    int mapped = 0;
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        const int32_t joint = HumanBoneToJoint(data, bone);
        if (joint < 0 || human == nullptr)
            continue;
        out += FormatToString("%s %s=%s", mapped % 6 == 0 ? "\n   " : "", HumanBoneName(bone),
                              JointName(rig, *human, static_cast<uint32_t>(joint)).c_str())
                   .c_str();
        ++mapped;
    }
    out += FormatToString("\n  %d of %d human bones mapped\n", mapped, kHumanBoneCount).c_str();
}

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
                const CoreString destination =
                    to < machine.states.count ? name(StateNameId(*states[to].Resolve())) : CoreString("?");
                out += FormatToString("        -> \"%s\" over %.2f s when", destination.c_str(),
                                      static_cast<double>(TransitionDuration(transition)))
                           .c_str();
                RelativePointer<ConditionData>* conditions = transition.conditions.Resolve();
                for (uint32_t c = 0; c < transition.conditions.count; ++c) {
                    const ConditionData& condition = *conditions[c].Resolve();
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
        BaseObject* clip = id != 0 ? FindObjectById(id) : nullptr;
        out += FormatToString(" \"%s\"", clip != nullptr ? clip->GetName() : "(missing)").c_str();
    }
    out += "\n";
    const ValueLayoutTable* layout = data->parameterLayout.Resolve();
    ParameterValues* defaults = data->defaultValues.Resolve();
    out += "    parameters:";
    const ValueLayoutEntry* entries = layout != nullptr ? layout->entries.Peek() : nullptr;
    for (uint32_t p = 0; layout != nullptr && p < layout->entries.count; ++p) {
        const ValueLayoutEntry& entry = entries[p];
        out += FormatToString(" %s (%s", name(entry.id).c_str(), ValueTypeText(entry.valueType)).c_str();
        if (entry.valueType == 1 && defaults != nullptr && entry.index < defaults->floats.count)
            out +=
                FormatToString(", default %.2f", static_cast<double>(defaults->floats.Resolve()[entry.index]))
                    .c_str();
        out += ")";
    }
    out += "\n";
}
