// Script clips: samples asked from the clip's script through the sound system's shared array.

#include <gtest/gtest.h>

#include <vector>

#include "audio/script_sample_buffers.h"
#include "core/objects/script_wrapper_of.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_method.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "tests/audio/sound_clip_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

// What the script's reader saw, and what it answers: the next values of a running count.
struct ScriptReader {
    // One entry for each call of the reader, in step with the arrays below, so the size of this
    // list is the number of script calls.
    std::vector<uint32_t> lengths;
    std::vector<void*> arrays;
    std::vector<int32_t> positions;
    // Carries on from one call to the next, so a block that is repeated, lost or out of order
    // shows as a jump in the samples.
    float next = 0.0f;
    bool raise = false;
};
// The functions registered as script methods are plain functions with no link to the fixture, so
// they find their state through this pointer. SetUp sets it and TearDown clears it.
ScriptReader* gReader = nullptr;

// Stands in for the script's reader. No sample count is passed: the array's length says how many
// values are wanted, which is why the shared array's length has to be set for each request.
void* ReadAudio(void*, void** arguments, void** exception) {
    void* array = arguments[0];
    const uint32_t length = ScriptEntry<ScriptArrayLengthEntry>(kScriptSlotArrayLength)(array);
    gReader->lengths.push_back(length);
    gReader->arrays.push_back(array);
    // Checked after the call is recorded, so raising calls are counted too, and before the array
    // is written, so its elements stay as they were.
    if (gReader->raise) {
        *exception = ScriptEntry<ScriptExceptionNewEntry>(kScriptSlotExceptionNew)(ScriptRuntimeMainContext(),
                                                                                   "the synthesiser broke");
        return nullptr;
    }
    auto element = ScriptEntry<ScriptArrayElementAddressEntry>(kScriptSlotArrayElementAddress);
    for (uint32_t i = 0; i < length; ++i) {
        *static_cast<float*>(element(array, i)) = gReader->next;
        // A power of two, so the running sum stays exact in a float and the tests can compare with
        // equality: after 4096 steps it is exactly 0.5.
        gReader->next += 1.0f / 8192.0f;
    }
    return nullptr;
}

void* SetAudioPosition(void*, void** arguments, void**) {
    // An integer argument arrives as a pointer to its value, whereas the array in the reader above
    // is the argument itself.
    gReader->positions.push_back(*static_cast<int32_t*>(arguments[0]));
    return nullptr;
}

} // namespace

class SoundClipScriptTest : public SoundClipTest {
protected:
    void SetUp() override {
        SoundClipTest::SetUp();
        ASSERT_TRUE(runtime_.bound());
        // Must be set before a test makes a clip, because making a sample already calls the
        // reader.
        gReader = &reader_;
        const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
        const ScriptType clipType = ScriptType::Register(kScriptEngineNamespace, SoundClip::StaticClassName(),
                                                         builtin.baseObjectType, 0);
        ASSERT_TRUE(clipType);
        // The reader's parameter is an array of floats, so the array type is built from the float
        // type and passed as the signature.
        const ScriptType floats(
            ScriptEntry<ScriptArrayTypeOfEntry>(kScriptSlotArrayTypeOf)(builtin.floatType.Handle(), 1));
        ASSERT_TRUE(ScriptMethod::Register(clipType, "OnAudioRead", &ReadAudio, 1, &floats));
        ASSERT_TRUE(
            ScriptMethod::Register(clipType, "OnAudioSetPosition", &SetAudioPosition, 1, &builtin.intType));
    }
    void TearDown() override {
        // The base goes first, so that a reader call made while it cleans up would still find its
        // state.
        SoundClipTest::TearDown();
        gReader = nullptr;
    }
    // A script sample of frames mono frames, its wrapper made first so that the script is bound.
    SoundClip* ScriptSample(int32_t frames) {
        SoundClip* clip = NewClip();
        EXPECT_NE(ScriptWrapperOf(clip), nullptr);
        EXPECT_TRUE(clip->InitScriptClip("synth", frames, 1, 8000, false, false));
        return clip;
    }

    ScriptReader reader_;
};

