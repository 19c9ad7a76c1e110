/*
 * Builds, checks, stores and walks a flat pre-order description of an object's data. Finalize
 * turns the depths and leaf sizes of appended or stored nodes into the subtree sizes that sibling
 * steps, path lookup and data walks depend on, so it has to succeed before those are used. One
 * recursive walk serves both measuring and byte-order conversion, with a small policy object
 * deciding what happens to counts and leaves. Write and Read carry just the declared properties of
 * the nodes, and Read runs Finalize again to rebuild the derived ones.
 */
#include "services/serialization/type_tree.h"

#include <cstring>

#include "services/serialization/buffered_reader.h"
#include "services/serialization/buffered_writer.h"
#include "services/serialization/byte_swap.h"

namespace {
// Deeper trees are refused when read: the walkers recurse once per level.
constexpr uint32_t kMaxTreeDepth = 64;
// Longest name or type name, in bytes, that ReadText accepts.
constexpr uint32_t kMaxNameLength = 1024;

// Rounds a stream position, not a pointer, up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint32_t AlignUp4(uint32_t pos) {
    return (pos + 3u) & ~3u;
}
} // namespace

// Null texts are stored as empty strings. The byte size stays 0 and the version 1 until set on the
// node, and the subtree size is not right until Finalize runs.
uint32_t TypeTree::AppendNode(const char* name, const char* typeName, uint32_t depth, uint32_t flags,
                              bool isArray) {
    TypeNode node;
    node.name = name ? name : "";
    node.typeName = typeName ? typeName : "";
    node.depth = depth;
    node.flags = flags;
    node.isArray = isArray;
    nodes_.push_back(std::move(node));
    return static_cast<uint32_t>(nodes_.size() - 1);
}

bool TypeTree::Finalize() {
    const uint32_t count = NodeCount();
    if (count == 0 || nodes_[0].depth != 0)
        return false;
    // Subtree sizes from the depths, then sizes bottom-up (children follow their parent).
    for (uint32_t i = 0; i < count; ++i) {
        // A second root is refused, and so is a skipped level: depths 0, 1, 3 fail because 3 > 1 +
        // 1. The root's subtree therefore covers the whole vector.
        if (i > 0 && (nodes_[i].depth == 0 || nodes_[i].depth > nodes_[i - 1].depth + 1))
            return false;
        // The subtree ends at the next node that is no deeper. With depths 0, 1, 2, 2, 1, node 1
        // stops at index 4 and gets size 3.
        uint32_t end = i + 1;
        while (end < count && nodes_[end].depth > nodes_[i].depth)
            ++end;
        nodes_[i].subtreeSize = end - i;
    }
    // Children have higher indices than their parent, so going backwards means their sizes are
    // ready when the parent adds them up.
    for (uint32_t k = count; k-- > 0;) {
        TypeNode& node = nodes_[k];
        const bool aligned = (node.flags & kTypeNodeAlign) != 0;
        if (node.isArray) {
            uint32_t children = 0;
            for (uint32_t c = FirstChild(k); c < ChildEnd(k); c = NextSibling(c))
                ++children;
            if (children != 1)
                return false;
            // The element count lives in the data, so the size is never fixed. The minimum is the
            // 4-byte count of an empty array.
            node.fixedSize = -1;
            node.minSize = 4;
        } else if (node.subtreeSize == 1) {
            const int32_t b = node.byteSize;
            if (b != 0 && b != 1 && b != 2 && b != 4 && b != 8)
                return false;
            // Padding after an aligned node depends on where it starts, so its size is not fixed
            // even for a plain leaf. The minimum leaves the padding out.
            node.fixedSize = aligned ? -1 : b;
            node.minSize = static_cast<uint32_t>(b);
        } else {
            // A node with children has no size of its own. Clearing a stored value keeps it from
            // making SameLayout see a difference.
            node.byteSize = 0;
            int64_t fixed = 0;
            uint64_t minimum = 0;
            for (uint32_t c = FirstChild(k); c < ChildEnd(k); c = NextSibling(c)) {
                const TypeNode& child = nodes_[c];
                // One variable child makes the sum -1 for good, while the minimum keeps growing: a
                // 4-byte leaf plus an array gives fixed -1 and minimum 8.
                if (fixed >= 0)
                    fixed = child.fixedSize >= 0 ? fixed + child.fixedSize : -1;
                minimum += child.minSize;
            }
            // Both sums are kept in 64 bits, so this check comes before the narrowing casts and
            // keeps the fixed size within int32_t.
            if (minimum > 0x7FFFFFFF || fixed > 0x7FFFFFFF)
                return false;
            node.fixedSize = aligned ? -1 : static_cast<int32_t>(fixed);
            node.minSize = static_cast<uint32_t>(minimum);
        }
    }
    return true;
}

