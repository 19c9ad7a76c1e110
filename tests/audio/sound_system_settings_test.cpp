// The sound system's stored settings in every pass.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sound_system.h"
#include "core/objects/object_registry.h"
#include "core/serialization/field_visitors.h"
#include "tests/support/pass_drivers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The six settings as a sound system stores them, by field name and stored type.
struct StoredLeaf {
    const char* name;
    const char* typeName;
    uint32_t flags;
};
// The two integers have different type names, TypeNameIntB for the speaker mode and kTypeNameIntA
// for the reserved one. The tolerant reads below depend on this difference.
const StoredLeaf kLeaves[] = {
    {"masterVolume", kTypeNameFloat, 0x800}, {"rolloffScale", kTypeNameFloat, 0},
    {"reservedFloat", kTypeNameFloat, 0},    {"dopplerScale", kTypeNameFloat, 0},
    {"speakerMode", TypeNameIntB(), 0},      {"reservedInt", kTypeNameIntA, 0},
};

// Made directly, without the fixture: storing and reading settings needs neither a scene nor a
// running library.
SoundSystem* NewSound() {
    return CreateSoundSystem(kMemCategoryGlobalNew, 0);
}

// These objects are freed through DestroyObject, not delete. Holding them in a SoundPtr also frees
// them when an ASSERT leaves the test early.
struct SoundDeleter {
    void operator()(SoundSystem* sound) const { DestroyObject(sound); }
};
using SoundPtr = std::unique_ptr<SoundSystem, SoundDeleter>;

// All six values differ, so two fields swapped in a pass show up. The speaker mode also differs
// from the stereo of a new sound system, so a request that is never read back is noticed.
void SetDistinctValues(SoundSystem& sound) {
    sound.masterVolume = 0.5f;
    sound.rolloffScale = 2.0f;
    sound.reservedFloatSetting = -3.0f;
    sound.dopplerScale = 4.5f;
    sound.requestedSpeakerMode = kAudioSpeakerMode5Point1;
    sound.reservedIntSetting = -7;
}

// The index counts words, not bytes: index 5 reads bytes 20 to 23. T must be four bytes long, and
// the copy avoids reading through a misaligned pointer.
template <class T> T WordAt(const Bytes& bytes, size_t index) {
    T value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

TEST(SoundSystemSettings, TheNativeWriteStoresSixWordsInOrder) {
    SoundPtr sound(NewSound());
    SetDistinctValues(*sound);
    const Bytes bytes = WriteWith([&](NativeWritePass& pass) { sound->VisitFields(pass); });
    // Six values of four bytes, with no names, padding or header between them.
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(WordAt<float>(bytes, 0), 0.5f);
    EXPECT_EQ(WordAt<float>(bytes, 1), 2.0f);
    EXPECT_EQ(WordAt<float>(bytes, 2), -3.0f);
    EXPECT_EQ(WordAt<float>(bytes, 3), 4.5f);
    EXPECT_EQ(WordAt<int32_t>(bytes, 4), kAudioSpeakerMode5Point1);
    EXPECT_EQ(WordAt<int32_t>(bytes, 5), -7);
}

TEST(SoundSystemSettings, TheSchemaNamesSixFourByteLeavesInTheClassTop) {
    SoundPtr sound(NewSound());
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { sound->VisitFields(pass); }, "SoundSystem");
    for (const StoredLeaf& leaf : kLeaves) {
        SCOPED_TRACE(leaf.name);
        const TypeNode* node = tree.FindNode(leaf.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->typeName, leaf.typeName);
        EXPECT_EQ(node->byteSize, 4);
        EXPECT_EQ(node->flags, leaf.flags);
    }
    // The stored order is the order of the leaves (the empty class tops hold no data).
    std::vector<std::string> names;
    // Nodes that only group others, and leaves of size zero, are passed over.
    for (const TypeNode& node : tree.Nodes()) {
        if (node.IsLeaf() && node.byteSize != 0)
            names.push_back(node.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"masterVolume", "rolloffScale", "reservedFloat",
                                               "dopplerScale", "speakerMode", "reservedInt"}));
}

TEST(SoundSystemSettings, EveryReadPassGivesBackWhatWasWritten) {
    SoundPtr written(NewSound());
    SetDistinctValues(*written);
    const Bytes bytes = WriteWith([&](NativeWritePass& pass) { written->VisitFields(pass); });
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { written->VisitFields(pass); }, "SoundSystem");
    for (ReadPassKind kind : kEveryReadPass) {
        SCOPED_TRACE(ReadPassName(kind));
        // A new object for each pass, so that values read by the one before cannot hide a failure.
        SoundPtr read(NewSound());
        // The lambda is generic because the read kinds hand it passes of different types.
        ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { read->VisitFields(pass); }));
        EXPECT_EQ(read->masterVolume, 0.5f);
        EXPECT_EQ(read->rolloffScale, 2.0f);
        EXPECT_EQ(read->reservedFloatSetting, -3.0f);
        EXPECT_EQ(read->dopplerScale, 4.5f);
        EXPECT_EQ(read->requestedSpeakerMode, kAudioSpeakerMode5Point1);
        EXPECT_EQ(read->reservedIntSetting, -7);
        // The applied mode keeps its stereo default: reading the settings does not change what is
        // in use.
        EXPECT_EQ(read->appliedSpeakerMode, kAudioSpeakerModeStereo) << "only the request is stored";
    }
}

