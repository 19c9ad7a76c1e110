#include "services/tlsf/tlsf.h"

#include <cstdint>
#include <cstring>

#include "services/memory_poisoning/memory_poisoning.h"

// Layout of the memory handed to tlsf_create_with_pool:
//
//   [ Control | pool: first block ... last block | sentinel size word ]
//
// A block starts with the address of its physical predecessor, which is only meaningful while that
// predecessor is free and which overlaps the predecessor's last payload word; then comes the size
// word, whose two low bits carry "this block is free" and "the previous block is free"; the user's
// data follows. A used block therefore costs one word. A free block keeps its free-list links in the
// first two words of its payload and its own address in the next block's predecessor word, which is
// what lets free() merge with both neighbours without searching.
//
// Free blocks are filed by size class: the first level is the power of two of the size, the second
// level splits each power of two into kSecondLevelCount equal ranges. One bitmap word tells which
// first-level classes hold a free block and one word per first level tells which of its ranges do,
// so finding a fitting block is two bit scans.

namespace {

constexpr size_t kWord = sizeof(void*);
constexpr size_t kAlignSize = kWord;
constexpr unsigned kAlignLog2 = kWord == 8 ? 3u : 2u;
static_assert((size_t(1) << kAlignLog2) == kAlignSize, "alignment must be the word size");

constexpr unsigned kSecondLevelLog2 = 5;
constexpr unsigned kSecondLevelCount = 1u << kSecondLevelLog2;
// Below this size the second level alone resolves every aligned size exactly (first level 0).
constexpr unsigned kFirstLevelShift = kSecondLevelLog2 + kAlignLog2;
constexpr size_t kSmallBlockSize = size_t(1) << kFirstLevelShift;
// Blocks must stay below 1 GiB: a 32-bit address space has no room for pools of that size anyway.
constexpr unsigned kFirstLevelMax = 30;
constexpr unsigned kFirstLevelCount = kFirstLevelMax - kFirstLevelShift + 1;
constexpr size_t kBlockSizeMax = size_t(1) << kFirstLevelMax;
static_assert(kFirstLevelCount <= 32, "first-level bitmap is one 32-bit word");

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kFlagMask = kFreeBit | kPrevFreeBit;

struct Block {
    Block* prevPhysical; // valid only while the previous block is free
    size_t sizeAndFlags;
    Block* nextFree; // valid only while this block is free
    Block* prevFree;
};

// Offsets measured from a block's address.
constexpr size_t kSizeWordOffset = offsetof(Block, sizeAndFlags);
constexpr size_t kPayloadOffset = offsetof(Block, nextFree);
// A used block pays for its size word only.
constexpr size_t kBlockOverhead = sizeof(size_t);
// A free block must hold its two links and, in its last word, the next block's predecessor link.
constexpr size_t kBlockSizeMin = sizeof(Block) - sizeof(Block*);
// The pool spends one word for the first block's predecessor link (never used), the first block's
// size word and the sentinel's size word.
constexpr size_t kPoolOverhead = kWord + 2 * kBlockOverhead;
static_assert(kPayloadOffset == 2 * kWord, "block header is two words");
static_assert(kBlockSizeMin % kAlignSize == 0, "minimum block keeps alignment");

struct Control {
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmap[kFirstLevelCount];
    Block* freeLists[kFirstLevelCount][kSecondLevelCount];
    Block* firstBlock;
    Block* sentinel;
};
static_assert(sizeof(Control) % kAlignSize == 0, "pool after the control stays aligned");

inline unsigned LowestBit(uint32_t word) {
    return static_cast<unsigned>(__builtin_ctz(word));
}
inline unsigned HighestBit(size_t value) {
    return static_cast<unsigned>(sizeof(unsigned long long) * 8 - 1 -
                                 __builtin_clzll(static_cast<unsigned long long>(value)));
}

inline size_t AlignUp(size_t value) {
    return (value + (kAlignSize - 1)) & ~(kAlignSize - 1);
}
inline size_t AlignDown(size_t value) {
    return value & ~(kAlignSize - 1);
}

inline size_t SizeOf(const Block* block) {
    return block->sizeAndFlags & ~kFlagMask;
}
inline void SetSize(Block* block, size_t size) {
    block->sizeAndFlags = size | (block->sizeAndFlags & kFlagMask);
}
inline bool IsFree(const Block* block) {
    return (block->sizeAndFlags & kFreeBit) != 0;
}
inline bool IsPrevFree(const Block* block) {
    return (block->sizeAndFlags & kPrevFreeBit) != 0;
}
inline void SetFreeFlag(Block* block, bool on) {
    block->sizeAndFlags = on ? (block->sizeAndFlags | kFreeBit) : (block->sizeAndFlags & ~kFreeBit);
}
inline void SetPrevFreeFlag(Block* block, bool on) {
    block->sizeAndFlags = on ? (block->sizeAndFlags | kPrevFreeBit) : (block->sizeAndFlags & ~kPrevFreeBit);
}

inline void* PayloadOf(Block* block) {
    return reinterpret_cast<char*>(block) + kPayloadOffset;
}
inline Block* BlockFromPayload(const void* ptr) {
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(ptr)) - kPayloadOffset);
}
// The next block's predecessor word is this block's last payload word.
inline Block* NextPhysical(Block* block) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + kSizeWordOffset + SizeOf(block));
}
inline Block* LinkNext(Block* block) {
    Block* next = NextPhysical(block);
    next->prevPhysical = block;
    return next;
}
inline void MarkFree(Block* block) {
    Block* next = LinkNext(block);
    SetPrevFreeFlag(next, true);
    SetFreeFlag(block, true);
}
inline void MarkUsed(Block* block) {
    SetPrevFreeFlag(NextPhysical(block), false);
    SetFreeFlag(block, false);
}

