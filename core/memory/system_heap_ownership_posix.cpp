#include "core/memory/system_heap_ownership.h"

#if defined(__SANITIZE_ADDRESS__)
// Declared here: GCC does not ship the sanitizer's allocator header, only the runtime that exports it.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

bool SystemHeapOwnsBlock(const void* block) {
    if (block == nullptr)
        return false;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator serves malloc here and knows its live blocks by their start.
    return __sanitizer_get_ownership(block) != 0;
#else
    // glibc cannot be asked about an address it may not own without undefined behaviour: such a
    // block is kept (a leak, reported) rather than risk the heap.
    return false;
#endif
}
