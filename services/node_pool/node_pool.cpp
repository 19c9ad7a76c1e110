/*
 * Carves fixed-size nodes out of larger blocks and recycles them through a free list whose links
 * lie inside the free nodes themselves. Init fixes the node and block layout, Allocate pops the
 * list and has TakeBlock refill it when it is empty, and Free pushes a node back. Blocks are
 * chained through their header word so that Destroy can walk and return them. Init has to succeed
 * before Allocate hands out anything.
 */
#include "services/node_pool/node_pool.h"

#include "core/memory/memory_system.h"
#include "services/log/log_service.h"

namespace {

const char kNodePoolSourceName[] = "services/node_pool/node_pool.cpp";
constexpr uint32_t kNodeAlignment = 4;
// The block header is one link word; nodes start after it.
constexpr uint32_t kBlockHeaderSize = 4;

// Holds the pool's lock for a scope when the pool is thread-safe.
class OptionalLockScope {
public:
    OptionalLockScope(SyncLock& lock, bool take) : lock_(lock), taken_(take) {
        if (taken_) {
            lock_.Enter();
        }
    }
    ~OptionalLockScope() {
        if (taken_) {
            lock_.Leave();
        }
    }
    OptionalLockScope(const OptionalLockScope&) = delete;
    OptionalLockScope& operator=(const OptionalLockScope&) = delete;

private:
    SyncLock& lock_;
    bool taken_;
};

} // namespace

static_assert(sizeof(void*) == kBlockHeaderSize, "block header is one pointer");

bool NodePool::Init(bool threadSafe, const char* name, uint32_t nodeSize, uint32_t blockSize,
                    MemCategory category) {
    if (initialised_) {
        LogMessage("Node pool initialised twice", 0, kNodePoolSourceName, __LINE__, kLogModeInternal, 0, 0);
        return false;
    }
    // A free node stores its link in its own bytes, so a smaller size is raised to hold a
    // FreeNode. Rounding then keeps every node on a 4-byte boundary: 10 becomes (10 + 3) & ~3 =
    // 12.
    uint32_t size = nodeSize < sizeof(FreeNode) ? static_cast<uint32_t>(sizeof(FreeNode)) : nodeSize;
    // Rounding a size this near the top of the range would wrap: 0xFFFFFFFD + 3 is 0 in 32 bits.
    if (size > 0xFFFFFFFFu - kNodeAlignment) {
        size = 0xFFFFFFFFu; // cannot fit in any block; rejected below
    } else {
        size = (size + kNodeAlignment - 1) & ~(kNodeAlignment - 1);
    }
    // The header test comes first because the unsigned subtraction would wrap for a smaller block.
    // A 64-byte block leaves 60 bytes after its header and holds 5 nodes of 12.
    if (blockSize < kBlockHeaderSize || (blockSize - kBlockHeaderSize) / size == 0) {
        char text[160];
        FormatBoundedArgs(text, sizeof(text),
                          "Node pool '%s': a block of %u bytes cannot hold a node of %u bytes",
                          name != nullptr ? name : "", blockSize, nodeSize);
        LogMessage(text, 0, kNodePoolSourceName, __LINE__, kLogModeInternal, 0, 0);
        return false;
    }
    threadSafe_ = threadSafe;
    // Only the pointer is kept, so the text has to live as long as the pool may name it.
    name_ = name != nullptr ? name : "";
    nodeSize_ = size;
    blockSize_ = blockSize;
    nodesPerBlock_ = (blockSize - kBlockHeaderSize) / size;
    category_ = category;
    blocks_ = nullptr;
    freeList_ = nullptr;
    blockCount_ = 0;
    usedNodes_ = 0;
    initialised_ = true;
    return true;
}

// Runs inside Allocate, under the lock taken there. Init guarantees at least one node per block,
// so success leaves freeList_ non-null; a failed allocation changes nothing.
bool NodePool::TakeBlock() {
    void* memory =
        MemorySystem::Allocate(blockSize_, kNodeAlignment, category_, 0, kNodePoolSourceName, __LINE__);
    if (memory == nullptr) {
        return false;
    }
    BlockHeader* block = static_cast<BlockHeader*>(memory);
    block->next = blocks_;
    blocks_ = block;
    ++blockCount_;
    // Thread the block's nodes onto the free list in address order.
    unsigned char* first = static_cast<unsigned char*>(memory) + kBlockHeaderSize;
    FreeNode* head = freeList_;
    // Working from the last node down to the first leaves the lowest address at the head.
    for (uint32_t i = nodesPerBlock_; i > 0; --i) {
        FreeNode* node = reinterpret_cast<FreeNode*>(first + (i - 1) * nodeSize_);
        node->next = head;
        head = node;
    }
    freeList_ = head;
    return true;
}

void* NodePool::Allocate() {
    OptionalLockScope scope(lock_, threadSafe_);
    if (!initialised_) {
        LogMessage("Node pool used before it was initialised", 0, kNodePoolSourceName, __LINE__,
                   kLogModeInternal, 0, 0);
        return nullptr;
    }
    if (freeList_ == nullptr && !TakeBlock()) {
        return nullptr;
    }
    FreeNode* node = freeList_;
    freeList_ = node->next;
    ++usedNodes_;
    return node;
}

void NodePool::Free(void* node) {
    if (node == nullptr) {
        return;
    }
    OptionalLockScope scope(lock_, threadSafe_);
    FreeNode* freed = static_cast<FreeNode*>(node);
    // The link overwrites the start of the node, so its contents are lost here. The next Allocate
    // hands out this same node first.
    freed->next = freeList_;
    freeList_ = freed;
    --usedNodes_;
}

void NodePool::Destroy() {
    OptionalLockScope scope(lock_, threadSafe_);
    BlockHeader* block = blocks_;
    while (block != nullptr) {
        // The link lies inside the block, so it is read before the block is given back.
        BlockHeader* next = block->next;
        MemorySystem::Deallocate(block, category_);
        block = next;
    }
    blocks_ = nullptr;
    freeList_ = nullptr;
    blockCount_ = 0;
    usedNodes_ = 0;
    initialised_ = false;
}

uint32_t NodePool::BlockCount() const {
    OptionalLockScope scope(lock_, threadSafe_);
    return blockCount_;
}

uint32_t NodePool::UsedNodeCount() const {
    OptionalLockScope scope(lock_, threadSafe_);
    return usedNodes_;
}
