/*
 * Turns a flat list of joints into a complete rig blob, and enters the joints' names in a table
 * under the same ids the blob uses. BuildRigBlob first creates and connects all the fixed records,
 * then fills the skeleton and default pose from the list. For a humanoid it then runs
 * BuildHumanoid, which reads the finished path ids and derives the smaller human skeleton from the
 * joint names and parents. Storage failures travel up as false or null, and nothing is handed back
 * to the allocator on the way.
 */
#include "animation/rig/rig_blob_builder.h"

#include <cstring>

#include "animation/keyframe/blob_record_visitors.h"
#include "animation/rig/humanoid_rig.h"
#include "animation/rig/id_name_table.h"
#include "animation/runtime_core/humanoid_muscles.h"
#include "animation/runtime_core/pose_attributes.h"
#include "core/containers/grow_array.h"
#include "core/math/transform_compose.h"

namespace {

const char* JointName(const RigJointSpec& joint) {
    return joint.name != nullptr ? joint.name : "";
}

// Links (all roots, no axes), path ids and axesCount default axes; false when storage fails.
bool SizeHierarchy(BlobAllocator& allocator, JointHierarchy& hierarchy, uint32_t jointCount,
                   uint32_t axesCount) {
    // The links' resize works on the shared jointCount, so the ids get a count of their own that
    // starts at 0, as they have no elements yet.
    uint32_t idCount = 0;
    const bool links = ResizeBlobRecordArray(allocator, hierarchy.links, hierarchy.jointCount, jointCount,
                                             "JointLink") != nullptr;
    const bool ids =
        ResizeBlobRecordArray(allocator, hierarchy.pathIds, idCount, jointCount, "uint32") != nullptr;
    const bool axes = ResizeBlobRecordArray(allocator, hierarchy.axes, axesCount, "JointAxes") != nullptr;
    // A null array counts as a failure only when elements were asked for: the plain skeleton asks
    // for 0 axes, and a rig may have 0 joints.
    return (jointCount == 0 || (links && ids)) && (axesCount == 0 || axes);
}

TransformTRS* SizePose(BlobAllocator& allocator, RigPose& pose, uint32_t count) {
    return ResizeBlobRecordArray(allocator, pose.transforms, count, "TransformTRS");
}

// The human bone a joint's name makes it, or -1.
int32_t BoneOfName(const char* name) {
    for (int32_t bone = 0; bone < kHumanBoneCount; ++bone) {
        if (std::strcmp(HumanBoneName(bone), name) == 0) {
            return bone;
        }
    }
    return -1;
}

// Bones are numbered body first, then first hand, then second hand, and a hand's table is indexed
// from that hand's first bone. Both hand records must already be set on the map. If two joints
// carry the same bone name, the later one takes the entry, though both stay in the human skeleton.
void MapBone(HumanoidMap& map, int32_t bone, int32_t humanJoint) {
    if (bone < kHumanFirstHandBone) {
        map.bodyBoneJoints[static_cast<uint32_t>(bone)] = humanJoint;
        return;
    }
    const bool first = bone < kHumanSecondHandBone;
    HandBoneMap* hand = (first ? map.firstHand : map.secondHand).Peek();
    hand->boneJoints[static_cast<uint32_t>(bone - (first ? kHumanFirstHandBone : kHumanSecondHandBone))] =
        humanJoint;
}

// The human skeleton: joint 0 and every joint named after a human bone, in rig order, each under
// its nearest mapped ancestor, with the default pose composed along the joints it skips.
bool BuildHumanoid(BlobAllocator& allocator, RigData& root, const RigBuildSpec& spec) {
    HumanoidMap& map = *root.humanoidMap.Peek();
    JointHierarchy* human = map.humanSkeleton.Peek();
    RigPose* humanPose = map.humanPose.Peek();
    GrowArray<int32_t> humanOf; // rig joint -> human joint or -1
    GrowArray<int32_t> rigOf;   // human joint -> rig joint
    GrowArray<int32_t> boneOf;  // human joint -> bone or -1
    if (!humanOf.Resize(spec.jointCount, -1)) {
        return false;
    }
    for (uint32_t j = 0; j < spec.jointCount; ++j) {
        // Joint 0 is taken without a name lookup, so it is never mapped to a bone even if it is
        // named like one.
        const int32_t bone = j == 0 ? -1 : BoneOfName(JointName(spec.joints[j]));
        if (j == 0 || bone >= 0) {
            humanOf[j] = static_cast<int32_t>(rigOf.size());
            if (!rigOf.PushBack(static_cast<int32_t>(j)) || !boneOf.PushBack(bone)) {
                return false;
            }
        }
    }
    const uint32_t h = rigOf.size();
    // One set of axes per human joint, which lets axesIndex below simply be the joint's own index.
    if (!SizeHierarchy(allocator, *human, h, h)) {
        return false;
    }
    map.humanScale = spec.humanScale;
    TransformTRS* reference = SizePose(allocator, *humanPose, h);
    int32_t* list = ResizeBlobRecordArray(allocator, root.humanJoints, h, "int32");
    // The caller skips empty rigs, so h is at least 1 and a null here is a real failure.
    if (reference == nullptr || list == nullptr) {
        return false;
    }
    // The ids are copied from the rig skeleton, so BuildRigBlob must have filled it before this
    // runs.
    const uint32_t* rigIds = root.skeleton.Peek()->pathIds.Peek();
    JointLink* links = human->links.Peek();
    uint32_t* ids = human->pathIds.Peek();
    JointAxes* axes = human->axes.Peek();
    for (uint32_t k = 0; k < h; ++k) {
        const int32_t j = rigOf[k];
        list[k] = j;
        ids[k] = rigIds[j];
        links[k].axesIndex = static_cast<int32_t>(k);
        axes[k].vectorC = Float4(1.0f, 1.0f, 1.0f, 0.0f);
        if (boneOf[k] >= 0) {
            MapBone(map, boneOf[k], static_cast<int32_t>(k));
        }
        TransformTRS local = spec.joints[j].pose;
        int32_t ancestor = spec.joints[j].parent;
        // Ends at a mapped ancestor or at joint 0, whose own pose is not composed in. It relies on
        // each parent being an earlier joint; a cycle of unmapped joints would never end.
        while (ancestor > 0 && humanOf[static_cast<uint32_t>(ancestor)] < 0) {
            local = ComposeTRS(spec.joints[ancestor].pose, local);
            ancestor = spec.joints[ancestor].parent;
        }
        // A joint with no mapped ancestor hangs from human joint 0. Parents come earlier in rig
        // order, so a human parent's index is always below its child's.
        links[k].parent = k == 0 ? -1 : ancestor > 0 ? humanOf[static_cast<uint32_t>(ancestor)] : 0;
        reference[k] = local;
    }
    // Runs last because it is given only the root, so the bone maps and axes it may need must
    // already be in place there.
    for (int32_t muscle = 0; muscle < kMuscleCount; ++muscle) {
        SetMuscleRange(&root, muscle, -spec.muscleLimitDegrees, spec.muscleLimitDegrees);
    }
    return true;
}

} // namespace

