/*
 * Resolves a curve's attribute text to a target and a kind, with the return value telling whether
 * it can be animated. ResolveBindingAttribute picks the route by class id: materials are settled
 * from the text alone, transforms try their three names first, and a transform attribute matching
 * none of them falls through to the type-tree lookup that other classes use. There
 * IsAnimatableNode decides whether the field's storage may be written and BindingKindOfNode
 * whether its type can be. Except for materials, targets are raw addresses, so they hold only
 * while the object or script instance they point into stays in place.
 */
#include "animation/keyframe/binding_attribute.h"

#include <cstring>

#include "animation/keyframe/binding_key.h"
#include "animation/keyframe/bound_curve_record.h"
#include "animation/keyframe/type_tree_cache.h"
#include "core/entities/transform_component.h"
#include "core/memory/category_stl_allocator.h"
#include "core/scripting/script_component.h"
#include "core/serialization/field_type_names.h"
#include "services/property_names/property_name_table.h"
#include "services/script_runtime/script_object.h"
#include "services/serialization/transfer_flags.h"
#include "services/serialization/type_tree.h"
#include "services/strings/parse_int.h"

namespace {

// The material kind and component the suffix after the property name chooses; false for a suffix
// outside the grammar.
bool MaterialSuffix(const char* attribute, const char* suffix, int32_t& materialKind, int32_t& component) {
    // The caller has found a '.', so the attribute is not empty and has a last character. The axis
    // comes from the end of the whole attribute, while the switch below looks at the start of the
    // suffix.
    const bool endsInX = attribute[std::strlen(attribute) - 1] == 'x';
    materialKind = kBindingMaterialVector;
    switch (suffix[0]) {
    case 'x':
        component = 0;
        return true;
    case 'g':
    case 'y':
        component = 1;
        return true;
    case 'b':
    case 'z':
        component = 2;
        return true;
    case 'a':
    case 'w':
        component = 3;
        return true;
    case 'r':
        component = 0;
        if (suffix[1] != '\0')
            materialKind = kBindingMaterialSuffixedFloat;
        return true;
    // Scale uses components 0 and 1, offset 2 and 3, so "_MainTex.offset.y" gives component 3.
    case 's':
        materialKind = kBindingMaterialTextureTransform;
        component = endsInX ? 0 : 1;
        return true;
    case 'o':
        materialKind = kBindingMaterialTextureTransform;
        component = endsInX ? 2 : 3;
        return true;
    default:
        return false;
    }
}

bool ResolveTransformAttribute(TransformComponent& transform, const char* attribute, uintptr_t& target,
                               int32_t& kind) {
    float* data = nullptr;
    if (std::strcmp(attribute, kBindingRotationAttribute) == 0) {
        data = transform.LocalRotationData();
        kind = kBindingRotation;
    } else if (std::strcmp(attribute, kBindingPositionAttribute) == 0) {
        data = transform.LocalPositionData();
        kind = kBindingPosition;
    } else if (std::strcmp(attribute, kBindingScaleAttribute) == 0) {
        data = transform.LocalScaleData();
        kind = kBindingScale;
    } else {
        return false;
    }
    target = reinterpret_cast<uintptr_t>(data);
    return true;
}

bool ResolveFieldAttribute(TypeTreeCache& cache, BaseObject& object, const char* attribute, uintptr_t& target,
                           int32_t& kind) {
    TypeTree scratch;
    // TreeFor is handed scratch, which therefore has to outlive both the tree reference and the
    // node found in it.
    const TypeTree& tree = cache.TreeFor(object, scratch);
    const TypeNode* node = tree.FindNode(attribute);
    if (!IsAnimatableNode(node, TypeTreeCache::BuiltPerObject(object), object))
        return false;
    kind = BindingKindOfNode(*node);
    if (kind == kBindingNone)
        return false;
    // The address branch is reached only for script fields inside the instance, since
    // IsAnimatableNode refuses any other node whose offset is -1.
    target = node->byteOffset != -1
                 ? reinterpret_cast<uintptr_t>(&object) + static_cast<uintptr_t>(node->byteOffset)
                 : reinterpret_cast<uintptr_t>(node->address);
    return true;
}

} // namespace

