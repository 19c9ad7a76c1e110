#pragma once
// The memory system: maps each memory category to one of a fixed set of allocators, lets any
// allocator free a block owned by another, reports failed allocations with a statistics report,
// and serves the global new and delete operators. It is built on first use, without any heap,
// in a static area, by whichever entry point is called first (on the main thread, before other
// threads start).

#include <cstdint>

#include "core/memory/mem_category.h"

class BaseAllocator;
class ThreadLocalAllocator;

// Flags of Allocate, AllocateZeroed and Reallocate.
enum MemAllocFlags : uint32_t {
    kMemAllocDefault = 0,
    kMemAllocCallerHandlesFailure = 1, // no failure report
};

class MemorySystem {
public:
    static constexpr int kMaxAllocators = 16;

    // The memory system, built on the first call.
    static MemorySystem& Instance();

    // Entry points that build the system on first use. Size 0 answers null without a report.
    // The alignment is raised to the next multiple of 4.
    static void* Allocate(uint32_t size, uint32_t alignment, MemCategory category, uint32_t flags,
                          const char* file, int line);
    static void* AllocateZeroed(uint32_t count, uint32_t elementSize, uint32_t alignment,
                                MemCategory category, uint32_t flags, const char* file, int line);
    static void* Reallocate(void* block, uint32_t size, uint32_t alignment, MemCategory category,
                            uint32_t flags, const char* file, int line);
    // A wrong category is harmless: the block is freed by whichever allocator owns it.
    static void Deallocate(void* block, MemCategory category);

    // The same operations on this instance.
    void* AllocateBlock(uint32_t size, uint32_t alignment, MemCategory category, uint32_t flags,
                        const char* file, int line);
    void* AllocateZeroedBlock(uint32_t count, uint32_t elementSize, uint32_t alignment, MemCategory category,
                              uint32_t flags, const char* file, int line);
    void* ReallocateBlock(void* block, uint32_t size, uint32_t alignment, MemCategory category,
                          uint32_t flags, const char* file, int line);
    void DeallocateBlock(void* block, MemCategory category);

    // The allocator that serves a category on the calling thread, or null for none.
    BaseAllocator* GetAllocator(MemCategory category) const;
    // The allocator that contains an address, or null.
    BaseAllocator* FindOwner(const void* address) const;

    // Gives the calling thread a stack allocator of the given size (nothing when it has one).
    static void CreateThreadAllocator(uint32_t stackSize);
    static void DestroyThreadAllocator();

    // Enters an allocator for a user category (above 155) into the user-category map.
    void SetUserCategoryAllocator(MemCategory category, BaseAllocator* allocator);

    BaseAllocator* DefaultAllocator() const;
    int AllocatorCount() const { return allocatorCount_; }
    BaseAllocator* AllocatorAt(int index) const;

    // Alignment as the memory system hands it to allocators: the next multiple of 4 at or above
    // (0 and 1 to 4 give 4). Answers 0 for alignments too large to honour.
    static uint32_t RaiseAlignment(uint32_t alignment);

    MemorySystem(const MemorySystem&) = delete;
    MemorySystem& operator=(const MemorySystem&) = delete;

private:
    MemorySystem();
    ~MemorySystem() = delete;
    void AppendAllocator(BaseAllocator* allocator);

    BaseAllocator* defaultAllocator_;
    BaseAllocator* allocators_[kMaxAllocators];
    int32_t allocatorCount_;
    BaseAllocator* categoryTable_[kMemCategoryBuiltInCount];
    void* userCategories_; // the ordered user-category map, placed in the static area

    friend struct MemorySystemBuilder;
};

// MemorySystem::Allocate (size, 4, category, 0, file, line).
void* AllocateInCategory(uint32_t size, MemCategory category, const char* file, int line);

// Reports a failed allocation through the log (mode 0x8011) with the allocator statistics.
// Never allocates recursively: a failure inside the report logs one fixed line instead.
void ReportAllocationFailure(uint32_t size, uint32_t alignment, MemCategory category, int line,
                             const char* file);

// Called once before the memory system is first built.
void MemorySystemStartGuard();
