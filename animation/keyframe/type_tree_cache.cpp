/*
 * Hands out type trees by class, generating one on the first request and reusing it afterwards,
 * except for script components, whose tree goes into the caller's scratch and lives only as long
 * as that does.
 */
#include "animation/keyframe/type_tree_cache.h"

#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "core/objects/generate_type_tree.h"
#include "core/scripting/script_component.h"

TypeTreeCache& TypeTreeCache::Instance() {
    static TypeTreeCache cache;
    return cache;
}

bool TypeTreeCache::BuiltPerObject(const BaseObject& object) {
    return IsDerivedFrom(object.GetTypeId(), ScriptComponent::kTypeId);
}

const TypeTree& TypeTreeCache::TreeFor(BaseObject& object, TypeTree& scratch) {
    if (BuiltPerObject(object)) {
        GenerateTypeTree(&object, scratch, 0);
        return scratch;
    }
    // Keyed by the object's own class: a derived class adds fields its base's tree lacks.
    std::unique_ptr<TypeTree>& tree = trees_[object.GetTypeId()];
    // operator[] adds a null entry for a class not seen before, so null means the tree is still to
    // be built.
    if (tree == nullptr) {
        tree = std::make_unique<TypeTree>();
        GenerateTypeTree(&object, *tree, 0);
    }
    return *tree;
}
