#pragma once
// SwappedReadPass: reads the binary form written on a machine of the other byte order; every 2-, 4-
// and 8-byte value is reversed after it is read. Bytes and byte arrays need no reversal.

#include <cstdint>
#include <type_traits>

#include "services/serialization/buffered_reader.h"
#include "services/serialization/byte_swap.h"
#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"

class SwappedReadPass : public PassBase {
public:
    static constexpr bool kIsReading = true;
    static constexpr bool kIsWriting = false;
    static constexpr bool kSwapsBytes = true;

    explicit SwappedReadPass(BufferedReader& reader, uint32_t transferFlags = 0)
        : PassBase(transferFlags), reader_(reader) {}

    BufferedReader& Reader() { return reader_; }
    bool Failed() const { return reader_.Failed(); }

    // One scalar value, reversed. Records are read member by member.
    template <class T> void Read(T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "binary reads copy raw bytes");
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "swapped reads take scalars; read records member by member");
        if (reader_.Read(&value, sizeof(T)))
            SwapBytesInPlace(&value, sizeof(T));
    }
    template <class T> void Transfer(T& value) { Read(value); }
    // Raw bytes, not reversed (byte arrays, characters).
    bool ReadBlock(void* data, uint32_t byteCount) { return reader_.ReadBlock(data, byteCount); }
    // count values of elementSize (2, 4 or 8) bytes in one block, each reversed.
    bool ReadSwappedArray(void* data, uint32_t count, uint32_t elementSize);
    bool ReadValueArray(void* data, uint32_t count, uint32_t elementSize) {
        return ReadSwappedArray(data, count, elementSize);
    }
    // A stored element count (reversed), checked like NativeReadPass::ReadArrayCount.
    bool ReadArrayCount(uint32_t& count, uint32_t elementSize);
    void Align() { reader_.Align(); }

    bool OutOfLine() const { return reader_.OutOfLine(); }
    void SetOutOfLine(bool value) { reader_.SetOutOfLine(value); }
    bool AllowsOutOfLine() const { return reader_.AllowsOutOfLine(); }
    // As NativeReadPass::ReadOutOfLineArray; the count and the offset are reversed. The bytes are
    // returned as stored: the caller reverses what it copies.
    const void* ReadOutOfLineArray(uint32_t& count, uint32_t elementSize);

    // One typed reference (a bare ObjectId), both integers reversed.
    void VisitObjectRefTyped(ObjectId& field);
    // Two consecutive 32-bit integers, each reversed.
    void ReadIntPair(int32_t& first, int32_t& second) {
        Read(first);
        Read(second);
    }

private:
    BufferedReader& reader_;
};
