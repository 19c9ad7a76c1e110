#pragma once
// TypeTree: the description of a class's stored fields that SchemaPass builds, kept beside the data
// so that data written by another build can be read by name through TolerantReadPass.
//
// Nodes are kept in pre-order; node 0 is the root (the object, named after its class). A node's
// children follow it, and the next sibling of node i is node i + nodes[i].subtreeSize. A leaf
// carries its byte size (1, 2, 4 or 8); an array node has exactly one child, the element field, and
// is stored as a 32-bit count followed by that many elements. kTypeNodeAlign on a node aligns the
// stream to a multiple of 4 after the node's data.

#include <cstdint>
#include <string>
#include <vector>

#include "services/serialization/transfer_flags.h"

class BufferedReader;
class BufferedWriter;

struct TypeNode {
    std::string name;
    std::string typeName;
    int32_t byteSize = 0; // leaf byte size; 0 for fields with children
    uint32_t flags = 0;   // the caller's field flags plus kTypeNode* flags
    int32_t version = 1;  // the version declared for this node (1 when none)
    uint32_t depth = 0;   // 0 for the root
    uint32_t subtreeSize = 1;
    bool isArray = false;
    // Where the schema pass found the field's value (null when it was given none), and its byte
    // offset in the object the tree was generated for: -1 when the value lies outside the object
    // (container elements, data the object points at) or the tree was built some other way.
    // Neither is stored (Write, Read) nor compared (SameLayout, Identical): they belong to one
    // object in one process.
    void* address = nullptr;
    int32_t byteOffset = -1;
    // Derived by TypeTree::Finalize:
    int32_t fixedSize = -1; // byte size when it never depends on the data (no arrays, no alignment)
    uint32_t minSize = 0;   // fewest bytes the node's data can take
    bool IsLeaf() const { return subtreeSize == 1 && !isArray; }
    // The name and type-name texts a reader last matched this node with: later lookups with the same
    // texts compare pointers only. Readers pass static texts, so a pointer seen once keeps its text.
    mutable const char* seenName = nullptr;
    mutable const char* seenType = nullptr;
    bool Matches(const char* n, const char* t) const {
        if (n == seenName && t == seenType)
            return true;
        if (name != n || (t != nullptr && typeName != t))
            return false;
        if (t != nullptr) {
            seenName = n;
            seenType = t;
        }
        return true;
    }
};

class TypeTree {
public:
    TypeTree() = default;

    void Clear() { nodes_.clear(); }
    bool Empty() const { return nodes_.empty(); }
    uint32_t NodeCount() const { return static_cast<uint32_t>(nodes_.size()); }
    const TypeNode& Node(uint32_t index) const { return nodes_[index]; }
    // A node about to change forgets the texts it was last matched with.
    TypeNode& MutableNode(uint32_t index) {
        nodes_[index].seenName = nullptr;
        nodes_[index].seenType = nullptr;
        return nodes_[index];
    }
    const std::vector<TypeNode>& Nodes() const { return nodes_; }
    // The node at a '.'-separated path of field names below the class-top fields (the fields a
    // class visits inside its own top field, the root's children): "a" is a field of some class-top
    // field, "a.b" a child of it. The first class top, in visit order, that holds the whole path
    // answers. Null for a null or empty path, an empty name in it, or a path no class holds.
    const TypeNode* FindNode(const char* path) const;

    // Building (SchemaPass uses these): appends a node at the given depth.
    uint32_t AppendNode(const char* name, const char* typeName, uint32_t depth, uint32_t flags, bool isArray);
    // Computes subtree sizes, fixed and minimum sizes. Answers false for a malformed tree (an array
    // without exactly one element child, a leaf size other than 0, 1, 2, 4 or 8).
    bool Finalize();

    // Children of a node: first child and next sibling (NodeCount() when there is none).
    uint32_t FirstChild(uint32_t index) const { return index + 1; }
    uint32_t ChildEnd(uint32_t index) const { return index + nodes_[index].subtreeSize; }
    uint32_t NextSibling(uint32_t index) const { return index + nodes_[index].subtreeSize; }

    // Walks the data of node `index` starting at position `pos` of a stream of `size` bytes and
    // moves pos past it (with the node's alignment). Every count is checked against the bytes that
    // are there before it is used. False when the data cannot hold the node.
    bool Measure(uint32_t index, const uint8_t* data, uint32_t size, uint32_t& pos, bool swapped) const;
    // Measures the whole object from position 0: true when its data takes exactly `size` bytes.
    bool Validate(const uint8_t* data, uint32_t size, bool swapped) const;

    // Reverses every leaf and array count of the whole object's data in place, converting it to the
    // other byte order. dataIsOtherOrder: the data is in the other byte order now (its counts must be
    // reversed before use). False when the data does not match the tree (it may then be half done).
    bool ConvertByteOrder(uint8_t* data, uint32_t size, bool dataIsOtherOrder) const;
    // Reverses every leaf of one element of a fixed-size node (no arrays inside) at data.
    void SwapFixedLeaves(uint32_t index, uint8_t* data) const;

    // The two subtrees store their data the same way (names, type names, leaf sizes, arrays and
    // alignment agree, child by child).
    static bool SameLayout(const TypeTree& a, uint32_t ia, const TypeTree& b, uint32_t ib);
    // Same layout and the same versions and flags everywhere: data of one is read by the binary pass
    // of the other without any conversion.
    static bool Identical(const TypeTree& a, const TypeTree& b);

    // Stored form, in the writer's byte order.
    void Write(BufferedWriter& writer) const;
    // Reads a stored tree; every count and length is checked. False (reader failed) on bad data.
    bool Read(BufferedReader& reader, bool swapped);

private:
    // The walk over node `index`'s data that measuring and conversion share: bounds checks,
    // recursion and alignment. Walk supplies what each does with counts, leaves and fixed-size
    // elements.
    template <class Walk> bool WalkNode(uint32_t index, const Walk& walk, uint32_t size, uint32_t& pos) const;

    std::vector<TypeNode> nodes_;
};
