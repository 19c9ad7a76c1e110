// The stored forms of the effect filters: every field back through every read pass, and the
// places of the fields whose stored order differs from their parameter order.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/audio/effect_filter_test_support.h"
#include "tests/support/pass_drivers.h"

namespace {

// A value of its own for every field, whatever its range: the stored form keeps what it is given.
template <class Effect> void SetDistinctFields(Effect& effect) {
    // Fields are numbered in the order ForEachField visits them, giving 11, 18, 25 and so on.
    // Whole numbers this small convert exactly to and from float, so the reading side can compare
    // without a tolerance.
    int32_t k = 0;
    effect.ForEachField([&](auto& value, const EffectFieldRow&) {
        value = static_cast<std::remove_reference_t<decltype(value)>>(11 + 7 * k++);
    });
}

} // namespace

class EffectFilterSerializationTest : public ScriptSceneTest {};

// Writing and reading go through the same VisitFields, so two fields swapped in both directions
// would still pass here; FieldsSitAtTheirStoredPlaces pins the positions by byte offset.
TEST_F(EffectFilterSerializationTest, EveryReadPassGivesBackEveryField) {
    // The pointer is null and only carries the class: it is used in decltype and must not be
    // dereferenced.
    ForEachEffectClass([&](auto* typed) {
        using Effect = std::remove_pointer_t<decltype(typed)>;
        FilterPtr source = NewFilter(Effect::kTypeId);
        Effect& written = static_cast<Effect&>(*source);
        SetDistinctFields(written);
        const std::vector<uint8_t> bytes =
            WriteWith([&](NativeWritePass& pass) { written.VisitFields(pass); });
        const TypeTree tree =
            SchemaWith([&](SchemaPass& pass) { written.VisitFields(pass); }, Effect::StaticClassName());
        for (ReadPassKind kind : kEveryReadPass) {
            SCOPED_TRACE(std::string(Effect::StaticClassName()) + ", " + ReadPassName(kind));
            // A new target for each pass keeps values read by one pass from hiding a field that
            // the next one skips.
            FilterPtr target = NewFilter(Effect::kTypeId);
            Effect& read = static_cast<Effect&>(*target);
            ASSERT_TRUE(ReadWith(kind, bytes, tree, [&](auto& pass) { read.VisitFields(pass); }));
            // The count restarts so that the k-th field visited must hold the k-th value
            // SetDistinctFields gave; the third, for example, holds 11 + 7 * 2 = 25.
            int32_t k = 0;
            read.ForEachField([&](auto& value, const EffectFieldRow& row) {
                SCOPED_TRACE(row.name);
                EXPECT_EQ(static_cast<float>(value), static_cast<float>(11 + 7 * k++));
            });
        }
    });
}

TEST_F(EffectFilterSerializationTest, FieldsSitAtTheirStoredPlaces) {
    struct Case {
        const char* name;
        TypeId type;
        std::function<void(SoundEffectFilter&)> set;
        size_t offset; // after the base's bytes
        size_t size;   // of the whole stored form after the base
    };
    // A field takes four bytes, so an offset is four times the number of fields stored before it:
    // wetMix at 8 is the third of echo's 16 / 4 = 4 fields. The type must match the class its
    // setter casts to, as the cast is unchecked.
    const Case cases[] = {
        {"echo delay first", EchoEffect::kTypeId, [](auto& f) { static_cast<EchoEffect&>(f).delay = 1234u; },
         0, 16},
        {"echo wet mix before the dry mix", EchoEffect::kTypeId,
         [](auto& f) { static_cast<EchoEffect&>(f).wetMix = 0.125f; }, 8, 16},
        {"echo dry mix last", EchoEffect::kTypeId,
         [](auto& f) { static_cast<EchoEffect&>(f).dryMix = 0.375f; }, 12, 16},
        {"reverb fourth level after room HF", ReverbEffect::kTypeId,
         [](auto& f) { static_cast<ReverbEffect&>(f).fourthLevel = -77.0f; }, 12, 64},
        {"reverb reflections delay after the floats it follows in memory", ReverbEffect::kTypeId,
         [](auto& f) { static_cast<ReverbEffect&>(f).reflectionsDelay = 0.0625f; }, 56, 64},
        {"reverb preset last", ReverbEffect::kTypeId,
         [](auto& f) { static_cast<ReverbEffect&>(f).preset = 9; }, 60, 64},
        {"chorus feedback last", ChorusEffect::kTypeId,
         [](auto& f) { static_cast<ChorusEffect&>(f).feedback = 0.75f; }, 28, 32},
        {"distortion level", DistortionEffect::kTypeId,
         [](auto& f) { static_cast<DistortionEffect&>(f).level = 0.25f; }, 0, 4},
        {"high-pass resonance", HighPassEffect::kTypeId,
         [](auto& f) { static_cast<HighPassEffect&>(f).resonance = 3.5f; }, 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPtr filter = NewFilter(c.type);
        // The filter is written before and after a single change, so the bytes that differ show
        // where that field is stored.
        const std::vector<uint8_t> before =
            WriteWith([&](NativeWritePass& pass) { filter->VisitFields(pass); });
        c.set(*filter);
        const std::vector<uint8_t> after =
            WriteWith([&](NativeWritePass& pass) { filter->VisitFields(pass); });
        // The qualified call skips the override and writes the base's part alone. Its size is
        // measured, so the table's offsets hold however long that part is.
        const size_t base =
            WriteWith([&](NativeWritePass& pass) { filter->SoundEffectFilter::VisitFields(pass); }).size();
        ASSERT_EQ(after.size(), base + c.size) << "4 bytes a field, no alignment";
        for (size_t i = 0; i < after.size(); ++i) {
            const bool inField = i >= base + c.offset && i < base + c.offset + 4;
            if (!inField)
                EXPECT_EQ(after[i], before[i]) << "byte " << i;
        }
        // The new value may share bytes with the old one, so the four are compared as a block:
        // 0.125f is 0x3E000000, three of whose bytes are zero.
        EXPECT_NE(std::memcmp(after.data() + base + c.offset, before.data() + base + c.offset, 4), 0);
    }
}

TEST_F(EffectFilterSerializationTest, TheEchoDelayIsStoredAsAnUnsignedInteger) {
    FilterPtr filter = NewFilter(EchoEffect::kTypeId);
    const TypeTree tree = SchemaWith([&](SchemaPass& pass) { filter->VisitFields(pass); }, "EchoEffect");
    const TypeNode* delay = tree.FindNode("delay");
    ASSERT_NE(delay, nullptr);
    // Both fields take four bytes, so sizes and offsets would be the same for either type; the
    // schema's type names tell them apart.
    EXPECT_EQ(delay->typeName, kTypeNameIntC);
    const TypeNode* decay = tree.FindNode("decayRatio");
    ASSERT_NE(decay, nullptr);
    EXPECT_EQ(decay->typeName, kTypeNameFloat);
}
