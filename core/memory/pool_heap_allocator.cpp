#include "core/memory/pool_heap_allocator.h"

#include <cstring>
#include <new>

#include "core/memory/tracked_malloc.h"
#include "services/log/log_service.h"
#include "services/memory_poisoning/memory_poisoning.h"

namespace {

const char kSourceName[] = "pool_heap_allocator.cpp";

PoolHeapAllocator::PoolRecord* RecordOf(IntrusiveListNode* node) {
    return reinterpret_cast<PoolHeapAllocator::PoolRecord*>(reinterpret_cast<char*>(node) -
                                                            offsetof(PoolHeapAllocator::PoolRecord, link));
}

// Alignments reach the pool heap as multiples of 4; anything else is raised the same way the
// memory system raises it. 0 answers 0: the alignment cannot be expressed in a header.
uint32_t NormaliseAlignment(uint32_t alignment) {
    if (alignment == 0)
        alignment = 4;
    if (alignment > PoolHeapAllocator::kMaxAlignment)
        return 0;
    return ((alignment - 1) | 3) + 1;
}

// log2 of the alignment, rounded up for alignments that are not powers of two (12 gives 4). The
// overhead charged for a block is derived from this code alone, so a block's release removes
// exactly what its allocation added.
inline uint32_t AlignmentCode(uint32_t alignment) {
    return alignment <= 1 ? 0 : 32u - static_cast<uint32_t>(__builtin_clz(alignment - 1));
}

uint32_t OverheadOfCode(uint32_t code) {
    return (1u << code) + 11;
}

// Padding that makes raw + 8 + pad a multiple of the alignment. Powers of two take a mask; other
// alignments (such as 12) a modulo, which a division would make costly for the common case.
inline uint32_t PadFor(const uint8_t* raw, uint32_t alignment) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw) + 8;
    if ((alignment & (alignment - 1)) == 0)
        return static_cast<uint32_t>((0u - at) & (alignment - 1));
    const uint32_t rest = static_cast<uint32_t>(at % alignment);
    return rest == 0 ? 0 : alignment - rest;
}

inline uint32_t FloorLog2(uint32_t value) {
    return 31u - static_cast<uint32_t>(__builtin_clz(value));
}

// FramedSize for a size of at most 0x7FFFFFFF and a normalised alignment (at most the largest
// alignment a header can name): every sum then fits in 32 bits, so no 64-bit arithmetic and no
// failure case.
inline uint32_t FramedSizeOf(uint32_t size, uint32_t alignment) {
    uint32_t framed = size + alignment + 11;
    if (framed > 32) {
        const uint32_t step = 1u << FloorLog2(framed / 32);
        framed = (framed + step - 1) & ~(step - 1);
    }
    return framed;
}

// Whether address lies in the pool's memory (one subtraction: an address below the start wraps
// to a value no pool size reaches).
inline bool PoolHolds(const PoolHeapAllocator::PoolRecord* pool, const void* address) {
    return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(pool->memory) < pool->size;
}

// The header's line is on its way while the lock is taken (a prefetch never faults, whatever the
// address).
inline void PrefetchHeader(const void* block) {
    __builtin_prefetch(static_cast<const char*>(block) - 8);
}

inline PoolHeapAllocator::PoolRecord* FindPoolIn(const IntrusiveList& list, const void* address) {
    for (IntrusiveListNode* node = list.First(); node != nullptr; node = list.Next(node)) {
        PoolHeapAllocator::PoolRecord* pool = RecordOf(node);
        if (PoolHolds(pool, address))
            return pool;
    }
    return nullptr;
}

struct HistogramWalk {
    uint32_t* counts;
    int n;
    int used;
};

void HistogramWalker(void*, size_t size, int used, void* user) {
    HistogramWalk* walk = static_cast<HistogramWalk*>(user);
    if ((used != 0) != (walk->used != 0))
        return;
    int index = size == 0 ? 0 : static_cast<int>(FloorLog2(static_cast<uint32_t>(size)));
    if (index > walk->n - 1)
        index = walk->n - 1;
    walk->counts[index] += 1;
}

} // namespace

