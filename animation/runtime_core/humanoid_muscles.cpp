/*
 * Holds two muscle lists, one for the body and one shared by both hands, and answers which bone a
 * muscle turns and which muscle turns a bone about an axis. The row index in a list is the muscle
 * number, so muscle to bone is a direct read; the other direction reads a table inverted from the
 * same list at compile time. Bone names come from the body bone macro and, for hands, from a table
 * built on first use. Hand lookups use numbers local to one hand, so callers subtract the offset
 * of the first or second hand beforehand.
 */
#include "animation/runtime_core/humanoid_muscles.h"

#include <cstdio>

namespace {

// One row of a muscle list. The bone is a body bone in the body list and a hand bone, 0 to 14, in
// the hand list.
struct MuscleSlot {
    int32_t bone;
    int32_t axis;
};

constexpr int32_t Bone(BodyBone bone) {
    return static_cast<int32_t>(bone);
}

// Axis 0 bends a bone forward and back (an eye down and up, a limb's stretch), axis 1 sideways,
// axis 2 twists it. Limbs are listed left before right.
constexpr MuscleSlot kBodyMuscles[] = {
    {Bone(BodyBone::kSpine), 0},         {Bone(BodyBone::kSpine), 1},
    {Bone(BodyBone::kSpine), 2},         {Bone(BodyBone::kChest), 0},
    {Bone(BodyBone::kChest), 1},         {Bone(BodyBone::kChest), 2},
    {Bone(BodyBone::kNeck), 0},          {Bone(BodyBone::kNeck), 1},
    {Bone(BodyBone::kNeck), 2},          {Bone(BodyBone::kHead), 0},
    {Bone(BodyBone::kHead), 1},          {Bone(BodyBone::kHead), 2},
    {Bone(BodyBone::kLeftEye), 0},       {Bone(BodyBone::kLeftEye), 1},
    {Bone(BodyBone::kRightEye), 0},      {Bone(BodyBone::kRightEye), 1},
    {Bone(BodyBone::kJaw), 0},           {Bone(BodyBone::kJaw), 1},
    {Bone(BodyBone::kLeftUpperLeg), 0},  {Bone(BodyBone::kLeftUpperLeg), 1},
    {Bone(BodyBone::kLeftUpperLeg), 2},  {Bone(BodyBone::kLeftLowerLeg), 0},
    {Bone(BodyBone::kLeftLowerLeg), 2},  {Bone(BodyBone::kLeftFoot), 0},
    {Bone(BodyBone::kLeftFoot), 2},      {Bone(BodyBone::kLeftToes), 0},
    {Bone(BodyBone::kRightUpperLeg), 0}, {Bone(BodyBone::kRightUpperLeg), 1},
    {Bone(BodyBone::kRightUpperLeg), 2}, {Bone(BodyBone::kRightLowerLeg), 0},
    {Bone(BodyBone::kRightLowerLeg), 2}, {Bone(BodyBone::kRightFoot), 0},
    {Bone(BodyBone::kRightFoot), 2},     {Bone(BodyBone::kRightToes), 0},
    {Bone(BodyBone::kLeftShoulder), 0},  {Bone(BodyBone::kLeftShoulder), 1},
    {Bone(BodyBone::kLeftUpperArm), 0},  {Bone(BodyBone::kLeftUpperArm), 1},
    {Bone(BodyBone::kLeftUpperArm), 2},  {Bone(BodyBone::kLeftLowerArm), 0},
    {Bone(BodyBone::kLeftLowerArm), 2},  {Bone(BodyBone::kLeftHand), 0},
    {Bone(BodyBone::kLeftHand), 1},      {Bone(BodyBone::kRightShoulder), 0},
    {Bone(BodyBone::kRightShoulder), 1}, {Bone(BodyBone::kRightUpperArm), 0},
    {Bone(BodyBone::kRightUpperArm), 1}, {Bone(BodyBone::kRightUpperArm), 2},
    {Bone(BodyBone::kRightLowerArm), 0}, {Bone(BodyBone::kRightLowerArm), 2},
    {Bone(BodyBone::kRightHand), 0},     {Bone(BodyBone::kRightHand), 1},
};

// Per finger: the proximal phalanx spreads (axis 1) and curls (axis 0), the other two curl.
constexpr MuscleSlot kHandMuscles[] = {
    {0, 1},  {0, 0},  {1, 0},  {2, 0},  // thumb
    {3, 1},  {3, 0},  {4, 0},  {5, 0},  // index
    {6, 1},  {6, 0},  {7, 0},  {8, 0},  // middle
    {9, 1},  {9, 0},  {10, 0}, {11, 0}, // ring
    {12, 1}, {12, 0}, {13, 0}, {14, 0}, // little
};

// These check only the number of rows. The order matters too: moving a row renumbers muscles, so a
// muscle value would then turn another bone or axis.
static_assert(sizeof(kBodyMuscles) / sizeof(kBodyMuscles[0]) == kBodyMuscleCount, "one row per body muscle");
static_assert(sizeof(kHandMuscles) / sizeof(kHandMuscles[0]) == kHandMuscleCount, "one row per hand muscle");

// The inverse of a muscle list: muscle per (bone, axis), -1 where a bone has no muscle. A row naming a
// bone or axis out of range, or a slot twice, leaves valid false, so the static_asserts below refuse
// the list at compile time.
template <int32_t Bones> struct BoneAxisTable {
    // The initializer lets a constexpr function declare the table; its zeros are not yet
    // meaningful, because 0 is a real muscle number.
    int32_t muscle[Bones][kHumanBoneAxisCount] = {};
    bool valid = true;
};

template <int32_t Bones, int32_t Muscles>
constexpr BoneAxisTable<Bones> InvertMuscles(const MuscleSlot (&muscles)[Muscles]) {
    BoneAxisTable<Bones> table;
    // Every entry must be -1 before the rows are placed: that marks an axis without a muscle, and
    // the duplicate test below depends on it.
    for (int32_t b = 0; b < Bones; ++b) {
        for (uint32_t a = 0; a < kHumanBoneAxisCount; ++a) {
            table.muscle[b][a] = -1;
        }
    }
    for (int32_t m = 0; m < Muscles; ++m) {
        const MuscleSlot slot = muscles[m];
        // The range tests come first, so the table is read only with valid indices. When two rows
        // name the same slot, the first keeps it.
        if (slot.bone < 0 || slot.bone >= Bones || slot.axis < 0 ||
            slot.axis >= static_cast<int32_t>(kHumanBoneAxisCount) ||
            table.muscle[slot.bone][slot.axis] != -1) {
            table.valid = false;
            continue;
        }
        // Body rows 21 and 22 are the left lower leg, bone 3, on axes 0 and 2, so muscle[3][0] =
        // 21 and muscle[3][2] = 22, while muscle[3][1] stays -1.
        table.muscle[slot.bone][slot.axis] = m;
    }
    return table;
}

constexpr BoneAxisTable<kHumanBodyBoneCount> kBodyBoneAxes = InvertMuscles<kHumanBodyBoneCount>(kBodyMuscles);
constexpr BoneAxisTable<kHandBoneCount> kHandBoneAxes = InvertMuscles<kHandBoneCount>(kHandMuscles);
static_assert(kBodyBoneAxes.valid, "every body muscle on its own body bone and axis");
static_assert(kHandBoneAxes.valid, "every hand muscle on its own hand bone and axis");

// The answer -1 covers both an index out of range and a valid bone that has no muscle on this
// axis; callers can't tell the two apart.
template <int32_t Bones>
int32_t LookUpBoneAxis(const BoneAxisTable<Bones>& table, int32_t bone, int32_t axis) {
    if (bone < 0 || bone >= Bones || axis < 0 || axis >= static_cast<int32_t>(kHumanBoneAxisCount)) {
        return -1;
    }
    return table.muscle[bone][axis];
}

// Expands the same macro list as the BodyBone enum, so a name's index matches its bone number even
// when the list changes.
constexpr const char* kBodyBoneNames[] = {
#define LODESTAR_BODY_BONE_NAME(name) #name,
    LODESTAR_BODY_BONES(LODESTAR_BODY_BONE_NAME)
#undef LODESTAR_BODY_BONE_NAME
};
// The order of both lists follows the hand bone numbering: the finger is bone / 3 and the phalanx
// bone % 3.
constexpr const char* kFingerNames[kHandFingerCount] = {"Thumb", "Index", "Middle", "Ring", "Little"};
constexpr const char* kPhalanxNames[kHandPhalanxCount] = {"Proximal", "Intermediate", "Distal"};

// "LeftThumbProximal" and the rest, built once: the first hand is the left one.
struct HandBoneNames {
    // The longest names, such as "RightMiddleIntermediate", take 23 characters and the terminator,
    // so 32 is enough; snprintf would cut off a longer one.
    char names[2][kHandBoneCount][32];
    HandBoneNames() {
        const char* sides[2] = {"Left", "Right"};
        for (int side = 0; side < 2; ++side) {
            for (int32_t bone = 0; bone < static_cast<int32_t>(kHandBoneCount); ++bone) {
                // Hand bone 5: 5 / 3 = 1 is the index finger and 5 % 3 = 2 the distal phalanx, so
                // the first hand gets "LeftIndexDistal".
                std::snprintf(names[side][bone], sizeof(names[side][bone]), "%s%s%s", sides[side],
                              kFingerNames[bone / kHandPhalanxCount],
                              kPhalanxNames[bone % kHandPhalanxCount]);
            }
        }
    }
};

} // namespace