// Zero means the request cannot be served at all.
inline size_t AdjustRequest(size_t bytes) {
    if (bytes == 0 || bytes >= kBlockSizeMax) {
        return 0;
    }
    const size_t aligned = AlignUp(bytes);
    return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

// Size class a block of this size is filed under.
inline void MapInsert(size_t size, unsigned& firstLevel, unsigned& secondLevel) {
    if (size < kSmallBlockSize) {
        firstLevel = 0;
        secondLevel = static_cast<unsigned>(size >> kAlignLog2);
    } else {
        const unsigned high = HighestBit(size);
        secondLevel = static_cast<unsigned>(size >> (high - kSecondLevelLog2)) ^ kSecondLevelCount;
        firstLevel = high - (kFirstLevelShift - 1);
    }
}

// Size class from which every block is large enough for the request: the request is rounded up to
// the next class boundary first, so no list ever needs searching. False when that class is beyond
// the largest block a pool can hold.
inline bool MapSearch(size_t size, unsigned& firstLevel, unsigned& secondLevel) {
    if (size >= kSmallBlockSize) {
        size += (size_t(1) << (HighestBit(size) - kSecondLevelLog2)) - 1;
    }
    MapInsert(size, firstLevel, secondLevel);
    return firstLevel < kFirstLevelCount;
}

void RemoveFree(Control* control, Block* block, unsigned fl, unsigned sl) {
    Block* prev = block->prevFree;
    Block* next = block->nextFree;
    if (next != nullptr) {
        next->prevFree = prev;
    }
    if (prev != nullptr) {
        prev->nextFree = next;
    } else {
        control->freeLists[fl][sl] = next;
        if (next == nullptr) {
            control->secondLevelBitmap[fl] &= ~(1u << sl);
            if (control->secondLevelBitmap[fl] == 0) {
                control->firstLevelBitmap &= ~(1u << fl);
            }
        }
    }
}

void RemoveFree(Control* control, Block* block) {
    unsigned fl = 0;
    unsigned sl = 0;
    MapInsert(SizeOf(block), fl, sl);
    RemoveFree(control, block, fl, sl);
}

void InsertFree(Control* control, Block* block) {
    unsigned fl = 0;
    unsigned sl = 0;
    MapInsert(SizeOf(block), fl, sl);
    Block* head = control->freeLists[fl][sl];
    block->prevFree = nullptr;
    block->nextFree = head;
    if (head != nullptr) {
        head->prevFree = block;
    }
    control->freeLists[fl][sl] = block;
    control->firstLevelBitmap |= 1u << fl;
    control->secondLevelBitmap[fl] |= 1u << sl;
}

// Takes a free block large enough for size out of its list, or answers null.
Block* TakeFittingBlock(Control* control, size_t size) {
    unsigned fl = 0;
    unsigned sl = 0;
    if (!MapSearch(size, fl, sl)) {
        return nullptr;
    }
    uint32_t secondMap = control->secondLevelBitmap[fl] & (~0u << sl);
    if (secondMap == 0) {
        const uint32_t firstMap = fl + 1 < 32 ? control->firstLevelBitmap & (~0u << (fl + 1)) : 0;
        if (firstMap == 0) {
            return nullptr;
        }
        fl = LowestBit(firstMap);
        secondMap = control->secondLevelBitmap[fl];
    }
    sl = LowestBit(secondMap);
    Block* block = control->freeLists[fl][sl];
    RemoveFree(control, block, fl, sl);
    return block;
}

inline bool CanSplit(const Block* block, size_t size) {
    return SizeOf(block) >= size + kBlockOverhead + kBlockSizeMin;
}

// Cuts block down to size and answers the remainder, marked free but not listed.
Block* Split(Block* block, size_t size) {
    Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + kSizeWordOffset + size);
    const size_t restSize = SizeOf(block) - (size + kBlockOverhead);
    rest->sizeAndFlags = restSize;
    SetSize(block, size);
    MarkFree(rest);
    return rest;
}

