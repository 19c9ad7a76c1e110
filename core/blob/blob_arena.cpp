/*
 * Carves aligned allocations from a linked list of chunks by advancing one free pointer through
 * the last chunk. Allocate and Reserve get chunks from CreateChunk and link them with AppendChunk,
 * which moves the free pointer, so space left in the earlier chunk is not used again. first_,
 * current_ and free_ are null together while no chunk exists. ReleaseAll, also run by the
 * destructor, hands the whole list back.
 */
#include "core/blob/blob_arena.h"

#include <cstdint>

#include "core/memory/memory_system.h"

namespace {

// Padding a request of this alignment may need past a 16-byte aligned chunk start.
uint32_t PaddingPastChunkStart(uint32_t alignment) {
    // Chunk starts are multiples of 16, so alignment 8 needs no padding, 64 needs at most 48, and
    // 24, which neither divides 16 nor is a multiple of it, is given the full 23.
    if (alignment <= 1 || 16u % alignment == 0) {
        return 0;
    }
    if (alignment % 16u == 0) {
        return alignment - 16u;
    }
    return alignment - 1;
}

} // namespace

BlobArena::BlobArena(MemCategory category) : category_(category) {}

BlobArena::~BlobArena() {
    ReleaseAll();
}

BlobArenaChunk* BlobArena::CreateChunk(uint32_t capacity, int line) {
    // Checked before the sum, which would otherwise wrap and give a block smaller than its
    // recorded capacity.
    if (capacity > UINT32_MAX - kBlobArenaChunkOverhead) {
        ReportBlobRequestTooLarge(1, capacity, kBlobArenaSourceName, line);
        return nullptr;
    }
    void* block = MemorySystem::Allocate(capacity + kBlobArenaChunkOverhead, 4, category_, 0,
                                         kBlobArenaSourceName, line);
    if (block == nullptr) {
        return nullptr;
    }
    BlobArenaChunk* chunk = static_cast<BlobArenaChunk*>(block);
    chunk->next = nullptr;
    chunk->dataStart =
        static_cast<uint8_t*>(AlignPointer(static_cast<uint8_t*>(block) + sizeof(BlobArenaChunk), 16));
    chunk->capacity = capacity;
    return chunk;
}

void BlobArena::AppendChunk(BlobArenaChunk* chunk) {
    if (current_ == nullptr) {
        first_ = chunk;
    } else {
        current_->next = chunk;
    }
    current_ = chunk;
    free_ = chunk->dataStart;
}

void* BlobArena::Allocate(uint32_t size, uint32_t alignment) {
    if (alignment == 0) {
        alignment = 1;
    }
    if (first_ == nullptr) {
        BlobArenaChunk* chunk = CreateChunk(chunkSize_, kBlobArenaLineFirstChunk);
        if (chunk == nullptr) {
            return nullptr;
        }
        AppendChunk(chunk);
    }
    // The request fits when its aligned start plus its size stays inside the current payload. The
    // test is exact rather than allowing alignment - 1 bytes of slack on top: with the slack, a blob
    // read after Reserve (its stored size) would spill its last, tightly fitting record into a
    // second chunk.
    const uint64_t start = reinterpret_cast<uintptr_t>(AlignPointer(free_, alignment));
    const uint64_t end = reinterpret_cast<uintptr_t>(current_->dataStart) + current_->capacity;
    // With a 4096-byte payload and free_ at offset 4090, 8 bytes at alignment 4 would start at
    // 4092 and end at 4100, so a new chunk is taken.
    if (start + size > end) {
        const uint64_t needed = static_cast<uint64_t>(size) + PaddingPastChunkStart(alignment);
        if (needed > UINT32_MAX) {
            ReportBlobRequestTooLarge(1, size, kBlobArenaSourceName, kBlobArenaLineNextChunk);
            return nullptr;
        }
        // 5000 bytes at alignment 64 need 5048, which becomes the chunk's capacity; smaller
        // requests get the usual chunk size.
        const uint32_t capacity = needed > chunkSize_ ? static_cast<uint32_t>(needed) : chunkSize_;
        BlobArenaChunk* chunk = CreateChunk(capacity, kBlobArenaLineNextChunk);
        if (chunk == nullptr) {
            return nullptr;
        }
        AppendChunk(chunk);
    }
    uint8_t* result = static_cast<uint8_t*>(AlignPointer(free_, alignment));
    free_ = result + size;
    return result;
}

void BlobArena::Deallocate(void* block) {
    (void)block;
}

uint32_t BlobArena::NoteAllocation(uint32_t byteSize, uint32_t, uint32_t, const char*, uint32_t, uint32_t) {
    ++notedAllocations_;
    notedBytes_ += byteSize;
    return byteSize;
}

void BlobArena::Reserve(uint32_t n) {
    if (n == 0) {
        return;
    }
    BlobArenaChunk* chunk;
    if (first_ == nullptr) {
        chunk = CreateChunk(n, kBlobArenaLineReserveFirstChunk);
    } else {
        chunk = CreateChunk(n > chunkSize_ ? n : chunkSize_, kBlobArenaLineReserveNextChunk);
    }
    // A failed request leaves the list untouched, so a later Allocate still works from the current
    // chunk or asks for its own.
    if (chunk != nullptr) {
        AppendChunk(chunk);
    }
}

void BlobArena::ReleaseAll() {
    BlobArenaChunk* chunk = first_;
    while (chunk != nullptr) {
        // The link lives inside the block being freed, so it is read first.
        BlobArenaChunk* next = chunk->next;
        MemorySystem::Deallocate(chunk, category_);
        chunk = next;
    }
    first_ = nullptr;
    current_ = nullptr;
    free_ = nullptr;
}
