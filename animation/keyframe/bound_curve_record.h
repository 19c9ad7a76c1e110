#pragma once
// The records curve binding gives a clip player: one BoundCurveRecord per animated value (a
// transform's rotation, position or scale, a float or boolean field, a material property), and the
// renderer materials that material records write through. The player's blend step writes each
// record's target from the curves its playbacks map to the record.
//
// Binding itself (building the records from the clips' curves) is not part of the engine yet: a
// rebuild makes no records, so a player animates time, events and fades but writes no values.

#include <cstdint>

class BaseObject;
class RendererComponent;

struct BoundCurveRecord {
    uintptr_t target = 0; // address of the value, or (material kinds) an index into the material targets
    int32_t kind = 0;     // binding kind 1 to 5, or a packed material key
    uint32_t mask = 0;    // the active playbacks that have a curve for this record
    BaseObject* owner = nullptr;
};

struct MaterialTargetEntry {
    int32_t materialIndex = 0;
    RendererComponent* renderer = nullptr;
};

static_assert(sizeof(void*) != 4 || sizeof(BoundCurveRecord) == 16, "target, kind, mask, owner");
static_assert(sizeof(void*) != 4 || sizeof(MaterialTargetEntry) == 8, "material index, renderer");