PoolHeapAllocator::PoolHeapAllocator(uint32_t poolSize, uint32_t threshold, const char* name)
    : BaseAllocator(name), threshold_(threshold), poolSize_(poolSize) {
    lock_.Init();
}

PoolHeapAllocator::~PoolHeapAllocator() {
    lock_.Enter();
    for (IntrusiveList* list : {&smallPools_, &largePools_}) {
        list->ForEach([](IntrusiveListNode* node) {
            PoolRecord* pool = RecordOf(node);
            UnpoisonMemory(pool->memory, pool->size);
            TrackedFree(pool->memory);
            IntrusiveList::Unlink(node);
            TrackedFree(pool);
        });
    }
    while (dedicated_ != nullptr) {
        DedicatedBlock* next = dedicated_->next;
        TrackedFree(dedicated_->memory);
        TrackedFree(dedicated_);
        dedicated_ = next;
    }
    reservedBytes_ = 0;
    lock_.Leave();
    lock_.Destroy();
    smallPools_.Clear();
    largePools_.Clear();
}

uint32_t PoolHeapAllocator::FramedSize(uint32_t size, uint32_t alignment) {
    // The size word keeps one bit for the padding flag.
    if (size > 0x7FFFFFFFu)
        return 0;
    uint64_t framed = static_cast<uint64_t>(size) + alignment + 11;
    if (framed > 32) {
        const uint32_t step = 1u << FloorLog2(static_cast<uint32_t>(framed / 32));
        framed = (framed + step - 1) & ~static_cast<uint64_t>(step - 1);
    }
    return framed > UINT32_MAX ? 0 : static_cast<uint32_t>(framed);
}

inline void* PoolHeapAllocator::FrameBlock(uint8_t* raw, uint32_t size, uint32_t alignment) {
    const uint32_t pad = PadFor(raw, alignment);
    uint8_t* p = raw + 8 + pad;
    const uint32_t code = AlignmentCode(alignment);
    if (pad != 0)
        reinterpret_cast<uint32_t*>(p)[-3] = pad;
    reinterpret_cast<uint32_t*>(p)[-2] = (size << 1) | (pad != 0 ? 1u : 0u);
    reinterpret_cast<uint16_t*>(p)[-2] = static_cast<uint16_t>(id_ & 0xFFFF);
    reinterpret_cast<uint16_t*>(p)[-1] = static_cast<uint16_t>(kHeaderPattern | code);
    const uint32_t guard = kGuardWord;
    std::memcpy(p + size, &guard, sizeof(guard));
    AddBlockStats(size, OverheadOfCode(code));
    return p;
}

inline bool PoolHeapAllocator::ReadBlock(const void* block, const PoolRecord* pool, BlockInfo* info) const {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if ((reinterpret_cast<uintptr_t>(p) & 3) != 0)
        return false;
    if (pool != nullptr && p < static_cast<const uint8_t*>(pool->memory) + 12)
        return false;
    const uint16_t tag = reinterpret_cast<const uint16_t*>(p)[-1];
    const uint16_t id = reinterpret_cast<const uint16_t*>(p)[-2];
    if ((tag & 0xFFF0) != kHeaderPattern || id != static_cast<uint16_t>(id_ & 0xFFFF))
        return false;
    const uint32_t code = tag & 0xF;
    const uint32_t sizeWord = reinterpret_cast<const uint32_t*>(p)[-2];
    const uint32_t pad = (sizeWord & 1) != 0 ? reinterpret_cast<const uint32_t*>(p)[-3] : 0;
    if (pad >= (1u << code) || (pad & 3) != 0)
        return false;
    info->raw = const_cast<uint8_t*>(p) - 8 - pad;
    info->size = sizeWord >> 1;
    info->pad = pad;
    info->overhead = OverheadOfCode(code);
    if (pool != nullptr) {
        // The block, its guard included, must end inside the pool. The pool holds p, so offset is
        // below the pool size, and size + 4 cannot wrap (the size word has 31 bits).
        const uint8_t* start = static_cast<const uint8_t*>(pool->memory);
        const uint32_t offset = static_cast<uint32_t>(p - start);
        if (info->raw < start || offset >= pool->size || info->size + 4 > pool->size - offset)
            return false;
    }
    return true;
}

