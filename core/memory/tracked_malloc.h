#pragma once
// System-heap blocks behind the allocators (pools, pool records, dedicated blocks, stack
// buffers), with a process-wide count of their live bytes.

#include <cstdint>

// size bytes or null; a size whose framing does not fit in 32 bits fails.
void* TrackedMalloc(uint32_t size);
void TrackedFree(void* block);
// Sum of the sizes of the live tracked blocks.
uint32_t TrackedBytes();
