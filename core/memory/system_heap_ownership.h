#pragma once
// Whether an address is a live block of the C runtime's heap, asked of that heap itself. The
// memory system hands an address that none of its allocators holds to the C runtime only when the
// answer is yes: anything else (a stale or interior address of one of our own blocks, memory of a
// released pool, an address that was never a heap block) would damage the C runtime's heap or
// fault inside it.
//
// Only the exact start of a live block answers yes. Our allocators take their memory from the C
// runtime through TrackedMalloc, whose blocks begin with a size word, so no address they hand out
// is ever the start of a C-runtime block: what answers yes is exactly what the memory system's
// realloc fallback returned and blocks the caller took from malloc itself.
//
// Threads: any; the C runtime's heap serialises the question with its own lock.

// False for null.
bool SystemHeapOwnsBlock(const void* block);