// The common case stays in one piece: the first pool of the list serves the block.
inline void* PoolHeapAllocator::AllocateUnlocked(uint32_t size, uint32_t alignment) {
    if (size == 0 || size > 0x7FFFFFFFu)
        return nullptr;
    alignment = NormaliseAlignment(alignment);
    if (alignment == 0)
        return nullptr;
    const uint32_t framed = FramedSizeOf(size, alignment);
    IntrusiveList& list = framed < threshold_ ? smallPools_ : largePools_;
    IntrusiveListNode* first = list.First();
    if (first != nullptr) {
        PoolRecord* pool = RecordOf(first);
        uint8_t* raw = static_cast<uint8_t*>(tlsf_malloc(pool->tlsf, framed));
        if (raw != nullptr) {
            pool->liveBlocks += 1;
            return FrameBlock(raw, size, alignment);
        }
    }
    return AllocateElsewhere(list, size, alignment, framed);
}

void* PoolHeapAllocator::Allocate(uint32_t size, uint32_t alignment) {
    SyncLockScope scope(lock_);
    return AllocateUnlocked(size, alignment);
}

void* PoolHeapAllocator::AllocateElsewhere(IntrusiveList& list, uint32_t size, uint32_t alignment,
                                           uint32_t framed) {
    PoolRecord* pool = nullptr;
    uint8_t* raw = nullptr;
    if (size < poolSize_ / 16) {
        IntrusiveListNode* first = list.First();
        for (IntrusiveListNode* node = list.Last(); node != nullptr && node != first;
             node = list.Prev(node)) {
            raw = static_cast<uint8_t*>(tlsf_malloc(RecordOf(node)->tlsf, framed));
            if (raw != nullptr) {
                pool = RecordOf(node);
                list.PushFront(node); // moves it from where it was
                break;
            }
        }
        if (raw == nullptr) {
            pool = CreatePool(list, size);
            if (pool != nullptr) {
                raw = static_cast<uint8_t*>(tlsf_malloc(pool->tlsf, framed));
                if (raw == nullptr)
                    pool = nullptr;
            }
        }
    }
    if (raw != nullptr) {
        pool->liveBlocks += 1;
        return FrameBlock(raw, size, alignment);
    }

    DedicatedBlock* record = static_cast<DedicatedBlock*>(TrackedMalloc(sizeof(DedicatedBlock)));
    uint8_t* memory = record != nullptr ? static_cast<uint8_t*>(TrackedMalloc(framed)) : nullptr;
    if (memory == nullptr) {
        TrackedFree(record);
        LogSink("Pool heap: out of memory, no pool and no dedicated block could be obtained\n");
        return nullptr;
    }
    record->next = dedicated_;
    record->memory = memory;
    record->size = size;
    dedicated_ = record;
    reservedBytes_ += size;
    record->user = FrameBlock(memory, size, alignment);
    return record->user;
}

PoolHeapAllocator::PoolRecord* PoolHeapAllocator::CreatePool(IntrusiveList& list, uint32_t size) {
    uint32_t bytes = poolSize_;
    void* memory;
    while ((memory = TrackedMalloc(bytes)) == nullptr) {
        bytes /= 2;
        if (bytes <= 2ull * size)
            return nullptr;
    }
    tlsf_t tlsf = tlsf_create_with_pool(memory, bytes);
    PoolRecord* pool =
        tlsf != nullptr ? static_cast<PoolRecord*>(TrackedMalloc(sizeof(PoolRecord))) : nullptr;
    if (pool == nullptr) {
        TrackedFree(memory);
        return nullptr;
    }
    reservedBytes_ += bytes;
    new (&pool->link) IntrusiveListNode();
    pool->tlsf = tlsf;
    pool->memory = memory;
    pool->size = bytes;
    pool->liveBlocks = 0;
    list.PushFront(&pool->link);
    return pool;
}

void PoolHeapAllocator::ReleasePool(PoolRecord* pool) {
    // Freed blocks inside may still be poisoned; the system heap gets its memory back clean.
    UnpoisonMemory(pool->memory, pool->size);
    TrackedFree(pool->memory);
    reservedBytes_ -= pool->size;
    IntrusiveList::Unlink(&pool->link);
    TrackedFree(pool);
}

