/*
 * Turns one sampled float into a write on the value a record is bound to. Float and boolean
 * records are written straight to memory; for a material record, WriteScalarRecord resolves the
 * entry to a property block and WriteMaterialKey unpacks the key to pick the setter.
 */
#include "animation/keyframe/bound_curve_record.h"

#include "services/materials/material_properties.h"
#include "services/render_core/renderer_component.h"

void WriteMaterialKey(MaterialProperties& sheet, int32_t key, float value) {
    const int32_t nameId = MaterialKeyNameId(key);
    const int32_t component = MaterialKeyComponent(key);
    switch (MaterialKeyKind(key)) {
    case kBindingMaterialFloat:
        sheet.SetFloat(nameId, value);
        break;
    case kBindingMaterialVector:
        sheet.SetVectorComponent(nameId, component, value);
        break;
    case kBindingMaterialSuffixedFloat:
        sheet.SetSuffixedFloat(nameId, value);
        break;
    case kBindingMaterialTextureTransform:
        sheet.SetTextureTransformComponent(nameId, component, value);
        break;
    default:
        break;
    }
}

MaterialProperties* MaterialTargetEntry::Resolve(const MaterialTargetEntry& entry) {
    // A default entry has index 0 but no renderer, so the null test must come before the renderer
    // is asked for its count.
    if (entry.renderer == nullptr || entry.materialIndex < 0 ||
        entry.materialIndex >= entry.renderer->GetMaterialCount())
        return nullptr;
    return entry.renderer->GetMaterialProperties(entry.materialIndex, true);
}

bool WriteScalarRecord(const BoundCurveRecord& record, float value, const MaterialTargetEntry& material) {
    switch (record.kind) {
    case kBindingFloat:
        *reinterpret_cast<float*>(record.target) = value;
        return true;
    case kBindingBoolean:
        *reinterpret_cast<uint8_t*>(record.target) = BooleanFromCurveValue(value);
        return true;
    default:
        break;
    }
    // The whole packed key is compared, not its low bits: kind 7, name id 3, component 2 gives
    // 0x20000037, above 5. Components up to 3 keep the signed key positive.
    if (IsMaterialBinding(record.kind)) {
        if (MaterialProperties* sheet = MaterialTargetEntry::Resolve(material))
            WriteMaterialKey(*sheet, record.kind, value);
    }
    return false;
}