bool ResolveMaterialAttribute(const char* attribute, uintptr_t& target, int32_t& kind) {
    target = 0;
    kind = kBindingNone;
    const char* property = attribute;
    int32_t materialIndex = 0;
    // For "[1]._Tint.a" the first dot ends the prefix and leaves "_Tint.a"; the next dot splits
    // that into the name "_Tint" and the suffix "a", component 3.
    if (attribute[0] == '[') {
        const char* dot = std::strchr(attribute, '.');
        if (dot == nullptr)
            return false;
        materialIndex = ParseInt(attribute + 1);
        // No material sits before the first: a record for one would never write.
        if (materialIndex < 0)
            return false;
        property = dot + 1;
    }
    const char* dot = std::strchr(property, '.');
    int32_t materialKind = kBindingMaterialFloat;
    int32_t component = 0;
    if (dot != nullptr && !MaterialSuffix(attribute, dot + 1, materialKind, component))
        return false;
    const CoreString name = dot != nullptr ? CoreString(property, dot) : CoreString(property);
    const int32_t nameId = InternPropertyName(name.c_str());
    if (nameId == kNoPropertyName)
        return false;
    // The outputs are written only after every check has passed, so a failed return leaves 0 and
    // kBindingNone. Index 0 is a valid target, so callers must test the return value and not the
    // target.
    target = static_cast<uintptr_t>(materialIndex);
    kind = PackMaterialKey(materialKind, nameId, component);
    return true;
}

bool ResolveBindingAttribute(TypeTreeCache& cache, TypeId classId, BaseObject& object, const char* attribute,
                             uintptr_t& target, int32_t& kind) {
    target = 0;
    kind = kBindingNone;
    if (classId == kBindingMaterialClassId)
        return ResolveMaterialAttribute(attribute, target, kind);
    if (classId == TransformComponent::kTypeId) {
        TransformComponent* transform = ObjectAs<TransformComponent>(&object);
        if (transform != nullptr && ResolveTransformAttribute(*transform, attribute, target, kind))
            return true;
    }
    if (ResolveFieldAttribute(cache, object, attribute, target, kind))
        return true;
    target = 0;
    kind = kBindingNone;
    return false;
}

bool IsAnimatableNode(const TypeNode* node, bool isScript, BaseObject& object) {
    if (node == nullptr)
        return false;
    if (!isScript)
        return node->byteOffset != -1;
    auto* script = ObjectAs<ScriptComponent>(&object);
    void* instance = script != nullptr ? script->GetInstance() : nullptr;
    // Without an instance nothing on a script component binds, not even a field that has a byte
    // offset.
    if (instance == nullptr)
        return false;
    // The unsigned subtraction lets one comparison check both ends, because an address below begin
    // wraps to a huge value. With begin 0x1000 and size 0x40, 0x103F passes and 0x1040 does not.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(ScriptObjectInstanceData(instance));
    const uintptr_t size = static_cast<uintptr_t>(ScriptObjectType(instance).GetInstanceSize());
    // Fields the run time keeps outside the instance may move; the component's own stay put.
    if (begin != 0 && reinterpret_cast<uintptr_t>(node->address) - begin < size)
        return true;
    return node->byteOffset != -1;
}

int32_t BindingKindOfNode(const TypeNode& node) {
    if (node.typeName == kTypeNameFloat)
        return kBindingFloat;
    if (node.typeName == kTypeNameBool)
        return kBindingBoolean;
    // A byte counts as boolean only with the toggle flag; a plain byte field yields kBindingNone
    // and does not bind.
    if (node.typeName == kTypeNameByte && (node.flags & kFieldFlagAnimatableToggle) != 0)
        return kBindingBoolean;
    return kBindingNone;
}
