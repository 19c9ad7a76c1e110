#pragma once
// BlobArena: owner of every record of one relocatable blob. Records are carved from chunks of
// 4096 bytes (or larger, for a request that needs more) taken from the memory system in the
// arena's category; nothing is freed individually, and ReleaseAll frees every chunk at once. The
// arena stays usable after ReleaseAll, so an owner may release before reading a new blob or keep
// its records and let a second read add new storage after them.

#include <cstdint>

#include "core/blob/blob_allocator.h"
#include "core/memory/mem_category.h"

// Header at the start of every chunk block. The payload starts at the first 16-byte aligned
// address after the header.
struct BlobArenaChunk {
    BlobArenaChunk* next;
    uint8_t* dataStart;
    uint32_t capacity;
};
static_assert(sizeof(BlobArenaChunk) == 12, "chunk header: next, data start, capacity");

// A chunk block is the payload plus the header and the worst padding up to a 16-byte boundary.
inline constexpr uint32_t kBlobArenaChunkOverhead = 27;
inline constexpr uint32_t kBlobArenaDefaultChunkSize = 4096;

// Source name and lines that chunk requests carry into the memory system's failure report.
inline constexpr const char* kBlobArenaSourceName = "core/blob/blob_arena.cpp";
inline constexpr int kBlobArenaLineFirstChunk = 243;
inline constexpr int kBlobArenaLineReserveFirstChunk = 275;
inline constexpr int kBlobArenaLineReserveNextChunk = 288;
inline constexpr int kBlobArenaLineNextChunk = 317;

class BlobArena : public BlobAllocator {
public:
    explicit BlobArena(MemCategory category = kMemCategoryBlobArena);
    ~BlobArena() override;

    void* Allocate(uint32_t size, uint32_t alignment) override;
    // Records live until ReleaseAll; a single record is never given back.
    void Deallocate(void* block) override;
    // Counts the announced array allocations and their bytes.
    uint32_t NoteAllocation(uint32_t byteSize, uint32_t elementCount, uint32_t alignment,
                            const char* typeName, uint32_t reserved0, uint32_t reserved1) override;

    // Makes sure an allocation of n bytes (alignment up to 16) can come from one chunk: the first
    // chunk gets exactly n bytes, a later one max(n, chunk size). n = 0 does nothing.
    void Reserve(uint32_t n);
    // Frees every chunk in list order; the arena is empty and usable again.
    void ReleaseAll();

    BlobArenaChunk* FirstChunk() const { return first_; }
    BlobArenaChunk* CurrentChunk() const { return current_; }
    uint8_t* FreePointer() const { return free_; }
    uint32_t ChunkSize() const { return chunkSize_; }
    MemCategory Category() const { return category_; }
    uint32_t NotedAllocationCount() const { return notedAllocations_; }
    uint32_t NotedByteCount() const { return notedBytes_; }

private:
    // A chunk whose payload holds capacity bytes, or null (the memory system reports).
    BlobArenaChunk* CreateChunk(uint32_t capacity, int line);
    // Makes a new chunk the current one, after the current chunk or as the first.
    void AppendChunk(BlobArenaChunk* chunk);

    BlobArenaChunk* first_ = nullptr;
    BlobArenaChunk* current_ = nullptr;
    uint8_t* free_ = nullptr;
    uint32_t chunkSize_ = kBlobArenaDefaultChunkSize;
    MemCategory category_;
    uint32_t notedAllocations_ = 0;
    uint32_t notedBytes_ = 0;
};
