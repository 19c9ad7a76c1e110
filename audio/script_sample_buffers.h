#pragma once
// ScriptSampleBuffers: the sound system's two script float arrays, reused by every script audio
// callback so that no script array is allocated per audio block. The first (4096 floats) serves
// script-fed sound clips, the second (one DSP block of the widest channel layout) script DSP units.
//
//   void* samples = buffers->GetFirst(count); // same storage, length set to count
//
// Made at sound start-up, destroyed at shutdown. Each array is used by one library thread only (the
// first by the stream thread, the second by the mixer's), so neither takes a lock.

#include <cstdint>

inline constexpr int32_t kScriptSampleFirstSize = 4096;

// One script float array made at its largest size and held alive by a handle; Get shortens or
// restores it in place.
class ScriptFloatArray {
public:
    explicit ScriptFloatArray(int32_t size);
    ~ScriptFloatArray();
    ScriptFloatArray(const ScriptFloatArray&) = delete;
    ScriptFloatArray& operator=(const ScriptFloatArray&) = delete;

    // The array with its length set to count (at most its size); null when it could not be made or
    // count is beyond its size.
    void* Get(int32_t count);
    // The size asked for, made or not.
    int32_t Size() const { return size_; }
    bool IsValid() const { return array_ != nullptr; }

private:
    void* array_ = nullptr;
    uint32_t handle_ = 0;
    int32_t size_ = 0;
};

class ScriptSampleBuffers {
public:
    ScriptSampleBuffers(int32_t firstSize, int32_t secondSize);
    ScriptSampleBuffers(const ScriptSampleBuffers&) = delete;
    ScriptSampleBuffers& operator=(const ScriptSampleBuffers&) = delete;

    // The array with its length set to count (at most the size it was made with). Null when the
    // array could not be made, or count is beyond its size.
    void* GetFirst(int32_t count) { return first_.Get(count); }
    void* GetSecond(int32_t count) { return second_.Get(count); }
    int32_t FirstSize() const { return first_.Size(); }
    int32_t SecondSize() const { return second_.Size(); }
    // Both arrays exist.
    bool IsValid() const { return first_.IsValid() && second_.IsValid(); }

private:
    ScriptFloatArray first_;
    ScriptFloatArray second_;
};
