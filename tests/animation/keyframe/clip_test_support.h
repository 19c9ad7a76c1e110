#pragma once
// Stream builders and pass drivers shared by the clip tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "animation/keyframe/keyframe_clip.h"
#include "core/entities/transform_component.h"
#include "services/serialization/serialization.h"
#include "tests/animation/keyframe/curve_test_support.h"

// Gives the clip a ramp curve over [start, stop] (a float on its entity's transform) and an event
// calling the script method at each of the times.
inline void FillRampClip(KeyframeClip& clip, float start, float stop, std::initializer_list<float> eventTimes,
                         const char* method) {
    const FloatKeyCurve ramp = MakeFloatCurve({FloatKey(start, 0.0f), FloatKey(stop, 1.0f)});
    clip.SetCurveByProperty("", TransformComponent::kTypeId, ObjectRef(), "blend", &ramp);
    for (float t : eventTimes) {
        ClipEvent event;
        event.time = t;
        event.functionName = method;
        clip.InsertEvent(event);
    }
}

// Builds an expected byte stream in this machine's byte order; alignment counts from the start.
class ByteBuilder {
public:
    ByteBuilder& U32(uint32_t v) { return Raw(&v, 4); }
    ByteBuilder& I32(int32_t v) { return Raw(&v, 4); }
    ByteBuilder& F32(float v) { return Raw(&v, 4); }
    ByteBuilder& U8(uint8_t v) { return Raw(&v, 1); }
    ByteBuilder& Floats(std::initializer_list<float> values) {
        for (float v : values)
            F32(v);
        return *this;
    }
    ByteBuilder& Repeat(float v, int n) {
        for (int i = 0; i < n; ++i)
            F32(v);
        return *this;
    }
    ByteBuilder& Bytes(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values)
            U8(v);
        return *this;
    }
    // A string: its byte count, the bytes, then alignment.
    ByteBuilder& Str(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        Raw(s.data(), static_cast<uint32_t>(s.size()));
        return Align();
    }
    ByteBuilder& Align() {
        while (bytes_.size() % 4 != 0)
            bytes_.push_back(0);
        return *this;
    }
    ByteBuilder& Raw(const void* data, uint32_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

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

inline uint32_t BitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
