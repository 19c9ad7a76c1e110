#pragma once
// Memory categories: every allocation names the category it is charged to. Categories 0 to 154
// are built in and routed through the memory system's category table; 155 means "no allocator";
// larger values are user categories looked up in the user-category map.

#include <cstdint>

using MemCategory = int32_t;

constexpr MemCategory kMemCategoryGlobalNew = 2;       // global new and delete
constexpr MemCategory kMemCategoryString = 43;         // strings by default
constexpr MemCategory kMemCategoryFormattedText = 117; // formatted text and failure reports
constexpr MemCategory kMemCategoryNone = 155;          // no allocator
constexpr int kMemCategoryBuiltInCount = 155;

// Categories the memory system and its allocators pick by themselves. Each one is served by a
// pool heap, never by the thread-local default allocator, so a request in them always finds
// a real heap.
extern MemCategory gMemCategoryFallback;      // thread without a stack allocator
extern MemCategory gMemCategoryGlobalDelete;  // global delete
extern MemCategory gMemCategoryStackOverflow; // blocks a full stack allocator cannot place
extern MemCategory gMemCategoryTempArray;     // temporary arrays of 2000 bytes and more

// Name of a category for reports: the built-in table for 0 to 154, one common name above.
const char* MemCategoryName(MemCategory category);
