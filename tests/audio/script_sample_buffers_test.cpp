/*
 * Checks that a ScriptSampleBuffers object serves requests by changing the length of two arrays it
 * already holds, instead of making new ones. The first two tests bring up an in-process script
 * runtime before they construct the buffers, and the last leaves it out to show that the getters
 * then return null. A count within the size given to the constructor returns the same array at
 * that length, while a count outside it returns null.
 */
#include "audio/script_sample_buffers.h"

#include <gtest/gtest.h>

#include "services/script_runtime/script_array.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

constexpr int32_t kSecondSize = 1024 * 8;

TEST(ScriptSampleBuffers, LengthsFollowTheRequestOnTheSameStorage) {
    ScopedInProcessScriptRuntime runtime;
    ASSERT_TRUE(runtime.bound());
    ScriptSampleBuffers buffers(kScriptSampleFirstSize, kSecondSize);
    ASSERT_TRUE(buffers.IsValid());

    void* first = buffers.GetFirst(kScriptSampleFirstSize);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ScriptArrayLength(first), static_cast<uint32_t>(kScriptSampleFirstSize));
    float* samples = static_cast<float*>(ScriptArrayElements(first));
    ASSERT_NE(samples, nullptr);
    // Index 99 is the last element inside the later request for 100, so it can be read again after
    // the length has gone down to 1 and 0.
    samples[99] = 0.75f;

    struct Case {
        const char* label;
        int32_t count;
    };
    const Case cases[] = {
        {"shorter", 100}, {"shorter still", 1}, {"restored", kScriptSampleFirstSize}, {"empty", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(buffers.GetFirst(c.count), first) << "the one array, never a new one";
        EXPECT_EQ(ScriptArrayLength(first), static_cast<uint32_t>(c.count));
    }
    buffers.GetFirst(100);
    EXPECT_EQ(ScriptArrayElements(first), samples);
    EXPECT_EQ(samples[99], 0.75f) << "shortening keeps the data";

    void* second = buffers.GetSecond(1024 * 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(ScriptArrayLength(second), 2048u);
    EXPECT_EQ(buffers.GetSecond(kSecondSize), second);
}

TEST(ScriptSampleBuffers, ACountBeyondTheMadeSizeGetsNothing) {
    ScopedInProcessScriptRuntime runtime;
    ScriptSampleBuffers buffers(kScriptSampleFirstSize, kSecondSize);
    void* first = buffers.GetFirst(512);
    ASSERT_NE(first, nullptr);
    // One step past each end of the range; a count of 0 is accepted in the test above.
    EXPECT_EQ(buffers.GetFirst(kScriptSampleFirstSize + 1), nullptr);
    EXPECT_EQ(buffers.GetFirst(-1), nullptr);
    EXPECT_EQ(buffers.GetSecond(kSecondSize + 1), nullptr);
    EXPECT_EQ(ScriptArrayLength(first), 512u) << "a refused request leaves the length alone";
}

TEST(ScriptSampleBuffers, WithoutTheRunTimeThereAreNoArrays) {
    ScriptSampleBuffers buffers(kScriptSampleFirstSize, kSecondSize);
    EXPECT_FALSE(buffers.IsValid());
    EXPECT_EQ(buffers.GetFirst(16), nullptr);
    EXPECT_EQ(buffers.GetSecond(16), nullptr);
    // The size comes from the constructor's argument, so it is reported even with no array behind
    // it.
    EXPECT_EQ(buffers.FirstSize(), kScriptSampleFirstSize);
}

} // namespace
