#pragma once
// SwappedReadPass: reads the binary form written on a machine of the other byte order; every 2-, 4-
// and 8-byte value is reversed after it is read. Bytes and byte arrays need no reversal.

#include <cstdint>
#include <type_traits>

#include "services/serialization/binary_read_pass.h"
#include "services/serialization/buffered_reader.h"
#include "services/serialization/byte_swap.h"

class SwappedReadPass : public BinaryReadPass<true> {
public:
    explicit SwappedReadPass(BufferedReader& reader, uint32_t transferFlags = 0)
        : BinaryReadPass(reader, transferFlags) {}

    // One scalar value, reversed. Records are read member by member.
    template <class T> void Read(T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "binary reads copy raw bytes");
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "swapped reads take scalars; read records member by member");
        if (reader_.Read(&value, sizeof(T)))
            SwapBytesInPlace(&value, sizeof(T));
    }
    template <class T> void Transfer(T& value) { Read(value); }
    // count values of elementSize (2, 4 or 8) bytes in one block, each reversed.
    bool ReadSwappedArray(void* data, uint32_t count, uint32_t elementSize);
    bool ReadValueArray(void* data, uint32_t count, uint32_t elementSize) {
        return ReadSwappedArray(data, count, elementSize);
    }

    // Two consecutive 32-bit integers, each reversed.
    void ReadIntPair(int32_t& first, int32_t& second) {
        Read(first);
        Read(second);
    }
};