// Pools do not overlap, so the first that holds the address is the only one. The first pool of
// each list is the one that served last, where most released blocks lie.
inline PoolHeapAllocator::PoolRecord* PoolHeapAllocator::FindPoolUnlocked(const void* address) const {
    if (PoolRecord* pool = FindPoolIn(smallPools_, address))
        return pool;
    return FindPoolIn(largePools_, address);
}

// Ownership is settled before anything is touched: a foreign address changes nothing.
inline void PoolHeapAllocator::ReleasePoolBlock(void* block, PoolRecord* pool) {
    BlockInfo info;
    if (!ReadBlock(block, pool, &info)) {
        ReportForeignBlock();
        return;
    }
    RemoveBlockStats(info.size, info.overhead);
    // A second release of the same address no longer finds the pattern.
    static_cast<uint16_t*>(block)[-1] = 0;
    pool->liveBlocks -= 1;
    // Under AddressSanitizer the caller's bytes become untouchable until TLSF hands the block
    // out again. The header stays readable (a second release must still be recognised) and
    // TLSF's links and size words lie outside the caller's bytes.
    PoisonMemory(block, info.size);
    tlsf_free(pool->tlsf, info.raw);
    if (pool->liveBlocks == 0)
        ReleasePool(pool);
}

void PoolHeapAllocator::Deallocate(void* block) {
    PrefetchHeader(block);
    SyncLockScope scope(lock_);
    if (block != nullptr)
        DeallocateUnlocked(block);
}

void PoolHeapAllocator::DeallocateUnlocked(void* block) {
    if (PoolRecord* pool = FindPoolUnlocked(block)) {
        ReleasePoolBlock(block, pool);
        return;
    }
    if (!ReleaseDedicatedBlock(block))
        ReportForeignBlock();
}

bool PoolHeapAllocator::DeallocateIfOwned(void* block) {
    PrefetchHeader(block);
    SyncLockScope scope(lock_);
    if (PoolRecord* pool = FindPoolUnlocked(block)) {
        ReleasePoolBlock(block, pool);
        return true;
    }
    return ReleaseDedicatedBlock(block);
}

bool PoolHeapAllocator::ReleaseDedicatedBlock(void* block) {
    DedicatedBlock* previous = nullptr;
    DedicatedBlock* dedicated = FindDedicatedUnlocked(block, &previous);
    if (dedicated == nullptr)
        return false;
    BlockInfo info;
    if (!ReadBlock(block, nullptr, &info) || info.raw != dedicated->memory) {
        ReportForeignBlock();
        return true;
    }
    RemoveBlockStats(info.size, info.overhead);
    static_cast<uint16_t*>(block)[-1] = 0;
    TrackedFree(dedicated->memory);
    reservedBytes_ -= dedicated->size;
    if (previous != nullptr)
        previous->next = dedicated->next;
    else
        dedicated_ = dedicated->next;
    TrackedFree(dedicated);
    return true;
}

void* PoolHeapAllocator::Reallocate(void* block, uint32_t size, uint32_t alignment) {
    SyncLockScope scope(lock_);
    if (block == nullptr)
        return AllocateUnlocked(size, alignment);
    alignment = NormaliseAlignment(alignment);
    if (alignment == 0)
        return nullptr;
    PoolRecord* pool = FindPoolUnlocked(block);
    DedicatedBlock* previous = nullptr;
    DedicatedBlock* dedicated = pool == nullptr ? FindDedicatedUnlocked(block, &previous) : nullptr;
    BlockInfo info;
    if ((pool == nullptr && dedicated == nullptr) || !ReadBlock(block, pool, &info) ||
        (dedicated != nullptr && info.raw != dedicated->memory)) {
        ReportForeignBlock();
        return nullptr;
    }
    const uint32_t keep = info.size < size ? info.size : size;
    if (pool != nullptr && size <= 0x7FFFFFFFu) {
        // TLSF keeps the bytes from raw on; the old data sits oldPad bytes after the header,
        // so the new block must reach that far even when the new alignment is smaller.
        const uint32_t reach = alignment > info.pad + 4 ? alignment : info.pad + 4;
        const uint64_t framed = static_cast<uint64_t>(size) + reach + 11;
        uint8_t* newRaw =
            framed <= UINT32_MAX
                ? static_cast<uint8_t*>(tlsf_realloc(pool->tlsf, info.raw, static_cast<uint32_t>(framed)))
                : nullptr;
        if (newRaw != nullptr) {
            // TLSF moved the block (copy and free of the old one): the old caller bytes are freed.
            if (newRaw != info.raw)
                PoisonMemory(block, info.size);
            RemoveBlockStats(info.size, info.overhead);
            const uint32_t newPad = PadFor(newRaw, alignment);
            if (newPad != info.pad)
                std::memmove(newRaw + 8 + newPad, newRaw + 8 + info.pad, keep);
            return FrameBlock(newRaw, size, alignment);
        }
    }
    void* moved = AllocateUnlocked(size, alignment);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, keep);
    DeallocateUnlocked(block);
    return moved;
}

