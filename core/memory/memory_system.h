#pragma once
// The memory system: maps each memory category to one of a fixed set of allocators, lets any
// allocator free a block owned by another, reports failed allocations with a statistics report,
// and serves the global new and delete operators. It is built on first use, without any heap,
// in a static area, by whichever entry point is called first (on the main thread, before other
// threads start).

#include <cstdint>

#include "core/memory/base_allocator.h"
#include "core/memory/mem_category.h"

class ThreadLocalAllocator;

// Flags of Allocate, AllocateZeroed and Reallocate.
enum MemAllocFlags : uint32_t {
    kMemAllocDefault = 0,
    kMemAllocCallerHandlesFailure = 1, // no failure report
};

class MemorySystem {
public:
    static constexpr int kMaxAllocators = 16;
    // Line of the report for an address that neither an allocator nor the C runtime's heap owns.
    static constexpr int kForeignBlockLine = 213;

    // The memory system, built on the first call. Inline, with Allocate and Deallocate, because
    // every allocation of the process passes here.
    static MemorySystem& Instance() { return instance_ != nullptr ? *instance_ : Build(); }

    // Entry points that build the system on first use. Size 0 answers null without a report.
    // The alignment is raised to the next multiple of 4.
    static void* Allocate(uint32_t size, uint32_t alignment, MemCategory category, uint32_t flags,
                          const char* file, int line) {
        return Instance().AllocateBlock(size, alignment, category, flags, file, line);
    }
    static void* AllocateZeroed(uint32_t count, uint32_t elementSize, uint32_t alignment,
                                MemCategory category, uint32_t flags, const char* file, int line);
    // A block that no allocator owns is resized by the C runtime's realloc when it is a block of
    // that heap; any other address answers null with one report and is left as it was.
    static void* Reallocate(void* block, uint32_t size, uint32_t alignment, MemCategory category,
                            uint32_t flags, const char* file, int line);
    // A wrong category is harmless: the block is freed by whichever allocator owns it, or by the C
    // runtime's free when it is a block of that heap. Any other address is reported once and left
    // alone.
    static void Deallocate(void* block, MemCategory category) { Instance().DeallocateBlock(block, category); }

    // The same operations on this instance. AllocateBlock and DeallocateBlock are inline (below the
    // class) so that a block of a built-in category costs one call into its allocator.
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
    static uint32_t RaiseAlignment(uint32_t alignment) {
        if (alignment == 0)
            return 4;
        if (alignment > 0x80000000u)
            return 0;
        return ((alignment - 1) | 3) + 1;
    }

    MemorySystem(const MemorySystem&) = delete;
    MemorySystem& operator=(const MemorySystem&) = delete;

private:
    MemorySystem();
    ~MemorySystem() = delete;
    // Builds the system on the first call of any entry point.
    static MemorySystem& Build();
    void AppendAllocator(BaseAllocator* allocator);
    // GetAllocator with its common case (a built-in category of a pool heap) inline.
    BaseAllocator* RouteCategory(MemCategory category) const {
        if (category >= 0 && category < kMemCategoryBuiltInCount) {
            BaseAllocator* allocator = categoryTable_[category];
            if (allocator != defaultAllocator_)
                return allocator;
        }
        return GetAllocator(category);
    }
    // A block that the category's allocator does not hold: its owner or the system heap frees it;
    // an address that neither owns is reported and left alone.
    void DeallocateUnowned(void* block);
    static void ReportForeignBlock();

    BaseAllocator* defaultAllocator_;
    BaseAllocator* allocators_[kMaxAllocators];
    int32_t allocatorCount_;
    BaseAllocator* categoryTable_[kMemCategoryBuiltInCount];
    void* userCategories_; // the ordered user-category map, placed in the static area

    static MemorySystem* instance_;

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

inline void* MemorySystem::AllocateBlock(uint32_t size, uint32_t alignment, MemCategory category,
                                         uint32_t flags, const char* file, int line) {
    if (size == 0)
        return nullptr;
    const uint32_t raised = RaiseAlignment(alignment);
    BaseAllocator* allocator = RouteCategory(category);
    void* block = allocator != nullptr && raised != 0 ? allocator->Allocate(size, raised) : nullptr;
    if (block == nullptr && (flags & kMemAllocCallerHandlesFailure) == 0)
        ReportAllocationFailure(size, raised != 0 ? raised : alignment, category, line, file);
    return block;
}

inline void MemorySystem::DeallocateBlock(void* block, MemCategory category) {
    if (block == nullptr)
        return;
    BaseAllocator* allocator = RouteCategory(category);
    if (allocator == nullptr || !allocator->DeallocateIfOwned(block))
        DeallocateUnowned(block);
}