RigData* BuildRigBlob(BlobAllocator& allocator, const RigBuildSpec& spec) {
    RigData* root = CreateDefaultBlobRecord<RigData>(allocator);
    JointHierarchy* skeleton = CreateDefaultBlobRecord<JointHierarchy>(allocator);
    RigPose* pose = CreateDefaultBlobRecord<RigPose>(allocator);
    HumanoidMap* map = CreateDefaultBlobRecord<HumanoidMap>(allocator);
    // The humanoid map's records are there for every rig, empty for a generic one, as a read leaves
    // them.
    JointHierarchy* human = CreateDefaultBlobRecord<JointHierarchy>(allocator);
    RigPose* humanPose = CreateDefaultBlobRecord<RigPose>(allocator);
    HandBoneMap* firstHand = CreateDefaultBlobRecord<HandBoneMap>(allocator);
    HandBoneMap* secondHand = CreateDefaultBlobRecord<HandBoneMap>(allocator);
    // The null tests come before SizeHierarchy in the chain, so the skeleton is dereferenced only
    // once it is known to exist.
    if (root == nullptr || skeleton == nullptr || pose == nullptr || map == nullptr || human == nullptr ||
        humanPose == nullptr || firstHand == nullptr || secondHand == nullptr ||
        !SizeHierarchy(allocator, *skeleton, spec.jointCount, 0)) {
        return nullptr;
    }
    // The records are connected before anything is filled, since BuildHumanoid reaches them
    // through the root with Peek.
    root->skeleton.Set(skeleton);
    root->defaultPose.Set(pose);
    root->humanoidMap.Set(map);
    map->humanSkeleton.Set(human);
    map->humanPose.Set(humanPose);
    map->firstHand.Set(firstHand);
    map->secondHand.Set(secondHand);
    root->rootJointIndex = spec.rootJointIndex;
    TransformTRS* transforms = SizePose(allocator, *pose, spec.jointCount);
    if (spec.jointCount != 0 && transforms == nullptr) {
        return nullptr;
    }
    JointLink* links = skeleton->links.Peek();
    uint32_t* ids = skeleton->pathIds.Peek();
    for (uint32_t j = 0; j < spec.jointCount; ++j) {
        links[j].parent = spec.joints[j].parent;
        ids[j] = AnimationRuntimeCore::NameId(JointName(spec.joints[j]));
        transforms[j] = spec.joints[j].pose;
    }
    // BuildHumanoid always takes joint 0, so a humanoid spec without joints keeps the empty human
    // records.
    if (spec.humanoid && spec.jointCount != 0 && !BuildHumanoid(allocator, *root, spec)) {
        return nullptr;
    }
    return root;
}

void AddRigJointNames(IdNameTable& names, const RigBuildSpec& spec) {
    for (uint32_t j = 0; j < spec.jointCount; ++j) {
        const char* name = JointName(spec.joints[j]);
        // The key is computed exactly as BuildRigBlob computes a path id, so an id from the
        // skeleton finds its name here; a null name is entered as an empty one.
        names.Insert(static_cast<int32_t>(AnimationRuntimeCore::NameId(name)), name);
    }
}
