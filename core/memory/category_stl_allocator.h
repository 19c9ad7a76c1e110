#pragma once
// Standard-library allocator that charges a container's storage to one memory category. It is
// one word (the category); a default-constructed one charges strings' category.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/mem_category.h"
#include "core/memory/memory_system.h"
#include "core/memory/out_of_memory_exception.h"

template <class T> class CategoryStlAllocator {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;
    template <class U> struct rebind { using other = CategoryStlAllocator<U>; };

    static constexpr const char* kSourceName = "category_stl_allocator.h";
    static constexpr int kSourceLine = 55;

    CategoryStlAllocator() noexcept : category_(kMemCategoryString) {}
    explicit CategoryStlAllocator(MemCategory category) noexcept : category_(category) {}
    template <class U>
    CategoryStlAllocator(const CategoryStlAllocator<U>& other) noexcept : category_(other.category()) {}

    MemCategory category() const noexcept { return category_; }

    size_type max_size() const noexcept { return UINT32_MAX / sizeof(T); }

    T* allocate(size_type n) {
        // A count beyond the 32-bit range becomes a request no allocator can serve, so it fails
        // (with its report) instead of wrapping into a short block.
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        const uint32_t size = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
        const uint32_t alignment = alignof(T) < 4 ? 4u : static_cast<uint32_t>(alignof(T));
        void* p = MemorySystem::Allocate(size, alignment, category_, 0, kSourceName, kSourceLine);
        // The failure is already reported; a container cannot go on without its storage.
        if (p == nullptr && n != 0)
            throw OutOfMemoryException(nullptr);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_type) noexcept { MemorySystem::Deallocate(p, category_); }

    template <class U> bool operator==(const CategoryStlAllocator<U>& other) const noexcept {
        return category_ == other.category();
    }
    template <class U> bool operator!=(const CategoryStlAllocator<U>& other) const noexcept {
        return category_ != other.category();
    }

private:
    MemCategory category_;
};

static_assert(sizeof(CategoryStlAllocator<char>) == 4, "the allocator is one word");

using CoreString = std::basic_string<char, std::char_traits<char>, CategoryStlAllocator<char>>;
template <class T> using CoreVector = std::vector<T, CategoryStlAllocator<T>>;
