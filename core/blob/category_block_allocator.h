#pragma once
// CategoryBlockAllocator: the blob-allocation interface on plain memory-system blocks of one
// memory category, for code that builds blob data on an owner's behalf outside its arena. Every
// block is its own allocation and is given back with Deallocate.

#include <cstdint>

#include "core/blob/blob_allocator.h"
#include "core/memory/mem_category.h"

inline constexpr const char* kCategoryBlockAllocatorSourceName = "core/blob/category_block_allocator.cpp";

class CategoryBlockAllocator : public BlobAllocator {
public:
    explicit CategoryBlockAllocator(MemCategory category) : category_(category) {}

    void* Allocate(uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;

    MemCategory Category() const { return category_; }
    void SetCategory(MemCategory category) { category_ = category; }

private:
    MemCategory category_;
};
