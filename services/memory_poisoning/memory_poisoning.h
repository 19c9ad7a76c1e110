#pragma once
// Marks memory that our own heaps hold but nobody may touch (freed blocks, unused stack space) for
// AddressSanitizer, so that a use after free inside a pool heap or a stack allocator is reported
// like one in the system heap. Without AddressSanitizer every call compiles to nothing.
//
// The sanitizer tracks memory in 8-byte granules: poisoning may leave a few bytes at either end of
// the range unmarked and unpoisoning may free a few bytes around it, never anything else.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LODESTAR_MEMORY_POISONING 1
#else
#define LODESTAR_MEMORY_POISONING 0
#endif

inline void PoisonMemory(const void* address, size_t size) {
#if LODESTAR_MEMORY_POISONING
    if (address != nullptr && size != 0)
        ASAN_POISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

inline void UnpoisonMemory(const void* address, size_t size) {
#if LODESTAR_MEMORY_POISONING
    if (address != nullptr && size != 0)
        ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

// True when the byte at address is poisoned; always false without AddressSanitizer.
inline bool IsMemoryPoisoned(const void* address) {
#if LODESTAR_MEMORY_POISONING
    return __asan_address_is_poisoned(address) != 0;
#else
    (void)address;
    return false;
#endif
}
