#pragma once
// SchemaPass: records the names, type names, leaf sizes, flags and versions of a class's fields into
// a TypeTree, and where each field's value was found (TypeNode::address). It never touches the
// object's data. Stored trees keep nothing of the addresses.
//
//   pass.BeginField("count", kIntTypeName, &count_, 0);
//   pass.SetLeafByteSize(4);
//   pass.EndField();
//
// Arrays: BeginField(name, containerType, &container, flags), BeginArray(containerName, &count,
// flags), one element field (BeginField/EndField), EndArray(), EndField(). Align() marks that the
// stream is aligned to 4 bytes at this point (it flags the field closed last, or the open field when
// none was closed inside it yet). SetVersion applies to the innermost open field: call it first
// thing inside the class-top field (or inside the field a record is visited in).

#include <cstdint>
#include <vector>

#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"
#include "services/serialization/type_tree.h"

class SchemaPass : public PassBase {
public:
    static constexpr bool kIsReading = false;
    static constexpr bool kIsWriting = false;

    // Clears the tree and opens its root, typed with the class name.
    SchemaPass(TypeTree& tree, const char* className, uint32_t transferFlags = 0);

    void SetVersion(int32_t version);
    void BeginField(const char* name, const char* typeName, const void* data, uint32_t flags);
    void EndField();
    void BeginArray(const char* containerName, const void* count, uint32_t flags);
    void EndArray();
    void Align();

    // Set while the tree describes one live object for animation (GenerateTypeTree) rather than a
    // stored layout: a class may then add nodes for values it never stores (a script instance's
    // fields). Trees made for writing and reading never carry such nodes.
    void SetGeneratingForBinding(bool generating) { generatingForBinding_ = generating; }
    bool IsGeneratingForBinding() const { return generatingForBinding_; }

    // The innermost open node (leaf byte size, flags).
    TypeNode& CurrentNode();
    void SetLeafByteSize(int32_t byteSize) { CurrentNode().byteSize = byteSize; }
    void AddNodeFlags(uint32_t flags) { CurrentNode().flags |= flags; }

    // One typed reference field (a bare ObjectId): the field with the reference type name and the
    // two integers of the stored reference.
    void VisitObjectRefTyped(const char* name, const char* referenceTypeName, const ObjectId* field,
                             uint32_t flags = kReferenceFieldFlags);
    // A vector of typed references: the field (of the container's type), the array node (named
    // containerName) with the count, one element field (elementName) of the reference type.
    struct ArrayNames {
        const char* containerType;
        const char* container;
        const char* element;
    };
    void VisitObjectRefVector(const char* name, const char* referenceTypeName,
                              const std::vector<ObjectId>& ids, const ArrayNames& names, uint32_t flags = 0);

    // Closes the root and finalizes the tree. False when begin and end calls did not pair up or the
    // tree is malformed (reported).
    bool Finish();

private:
    TypeTree& tree_;
    std::vector<uint32_t> open_; // indices of open nodes, root first
    uint32_t lastClosed_;        // node closed last inside the innermost open node, or ~0u
    bool unbalanced_;
    bool generatingForBinding_ = false;
};
