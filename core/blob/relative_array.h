#pragma once
// RelativeArray: a 32-bit element count followed by a RelativePointer to the elements. Records
// whose arrays share one count hold a single count field and several RelativePointers instead;
// ResizeRelativeArray therefore takes the pointer and the count separately.

#include <cstddef>
#include <cstdint>

#include "core/blob/relative_pointer.h"

template <class T> struct RelativeArray {
    uint32_t count = 0;
    RelativePointer<T> data;

    // Refreshes the cached address and answers the first element (null when empty).
    T* Resolve() { return data.Resolve(); }
    T* Peek() const { return data.Peek(); }
};

static_assert(sizeof(RelativeArray<uint32_t>) == 12, "count, then an 8-byte relative pointer");
static_assert(offsetof(RelativeArray<uint32_t>, data) == 4, "the pointer follows the count");
