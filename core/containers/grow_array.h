#pragma once
// GrowArray: the engine's growable array of plain elements. Elements are copied and moved
// bytewise; nothing is constructed or destroyed per element. Every block the array takes is
// charged to its memory category, and the array can borrow storage it does not own (for instance
// a run of keys left in a reader's buffer), so loading a large array costs no copy until the array
// first has to grow.
//
// Capacity bits 0 to 30 count the elements the storage holds; bit 31 marks borrowed storage, which
// is never reallocated or freed by the array.
//
// A growth that cannot be made (the memory system answers null, or the element count times the
// element size does not fit in 32 bits) leaves the array exactly as it was and answers false or
// null; the failure is reported either way.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/memory/mem_category.h"
#include "core/memory/memory_system.h"
#include "services/log/log_service.h"

// Source name and lines that growth requests carry into the memory system's failure report.
inline constexpr const char* kGrowArraySourceName = "core/containers/grow_array.h";
inline constexpr int kGrowArrayLineReplaceBorrowed = 282;
inline constexpr int kGrowArrayLineReallocateOwned = 299;

inline constexpr uint32_t kGrowArrayBorrowedBit = 0x80000000u;
inline constexpr uint32_t kGrowArrayCapacityMask = 0x7FFFFFFFu;

// Byte size of count elements of elementSize bytes, or false when it does not fit in 32 bits or
// the count does not fit in the 31 capacity bits.
bool GrowArrayByteSize(uint32_t count, uint32_t elementSize, uint32_t* bytes);
// Reports a growth refused because its byte size would wrap.
void GrowArrayReportOverflow(uint32_t count, uint32_t elementSize, int line);

