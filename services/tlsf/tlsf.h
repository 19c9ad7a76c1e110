#pragma once
// Two-level segregated-fit allocator: constant-time allocation and free inside one memory pool,
// with immediate coalescing of neighbouring free blocks. Written from the published design.

#include <cstddef>

typedef void* tlsf_t;

// Walker called for every block of a pool: its user address, usable size and whether it is used.
typedef void (*tlsf_walker)(void* ptr, size_t size, int used, void* user);

// Creates an allocator whose control structure and single pool both live inside mem.
// Answers null when the memory is too small or misaligned.
tlsf_t tlsf_create_with_pool(void* mem, size_t bytes);

// 4-byte aligned blocks; null when nothing fits or bytes is 0.
void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
// Null, an address outside the pool and a block that is already free are ignored.
void tlsf_free(tlsf_t tlsf, void* ptr);
// Keeps the contents up to the smaller size; a null answer leaves the old block valid.
// A null ptr allocates; size 0 frees and answers null.
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes);

// Usable size of a live block.
size_t tlsf_block_size(void* ptr);

// Checks the free lists, bitmaps and block chain; answers 0 when consistent, non-zero otherwise.
int tlsf_check(tlsf_t tlsf);
void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user);

// Bytes of the control structure and of the pool's own bookkeeping, so callers can size pools.
size_t tlsf_size();
size_t tlsf_pool_overhead();
