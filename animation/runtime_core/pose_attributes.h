#pragma once
// The attributes a clip's scalar curves animate, as the runtime core numbers them, and the pose
// part codes a clip binding records for each curve.
//
// A motion blob's layout entry is {path or parameter id, attribute, value type, lane}: one scalar
// curve. Ids are CRC-32s of names (NameId): a joint's path id is the CRC-32 of its transform's name
// (the last part of a curve's path), so the root, whose name is empty, has id 0; a parameter's id is
// the CRC-32 of the parameter's name.
//
//   attribute  text            lanes                                   pose part code
//   92         localPosition   x y z                                    0
//   93         localRotation   x y z w                                  1
//   94         localScale      x y z                                    2
//   95         bodyPosition    x y z (human units, root relative)       4
//   96         bodyRotation    x y z w                                  5
//   97         goalPosition    goal x 3 + axis (0..11)                  6
//   98         goalRotation    goal x 4 + component (0..15)             7
//   99         gaze            x y z, then weights 0..3 (0..6)          8
//   100        bodyMuscle      muscle (0..51)                           9
//   101        handMuscle      hand x 20 + hand muscle (0..39)          10
//   102        parameter       0: the float parameter the id names      none (no binding pair)
//
// There is no code 3. Joint curves (92 to 94) land on the joint of their path id; human curves (95
// to 101) have path id 0 and reach the human pose through the blob's index table.

#include <cstdint>

#include "core/math/crc32_table.h"

inline constexpr uint32_t kAttributeLocalPosition = 92;
inline constexpr uint32_t kAttributeLocalRotation = 93;
inline constexpr uint32_t kAttributeLocalScale = 94;
inline constexpr uint32_t kAttributeBodyPosition = 95;
inline constexpr uint32_t kAttributeBodyRotation = 96;
inline constexpr uint32_t kAttributeGoalPosition = 97;
inline constexpr uint32_t kAttributeGoalRotation = 98;
inline constexpr uint32_t kAttributeGaze = 99;
inline constexpr uint32_t kAttributeBodyMuscle = 100;
inline constexpr uint32_t kAttributeHandMuscle = 101;
inline constexpr uint32_t kAttributeFirstBuiltin = kAttributeLocalPosition;
inline constexpr uint32_t kAttributeLastBuiltin = kAttributeHandMuscle;
// Marks a curve that drives a controller parameter (its id is the parameter's name id).
inline constexpr uint32_t kAttributeParameter = 102;

// The value type of every clip layout entry: one float.
inline constexpr uint32_t kCurveValueTypeFloat = 1;

inline constexpr int32_t kPosePartPosition = 0;
inline constexpr int32_t kPosePartRotation = 1;
inline constexpr int32_t kPosePartScale = 2;
inline constexpr int32_t kPosePartBodyPosition = 4;
inline constexpr int32_t kPosePartBodyRotation = 5;
inline constexpr int32_t kPosePartGoalPosition = 6;
inline constexpr int32_t kPosePartGoalRotation = 7;
inline constexpr int32_t kPosePartGaze = 8;
inline constexpr int32_t kPosePartBodyMuscle = 9;
inline constexpr int32_t kPosePartHandMuscle = 10;
inline constexpr int32_t kPosePartNone = -1;

namespace AnimationRuntimeCore {

// The attribute's id for its text ("localRotation", ...; "parameter" included), or 0 for none.
uint32_t BuiltinAttributeId(const char* text);
// The text of a built-in attribute id, or "" for none.
const char* BuiltinAttributeText(uint32_t attribute);
// How many lanes a built-in attribute has (0 for none).
uint32_t BuiltinAttributeLaneCount(uint32_t attribute);

// The pose part code of an attribute: 92 → 0, 93 → 1, 94 → 2, 95 → 4, ..., 101 → 10; -1 otherwise.
inline int32_t PosePartOfAttribute(uint32_t attribute) {
    if (attribute < kAttributeFirstBuiltin || attribute > kAttributeLastBuiltin) {
        return kPosePartNone;
    }
    const int32_t offset = static_cast<int32_t>(attribute - kAttributeFirstBuiltin);
    return offset < 3 ? offset : offset + 1;
}

// The 32-bit id of a name: its CRC-32 (0 for the empty name).
inline uint32_t NameId(const char* name) {
    return Crc32OfText(name);
}

} // namespace AnimationRuntimeCore