// Joins next into block; both are out of the free lists.
Block* Absorb(Block* block, Block* next) {
    SetSize(block, SizeOf(block) + SizeOf(next) + kBlockOverhead);
    LinkNext(block);
    return block;
}

Block* MergeWithPrevious(Control* control, Block* block) {
    if (!IsPrevFree(block)) {
        return block;
    }
    Block* prev = block->prevPhysical;
    RemoveFree(control, prev);
    return Absorb(prev, block);
}

Block* MergeWithNext(Control* control, Block* block) {
    Block* next = NextPhysical(block);
    if (!IsFree(next)) {
        return block;
    }
    RemoveFree(control, next);
    return Absorb(block, next);
}

// Block is free and out of the lists: give back what the request does not need.
void TrimFree(Control* control, Block* block, size_t size) {
    if (CanSplit(block, size)) {
        Block* rest = Split(block, size);
        LinkNext(block);
        SetPrevFreeFlag(rest, true);
        InsertFree(control, rest);
    }
}

// Block is used: give back the tail, joined with a free successor.
void TrimUsed(Control* control, Block* block, size_t size) {
    if (CanSplit(block, size)) {
        Block* rest = Split(block, size);
        SetPrevFreeFlag(rest, false);
        rest = MergeWithNext(control, rest);
        InsertFree(control, rest);
    }
}

// The owner of a block may poison parts of it for AddressSanitizer once it has freed it (the pool
// heap poisons what its caller used). A block that leaves the free lists to be cut and handed out
// again is therefore unpoisoned whole first: splitting writes headers inside it and the new owner
// may use all of it. The links and the size words of free blocks are never poisoned by an owner.
inline void UnpoisonPayload(Block* block) {
    UnpoisonMemory(PayloadOf(block), SizeOf(block));
}

inline bool InPool(const Control* control, const void* ptr) {
    const char* p = static_cast<const char*>(ptr);
    return p >= static_cast<const char*>(PayloadOf(control->firstBlock)) &&
           p < reinterpret_cast<const char*>(control->sentinel) &&
           (reinterpret_cast<uintptr_t>(p) & (kAlignSize - 1)) == 0;
}

} // namespace

