#pragma once
// NativeWritePass: writes the binary form in this machine's byte order. A value is stored in place
// while cursor + n stays strictly below the writer's window end, else through
// BufferedWriter::WriteSlow.

#include <cstdint>
#include <type_traits>

#include "services/serialization/buffered_writer.h"
#include "services/serialization/pass_base.h"
#include "services/serialization/stored_reference.h"

class NativeWritePass : public PassBase {
public:
    static constexpr bool kIsReading = false;
    static constexpr bool kIsWriting = true;
    static constexpr bool kSwapsBytes = false;

    explicit NativeWritePass(BufferedWriter& writer, uint32_t transferFlags = 0)
        : PassBase(transferFlags), writer_(writer) {}

    BufferedWriter& Writer() { return writer_; }
    bool Failed() const { return writer_.Failed(); }

    template <class T> void Write(const T& value) {
        static_assert(std::is_trivially_copyable<T>::value, "binary writes copy raw bytes");
        writer_.Write(&value, sizeof(T));
    }
    template <class T> void Transfer(T& value) { Write(value); }
    void WriteBlock(const void* data, uint32_t byteCount) { writer_.WriteBlock(data, byteCount); }
    void Align() { writer_.Align(); }

    // Writes an array out of line: the (count, offset) pair goes into the stream, the bytes into the
    // writer's out-of-line region. Readers take it with ReadOutOfLineArray once the class has set
    // their out-of-line flag.
    void WriteOutOfLineArray(const void* data, uint32_t count, uint32_t elementSize);

    // One typed reference (a bare ObjectId): mapped to {file id, path id} through the object store
    // when kTransferMapReferences is set, else written as (id, 0).
    void WriteObjectRef(ObjectId id);

private:
    BufferedWriter& writer_;
};

// The free form of NativeWritePass::WriteObjectRef.
inline void WriteObjectRef(const ObjectId& field, NativeWritePass& pass) {
    pass.WriteObjectRef(field);
}
