#pragma once
// Memory categories: every allocation names the category it is charged to. Categories 0 to 154
// are built in and routed through the memory system's category table; 155 means "no allocator";
// larger values are user categories looked up in the user-category map. The built-in ones, their
// constants and their names come from one list (mem_category_list.h); code names a category by
// its constant, never by its number.

#include <cstdint>

#include "core/memory/mem_category_list.h"

using MemCategory = int32_t;

// kMemCategoryGlobalNew, kMemCategoryString, ... for the named rows; kMemCategory57, ... for the
// others.
#define LODESTAR_MEM_CATEGORY_NAMED(number, Name, note) constexpr MemCategory kMemCategory##Name = number;
#define LODESTAR_MEM_CATEGORY_NUMBERED(number, Prefix) constexpr MemCategory kMemCategory##number = number;
LODESTAR_MEM_CATEGORIES(LODESTAR_MEM_CATEGORY_NAMED, LODESTAR_MEM_CATEGORY_NUMBERED)
#undef LODESTAR_MEM_CATEGORY_NAMED
#undef LODESTAR_MEM_CATEGORY_NUMBERED

constexpr MemCategory kMemCategoryNone = 155; // no allocator
constexpr int kMemCategoryBuiltInCount = 155;
// 77 to 154 are short-lived: served by the calling thread's stack allocator when it has one.
constexpr MemCategory kMemCategoryFirstShortLived = 77;

// Categories the memory system and its allocators pick by themselves. Each one is served by a
// pool heap, never by the thread-local default allocator, so a request in them always finds
// a real heap.
extern MemCategory gMemCategoryFallback;      // thread without a stack allocator
extern MemCategory gMemCategoryGlobalDelete;  // global delete
extern MemCategory gMemCategoryStackOverflow; // blocks a full stack allocator cannot place
extern MemCategory gMemCategoryTempArray;     // temporary arrays of 2000 bytes and more

// Name of a category for reports: the built-in table for 0 to 154, one common name above.
const char* MemCategoryName(MemCategory category);
