#pragma once
// Interface and bookkeeping shared by every allocator of the memory system: the name used in
// reports, a process-wide id, and the statistics of the live blocks.

#include <cstdint>

class BaseAllocator {
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator();

    virtual void* Allocate(uint32_t size, uint32_t alignment) = 0;
    // A null block allocates; a null answer leaves the old block as it was.
    virtual void* Reallocate(void* block, uint32_t size, uint32_t alignment) = 0;
    virtual void Deallocate(void* block) = 0;
    virtual bool Contains(const void* address) const = 0;
    // Deallocates the block when this allocator contains it and answers whether it did: one
    // step for callers that would otherwise ask Contains first.
    virtual bool DeallocateIfOwned(void* block);
    virtual uint32_t GetRequestedBytes() const;
    virtual uint32_t GetOverheadBytes() const;
    virtual uint32_t GetReservedBytes() const;
    // Requested bytes plus overhead bytes.
    virtual uint32_t GetUsedBytes() const;
    // The requested size of a live block.
    virtual uint32_t GetBlockSize(const void* block) const = 0;
    virtual const char* GetName() const;

    int32_t GetId() const { return id_; }
    uint32_t GetPeakBytes() const { return peak_; }
    int32_t GetBlockCount() const { return blockCount_; }

    // Inline: every allocation and release of every allocator passes here.
    void AddBlockStats(uint32_t size, uint32_t overhead) {
        requestedBytes_ += size;
        overheadBytes_ += overhead;
        if (requestedBytes_ > peak_)
            peak_ = requestedBytes_;
        ++blockCount_;
    }
    void RemoveBlockStats(uint32_t size, uint32_t overhead) {
        requestedBytes_ -= size;
        overheadBytes_ -= overhead;
        --blockCount_;
    }

    // Allocators are created with GlobalNew; deleting one frees it with GlobalDelete.
    static void operator delete(void* p);

    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

protected:
    const char* name_;
    int32_t id_;
    uint32_t requestedBytes_ = 0;
    uint32_t reservedBytes_ = 0;
    uint32_t overheadBytes_ = 0;
    uint32_t peak_ = 0;
    int32_t blockCount_ = 0;
};

// Rounds value up to a multiple of alignment (any alignment above 0, not only powers of two).
// Answers false when the result does not fit in 32 bits.
inline bool RoundUpChecked(uint64_t value, uint32_t alignment, uint32_t* result) {
    const uint64_t rounded = (alignment & (alignment - 1)) == 0
                                 ? (value + alignment - 1) & ~static_cast<uint64_t>(alignment - 1)
                                 : (value + alignment - 1) / alignment * alignment;
    if (rounded > UINT32_MAX)
        return false;
    *result = static_cast<uint32_t>(rounded);
    return true;
}
