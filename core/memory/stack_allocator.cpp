/*
 * A last-in, first-out allocator over one buffer obtained at construction, falling back to
 * MemorySystem when a block does not fit. Each block keeps its size, the previous top and the
 * start of its space just below the caller's address, so the blocks form a chain running down from
 * top_. Allocate pushes onto that chain; Deallocate pops the top, or only marks a lower block
 * until everything above it has gone. Blocks from MemorySystem sit above the buffer blocks in the
 * chain, and RelinkBlock and Contains depend on that order.
 */
#include "core/memory/stack_allocator.h"

#include <cstring>

#include "core/memory/memory_system.h"
#include "core/memory/tracked_malloc.h"
#include "services/log/log_service.h"
#include "services/memory_poisoning/memory_poisoning.h"

namespace {

const char kSourceName[] = "stack_allocator.cpp";

// The header accessors assume 4-byte pointers: size word at p-12, previous top at p-8, start of
// the space at p-4. The size word is size << 1 with the released mark in bit 0, so 100 bytes are
// stored as 200, and as 201 once released.
uint32_t& SizeWord(void* p) {
    return static_cast<uint32_t*>(p)[-3];
}
uint32_t SizeWord(const void* p) {
    return static_cast<const uint32_t*>(p)[-3];
}
uint8_t*& PreviousTop(void* p) {
    return reinterpret_cast<uint8_t**>(p)[-2];
}
uint8_t* PreviousTop(const void* p) {
    return reinterpret_cast<uint8_t* const*>(p)[-2];
}
uint8_t*& SpaceOf(void* p) {
    return reinterpret_cast<uint8_t**>(p)[-1];
}

uint32_t BlockSize(const void* p) {
    return SizeWord(p) >> 1;
}
bool IsReleased(const void* p) {
    return (SizeWord(p) & 1) != 0;
}

// Under AddressSanitizer the buffer is poisoned wherever no live block is: a block's header and
// bytes are unpoisoned when it is pushed, its bytes poisoned when it is released (the header stays
// readable while the block waits below the top) and all of it when it is popped.
void UnpoisonBlock(const uint8_t* p, uint32_t size) {
    UnpoisonMemory(p - StackAllocator::kHeaderBytes, StackAllocator::kHeaderBytes + size);
}

} // namespace

// If the buffer cannot be obtained, capacity_ is 0 and blocks come from MemorySystem instead.
// capacity_ is computed from buffer_, so buffer_ must be declared before it in the class.
StackAllocator::StackAllocator(uint32_t bufferSize, const char* name)
    : BaseAllocator(name), buffer_(static_cast<uint8_t*>(TrackedMalloc(bufferSize))),
      capacity_(buffer_ != nullptr ? bufferSize : 0) {
    reservedBytes_ = capacity_;
    PoisonMemory(buffer_, capacity_);
}

StackAllocator::~StackAllocator() {
    // Each call removes at least the top block, so the loop ends with every block gone, those from
    // MemorySystem included.
    while (top_ != nullptr)
        Deallocate(top_);
    UnpoisonMemory(buffer_, capacity_);
    TrackedFree(buffer_);
}

bool StackAllocator::InBuffer(const void* address) const {
    const uint8_t* a = static_cast<const uint8_t*>(address);
    return buffer_ != nullptr && a >= buffer_ && a < buffer_ + capacity_;
}

// Rounding the header up keeps p aligned whenever the space is. With a 12-byte header, size 20 and
// alignment 16 give a header of 16 and a need of 48 (36 rounded up).
bool StackAllocator::Measure(uint32_t size, uint32_t alignment, uint32_t* header, uint32_t* need) {
    // The size word keeps one bit for the released mark.
    if (size > 0x7FFFFFFFu)
        return false;
    return RoundUpChecked(kHeaderBytes, alignment, header) &&
           RoundUpChecked(static_cast<uint64_t>(*header) + size, alignment, need);
}

// While the top block came from MemorySystem this end lies outside the buffer, so later blocks go
// there too, even if the buffer has room.
uint8_t* StackAllocator::TopEnd() const {
    return top_ != nullptr ? top_ + BlockSize(top_) : buffer_;
}