namespace {

// Whether the name of `node` is the text [begin, end).
bool NameIs(const TypeNode& node, const char* begin, const char* end) {
    const size_t length = static_cast<size_t>(end - begin);
    return node.name.size() == length && memcmp(node.name.data(), begin, length) == 0;
}

} // namespace

const TypeNode* TypeTree::FindNode(const char* path) const {
    if (path == nullptr || *path == '\0' || nodes_.empty())
        return nullptr;
    for (uint32_t top = FirstChild(0); top < ChildEnd(0); top = NextSibling(top)) {
        // Walk down one name at a time; a name the level does not hold sends us to the next class top.
        uint32_t parent = top;
        const char* name = path;
        while (parent != ~0u) {
            const char* dot = strchr(name, '.');
            const char* end = dot != nullptr ? dot : name + strlen(name);
            uint32_t found = ~0u;
            // An empty name matches nothing, so "a..b" and "a." end in null even if a node has an
            // empty name.
            if (end != name) {
                // The first child with this name is taken. If it lacks the rest of the path, a
                // later sibling of the same name is not tried; the search moves on to the next
                // class top.
                for (uint32_t c = FirstChild(parent); c < ChildEnd(parent); c = NextSibling(c)) {
                    if (NameIs(nodes_[c], name, end)) {
                        found = c;
                        break;
                    }
                }
            }
            if (found != ~0u && dot == nullptr)
                return &nodes_[found];
            // A missing name leaves parent at ~0u, which ends the inner loop before the advanced
            // name pointer is read.
            parent = found;
            name = end + 1;
        }
    }
    return nullptr;
}

namespace {

// What measuring does on the way through an object's data: nothing but bounds checks.
struct MeasureWalk {
    static constexpr bool kSkipsFixedNodes = true;
    const uint8_t* data;
    bool swapped;

    uint32_t TakeCount(uint32_t pos) const { return LoadUInt32(data + pos, swapped); }
    void TakeLeaf(uint32_t, uint32_t) const {}
    bool TakeFixedElements(const TypeNode& element, uint32_t, uint32_t count, uint32_t size,
                           uint32_t& pos) const {
        // The product is formed in 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32
        // bits and pass the check.
        const uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint32_t>(element.fixedSize);
        if (bytes > size - pos)
            return false;
        pos += static_cast<uint32_t>(bytes);
        return true;
    }
};

// What byte-order conversion does: reverse every count and leaf in place.
struct ConvertWalk {
    // Fixed-size nodes are not skipped here, because their leaves still have to be reversed.
    static constexpr bool kSkipsFixedNodes = false;
    const TypeTree& tree;
    uint8_t* data;
    bool countsSwapped;

    uint32_t TakeCount(uint32_t pos) const {
        // The count is taken before its bytes are reversed, since the walk needs its value in this
        // machine's order whichever way the conversion goes.
        const uint32_t count = LoadUInt32(data + pos, countsSwapped);
        SwapBytesInPlace(data + pos, 4);
        return count;
    }
    void TakeLeaf(uint32_t pos, uint32_t n) const { SwapBytesInPlace(data + pos, n); }
    bool TakeFixedElements(const TypeNode& element, uint32_t index, uint32_t count, uint32_t size,
                           uint32_t& pos) const {
        // A zero-byte element counts as one byte here, so the loop below cannot run more times
        // than there are bytes left.
        if (static_cast<uint64_t>(count) * (element.minSize ? element.minSize : 1) > size - pos)
            return false;
        const uint32_t stride = static_cast<uint32_t>(element.fixedSize);
        for (uint32_t i = 0; i < count; ++i, pos += stride)
            tree.SwapFixedLeaves(index, data + pos);
        return true;
    }
};

} // namespace

