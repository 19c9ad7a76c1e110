#pragma once
// FixedCapacityArray: N elements held inline in a relocatable record. The record has no count of
// its own; the stored form writes N as the count and the serialization visitors build a temporary
// view {count, data} with count = N.

#include <cstdint>

template <class T, uint32_t N> struct FixedCapacityArray {
    static constexpr uint32_t kCapacity = N;
    T elements[N];

    T& operator[](uint32_t index) { return elements[index]; }
    const T& operator[](uint32_t index) const { return elements[index]; }
    T* data() { return elements; }
    const T* data() const { return elements; }
    static constexpr uint32_t capacity() { return N; }
};
