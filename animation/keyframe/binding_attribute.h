#pragma once
// Turning a curve's attribute into the place it animates, on the component curve binding found for
// it. Transforms bind their local rotation, position and scale by the three attribute names;
// materials (the component is the renderer) bind a property of one of the renderer's materials by
// the material grammar below; everything else binds a float or one-byte boolean field found in the
// component's type tree by its '.'-separated field path.
//
// Material attributes: an optional "[index]" prefix up to the first '.', then the property name up
// to its first '.' (or all of it), then an optional suffix whose first letter chooses:
//   none          float                        _Glow
//   x / y, g / z, b / w, a   one vector or colour component     _Color.g, [1]._Tint.a
//   r alone       component 0 (red)            _Color.r
//   r and more    the suffixed float           _Rim.range
//   s...          texture scale, x when the attribute ends in 'x', else y   _MainTex.scale.y
//   o...          texture offset, the same way                              _MainTex.offset.x
// Anything else does not bind, nor does a negative index or a property name the name table
// cannot enter. A material binding's target is the material index and its kind the packed key.

#include <cstdint>

#include "core/objects/object_id.h"
#include "services/materials/material.h"

class BaseObject;
class TypeTreeCache;
struct TypeNode;

// The class id material curves are keyed by; they animate the renderer's material properties.
inline constexpr TypeId kBindingMaterialClassId = Material::kTypeId;

// False (target and kind 0) when the attribute cannot be animated on the object.
bool ResolveBindingAttribute(TypeTreeCache& cache, TypeId classId, BaseObject& object, const char* attribute,
                             uintptr_t& target, int32_t& kind);
bool ResolveMaterialAttribute(const char* attribute, uintptr_t& target, int32_t& kind);

// A node curves may write: inside the object (a byte offset), or for a script component inside its
// script instance's own fields.
bool IsAnimatableNode(const TypeNode* node, bool isScript, BaseObject& object);
// kBindingFloat, kBindingBoolean, or kBindingNone for a type curves do not write.
int32_t BindingKindOfNode(const TypeNode& node);
