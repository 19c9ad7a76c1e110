#pragma once
// Drivers of the serialization passes over memory, for the stored-form tests of any class or
// record: write, describe, read back in either byte order.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "services/serialization/serialization.h"

// visit(pass) runs the object's member for the pass.
template <class Visit> std::vector<uint8_t> WriteWith(Visit visit, uint32_t flags = 0) {
    BufferedWriter writer;
    writer.OpenMemory(64);
    NativeWritePass pass(writer, flags);
    visit(pass);
    EXPECT_FALSE(writer.Failed());
    return writer.TakeData();
}

template <class Visit> TypeTree SchemaWith(Visit visit, const char* rootName = "Root") {
    TypeTree tree;
    SchemaPass pass(tree, rootName);
    visit(pass);
    EXPECT_TRUE(pass.Finish());
    return tree;
}

// Runs a native read (or, with swapped, a read of the bytes in the other byte order) and answers
// whether the reader stayed sound and consumed every byte.
template <class Visit> bool ReadNativeWith(const std::vector<uint8_t>& bytes, Visit visit) {
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "test stream");
    NativeReadPass pass(reader);
    visit(pass);
    return !reader.Failed() && reader.Remaining() == 0;
}

template <class Visit> bool ReadSwappedWith(const std::vector<uint8_t>& bytes, Visit visit) {
    BufferedReader reader;
    reader.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), "test stream");
    SwappedReadPass pass(reader);
    visit(pass);
    return !reader.Failed() && reader.Remaining() == 0;
}

// The bytes converted to the other byte order along the schema (which must describe them).
inline std::vector<uint8_t> OtherByteOrder(const TypeTree& tree, std::vector<uint8_t> bytes) {
    EXPECT_TRUE(tree.Validate(bytes.data(), static_cast<uint32_t>(bytes.size()), false))
        << "the schema does not describe the written bytes";
    EXPECT_TRUE(tree.ConvertByteOrder(bytes.data(), static_cast<uint32_t>(bytes.size()), false));
    return bytes;
}

// A tolerant read of the bytes described by tree (stored in the other byte order with
// kTransferOtherByteOrder); answers whether the pass stayed sound.
template <class Visit>
bool ReadTolerantWith(std::vector<uint8_t> bytes, const TypeTree& tree, uint32_t flags, Visit visit) {
    TolerantReadPass pass(tree, &tree, bytes.data(), static_cast<uint32_t>(bytes.size()), flags,
                          "test stream");
    visit(pass);
    return !pass.Failed();
}

// The four ways a stored form is read back: natively, swapped (the bytes converted along the
// schema first) and tolerantly in either byte order.
enum class ReadPassKind { kNative, kSwapped, kTolerantNative, kTolerantOther };
inline constexpr ReadPassKind kEveryReadPass[] = {ReadPassKind::kNative, ReadPassKind::kSwapped,
                                                  ReadPassKind::kTolerantNative,
                                                  ReadPassKind::kTolerantOther};

inline const char* ReadPassName(ReadPassKind kind) {
    switch (kind) {
    case ReadPassKind::kNative:
        return "native";
    case ReadPassKind::kSwapped:
        return "swapped";
    case ReadPassKind::kTolerantNative:
        return "tolerant, native order";
    case ReadPassKind::kTolerantOther:
        return "tolerant, other order";
    }
    return "";
}

// Natively written bytes, described by tree, read by one kind of pass; visit is called with the pass
// (a generic lambda: [&](auto& pass) { object.VisitFields(pass); }).
template <class Visit>
bool ReadWith(ReadPassKind kind, const std::vector<uint8_t>& bytes, const TypeTree& tree, Visit visit) {
    switch (kind) {
    case ReadPassKind::kNative:
        return ReadNativeWith(bytes, visit);
    case ReadPassKind::kSwapped:
        return ReadSwappedWith(OtherByteOrder(tree, bytes), visit);
    case ReadPassKind::kTolerantNative:
        return ReadTolerantWith(bytes, tree, 0, visit);
    case ReadPassKind::kTolerantOther:
        return ReadTolerantWith(OtherByteOrder(tree, bytes), tree, kTransferOtherByteOrder, visit);
    }
    return false;
}