// Moves pos past one node's data, or returns false with pos wherever the walk stopped. Positions
// count from the start of the stream, which is what alignment is measured against.
template <class Walk>
bool TypeTree::WalkNode(uint32_t index, const Walk& walk, uint32_t size, uint32_t& pos) const {
    const TypeNode& node = nodes_[index];
    // With pos no greater than size, the unsigned size - pos below cannot wrap.
    if (pos > size)
        return false;
    // Returning early misses no padding, because Finalize gives aligned nodes a fixed size of -1.
    if (Walk::kSkipsFixedNodes && node.fixedSize >= 0) {
        if (static_cast<uint32_t>(node.fixedSize) > size - pos)
            return false;
        pos += static_cast<uint32_t>(node.fixedSize);
        return true;
    }
    if (node.isArray) {
        if (size - pos < 4)
            return false;
        const uint32_t count = walk.TakeCount(pos);
        pos += 4;
        const uint32_t element = FirstChild(index);
        const TypeNode& e = nodes_[element];
        // Fixed-size elements have no counts or padding inside, so the walk object can take the
        // whole run without recursing.
        if (e.fixedSize >= 0) {
            if (!walk.TakeFixedElements(e, element, count, size, pos))
                return false;
        } else {
            // Variable elements take at least 4 bytes (an array count), so this bounds the loop.
            if (static_cast<uint64_t>(count) * (e.minSize ? e.minSize : 1) > size - pos)
                return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!WalkNode(element, walk, size, pos))
                    return false;
        }
    } else if (node.subtreeSize == 1) {
        const uint32_t n = static_cast<uint32_t>(node.byteSize);
        if (n > size - pos)
            return false;
        // When measuring, a leaf gets this far only if it is aligned; other leaves were skipped
        // above.
        walk.TakeLeaf(pos, n);
        pos += n;
    } else {
        for (uint32_t c = FirstChild(index); c < ChildEnd(index); c = NextSibling(c))
            if (!WalkNode(c, walk, size, pos))
                return false;
    }
    // The padding must be present too: a 5-byte stream ending in an aligned node fails, as pos
    // becomes 8.
    if (node.flags & kTypeNodeAlign) {
        pos = AlignUp4(pos);
        if (pos > size)
            return false;
    }
    return true;
}

bool TypeTree::Measure(uint32_t index, const uint8_t* data, uint32_t size, uint32_t& pos,
                       bool swapped) const {
    return WalkNode(index, MeasureWalk{data, swapped}, size, pos);
}

bool TypeTree::Validate(const uint8_t* data, uint32_t size, bool swapped) const {
    if (nodes_.empty())
        return false;
    uint32_t pos = 0;
    // Leftover bytes fail as well: a tree that takes 4 bytes does not validate 8.
    return Measure(0, data, size, pos, swapped) && pos == size;
}

bool TypeTree::SameLayout(const TypeTree& a, uint32_t ia, const TypeTree& b, uint32_t ib) {
    // A subtree against itself (data read with the tree it was written with): nothing to compare.
    if (&a == &b && ia == ib)
        return ia < a.nodes_.size();
    const TypeNode& na = a.nodes_[ia];
    const TypeNode& nb = b.nodes_[ib];
    if (na.subtreeSize != nb.subtreeSize)
        return false;
    for (uint32_t k = 0; k < na.subtreeSize; ++k) {
        const TypeNode& x = a.nodes_[ia + k];
        const TypeNode& y = b.nodes_[ib + k];
        // Depths are compared relative to the subtree roots, so a field at depth 3 under 2 matches
        // one at depth 1 under 0. Of the flags, only alignment changes the stored bytes, so the
        // others may differ.
        if (x.depth - na.depth != y.depth - nb.depth || x.isArray != y.isArray || x.byteSize != y.byteSize ||
            ((x.flags ^ y.flags) & kTypeNodeAlign) != 0 || x.name != y.name || x.typeName != y.typeName)
            return false;
    }
    return true;
}

bool TypeTree::Identical(const TypeTree& a, const TypeTree& b) {
    if (a.nodes_.empty() || b.nodes_.empty() || !SameLayout(a, 0, b, 0))
        return false;
    // SameLayout has already found equal root subtree sizes, so after Finalize index k is valid in
    // both trees.
    for (uint32_t k = 0; k < a.NodeCount(); ++k)
        if (a.nodes_[k].version != b.nodes_[k].version || a.nodes_[k].flags != b.nodes_[k].flags)
            return false;
    return true;
}

