#pragma once
// Temporary array for the length of one scope: bytes = count x element size + alignment - 1.
// Below 2000 bytes it lives on the stack (inside the object, which the caller keeps on its
// stack); from 2000 bytes up it comes from the temporary-array category and is freed when the
// scope ends. The elements are raw storage: the array is meant for plain values.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/memory/mem_category.h"
#include "core/memory/memory_system.h"

// Bytes a temporary array needs, saturated at UINT32_MAX when the product or the sum wraps, so
// that an impossible size fails as an allocation failure instead of handing out a short block.
inline uint32_t TempArrayBytes(uint32_t count, uint32_t elementSize, uint32_t alignment) {
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize + alignment - 1;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

template <class T> class TempArray {
    static_assert(std::is_trivially_destructible<T>::value, "temporary arrays hold plain values");

public:
    static constexpr uint32_t kStackLimit = 2000;

    explicit TempArray(uint32_t count, uint32_t alignment = alignof(T), const char* file = __builtin_FILE(),
                       int line = __builtin_LINE())
        : count_(count) {
        if (count == 0)
            return;
        if (alignment == 0)
            alignment = 1;
        const uint32_t bytes = TempArrayBytes(count, sizeof(T), alignment);
        uintptr_t start;
        if (bytes < kStackLimit) {
            start = reinterpret_cast<uintptr_t>(stack_);
        } else {
            heap_ = MemorySystem::Allocate(bytes, alignment, gMemCategoryTempArray, 0, file, line);
            if (heap_ == nullptr) {
                count_ = 0;
                return;
            }
            start = reinterpret_cast<uintptr_t>(heap_);
        }
        start = (start + alignment - 1) / alignment * alignment;
        data_ = reinterpret_cast<T*>(start);
    }

    ~TempArray() {
        if (heap_ != nullptr)
            MemorySystem::Deallocate(heap_, gMemCategoryTempArray);
    }

    TempArray(const TempArray&) = delete;
    TempArray& operator=(const TempArray&) = delete;

    // Null for a count of 0 or when the heap block could not be obtained (already reported).
    T* data() const { return data_; }
    uint32_t size() const { return count_; }
    bool OnHeap() const { return heap_ != nullptr; }
    T& operator[](uint32_t i) const { return data_[i]; }

private:
    alignas(16) unsigned char stack_[kStackLimit];
    void* heap_ = nullptr;
    T* data_ = nullptr;
    uint32_t count_;
};
