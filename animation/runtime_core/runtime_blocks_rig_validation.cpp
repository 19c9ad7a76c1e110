/*
 * Decides whether a rig's data can be used, by checking storage, counts and indices and stopping
 * at the first fault. ValidateRigData is the entry; it hands one RigFault through the hierarchy,
 * pose and humanoid checks, and Note both writes the text and answers false, so a check can return
 * it directly. The skeleton comes first because its joint count bounds the checks after it.
 */
#include <cstdio>
#include <initializer_list>

#include "animation/runtime_core/runtime_blocks.h"

namespace {

// Keeps the first fault's text; the checks stop at it.
class RigFault {
public:
    // Borrows the caller's buffer for the length of the validation. A null text or zero capacity
    // only drops the text; the checks run and answer the same.
    RigFault(char* text, uint32_t capacity) : text_(text), capacity_(capacity) {}

    // The values go on to snprintf as they are, so each must match its format: %u for uint32_t, %d
    // for int32_t.
    template <class... Values> bool Note(const char* format, Values... values) {
        if (!found_ && text_ != nullptr && capacity_ != 0) {
            std::snprintf(text_, capacity_, format, values...);
        }
        found_ = true;
        return false;
    }

private:
    char* text_;
    uint32_t capacity_;
    bool found_ = false;
};

// An index that is -1 (none) or below count.
bool OptionalIndexFits(int32_t index, uint32_t count) {
    // Other negative numbers, such as -2, are refused rather than taken as none.
    return index == -1 || (index >= 0 && static_cast<uint32_t>(index) < count);
}

// Parents precede their children (the local-to-model pass is one forward loop), joint 0 is a root,
// and every axes index lies within the axes.
// what names the hierarchy in the fault ("skeleton", "human skeleton").
bool CheckHierarchy(const JointHierarchy& skeleton, const char* what, RigFault& fault) {
    const uint32_t n = skeleton.jointCount;
    const JointLink* links = skeleton.links.Peek();
    // Must come before the loop, which reads links without a check. A hierarchy of zero joints
    // passes without either array.
    if (n != 0 && (links == nullptr || skeleton.pathIds.Peek() == nullptr)) {
        return fault.Note("the %s's %u joints have no links or ids", what, n);
    }
    if (skeleton.axes.count != 0 && skeleton.axes.Peek() == nullptr) {
        return fault.Note("the %s's %u joint axes have no storage", what, skeleton.axes.count);
    }
    for (uint32_t j = 0; j < n; ++j) {
        const int32_t parent = links[j].parent;
        // Joint 3 may have parent 0, 1, 2 or -1, but not 3 or above, which also rules out cycles.
        // Further roots after joint 0 are accepted.
        const bool parentFits =
            j == 0 ? parent == -1 : parent == -1 || (parent >= 0 && static_cast<uint32_t>(parent) < j);
        if (!parentFits) {
            return fault.Note("%s joint %u has parent %d, which does not precede it", what, j, parent);
        }
        // In a hierarchy without axes only -1 passes.
        if (!OptionalIndexFits(links[j].axesIndex, skeleton.axes.count)) {
            return fault.Note("%s joint %u uses axes %d, past its %u axes", what, j, links[j].axesIndex,
                              skeleton.axes.count);
        }
    }
    return true;
}

// what names the pose ("default pose", "human pose").
bool CheckPose(const RigPose* pose, uint32_t jointCount, const char* what, RigFault& fault) {
    if (pose == nullptr) {
        return fault.Note("the %s is missing", what);
    }
    // The count must match exactly; a pose with too many transforms is refused as well.
    if (pose->transforms.count != jointCount || (jointCount != 0 && pose->transforms.Peek() == nullptr)) {
        return fault.Note("the %s has %u transforms for %u joints", what, pose->transforms.count, jointCount);
    }
    return true;
}

// A bone without a joint holds -1 and passes. The caller answers for count entries being readable
// at joints.
bool CheckBoneJoints(const int32_t* joints, uint32_t count, uint32_t humanJoints, RigFault& fault) {
    for (uint32_t b = 0; b < count; ++b) {
        if (!OptionalIndexFits(joints[b], humanJoints)) {
            return fault.Note("bone %u maps to human joint %d, past the human skeleton", b, joints[b]);
        }
    }
    return true;
}

// The map is required of every rig, but its human skeleton may be absent or empty, and then the
// human pose, body and hand checks are skipped. The human-joint list is checked in either case,
// and against the rig's own skeleton.
bool CheckHumanoid(const RigData& rig, uint32_t jointCount, RigFault& fault) {
    const HumanoidMap* map = rig.humanoidMap.Peek();
    if (map == nullptr) {
        return fault.Note("the humanoid map is missing");
    }
    const JointHierarchy* human = map->humanSkeleton.Peek();
    const uint32_t humanJoints = human != nullptr ? human->jointCount : 0;
    if (humanJoints != 0) {
        if (!CheckHierarchy(*human, "human skeleton", fault) ||
            !CheckPose(map->humanPose.Peek(), humanJoints, "human pose", fault) ||
            !CheckBoneJoints(map->bodyBoneJoints.data(), kHumanBodyBoneCount, humanJoints, fault)) {
            return false;
        }
        for (const HandBoneMap* hand : {map->firstHand.Peek(), map->secondHand.Peek()}) {
            // Either hand may be missing; one that is present must fit the human skeleton.
            if (hand != nullptr &&
                !CheckBoneJoints(hand->boneJoints.data(), kHandBoneCount, humanJoints, fault)) {
                return false;
            }
        }
    }
    const int32_t* list = rig.humanJoints.Peek();
    if (rig.humanJoints.count != 0 && list == nullptr) {
        return fault.Note("the human-joint list of %u entries has no storage", rig.humanJoints.count);
    }
    for (uint32_t i = 0; i < rig.humanJoints.count; ++i) {
        // Unlike the optional indices, -1 is refused here: every entry has to name a joint.
        if (list[i] < 0 || static_cast<uint32_t>(list[i]) >= jointCount) {
            return fault.Note("human-joint list entry %u names joint %d, past the skeleton", i, list[i]);
        }
    }
    return true;
}

} // namespace

namespace AnimationRuntimeCore {

bool ValidateRigData(const RigData& rig, char* text, uint32_t capacity) {
    RigFault fault(text, capacity);
    const JointHierarchy* skeleton = rig.skeleton.Peek();
    if (skeleton == nullptr) {
        return fault.Note("the skeleton is missing");
    }
    if (skeleton->jointCount == 0) {
        return fault.Note("the skeleton has no joints");
    }
    if (!CheckHierarchy(*skeleton, "skeleton", fault) ||
        !CheckPose(rig.defaultPose.Peek(), skeleton->jointCount, "default pose", fault) ||
        !CheckHumanoid(rig, skeleton->jointCount, fault)) {
        return false;
    }
    // A root joint of -1 passes, for a rig that names none.
    if (!OptionalIndexFits(rig.rootJointIndex, skeleton->jointCount)) {
        return fault.Note("the root joint %d is past the %u joints", rig.rootJointIndex,
                          skeleton->jointCount);
    }
    // Clears what a reused buffer may still hold from an earlier fault.
    if (text != nullptr && capacity != 0) {
        text[0] = '\0';
    }
    return true;
}

} // namespace AnimationRuntimeCore
