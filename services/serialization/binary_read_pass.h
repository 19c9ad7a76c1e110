#pragma once
// BinaryReadPass: what the two binary read passes share. NativeReadPass reads data written on a
// machine of the same byte order and SwappedReadPass data written on one of the other; they differ
// only in whether a stored value is reversed after it is read. Counts, offsets and references are
// read here in the pass's byte order; the per-value reads (and the native pass's in-place fast
// paths) stay inline in the derived passes.

#include <cstdint>
#include <vector>

#include "services/serialization/buffered_reader.h"
#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"

template <bool Swapped> class BinaryReadPass : public PassBase {
public:
    static constexpr bool kIsReading = true;
    static constexpr bool kIsWriting = false;
    static constexpr bool kSwapsBytes = Swapped;

    BufferedReader& Reader() { return reader_; }
    bool Failed() const { return reader_.Failed(); }

    // Raw bytes as stored: a bulk payload of same-layout elements, or bytes that need no reversal.
    bool ReadBlock(void* data, uint32_t byteCount) { return reader_.ReadBlock(data, byteCount); }
    // A stored element count, checked against the bytes left (count x elementSize must fit) before
    // the caller resizes anything; 0 when the check fails (the reader then fails).
    bool ReadArrayCount(uint32_t& count, uint32_t elementSize);
    void Align() { reader_.Align(); }

    bool OutOfLine() const { return reader_.OutOfLine(); }
    void SetOutOfLine(bool value) { reader_.SetOutOfLine(value); }
    bool AllowsOutOfLine() const { return reader_.AllowsOutOfLine(); }
    // For an array announced as out of line: reads the stored (count, offset), clears the flag and
    // answers the array bytes (count x elementSize) in the out-of-line region; null when empty or
    // bad. The bytes are answered as stored: a swapped reader reverses what it copies.
    const void* ReadOutOfLineArray(uint32_t& count, uint32_t elementSize);

    // One typed reference (a bare ObjectId): the stored pair, mapped through the object store when
    // kTransferMapReferences is set, else its first integer.
    void VisitObjectRefTyped(ObjectId& field);
    // A vector of typed references: the count, checked against the bytes left, then each stored
    // pair. An array announced as out of line hands its bytes to the reader's out-of-line region
    // and leaves the vector as it was. flags is the caller's field flags (kept for symmetry).
    void VisitObjectRefVector(std::vector<ObjectId>& ids, uint32_t flags = 0);

protected:
    BinaryReadPass(BufferedReader& reader, uint32_t transferFlags)
        : PassBase(transferFlags), reader_(reader) {}

    // One stored 32-bit word in the pass's byte order.
    bool ReadWord(uint32_t& word);

    BufferedReader& reader_;
};

extern template class BinaryReadPass<false>;
extern template class BinaryReadPass<true>;
