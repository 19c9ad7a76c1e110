#include "core/objects/generate_type_tree.h"

#include <cstdint>

#include "core/objects/base_object.h"
#include "core/objects/class_registry.h"
#include "services/serialization/schema_pass.h"

void GenerateTypeTree(BaseObject* object, TypeTree& tree, uint32_t transferFlags) {
    tree.Clear();
    if (object == nullptr)
        return;
    // Named and measured as the class registry knows the object, as the stored trees are named.
    const ClassRecord* record = IsClassRegistered(object->GetTypeId());
    SchemaPass pass(tree, record != nullptr ? record->name.c_str() : "", transferFlags);
    pass.SetGeneratingForBinding(true);
    object->VisitFields(pass);
    if (!pass.Finish()) {
        tree.Clear();
        return;
    }
    // Only the object's own bytes count as inside it: values held in containers, in blocks the
    // object points at or in copies the class made while visiting lie elsewhere.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(object);
    const uintptr_t size =
        record != nullptr && record->instanceSize > 0 ? static_cast<uintptr_t>(record->instanceSize) : 0;
    tree.MutableNode(0).address = object;
    for (uint32_t i = 0; i < tree.NodeCount(); ++i) {
        TypeNode& node = tree.MutableNode(i);
        const uintptr_t at = reinterpret_cast<uintptr_t>(node.address);
        node.byteOffset =
            node.address != nullptr && at - begin < size ? static_cast<int32_t>(at - begin) : -1;
    }
}
