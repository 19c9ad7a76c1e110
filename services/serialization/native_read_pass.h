#pragma once
// NativeReadPass: reads the binary form written by NativeWritePass on a machine of the same byte
// order. Values are taken in place from the reader's window when it holds them (one pointer compare)
// and through BufferedReader::ReadSlow otherwise.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "services/serialization/buffered_reader.h"
#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"

class NativeReadPass : public PassBase {
public:
    static constexpr bool kIsReading = true;
    static constexpr bool kIsWriting = false;
    static constexpr bool kSwapsBytes = false;

    explicit NativeReadPass(BufferedReader& reader, uint32_t transferFlags = 0)
        : PassBase(transferFlags), reader_(reader) {}

    BufferedReader& Reader() { return reader_; }
    bool Failed() const { return reader_.Failed(); }

    // One value of 1, 2, 4 or 8 bytes (any trivially copyable type).
    template <class T> void Read(T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "binary reads copy raw bytes");
        reader_.Read(&value, sizeof(T));
    }
    template <class T> void Transfer(T& value) { Read(value); }
    // A bulk payload read as it is stored (arrays of same-layout elements).
    bool ReadBlock(void* data, uint32_t byteCount) { return reader_.ReadBlock(data, byteCount); }
    // count values of elementSize bytes: one block (SwappedReadPass reverses each value), so
    // visitors shared by both read passes can move arrays of scalars in one call.
    bool ReadValueArray(void* data, uint32_t count, uint32_t elementSize) {
        const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
        if (bytes > reader_.Remaining())
            return reader_.CheckCount(count, elementSize);
        return reader_.ReadBlock(data, static_cast<uint32_t>(bytes));
    }
    // A stored element count, checked against the bytes left (count x elementSize must fit) before
    // the caller resizes anything; 0 when the check fails (the reader then fails).
    bool ReadArrayCount(uint32_t& count, uint32_t elementSize);
    void Align() { reader_.Align(); }

    bool OutOfLine() const { return reader_.OutOfLine(); }
    void SetOutOfLine(bool value) { reader_.SetOutOfLine(value); }
    bool AllowsOutOfLine() const { return reader_.AllowsOutOfLine(); }
    // For an array announced as out of line: reads the stored (count, offset), clears the flag and
    // answers the array bytes (count x elementSize) in the out-of-line region; null when empty or bad.
    const void* ReadOutOfLineArray(uint32_t& count, uint32_t elementSize);

    // One typed reference (a bare ObjectId): the stored pair, mapped through the object store when
    // kTransferMapReferences is set, else its first integer.
    void VisitObjectRefTyped(ObjectId& field);

private:
    BufferedReader& reader_;
};
