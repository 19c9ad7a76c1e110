#include "core/memory/system_heap_ownership.h"

#include <malloc.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

HANDLE RuntimeHeap() {
    return reinterpret_cast<HANDLE>(_get_heap_handle());
}

} // namespace

// HeapValidate checks the one block that starts at the address and answers false, without touching
// memory outside the heap, for an address inside a block, of a freed block or of no heap at all.
bool SystemHeapOwnsBlock(const void* block) {
    // A null block would validate the whole heap instead.
    if (block == nullptr)
        return false;
    const HANDLE heap = RuntimeHeap();
    return heap != nullptr && HeapValidate(heap, 0, block) != FALSE;
}