tlsf_t tlsf_create_with_pool(void* mem, size_t bytes) {
    if (mem == nullptr || (reinterpret_cast<uintptr_t>(mem) & (kAlignSize - 1)) != 0 ||
        bytes < sizeof(Control) + kPoolOverhead + kBlockSizeMin) {
        return nullptr;
    }
    size_t poolBytes = AlignDown(bytes - sizeof(Control));
    // Larger memory is accepted; only the part one block can span is used.
    const size_t poolBytesMax = kBlockSizeMax - kAlignSize + kPoolOverhead;
    if (poolBytes > poolBytesMax) {
        poolBytes = poolBytesMax;
    }

    Control* control = static_cast<Control*>(mem);
    std::memset(control, 0, sizeof(Control));

    char* pool = static_cast<char*>(mem) + sizeof(Control);
    Block* first = reinterpret_cast<Block*>(pool);
    first->prevPhysical = nullptr;
    first->sizeAndFlags = poolBytes - kPoolOverhead;
    control->firstBlock = first;
    // The sentinel is a used block of size 0 that stops merging and walking at the pool's end.
    Block* sentinel = NextPhysical(first);
    sentinel->sizeAndFlags = 0;
    control->sentinel = sentinel;
    MarkFree(first);
    InsertFree(control, first);
    return control;
}

void* tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    Control* control = static_cast<Control*>(tlsf);
    const size_t size = AdjustRequest(bytes);
    if (control == nullptr || size == 0) {
        return nullptr;
    }
    Block* block = TakeFittingBlock(control, size);
    if (block == nullptr) {
        return nullptr;
    }
    UnpoisonPayload(block);
    TrimFree(control, block, size);
    MarkUsed(block);
    return PayloadOf(block);
}

void tlsf_free(tlsf_t tlsf, void* ptr) {
    Control* control = static_cast<Control*>(tlsf);
    if (control == nullptr || ptr == nullptr || !InPool(control, ptr)) {
        return;
    }
    Block* block = BlockFromPayload(ptr);
    // A second free of the same block would list it twice and break every later allocation.
    if (IsFree(block)) {
        return;
    }
    MarkFree(block);
    block = MergeWithPrevious(control, block);
    block = MergeWithNext(control, block);
    InsertFree(control, block);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes) {
    Control* control = static_cast<Control*>(tlsf);
    if (control == nullptr) {
        return nullptr;
    }
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (!InPool(control, ptr)) {
        return nullptr;
    }
    Block* block = BlockFromPayload(ptr);
    const size_t size = AdjustRequest(bytes);
    if (size == 0 || IsFree(block)) {
        return nullptr;
    }
    const size_t current = SizeOf(block);
    if (size > current) {
        Block* next = NextPhysical(block);
        const bool fitsInPlace = IsFree(next) && current + kBlockOverhead + SizeOf(next) >= size;
        if (!fitsInPlace) {
            void* moved = tlsf_malloc(tlsf, bytes);
            if (moved != nullptr) {
                std::memcpy(moved, ptr, current < bytes ? current : bytes);
                tlsf_free(tlsf, ptr);
            }
            return moved;
        }
        MergeWithNext(control, block);
        UnpoisonPayload(block);
        MarkUsed(block);
    }
    TrimUsed(control, block, size);
    return ptr;
}

size_t tlsf_block_size(void* ptr) {
    return ptr == nullptr ? 0 : SizeOf(BlockFromPayload(ptr));
}

