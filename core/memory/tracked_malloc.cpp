#include "core/memory/tracked_malloc.h"

#include <cstdlib>

#include "services/os/os_shims.h"

namespace {
volatile int32_t gTrackedBytes = 0;
} // namespace

void* TrackedMalloc(uint32_t size) {
    // The size word comes first; a size that leaves no room for it must fail, not wrap.
    if (size > UINT32_MAX - 4)
        return nullptr;
    uint32_t* block = static_cast<uint32_t*>(std::malloc(size + 4));
    if (block == nullptr)
        return nullptr;
    block[0] = size;
    OsAtomicAdd(&gTrackedBytes, static_cast<int32_t>(size));
    return block + 1;
}

void TrackedFree(void* block) {
    if (block == nullptr)
        return;
    uint32_t* start = static_cast<uint32_t*>(block) - 1;
    OsAtomicAdd(&gTrackedBytes, static_cast<int32_t>(0u - start[0]));
    std::free(start);
}

uint32_t TrackedBytes() {
    return static_cast<uint32_t>(gTrackedBytes);
}
