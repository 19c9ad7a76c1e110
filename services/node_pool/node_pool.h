#pragma once
// NodePool: hands out small fixed-size nodes carved from large blocks, so that lists and trees
// with many short-lived nodes never touch the general allocator per node. Blocks are taken from
// the memory system in the pool's category and are only returned when the pool is destroyed.
// A pool made thread-safe takes its lock around every operation; otherwise it belongs to one
// thread at a time.

#include <cstdint>

#include "core/memory/mem_category.h"
#include "services/sync/sync_lock.h"

class NodePool {
public:
    NodePool() = default;
    ~NodePool() { Destroy(); }
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // Sets the pool up; no block is taken until the first node is asked for. The node size is
    // raised to a multiple of 4 (at least 4). Answers false, and leaves the pool unusable, when a
    // block cannot hold a single node or the pool was already initialised.
    bool Init(bool threadSafe, const char* name, uint32_t nodeSize, uint32_t blockSize, MemCategory category);

    // A node of NodeSize bytes, aligned to 4, or null when no block can be taken (reported by the
    // memory system) or the pool is not initialised.
    void* Allocate();
    // Gives a node of this pool back; null is ignored.
    void Free(void* node);

    // Frees every block; every node handed out becomes invalid. The pool may be initialised again.
    void Destroy();

    bool IsInitialised() const { return initialised_; }
    const char* Name() const { return name_; }
    uint32_t NodeSize() const { return nodeSize_; }
    uint32_t BlockSize() const { return blockSize_; }
    uint32_t NodesPerBlock() const { return nodesPerBlock_; }
    MemCategory Category() const { return category_; }
    uint32_t BlockCount() const;
    uint32_t UsedNodeCount() const;

private:
    struct FreeNode {
        FreeNode* next;
    };
    struct BlockHeader {
        BlockHeader* next;
    };

    bool TakeBlock();

    mutable SyncLock lock_;
    bool initialised_ = false;
    bool threadSafe_ = false;
    const char* name_ = "";
    uint32_t nodeSize_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t nodesPerBlock_ = 0;
    MemCategory category_ = kMemCategoryNone;
    BlockHeader* blocks_ = nullptr;
    FreeNode* freeList_ = nullptr;
    uint32_t blockCount_ = 0;
    uint32_t usedNodes_ = 0;
};
