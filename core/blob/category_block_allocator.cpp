#include "core/blob/category_block_allocator.h"

#include "core/memory/memory_system.h"

void* CategoryBlockAllocator::Allocate(uint32_t size, uint32_t alignment) {
    return MemorySystem::Allocate(size, alignment, category_, 0, kCategoryBlockAllocatorSourceName, __LINE__);
}

void CategoryBlockAllocator::Deallocate(void* block) {
    if (block != nullptr) {
        MemorySystem::Deallocate(block, category_);
    }
}