namespace {
void WriteU32(BufferedWriter& writer, uint32_t v) {
    writer.Write(&v, 4);
}
// Stored as length, bytes without a terminator, then padding. ReadText has to follow the same
// order.
void WriteText(BufferedWriter& writer, const std::string& text) {
    WriteU32(writer, static_cast<uint32_t>(text.size()));
    writer.Write(text.data(), static_cast<uint32_t>(text.size()));
    writer.Align();
}
bool ReadU32(BufferedReader& reader, bool swapped, uint32_t& v) {
    if (!reader.Read(&v, 4))
        return false;
    if (swapped)
        v = SwapBytes32(v);
    return true;
}
bool ReadText(BufferedReader& reader, bool swapped, std::string& text) {
    uint32_t length = 0;
    if (!ReadU32(reader, swapped, length))
        return false;
    if (length > kMaxNameLength) {
        reader.Fail("a type-tree name is too long");
        return false;
    }
    // The length is checked against the reader before the string is resized, so a bad length does
    // not cause the allocation.
    if (!reader.CheckCount(length, 1))
        return false;
    text.resize(length);
    if (!reader.ReadBlock(&text[0], length))
        return false;
    reader.Align();
    // Align's outcome is not returned, so a failure there is picked up from the reader's state.
    return !reader.Failed();
}
// Per node: depth, flags, byte size, version, array flag, name and type name (each padded to 4).
constexpr uint32_t kMinStoredNodeBytes = 5 * 4 + 2 * 4;
} // namespace

void TypeTree::Write(BufferedWriter& writer) const {
    WriteU32(writer, NodeCount());
    for (const TypeNode& node : nodes_) {
        WriteU32(writer, node.depth);
        WriteU32(writer, node.flags);
        WriteU32(writer, static_cast<uint32_t>(node.byteSize));
        WriteU32(writer, static_cast<uint32_t>(node.version));
        WriteU32(writer, node.isArray ? 1u : 0u);
        WriteText(writer, node.name);
        WriteText(writer, node.typeName);
    }
}

// Replaces the current nodes; a failure at any step leaves the tree empty.
bool TypeTree::Read(BufferedReader& reader, bool swapped) {
    nodes_.clear();
    uint32_t count = 0;
    if (!ReadU32(reader, swapped, count))
        return false;
    if (count == 0) {
        reader.Fail("a type tree has no nodes");
        return false;
    }
    // At 28 bytes or more per node, a count of 100 needs at least 2800 bytes. This is checked
    // before the vector grows.
    if (!reader.CheckCount(count, kMinStoredNodeBytes))
        return false;
    nodes_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        TypeNode& node = nodes_[i];
        uint32_t depth, flags, byteSize, version, isArray;
        if (!ReadU32(reader, swapped, depth) || !ReadU32(reader, swapped, flags) ||
            !ReadU32(reader, swapped, byteSize) || !ReadU32(reader, swapped, version) ||
            !ReadU32(reader, swapped, isArray) || !ReadText(reader, swapped, node.name) ||
            !ReadText(reader, swapped, node.typeName)) {
            nodes_.clear();
            return false;
        }
        if (depth > kMaxTreeDepth || isArray > 1) {
            reader.Fail("a type-tree node is malformed");
            nodes_.clear();
            return false;
        }
        node.depth = depth;
        node.flags = flags;
        // A stored 0xFFFFFFFF becomes -1, which Finalize refuses for a leaf and overwrites with 0
        // for a non-array parent.
        node.byteSize = static_cast<int32_t>(byteSize);
        node.version = static_cast<int32_t>(version);
        node.isArray = isArray != 0;
    }
    if (!Finalize()) {
        reader.Fail("a type tree is malformed");
        nodes_.clear();
        return false;
    }
    return true;
}

// A flat pass in pre-order meets the leaves in stored order, so summing their sizes gives the
// offsets: leaves of 4, 1 and 2 bytes sit at 0, 4 and 5. This holds only where fixedSize is not
// -1, as counts and padding would shift them.
void TypeTree::SwapFixedLeaves(uint32_t index, uint8_t* data) const {
    uint32_t offset = 0;
    for (uint32_t k = index; k < ChildEnd(index); ++k) {
        const TypeNode& node = nodes_[k];
        if (node.subtreeSize == 1 && !node.isArray) {
            SwapBytesInPlace(data + offset, static_cast<uint32_t>(node.byteSize));
            offset += static_cast<uint32_t>(node.byteSize);
        }
    }
}

bool TypeTree::ConvertByteOrder(uint8_t* data, uint32_t size, bool dataIsOtherOrder) const {
    if (nodes_.empty())
        return false;
    uint32_t pos = 0;
    // Bytes are reversed during the walk, before the final size check. Converting again with the
    // flag inverted restores the original bytes.
    return WalkNode(0, ConvertWalk{*this, data, dataIsOtherOrder}, size, pos) && pos == size;
}
