#pragma once
// The allocator interface sparsehash containers expect (pointer typedefs, rebind, max_size) over
// the category allocator of the standard containers. The category is part of the type, because
// sparsehash makes its allocators by default construction and rebinding.

#include <cstddef>

#include "core/memory/category_stl_allocator.h"

template <class T, MemCategory Category> class SparsehashAllocator : public CategoryStlAllocator<T> {
public:
    using value_type = T;
    using pointer = T*;
    using const_pointer = const T*;
    using reference = T&;
    using const_reference = const T&;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    template <class U> struct rebind { using other = SparsehashAllocator<U, Category>; };

    SparsehashAllocator() noexcept : CategoryStlAllocator<T>(Category) {}
    template <class U>
    SparsehashAllocator(const SparsehashAllocator<U, Category>& other) noexcept
        : CategoryStlAllocator<T>(other.category()) {}
};
