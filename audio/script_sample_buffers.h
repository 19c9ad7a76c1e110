#pragma once
// ScriptSampleBuffers: the sound system's two script float arrays, reused by every script audio
// callback so that no script array is allocated per audio block. The first (4096 floats) serves
// script-fed sound clips, the second (one DSP block of the widest channel layout) script DSP units.
//
//   void* samples = buffers->GetFirst(count); // same storage, length set to count
//
// Made at sound start-up, destroyed at shutdown. The arrays are shared without a lock.

#include <cstdint>

inline constexpr int32_t kScriptSampleFirstSize = 4096;

class ScriptSampleBuffers {
public:
    ScriptSampleBuffers(int32_t firstSize, int32_t secondSize);
    ~ScriptSampleBuffers();
    ScriptSampleBuffers(const ScriptSampleBuffers&) = delete;
    ScriptSampleBuffers& operator=(const ScriptSampleBuffers&) = delete;

    // The array with its length set to count (at most the size it was made with). Null when the
    // array could not be made, or count is beyond its size.
    void* GetFirst(int32_t count);
    void* GetSecond(int32_t count);
    int32_t FirstSize() const { return firstSize_; }
    int32_t SecondSize() const { return secondSize_; }
    // Both arrays exist.
    bool IsValid() const;

private:
    void* first_ = nullptr;    // a script float array
    uint32_t firstHandle_ = 0; // keeps it alive
    int32_t firstSize_ = 0;
    void* second_ = nullptr;
    uint32_t secondHandle_ = 0;
    int32_t secondSize_ = 0;
};
