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
#include "tests/support/pass_drivers.h"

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

inline uint32_t BitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
