/*
 * Builds a type tree from nested begin and end calls. open_ is the stack of node indices from the
 * root to the innermost open field, so its size gives the depth of the next node, and lastClosed_
 * lets Align reach back to a field just ended. Pairing mistakes set a flag that stays set, and
 * Finish turns it into a logged failure.
 */
#include "services/serialization/schema_pass.h"

#include "services/log/log_service.h"

SchemaPass::SchemaPass(TypeTree& tree, const char* className, uint32_t transferFlags)
    : PassBase(transferFlags), tree_(tree), lastClosed_(~0u), unbalanced_(false) {
    tree_.Clear();
    open_.push_back(tree_.AppendNode("Root", className, 0, 0, false));
}

TypeNode& SchemaPass::CurrentNode() {
    return tree_.MutableNode(open_.back());
}

void SchemaPass::SetVersion(int32_t version) {
    CurrentNode().version = version;
}

void SchemaPass::BeginField(const char* name, const char* typeName, const void* data, uint32_t flags) {
    // With only the root open the size is 1, so a top field gets depth 1 and a field inside it 2.
    const uint32_t depth = static_cast<uint32_t>(open_.size());
    open_.push_back(tree_.AppendNode(name, typeName, depth, flags, false));
    CurrentNode().address = const_cast<void*>(data);
    // Nothing has been closed inside the new node yet, so an Align now flags this node and not an
    // earlier sibling.
    lastClosed_ = ~0u;
}

void SchemaPass::EndField() {
    // The root is never popped, so CurrentNode has a node to return even after a surplus end call.
    if (open_.size() <= 1) {
        unbalanced_ = true;
        return;
    }
    lastClosed_ = open_.back();
    open_.pop_back();
}

void SchemaPass::BeginArray(const char* containerName, const void* count, uint32_t flags) {
    const uint32_t depth = static_cast<uint32_t>(open_.size());
    open_.push_back(tree_.AppendNode(containerName, containerName, depth, flags, true));
    CurrentNode().address = const_cast<void*>(count);
    lastClosed_ = ~0u;
}

void SchemaPass::EndArray() {
    // An end that meets a plain field is refused, and that field stays open.
    if (open_.size() <= 1 || !tree_.Node(open_.back()).isArray) {
        unbalanced_ = true;
        return;
    }
    lastClosed_ = open_.back();
    open_.pop_back();
}

void SchemaPass::Align() {
    const uint32_t target = lastClosed_ != ~0u ? lastClosed_ : open_.back();
    tree_.MutableNode(target).flags |= kTypeNodeAlign;
}

void SchemaPass::VisitObjectRefTyped(const char* name, const char* referenceTypeName, const ObjectId* field,
                                     uint32_t flags) {
    // The two stored integers exist only in the stream: in memory the reference is one id.
    BeginField(name, referenceTypeName, field, flags);
    BeginField(kStoredReferenceFileIdName, kStoredReferenceIntTypeName, nullptr, 0);
    SetLeafByteSize(4);
    EndField();
    BeginField(kStoredReferencePathIdName, kStoredReferenceIntTypeName, nullptr, 0);
    SetLeafByteSize(4);
    EndField();
    EndField();
}

void SchemaPass::VisitObjectRefVector(const char* name, const char* referenceTypeName,
                                      const std::vector<ObjectId>& ids, const ArrayNames& names,
                                      uint32_t flags) {
    BeginField(name, names.containerType, &ids, flags);
    BeginArray(names.container, &ids, 0);
    // One element node stands for the whole vector, so it has no address; it takes the default
    // reference flags, while the caller's flags go on the outer field.
    VisitObjectRefTyped(names.element, referenceTypeName, nullptr);
    EndArray();
    EndField();
}

bool SchemaPass::Finish() {
    // Checked before the stack is cut back to the root, which would hide fields left open.
    const bool balanced = !unbalanced_ && open_.size() == 1;
    open_.resize(1);
    const bool wellFormed = tree_.Finalize();
    if (!balanced || !wellFormed) {
        LogMessage(FormatToString("The field description of '%s' is malformed (%s)",
                                  tree_.Node(0).typeName.c_str(),
                                  balanced ? "bad array or leaf size" : "begin and end calls do not pair up")
                       .c_str(),
                   0, __FILE__, __LINE__, kLogModeInternal, 0, 0);
        return false;
    }
    return true;
}
