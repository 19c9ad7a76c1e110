#pragma once
// General-purpose heap: large pools from the system, each managed by a TLSF allocator, with
// separate pool sets for small and large requests, dedicated blocks for requests that are large
// compared with a pool, and a pool released the moment its last block goes. Every block is
// framed by an 8-byte header and a guard word.
//
// Block layout around the caller's address p (pad bytes of padding make p a multiple of the
// alignment; pad is 0 or a multiple of 4, less than the alignment):
//   raw .. raw+pad-1   padding; when pad is not 0, p-12 holds pad
//   p-8   32 bits      requested size << 1; bit 0 = pad is not 0
//   p-4   16 bits      low 16 bits of the allocator id
//   p-2   16 bits      0xDFA0 | alignment code (log2 of the alignment, rounded up for
//                      alignments that are not powers of two)
//   p+size 32 bits     guard 0xFDFDFDFD

#include <cstdint>

#include "core/memory/base_allocator.h"
#include "services/intrusive_list/intrusive_list.h"
#include "services/sync/sync_lock.h"
#include "services/tlsf/tlsf.h"

class PoolHeapAllocator : public BaseAllocator {
public:
    struct PoolRecord {
        IntrusiveListNode link;
        tlsf_t tlsf;
        void* memory;
        uint32_t size;
        int32_t liveBlocks;
    };

    struct DedicatedBlock {
        DedicatedBlock* next;
        void* memory;
        void* user;
        uint32_t size;
    };

    static constexpr uint16_t kHeaderPattern = 0xDFA0;
    static constexpr uint32_t kGuardWord = 0xFDFDFDFD;
    static constexpr uint32_t kMaxAlignment = 0x8000; // the alignment code has 4 bits
    static constexpr int kForeignBlockLine = 257;

    PoolHeapAllocator(uint32_t poolSize, uint32_t threshold, const char* name);
    ~PoolHeapAllocator() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void* Reallocate(void* block, uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;
    bool Contains(const void* address) const override;
    bool DeallocateIfOwned(void* block) override;
    uint32_t GetBlockSize(const void* block) const override;

    // Runs the TLSF consistency check on every pool. Answers true whatever the checks find;
    // damagedPools, when given, receives the number of pools whose check failed.
    bool CheckHeap(int* damagedPools = nullptr) const;
    // counts[min(floor(log2(size)), n - 1)] += 1 for every free block; the counters are zeroed
    // first.
    void FreeBlockHistogram(uint32_t* counts, int n) const;
    // The same for used blocks, added to the counters' current values.
    void UsedBlockHistogram(uint32_t* counts, int n) const;
    PoolRecord* FindPool(const void* address) const;

    // Bytes asked of TLSF for a request (header, largest padding and guard, then raised so that
    // large requests land in few size classes); 0 when the request cannot be framed in 32 bits.
    static uint32_t FramedSize(uint32_t size, uint32_t alignment);
    uint32_t PoolSize() const { return poolSize_; }
    int PoolCount() const;

private:
    struct BlockInfo {
        uint8_t* raw;
        uint32_t size;
        uint32_t pad;
        uint32_t overhead;
    };

    PoolRecord* FindPoolUnlocked(const void* address) const;
    DedicatedBlock* FindDedicatedUnlocked(const void* user, DedicatedBlock** previous) const;
    // Reads and checks the header of a block of this allocator; false for anything else.
    bool ReadBlock(const void* block, const PoolRecord* pool, BlockInfo* info) const;
    void* FrameBlock(uint8_t* raw, uint32_t size, uint32_t alignment);
    void* AllocateUnlocked(uint32_t size, uint32_t alignment);
    // Every way to a block when the first pool of the list cannot serve it.
    void* AllocateElsewhere(IntrusiveList& list, uint32_t size, uint32_t alignment, uint32_t framed);
    void DeallocateUnlocked(void* block);
    void ReleasePoolBlock(void* block, PoolRecord* pool);
    // False when the address is no dedicated block's user address.
    bool ReleaseDedicatedBlock(void* block);
    PoolRecord* CreatePool(IntrusiveList& list, uint32_t size);
    void ReleasePool(PoolRecord* pool);
    void ReportForeignBlock() const;

    uint32_t threshold_;
    IntrusiveList smallPools_;
    IntrusiveList largePools_;
    mutable SyncLock lock_;
    uint32_t poolSize_;
    DedicatedBlock* dedicated_ = nullptr;
};
