#pragma once
// The records curve binding gives a clip player: one BoundCurveRecord per animated value (a
// transform's rotation, position or scale, a float or boolean field, a material property), and the
// renderer materials that material records write through. The player's blend step writes each
// record's target from the curves its playbacks map to the record.
//
// A material record's kind is a packed key: the material kind in the low 4 bits, the interned
// property-name id in bits 4 to 23 and the component (0 to 3) in bits 28 to 31; its target is an
// index into the player's material targets.

#include <cstdint>

#include "animation/keyframe/keyframe_curve_editing.h"

class BaseObject;
class MaterialProperties;
class RendererComponent;

enum BindingKind : int32_t {
    kBindingNone = 0,
    kBindingFloat = 1,
    kBindingRotation = 2,
    kBindingPosition = 3,
    kBindingScale = 4,
    kBindingBoolean = 5,
    // The material kinds, in the low 4 bits of a packed key.
    kBindingMaterialFloat = 6,
    kBindingMaterialVector = 7,
    kBindingMaterialSuffixedFloat = 8,
    kBindingMaterialTextureTransform = 9,
};

// A curve drives a boolean on while its value lies outside this band around 0.
inline constexpr float kBooleanUpperBound = kCurveRangeThreshold;
inline constexpr float kBooleanLowerBound = -kCurveRangeThreshold;

inline uint8_t BooleanFromCurveValue(float value) {
    return value > kBooleanUpperBound || value < kBooleanLowerBound ? 1 : 0;
}

inline bool IsTransformBinding(int32_t kind) {
    return kind == kBindingRotation || kind == kBindingPosition || kind == kBindingScale;
}
inline bool IsMaterialBinding(int32_t kind) {
    return kind > kBindingBoolean;
}

inline int32_t PackMaterialKey(int32_t materialKind, int32_t nameId, int32_t component) {
    return static_cast<int32_t>(static_cast<uint32_t>(materialKind) | (static_cast<uint32_t>(nameId) << 4) |
                                (static_cast<uint32_t>(component) << 28));
}
inline int32_t MaterialKeyKind(int32_t key) {
    return static_cast<int32_t>(static_cast<uint32_t>(key) & 0xFu);
}
inline int32_t MaterialKeyNameId(int32_t key) {
    return static_cast<int32_t>((static_cast<uint32_t>(key) >> 4) & 0xFFFFFu);
}
inline int32_t MaterialKeyComponent(int32_t key) {
    return static_cast<int32_t>((static_cast<uint32_t>(key) >> 28) & 0xFu);
}

// Writes the value through the setter the key's material kind names; other kinds write nothing.
void WriteMaterialKey(MaterialProperties& sheet, int32_t key, float value);

struct BoundCurveRecord {
    uintptr_t target = 0; // address of the value, or (material kinds) an index into the material targets
    int32_t kind = 0;     // binding kind 1 to 5, or a packed material key
    uint32_t mask = 0;    // the active playbacks that have a curve for this record
    BaseObject* owner = nullptr;
};

struct MaterialTargetEntry {
    int32_t materialIndex = 0;
    RendererComponent* renderer = nullptr;

    bool operator==(const MaterialTargetEntry& other) const {
        return materialIndex == other.materialIndex && renderer == other.renderer;
    }
    // The renderer's property block of that material (made on demand), or null when the index is
    // not one of the renderer's materials.
    static MaterialProperties* Resolve(const MaterialTargetEntry& entry);
};

// Writes a float sample into a float, boolean or material record (material: through the entry's
// property block, when it resolves). True for the float and boolean kinds, whose owner is then due
// its post-load notification; material writes tell no owner.
bool WriteScalarRecord(const BoundCurveRecord& record, float value, const MaterialTargetEntry& material);

static_assert(sizeof(void*) != 4 || sizeof(BoundCurveRecord) == 16, "target, kind, mask, owner");
static_assert(sizeof(void*) != 4 || sizeof(MaterialTargetEntry) == 8, "material index, renderer");
