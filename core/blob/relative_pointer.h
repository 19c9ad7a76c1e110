#pragma once
// RelativePointer: a link inside a relocatable blob. It stores the signed distance from its own
// address to the target, so a blob copied or moved as one block keeps every link; the second word
// caches the target's address for code that reads the blob in place and is refreshed from the
// offset whenever the link is resolved. An offset of 0 means null (a field never points at itself).

#include <cstddef>
#include <cstdint>

template <class T = void> struct RelativePointer {
    int32_t offset = 0;
    T* cache = nullptr;

    bool IsNull() const { return offset == 0; }

    // The target computed from the offset, without touching the cache.
    T* Peek() const {
        if (offset == 0) {
            return nullptr;
        }
        return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + offset);
    }

    // Refreshes the cache from the offset and answers the target (null for offset 0).
    T* Resolve() {
        cache = Peek();
        return cache;
    }

    // Links the field to a target (null clears it) and caches the address.
    void Set(T* target) {
        if (target == nullptr) {
            offset = 0;
            cache = nullptr;
            return;
        }
        offset =
            static_cast<int32_t>(reinterpret_cast<const char*>(target) - reinterpret_cast<const char*>(this));
        cache = target;
    }
};

static_assert(sizeof(RelativePointer<>) == 8, "a relative pointer is two 32-bit words");
static_assert(offsetof(RelativePointer<>, offset) == 0 && offsetof(RelativePointer<>, cache) == 4,
              "offset first, cached address second");