int tlsf_check(tlsf_t tlsf) {
    const Control* control = static_cast<const Control*>(tlsf);
    if (control == nullptr) {
        return -1;
    }
    const char* poolBegin = reinterpret_cast<const char*>(control->firstBlock);
    const char* poolEnd = reinterpret_cast<const char*>(control->sentinel);
    // Any block address the chain or a list may hold; checked before every dereference so that a
    // damaged pool is reported rather than followed.
    auto plausible = [&](const Block* block) {
        const char* p = reinterpret_cast<const char*>(block);
        return p >= poolBegin && p < poolEnd && (reinterpret_cast<uintptr_t>(p) & (kAlignSize - 1)) == 0;
    };
    int errors = 0;

    // Physical chain: sizes stay inside the pool, flags agree with the neighbours, no two free
    // blocks touch, and each free block's successor points back at it.
    size_t freeInChain = 0;
    const Block* prev = nullptr;
    const Block* block = control->firstBlock;
    while (block != control->sentinel) {
        if (!plausible(block)) {
            return errors - 1;
        }
        const size_t size = SizeOf(block);
        const bool isFree = IsFree(block);
        if (size < kBlockSizeMin || size % kAlignSize != 0 ||
            size > static_cast<size_t>(poolEnd - reinterpret_cast<const char*>(block)) - kSizeWordOffset) {
            return errors - 1;
        }
        const bool prevFree = prev != nullptr && IsFree(prev);
        if (IsPrevFree(block) != prevFree) {
            --errors;
        }
        if (isFree && prevFree) {
            --errors;
        }
        if (prevFree && block->prevPhysical != prev) {
            --errors;
        }
        if (isFree) {
            ++freeInChain;
        }
        prev = block;
        block = reinterpret_cast<const Block*>(reinterpret_cast<const char*>(block) + kSizeWordOffset + size);
    }
    if (SizeOf(control->sentinel) != 0 || IsFree(control->sentinel) ||
        IsPrevFree(control->sentinel) != (prev != nullptr && IsFree(prev))) {
        --errors;
    }

    // Free lists against the bitmaps and the chain: every listed block is free, filed under its own
    // class, doubly linked, and the lists hold exactly the chain's free blocks.
    size_t listed = 0;
    for (unsigned fl = 0; fl < kFirstLevelCount; ++fl) {
        const bool firstBit = (control->firstLevelBitmap >> fl) & 1u;
        if (firstBit != (control->secondLevelBitmap[fl] != 0)) {
            --errors;
        }
        for (unsigned sl = 0; sl < kSecondLevelCount; ++sl) {
            const bool secondBit = (control->secondLevelBitmap[fl] >> sl) & 1u;
            const Block* head = control->freeLists[fl][sl];
            if (secondBit != (head != nullptr)) {
                --errors;
            }
            const Block* before = nullptr;
            for (const Block* item = head; item != nullptr; item = item->nextFree) {
                if (!plausible(item) || ++listed > freeInChain) {
                    return errors - 1;
                }
                unsigned itemFl = 0;
                unsigned itemSl = 0;
                MapInsert(SizeOf(item), itemFl, itemSl);
                if (!IsFree(item) || IsPrevFree(item) || item->prevFree != before || itemFl != fl ||
                    itemSl != sl) {
                    --errors;
                }
                before = item;
            }
        }
    }
    if ((control->firstLevelBitmap >> kFirstLevelCount) != 0 || listed != freeInChain) {
        --errors;
    }
    return errors;
}

void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user) {
    Control* control = static_cast<Control*>(tlsf);
    if (control == nullptr || walker == nullptr) {
        return;
    }
    const char* poolEnd = reinterpret_cast<const char*>(control->sentinel);
    Block* block = control->firstBlock;
    // A damaged size word ends the walk instead of leading it out of the pool.
    while (block != control->sentinel && reinterpret_cast<const char*>(block) < poolEnd) {
        const size_t size = SizeOf(block);
        if (size == 0 || size > static_cast<size_t>(poolEnd - reinterpret_cast<const char*>(block))) {
            break;
        }
        walker(PayloadOf(block), size, IsFree(block) ? 0 : 1, user);
        block = NextPhysical(block);
    }
}

size_t tlsf_size() {
    return sizeof(Control);
}

size_t tlsf_pool_overhead() {
    return kPoolOverhead;
}