uint32_t StackAllocator::Available(uint32_t alignment) const {
    uint32_t start;
    if (buffer_ == nullptr || !RoundUpChecked(reinterpret_cast<uintptr_t>(TopEnd()), alignment, &start))
        return 0;
    const uintptr_t end = reinterpret_cast<uintptr_t>(buffer_) + capacity_;
    return start >= reinterpret_cast<uintptr_t>(buffer_) && start < end ? static_cast<uint32_t>(end - start)
                                                                        : 0;
}

void* StackAllocator::Allocate(uint32_t size, uint32_t alignment) {
    // The common case: a small power-of-two alignment and a block that fits in the buffer. The
    // 32-bit sums cannot wrap here (size below 2^31, alignment at most 4096, inside the buffer).
    if ((alignment & (alignment - 1)) == 0 && alignment - 1 < 4096 && size <= 0x7FFFFFFFu) {
        const uintptr_t a = alignment - 1;
        const uintptr_t header = (kHeaderBytes + a) & ~a;
        const uintptr_t need = (header + size + a) & ~a;
        const uintptr_t start = (reinterpret_cast<uintptr_t>(TopEnd()) + a) & ~a;
        const uintptr_t bufferStart = reinterpret_cast<uintptr_t>(buffer_);
        const uintptr_t bufferEnd = bufferStart + capacity_;
        // The strict comparison keeps p below the buffer's end even for size 0; a p equal to the
        // end would fail InBuffer, and Pop would hand buffer memory to MemorySystem.
        if (start >= bufferStart && start < bufferEnd && need < bufferEnd - start) {
            uint8_t* p = reinterpret_cast<uint8_t*>(start + header);
            UnpoisonBlock(p, size);
            SizeWord(p) = size << 1;
            PreviousTop(p) = top_;
            SpaceOf(p) = reinterpret_cast<uint8_t*>(start);
            top_ = p;
            AddBlockStats(size, kHeaderBytes);
            return p;
        }
    }
    if (alignment == 0)
        alignment = 1;
    uint32_t header;
    uint32_t need;
    uint32_t start;
    if (!Measure(size, alignment, &header, &need) ||
        !RoundUpChecked(reinterpret_cast<uintptr_t>(TopEnd()), alignment, &start))
        return nullptr;
    uint8_t* space = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(start));
    // The room must be strictly larger than the need.
    if (!(InBuffer(space) && need < static_cast<uint32_t>(buffer_ + capacity_ - space))) {
        space = static_cast<uint8_t*>(MemorySystem::Allocate(need, alignment, gMemCategoryStackOverflow, 0,
                                                             kSourceName, kOverflowLine));
        if (space == nullptr)
            return nullptr;
    }
    uint8_t* p = space + header;
    if (InBuffer(p))
        UnpoisonBlock(p, size);
    SizeWord(p) = size << 1;
    PreviousTop(p) = top_;
    SpaceOf(p) = space;
    top_ = p;
    AddBlockStats(size, kHeaderBytes);
    return p;
}

void StackAllocator::Pop() {
    uint8_t* p = top_;
    // Header fields are read before the space is freed or poisoned, since neither leaves them
    // readable.
    top_ = PreviousTop(p);
    if (!InBuffer(p)) {
        MemorySystem::Deallocate(SpaceOf(p), gMemCategoryStackOverflow);
        return;
    }
    uint8_t* space = SpaceOf(p);
    PoisonMemory(space, static_cast<size_t>(p - space) + BlockSize(p));
}

// With A, B and C pushed in that order, releasing B only marks it; releasing C then pops C and B
// and leaves A on top.
void StackAllocator::Deallocate(void* block) {
    if (block == nullptr)
        return;
    // A marked block has already left the statistics and must not be subtracted twice.
    if (!IsReleased(block))
        RemoveBlockStats(BlockSize(block), kHeaderBytes);
    if (block != top_) {
        SizeWord(block) |= 1;
        if (InBuffer(block))
            PoisonMemory(block, BlockSize(block));
        return;
    }
    Pop();
    while (top_ != nullptr && IsReleased(top_))
        Pop();
}