bool PoolHeapAllocator::Contains(const void* address) const {
    SyncLockScope scope(lock_);
    if (FindPoolUnlocked(address) != nullptr)
        return true;
    DedicatedBlock* previous;
    return FindDedicatedUnlocked(address, &previous) != nullptr;
}

uint32_t PoolHeapAllocator::GetBlockSize(const void* block) const {
    return static_cast<const uint32_t*>(block)[-2] >> 1;
}

PoolHeapAllocator::PoolRecord* PoolHeapAllocator::FindPool(const void* address) const {
    SyncLockScope scope(lock_);
    return FindPoolUnlocked(address);
}

PoolHeapAllocator::DedicatedBlock* PoolHeapAllocator::FindDedicatedUnlocked(const void* user,
                                                                            DedicatedBlock** previous) const {
    *previous = nullptr;
    for (DedicatedBlock* record = dedicated_; record != nullptr; record = record->next) {
        if (record->user == user)
            return record;
        *previous = record;
    }
    return nullptr;
}

bool PoolHeapAllocator::CheckHeap(int* damagedPools) const {
    SyncLockScope scope(lock_);
    int damaged = 0;
    for (const IntrusiveList* list : {&smallPools_, &largePools_}) {
        for (IntrusiveListNode* node = list->First(); node != nullptr; node = list->Next(node)) {
            if (tlsf_check(RecordOf(node)->tlsf) != 0)
                ++damaged;
        }
    }
    if (damagedPools != nullptr)
        *damagedPools = damaged;
    return true;
}

void PoolHeapAllocator::FreeBlockHistogram(uint32_t* counts, int n) const {
    if (n <= 0)
        return;
    std::memset(counts, 0, sizeof(uint32_t) * static_cast<size_t>(n));
    SyncLockScope scope(lock_);
    HistogramWalk walk{counts, n, 0};
    for (const IntrusiveList* list : {&smallPools_, &largePools_}) {
        for (IntrusiveListNode* node = list->First(); node != nullptr; node = list->Next(node))
            tlsf_walk_pool(RecordOf(node)->tlsf, HistogramWalker, &walk);
    }
}

void PoolHeapAllocator::UsedBlockHistogram(uint32_t* counts, int n) const {
    if (n <= 0)
        return;
    SyncLockScope scope(lock_);
    HistogramWalk walk{counts, n, 1};
    for (const IntrusiveList* list : {&smallPools_, &largePools_}) {
        for (IntrusiveListNode* node = list->First(); node != nullptr; node = list->Next(node))
            tlsf_walk_pool(RecordOf(node)->tlsf, HistogramWalker, &walk);
    }
}

int PoolHeapAllocator::PoolCount() const {
    SyncLockScope scope(lock_);
    int count = 0;
    for (const IntrusiveList* list : {&smallPools_, &largePools_}) {
        for (IntrusiveListNode* node = list->First(); node != nullptr; node = list->Next(node))
            ++count;
    }
    return count;
}

void PoolHeapAllocator::ReportForeignBlock() const {
    LogMessage("Pool heap: the released address is not a block of this allocator", 0, kSourceName,
               kForeignBlockLine, kLogModeError, 0, 0);
}
