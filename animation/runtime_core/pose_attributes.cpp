/*
 * Translates between a built-in attribute's text, its id and its lane count, all read from one
 * constant table. Lookups by id go through FindAttribute, which turns the id straight into a row
 * index, while the lookup by text walks the rows. The index is right only while row order matches
 * the id order, so compile-time checks tie the table to the ids in the header.
 */
#include "animation/runtime_core/pose_attributes.h"

#include <cstring>

namespace {

// The built-in attributes in id order: id, text, lanes.
#define LODESTAR_BUILTIN_ATTRIBUTES(X)                                                                       \
    X(kAttributeLocalPosition, "localPosition", 3)                                                           \
    X(kAttributeLocalRotation, "localRotation", 4)                                                           \
    X(kAttributeLocalScale, "localScale", 3)                                                                 \
    X(kAttributeBodyPosition, "bodyPosition", 3)                                                             \
    X(kAttributeBodyRotation, "bodyRotation", 4)                                                             \
    X(kAttributeGoalPosition, "goalPosition", 12)                                                            \
    X(kAttributeGoalRotation, "goalRotation", 16)                                                            \
    X(kAttributeGaze, "gaze", 7)                                                                             \
    X(kAttributeBodyMuscle, "bodyMuscle", 52)                                                                \
    X(kAttributeHandMuscle, "handMuscle", 40)                                                                \
    X(kAttributeParameter, "parameter", 1)

struct BuiltinAttribute {
    uint32_t id;
    const char* text;
    uint32_t lanes;
};

constexpr BuiltinAttribute kBuiltinAttributes[] = {
#define LODESTAR_BUILTIN_ATTRIBUTE_ROW(id, text, lanes) {id, text, lanes},
    LODESTAR_BUILTIN_ATTRIBUTES(LODESTAR_BUILTIN_ATTRIBUTE_ROW)
#undef LODESTAR_BUILTIN_ATTRIBUTE_ROW
};
constexpr uint32_t kBuiltinAttributeCount = sizeof(kBuiltinAttributes) / sizeof(kBuiltinAttributes[0]);
static_assert(kBuiltinAttributeCount == kAttributeParameter - kAttributeFirstBuiltin + 1,
              "one row per attribute id, 92 to 102");

// Walks the rows at compile time, so a row moved or inserted out of order stops the build instead
// of making FindAttribute return its neighbour.
constexpr bool RowsFollowTheIds() {
    for (uint32_t i = 0; i < kBuiltinAttributeCount; ++i) {
        if (kBuiltinAttributes[i].id != kAttributeFirstBuiltin + i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsFollowTheIds(), "row i holds attribute 92 + i");

// Both bounds are tested before the unsigned subtraction, which would wrap for ids below the
// first. Id 95 gives row 3, bodyPosition; the upper bound is the parameter id 102, row 10, and not
// kAttributeLastBuiltin, which stops at 101.
const BuiltinAttribute* FindAttribute(uint32_t attribute) {
    if (attribute < kAttributeFirstBuiltin || attribute > kAttributeParameter) {
        return nullptr;
    }
    return &kBuiltinAttributes[attribute - kAttributeFirstBuiltin];
}

} // namespace

namespace AnimationRuntimeCore {

// The match is exact and case-sensitive. 0 can stand for no match because the ids start at 92.
uint32_t BuiltinAttributeId(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    for (const BuiltinAttribute& row : kBuiltinAttributes) {
        if (std::strcmp(row.text, text) == 0) {
            return row.id;
        }
    }
    return 0;
}

const char* BuiltinAttributeText(uint32_t attribute) {
    const BuiltinAttribute* row = FindAttribute(attribute);
    return row != nullptr ? row->text : "";
}

uint32_t BuiltinAttributeLaneCount(uint32_t attribute) {
    const BuiltinAttribute* row = FindAttribute(attribute);
    return row != nullptr ? row->lanes : 0;
}

} // namespace AnimationRuntimeCore