void* StackAllocator::Reallocate(void* block, uint32_t size, uint32_t alignment) {
    if (block == nullptr)
        return Allocate(size, alignment);
    if (alignment == 0)
        alignment = 1;
    uint8_t* p = static_cast<uint8_t*>(block);
    const uint32_t oldSize = BlockSize(p);
    const uint32_t keep = oldSize < size ? oldSize : size;

    if (InBuffer(p)) {
        // Only the top block has free room behind it. A 40-byte block with 64 bytes available can
        // be resized in place up to 103 bytes.
        if (p == top_ && reinterpret_cast<uintptr_t>(p) % alignment == 0 && size <= 0x7FFFFFFFu &&
            static_cast<uint64_t>(oldSize) + Available(alignment) > size) {
            if (size > oldSize)
                UnpoisonMemory(p + oldSize, size - oldSize);
            else
                PoisonMemory(p + size, oldSize - size);
            SizeWord(p) = (size << 1) | (SizeWord(p) & 1);
            RemoveBlockStats(oldSize, kHeaderBytes);
            AddBlockStats(size, kHeaderBytes);
            return p;
        }
        void* moved = Allocate(size, alignment);
        if (moved == nullptr)
            return nullptr;
        std::memcpy(moved, p, keep);
        // The new block is the top now, so this only marks the old one; its space returns once the
        // new block is popped.
        Deallocate(p);
        return moved;
    }

    // A block of the memory system: resize it there. Its header may change with the alignment,
    // so the data is moved to the new header's place after the resize.
    uint32_t header;
    uint32_t need;
    if (!Measure(size, alignment, &header, &need))
        return nullptr;
    uint8_t* oldSpace = SpaceOf(p);
    const uint32_t oldHeader = static_cast<uint32_t>(p - oldSpace);
    uint8_t* previous = PreviousTop(p);
    // The resize must keep the old data at its old offset. Going from a header of 64 to one of 16
    // with size 100 and alignment 16, need is 128 but the kept data ends at 164, so need becomes
    // 176.
    const uint64_t reach = static_cast<uint64_t>(oldHeader) + keep;
    if (reach > need && !RoundUpChecked(reach, alignment, &need))
        return nullptr;
    uint8_t* space = static_cast<uint8_t*>(MemorySystem::Reallocate(
        oldSpace, need, alignment, gMemCategoryStackOverflow, 0, kSourceName, kOverflowReallocLine));
    if (space == nullptr)
        return nullptr;
    uint8_t* q = space + header;
    // The data moves before the header is written, because a larger new header would overlap the
    // start of the old data.
    if (header != oldHeader)
        std::memmove(q, space + oldHeader, keep);
    SizeWord(q) = size << 1;
    PreviousTop(q) = previous;
    SpaceOf(q) = space;
    if (p == top_)
        top_ = q;
    else
        RelinkBlock(p, q);
    RemoveBlockStats(oldSize, kHeaderBytes);
    AddBlockStats(size, kHeaderBytes);
    return q;
}

void StackAllocator::RelinkBlock(void* oldBlock, void* newBlock) {
    if (oldBlock == top_)
        return;
    // The block above the moved one still points at its old address. The walk can stop at the
    // first buffer block, as none from MemorySystem lies below it.
    for (uint8_t* b = top_; b != nullptr && !InBuffer(b); b = PreviousTop(b)) {
        if (PreviousTop(b) == oldBlock) {
            PreviousTop(b) = static_cast<uint8_t*>(newBlock);
            return;
        }
    }
    LogMessage("Stack allocator: the moved block is not linked above the buffer", 0, kSourceName,
               kRelinkFailureLine, kLogModeInternal, 0, 0);
}

// With a block on the chain, any address in the buffer counts, even between blocks; for
// MemorySystem blocks only the exact caller's address does.
bool StackAllocator::Contains(const void* address) const {
    if (top_ == nullptr)
        return false;
    if (InBuffer(address))
        return true;
    for (const uint8_t* b = top_; b != nullptr && !InBuffer(b); b = PreviousTop(b)) {
        if (b == address)
            return true;
    }
    return false;
}

uint32_t StackAllocator::GetBlockSize(const void* block) const {
    return BlockSize(block);
}