// The returned text is a literal or lies in a static table, so callers may keep the pointer and
// must not free it.
const char* HumanBoneName(int32_t bone) {
    if (bone < 0 || bone >= kHumanBoneCount) {
        return "";
    }
    if (bone < kHumanFirstHandBone) {
        return kBodyBoneNames[bone];
    }
    // Built at the first request for a hand bone; the language makes this initialization happen
    // once even when several threads arrive together.
    static const HandBoneNames hands;
    // Bone 44 is at or past the second hand's first bone, 39, so side is 1 and the hand bone 44 -
    // 39 = 5, "RightIndexDistal".
    const int side = bone < kHumanSecondHandBone ? 0 : 1;
    return hands.names[side][bone - (side == 0 ? kHumanFirstHandBone : kHumanSecondHandBone)];
}

namespace AnimationRuntimeCore {

int32_t BodyMuscleToBone(int32_t muscle) {
    return muscle >= 0 && muscle < kBodyMuscleCount ? kBodyMuscles[muscle].bone : -1;
}

// The same list serves both hands: hand muscle 5 gives hand bone 3, and the caller adds the first
// bone of the hand it means.
int32_t HandMuscleToBone(int32_t handMuscle) {
    return handMuscle >= 0 && handMuscle < kHandMuscleCount ? kHandMuscles[handMuscle].bone : -1;
}

int32_t BodyBoneAxisToMuscle(int32_t bone, int32_t axis) {
    return LookUpBoneAxis(kBodyBoneAxes, bone, axis);
}

// The inverse of the hand list: hand bone 3 on axis 0 gives hand muscle 5, while hand bone 4 on
// axis 1 gives -1, since only proximal phalanges spread.
int32_t HandBoneAxisToMuscle(int32_t handBone, int32_t axis) {
    return LookUpBoneAxis(kHandBoneAxes, handBone, axis);
}

} // namespace AnimationRuntimeCore