template <class T> class GrowArray {
    static_assert(std::is_trivially_copyable<T>::value, "GrowArray holds plain, bytewise-copied elements");

public:
    explicit GrowArray(MemCategory category = kMemCategoryGrowArray) : category_(category) {}
    // A copy owns a fresh block in the source's category.
    GrowArray(const GrowArray& other) : category_(other.category_) { *this = other; }
    GrowArray(GrowArray&& other) noexcept
        : data_(other.data_), category_(other.category_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    ~GrowArray() { Destroy(); }

    // Copies the other array's elements; the destination keeps its own category. On a failed
    // growth the destination is left unchanged.
    GrowArray& operator=(const GrowArray& other) {
        if (this == &other) {
            return *this;
        }
        if (!Reserve(other.size_)) {
            return *this;
        }
        if (other.size_ != 0) {
            std::memmove(data_, other.data_, other.size_ * sizeof(T));
        }
        size_ = other.size_;
        return *this;
    }
    GrowArray& operator=(GrowArray&& other) noexcept {
        if (this != &other) {
            Swap(other);
            other.Destroy();
        }
        return *this;
    }

    // Exchanges contents and categories with another array.
    void Swap(GrowArray& other) noexcept {
        T* data = data_;
        data_ = other.data_;
        other.data_ = data;
        MemCategory category = category_;
        category_ = other.category_;
        other.category_ = category;
        uint32_t size = size_;
        size_ = other.size_;
        other.size_ = size;
        uint32_t capacity = capacity_;
        capacity_ = other.capacity_;
        other.capacity_ = capacity;
    }

    // Makes room for n elements. Borrowed storage is copied into a fresh owned block; owned
    // storage is reallocated. Answers false (array unchanged) when the growth fails.
    bool Reserve(uint32_t n) {
        if (capacity() >= n) {
            return true; // a borrowed array stays borrowed
        }
        if (IsBorrowed()) {
            uint32_t bytes = 0;
            if (!GrowArrayByteSize(n, sizeof(T), &bytes)) {
                GrowArrayReportOverflow(n, sizeof(T), kGrowArrayLineReplaceBorrowed);
                return false;
            }
            T* block = static_cast<T*>(MemorySystem::Allocate(
                bytes, alignof(T), category_, 0, kGrowArraySourceName, kGrowArrayLineReplaceBorrowed));
            if (block == nullptr) {
                return false;
            }
            if (size_ != 0) {
                std::memcpy(block, data_, size_ * sizeof(T));
            }
            data_ = block;
            capacity_ = n;
            return true;
        }
        uint32_t bytes = 0;
        if (!GrowArrayByteSize(n, sizeof(T), &bytes)) {
            GrowArrayReportOverflow(n, sizeof(T), kGrowArrayLineReallocateOwned);
            return false;
        }
        T* block = static_cast<T*>(MemorySystem::Reallocate(
            data_, bytes, alignof(T), category_, 0, kGrowArraySourceName, kGrowArrayLineReallocateOwned));
        if (block == nullptr) {
            return false; // the old block is still valid and still ours
        }
        data_ = block;
        capacity_ = n;
        return true;
    }

    // Appends one element, doubling the capacity when full (1 when empty).
    bool PushBack(const T& value) {
        if (size_ + 1 > capacity()) {
            uint32_t current = capacity();
            uint32_t wanted = current == 0 ? 1u : current * 2u;
            if (current > kGrowArrayCapacityMask / 2u) {
                wanted = size_ + 1; // doubling would leave the 31 capacity bits
            }
            // The value may live in this array; keep a copy across the growth.
            T copy = value;
            if (!Reserve(wanted)) {
                return false;
            }
            std::memcpy(static_cast<void*>(data_ + size_), &copy, sizeof(T));
        } else {
            std::memmove(static_cast<void*>(data_ + size_), &value, sizeof(T));
        }
        ++size_;
        return true;
    }

    // Inserts the elements [first, last), which lie outside this array, before position (an
    // element of this array or one past the last). Grows to exactly the needed count. Answers the
    // address of the first inserted element, or null when the growth fails (array unchanged).
    T* InsertRange(T* position, const T* first, const T* last) {
        uint32_t n = static_cast<uint32_t>(last - first);
        uint32_t index = static_cast<uint32_t>(position - data_);
        if (n > kGrowArrayCapacityMask - size_) {
            GrowArrayReportOverflow(size_ + n, sizeof(T),
                                    IsBorrowed() ? kGrowArrayLineReplaceBorrowed
                                                 : kGrowArrayLineReallocateOwned);
            return nullptr;
        }
        if (size_ + n > capacity()) {
            if (!Reserve(size_ + n)) {
                return nullptr;
            }
        }
        if (n != 0) {
            std::memmove(static_cast<void*>(data_ + index + n), data_ + index, (size_ - index) * sizeof(T));
            std::memcpy(static_cast<void*>(data_ + index), first, n * sizeof(T));
            size_ += n;
        }
        return data_ + index;
    }

    // Sets the size to n; new elements take the fill value. Answers false (array unchanged) when
    // the growth fails.
    bool Resize(uint32_t n, const T& fill = T()) {
        T copy = fill;
        if (capacity() < n && !Reserve(n)) {
            return false;
        }
        for (uint32_t i = size_; i < n; ++i) {
            std::memcpy(static_cast<void*>(data_ + i), &copy, sizeof(T));
        }
        size_ = n;
        return true;
    }

    // Points the array at count elements owned elsewhere. Any owned storage is freed first.
    void BorrowStorage(T* address, uint32_t count) {
        Destroy();
        data_ = address;
        size_ = count;
        capacity_ = (count & kGrowArrayCapacityMask) | kGrowArrayBorrowedBit;
    }

    // Frees owned storage and leaves the array empty; borrowed storage is only forgotten.
    void Destroy() {
        if (data_ != nullptr && !IsBorrowed()) {
            MemorySystem::Deallocate(data_, category_);
        }
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t capacity() const { return capacity_ & kGrowArrayCapacityMask; }
    uint32_t RawCapacity() const { return capacity_; }
    bool IsBorrowed() const { return (capacity_ & kGrowArrayBorrowedBit) != 0; }
    MemCategory category() const { return category_; }
    // Shrinking never fails and never moves storage.
    void Clear() { size_ = 0; }

    T& operator[](uint32_t i) { return data_[i]; }
    const T& operator[](uint32_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

private:
    T* data_ = nullptr;
    MemCategory category_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

static_assert(sizeof(GrowArray<int32_t>) == 16, "GrowArray is {data, category, size, capacity}");

// Sizes an array that a caller refills at once (a query's result, a frame's scratch): the capacity
// grows to size when it is smaller, through a fresh block since the old contents need not survive
// (no copy), and the size becomes size. Borrowed storage is left to its owner. Answers false (array
// unchanged) when the growth fails.
template <class T> bool ResizeScratchArray(GrowArray<T>& array, uint32_t size) {
    if (array.capacity() < size) {
        GrowArray<T> fresh(array.category());
        if (!fresh.Reserve(size)) {
            return false;
        }
        array.Swap(fresh); // the old storage leaves with fresh
    }
    return array.Resize(size);
}