TEST_F(SoundClipScriptTest, LongReadsAreServedInSeveralScriptCallsOfTheSharedArray) {
    SoundClip* clip = ScriptSample(5000);
    ASSERT_NE(clip->GetSound(), nullptr);
    // Making the clip has already filled it, so the recorded lengths cover the whole sample before
    // anything is read back. The 5000 frames do not fit in one array and have to be split.
    uint32_t total = 0;
    for (uint32_t length : reader_.lengths) {
        EXPECT_LE(length, static_cast<uint32_t>(kScriptSampleFirstSize));
        total += length;
    }
    EXPECT_EQ(total, 5000u) << "the sample is filled once";
    EXPECT_GE(reader_.lengths.size(), 2u);
    std::vector<float> samples(5000);
    clip->ReadSamples(samples.data(), 5000, 0);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[4096], 4096.0f / 8192.0f) << "the second call continues where the first ended";
    EXPECT_EQ(samples[4999], 4999.0f / 8192.0f);
}

// A sample is read on the thread that makes it while a stream may be reading on the stream thread:
// only streams take the shared array, so the two reads never write one array at once.
TEST_F(SoundClipScriptTest, OnlyStreamsReadThroughTheSharedArray) {
    void* shared = system_->GetScriptSampleBuffers()->GetFirst(kScriptSampleFirstSize);
    ASSERT_NE(shared, nullptr);
    struct Case {
        const char* name;
        bool stream;
    };
    for (const Case& c : {Case{"sample", false}, Case{"stream", true}}) {
        SCOPED_TRACE(c.name);
        reader_.arrays.clear();
        SoundClip* clip = NewClip();
        ASSERT_NE(ScriptWrapperOf(clip), nullptr);
        ASSERT_TRUE(clip->InitScriptClip("synth", 100, 1, 8000, false, c.stream));
        std::vector<float> data(16);
        // Making the clip may itself have called the reader; dropping those entries leaves the one
        // direct call below to be counted.
        reader_.arrays.clear();
        // The last argument is a size in bytes: 64 bytes are the 16 floats of the buffer.
        EXPECT_EQ(SoundClip::ScriptPcmReadCallback(clip->GetSound(), data.data(), 64), kAudioOk);
        ASSERT_EQ(reader_.arrays.size(), 1u);
        EXPECT_EQ(reader_.arrays[0] == shared, c.stream);
    }
}

TEST_F(SoundClipScriptTest, ARaisingScriptLeavesTheDataAndNoBuffersMeanSilence) {
    // Set before the clip is made, since the first reader call happens while the sample is being
    // filled.
    reader_.raise = true;
    LogCapture log;
    SoundClip* clip = ScriptSample(100);
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_GE(log.CountContaining("the synthesiser broke"), 1u);
    // Not zero, so data left alone by a raising script can be told from the silence expected
    // further down.
    std::vector<float> data(16, 0.75f);
    reader_.lengths.clear();
    EXPECT_EQ(SoundClip::ScriptPcmReadCallback(clip->GetSound(), data.data(), 64), kAudioOk);
    EXPECT_EQ(reader_.lengths, std::vector<uint32_t>{16});
    EXPECT_EQ(data[0], 0.75f) << "what the script did not give is left alone";

    // Without the sound system's arrays nothing is asked of the script: the block is silent.
    reader_.lengths.clear();
    GetManagerTable().Set(kManagerSlotSound, nullptr);
    EXPECT_EQ(SoundClip::ScriptPcmReadCallback(clip->GetSound(), data.data(), 64), kAudioOk);
    // Put back straight after the call and before the checks, so that tear-down finds the sound
    // system in its slot again.
    GetManagerTable().Set(kManagerSlotSound, system_);
    EXPECT_TRUE(reader_.lengths.empty());
    // The buffer still held 0.75 from the call before, so the zeros were written by the callback.
    EXPECT_EQ(data, std::vector<float>(16, 0.0f));
}

TEST_F(SoundClipScriptTest, PositionsAreHandedToTheScript) {
    SoundClip* clip = ScriptSample(100);
    ASSERT_NE(clip->GetSound(), nullptr);
    // The last recorded position is compared because making the sample may have sent positions of
    // its own.
    EXPECT_EQ(SoundClip::ScriptPcmSetPositionCallback(clip->GetSound(), 0, 42, kAudioTimeUnitPcm), kAudioOk);
    ASSERT_FALSE(reader_.positions.empty());
    EXPECT_EQ(reader_.positions.back(), 42);
}
