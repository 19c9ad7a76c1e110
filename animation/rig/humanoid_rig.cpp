/*
 * Answers which joint a human bone is mapped to and which muscle acts on a bone's axis, and writes
 * muscle limits and humanoid settings straight into the rig blob. Body bones and muscles go to
 * their tables directly; hand ones are split into a hand and an index, looked up, and joined back
 * to the rig's numbering. SetMuscleRange chains these lookups: muscle to bone, bone to joint,
 * joint to axes record, then a search for the axis. Nothing is cached here, so a changed blob
 * takes effect on the next call.
 */
#include "animation/rig/humanoid_rig.h"

#include "animation/runtime_core/humanoid_muscles.h"

namespace {

// The human skeleton of a humanoid rig with rig data, or null.
const JointHierarchy* HumanSkeleton(const RigData* root, const HumanoidMap** mapOut) {
    const RigData* rig = UsableRigData(root);
    const HumanoidMap* map = rig != nullptr ? rig->humanoidMap.Peek() : nullptr;
    const JointHierarchy* skeleton = map != nullptr ? map->humanSkeleton.Peek() : nullptr;
    // An empty human skeleton counts as none. mapOut is written on success alone, so a caller must
    // test the result before it uses the map.
    if (skeleton == nullptr || skeleton->jointCount == 0) {
        return nullptr;
    }
    *mapOut = map;
    return skeleton;
}

// A hand bone or hand muscle in the rig's numbering, split into the hand and the index within it.
struct HandIndex {
    bool first;
    int32_t index;
};

// value lies at or after firstStart, the first hand's range; the second hand's starts at secondStart.
HandIndex SplitHand(int32_t value, int32_t firstStart, int32_t secondStart) {
    // With starts of 10 and 20, value 13 gives {true, 3} and value 23 gives {false, 3}.
    const bool first = value < secondStart;
    return {first, value - (first ? firstStart : secondStart)};
}

// A hand lookup's answer in the rig's numbering; -1 stays -1.
int32_t JoinHand(int32_t index, bool first, int32_t firstStart, int32_t secondStart) {
    // The sign test must precede the addition: -1 plus a range's start would name a real entry
    // just before that range.
    return index < 0 ? -1 : index + (first ? firstStart : secondStart);
}

// The bone of a muscle 0..91, or -1.
int32_t MuscleBone(int32_t muscle) {
    if (muscle < kFirstHandMuscle) {
        return AnimationRuntimeCore::BodyMuscleToBone(muscle);
    }
    const HandIndex hand = SplitHand(muscle, kFirstHandMuscle, kSecondHandMuscle);
    return JoinHand(AnimationRuntimeCore::HandMuscleToBone(hand.index), hand.first, kHumanFirstHandBone,
                    kHumanSecondHandBone);
}

// The axis is not checked and must be 0..2; SetMuscleRange's loop keeps to that.
void SetLane(Float4& value, int32_t axis, float lane) {
    float* lanes[kHumanBoneAxisCount] = {&value.x, &value.y, &value.z};
    *lanes[axis] = lane;
}

} // namespace

RigData* UsableRigData(RigData* root) {
    return const_cast<RigData*>(UsableRigData(static_cast<const RigData*>(root)));
}

const RigData* UsableRigData(const RigData* root) {
    if (root == nullptr) {
        return nullptr;
    }
    const JointHierarchy* skeleton = root->skeleton.Peek();
    return skeleton != nullptr && skeleton->jointCount != 0 ? root : nullptr;
}

int32_t HumanBoneToJoint(const RigData* root, int32_t bone) {
    const HumanoidMap* map = nullptr;
    const JointHierarchy* skeleton = HumanSkeleton(root, &map);
    // This also rejects the -1 that MuscleBone may answer, so SetMuscleRange can pass its result
    // on untested.
    if (skeleton == nullptr || bone < 0 || bone >= kHumanBoneCount) {
        return -1;
    }
    int32_t joint = -1;
    if (bone < kHumanFirstHandBone) {
        joint = map->bodyBoneJoints[static_cast<uint32_t>(bone)];
    } else {
        const HandIndex handBone = SplitHand(bone, kHumanFirstHandBone, kHumanSecondHandBone);
        const HandBoneMap* hand = (handBone.first ? map->firstHand : map->secondHand).Peek();
        // A missing hand map unmaps that hand's bones alone; body bones and the other hand still
        // resolve.
        if (hand == nullptr) {
            return -1;
        }
        joint = hand->boneJoints[static_cast<uint32_t>(handBone.index)];
    }
    // The stored entry is checked against the skeleton before anyone indexes with it: with 20
    // joints, 19 is accepted and 20 answers -1.
    if (joint < 0 || static_cast<uint32_t>(joint) >= skeleton->jointCount) {
        return -1;
    }
    return joint;
}

int32_t HumanBoneMuscle(int32_t bone, int32_t axis) {
    if (bone < 0 || bone >= kHumanBoneCount) {
        return -1;
    }
    if (bone < kHumanFirstHandBone) {
        return AnimationRuntimeCore::BodyBoneAxisToMuscle(bone, axis);
    }
    const HandIndex hand = SplitHand(bone, kHumanFirstHandBone, kHumanSecondHandBone);
    return JoinHand(AnimationRuntimeCore::HandBoneAxisToMuscle(hand.index, axis), hand.first,
                    kFirstHandMuscle, kSecondHandMuscle);
}

void SetMuscleRange(RigData* root, int32_t muscle, float minimumDegrees, float maximumDegrees) {
    if (muscle < 0 || muscle >= kMuscleCount) {
        return;
    }
    const int32_t bone = MuscleBone(muscle);
    const int32_t joint = HumanBoneToJoint(root, bone);
    if (joint < 0) {
        return;
    }
    // No null tests are needed along this path, because a joint of 0 or more means HumanSkeleton
    // has already found the map and its skeleton.
    JointHierarchy* skeleton = root->humanoidMap.Peek()->humanSkeleton.Peek();
    const JointLink* links = skeleton->links.Peek();
    JointAxes* axes = skeleton->axes.Peek();
    if (links == nullptr || axes == nullptr) {
        return;
    }
    const int32_t axesIndex = links[joint].axesIndex;
    if (axesIndex < 0 || static_cast<uint32_t>(axesIndex) >= skeleton->axes.count) {
        return;
    }
    AxisRange& range = axes[axesIndex].range;
    // MuscleBone gives no axis, so the reverse lookup is tried per axis until it names this muscle
    // again. If none does, the range stays unchanged.
    for (int32_t axis = 0; axis < static_cast<int32_t>(kHumanBoneAxisCount); ++axis) {
        if (HumanBoneMuscle(bone, axis) == muscle) {
            SetLane(range.minimum, axis, static_cast<float>(minimumDegrees * kRadiansPerDegree));
            SetLane(range.maximum, axis, static_cast<float>(maximumDegrees * kRadiansPerDegree));
            return;
        }
    }
}

// Needs the humanoid map but not its human skeleton, so a setting can be stored while the bone
// lookups still answer -1.
void SetHumanoidSetting(RigData* root, int32_t index, float value) {
    RigData* rig = UsableRigData(root);
    HumanoidMap* map = rig != nullptr ? rig->humanoidMap.Peek() : nullptr;
    if (map == nullptr || index < 0 || index >= static_cast<int32_t>(kHumanoidSettingCount)) {
        return;
    }
    map->settings[index] = value;
}