// Older settings: the speaker mode stored as a plain int and no reserved fields.
struct OlderSettings {
    float masterVolume = 0.25f;
    float rolloffScale = 3.0f;
    float dopplerScale = 0.5f;
    int32_t speakerMode = kAudioSpeakerModeQuad;

    // Must list the same fields in the same order as the native write below. The bytes carry no
    // names, so the tree alone says that bytes 0 to 3 are dopplerScale and 4 to 7 masterVolume.
    // The order differs from today's on purpose, so that a read by position would give wrong
    // values.
    void VisitFields(SchemaPass& pass) {
        VisitClassTop(pass, "GlobalManagerBase", this, [] {});
        VisitClassTop(pass, "SoundSystem", this, [&] {
            VisitSchemaLeaf(pass, "dopplerScale", kTypeNameFloat, &dopplerScale, 4);
            VisitSchemaLeaf(pass, "masterVolume", kTypeNameFloat, &masterVolume, 4);
            // The type name differs from the one that SoundSystem stores for this field, so a read
            // needs a converter.
            VisitSchemaLeaf(pass, "speakerMode", kTypeNameIntA, &speakerMode, 4);
            VisitSchemaLeaf(pass, "rolloffScale", kTypeNameFloat, &rolloffScale, 4);
        });
    }
    void VisitFields(NativeWritePass& pass) {
        pass.Write(dopplerScale);
        pass.Write(masterVolume);
        pass.Write(speakerMode);
        pass.Write(rolloffScale);
    }
};

class SoundSystemTolerantRead : public testing::Test {
protected:
    // The registration outlives a test. Setting it to null keeps the converter from the test that
    // expects none, whichever runs first.
    void TearDown() override { RegisterTolerantConverter(kTypeNameIntA, TypeNameIntB(), nullptr); }
};

TEST_F(SoundSystemTolerantRead, MatchesByNameConvertsOtherTypesAndKeepsMissingFields) {
    // The converter reads through the pass instead of copying bytes, so it works for both byte
    // orders below.
    RegisterTolerantConverter(kTypeNameIntA, TypeNameIntB(), [](void* target, TolerantReadPass& pass) {
        pass.ReadInt32(*static_cast<int32_t*>(target));
    });
    OlderSettings older;
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { older.VisitFields(pass); }, "SoundSystem");
    const Bytes bytes = WriteWith([&](NativeWritePass& pass) { older.VisitFields(pass); });
    for (bool otherOrder : {false, true}) {
        SCOPED_TRACE(otherOrder ? "other byte order" : "native byte order");
        SoundPtr sound(NewSound());
        // Neither reserved field is in the older data. The value 9 tells a field left alone from
        // one reset to zero.
        sound->reservedFloatSetting = 9.0f;
        sound->reservedIntSetting = 9;
        // The swapped bytes and the flag go together: either one alone would give garbled values.
        ASSERT_TRUE(ReadTolerantWith(otherOrder ? OtherByteOrder(tree, bytes) : bytes, tree,
                                     otherOrder ? kTransferOtherByteOrder : 0u,
                                     [&](TolerantReadPass& pass) { sound->VisitFields(pass); }));
        EXPECT_EQ(sound->masterVolume, 0.25f);
        EXPECT_EQ(sound->rolloffScale, 3.0f);
        EXPECT_EQ(sound->dopplerScale, 0.5f);
        EXPECT_EQ(sound->requestedSpeakerMode, kAudioSpeakerModeQuad) << "through the converter";
        EXPECT_EQ(sound->reservedFloatSetting, 9.0f) << "missing: left as it was";
        EXPECT_EQ(sound->reservedIntSetting, 9);
    }
}

TEST_F(SoundSystemTolerantRead, WithoutAConverterAFieldOfAnotherTypeKeepsItsValue) {
    OlderSettings older;
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { older.VisitFields(pass); }, "SoundSystem");
    const Bytes bytes = WriteWith([&](NativeWritePass& pass) { older.VisitFields(pass); });
    SoundPtr sound(NewSound());
    ASSERT_TRUE(ReadTolerantWith(bytes, tree, 0, [&](TolerantReadPass& pass) { sound->VisitFields(pass); }));
    // The data holds quad, so stereo here is the new object's own value. Skipping this field does
    // not fail the read, and masterVolume still arrives.
    EXPECT_EQ(sound->requestedSpeakerMode, kAudioSpeakerModeStereo);
    EXPECT_EQ(sound->masterVolume, 0.25f);
}

} // namespace
