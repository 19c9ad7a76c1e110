#pragma once
// NativeReadPass: reads the binary form written by NativeWritePass on a machine of the same byte
// order. Values are taken in place from the reader's window when it holds them (one pointer compare)
// and through BufferedReader::ReadSlow otherwise.

#include <cstdint>
#include <type_traits>

#include "services/serialization/binary_read_pass.h"
#include "services/serialization/buffered_reader.h"

class NativeReadPass : public BinaryReadPass<false> {
public:
    explicit NativeReadPass(BufferedReader& reader, uint32_t transferFlags = 0)
        : BinaryReadPass(reader, transferFlags) {}

    // One value of 1, 2, 4 or 8 bytes (any trivially copyable type).
    template <class T> void Read(T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "binary reads copy raw bytes");
        reader_.Read(&value, sizeof(T));
    }
    template <class T> void Transfer(T& value) { Read(value); }
    // count values of elementSize bytes: one block (SwappedReadPass reverses each value), so
    // visitors shared by both read passes can move arrays of scalars in one call.
    bool ReadValueArray(void* data, uint32_t count, uint32_t elementSize) {
        const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
        if (bytes > reader_.Remaining())
            return reader_.CheckCount(count, elementSize);
        return reader_.ReadBlock(data, static_cast<uint32_t>(bytes));
    }
};
