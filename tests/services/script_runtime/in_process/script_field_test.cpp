/*
 * Checks how fields registered on script types are listed and where their storage lies in an
 * instance. A field that fits wholly inside the instance size is at its offset in the instance
 * data, and one that reaches past the end gets a separate zeroed block for each object. The
 * fixture declares a base type and a derived one in the in-process runtime. The tests then look a
 * field up by name and ask an object for that field's address.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_type.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

// Lamp (12 bytes) derives from Light (8 bytes): Light has intensity at 0 and a flag at 4, Lamp
// adds glow at 8 and a field declared past its instance at 12.
class ScriptFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.bound());
        // The base has to exist first, because its handle is passed on when the derived type is
        // declared.
        light_ = DeclareScriptClass("Game", "Light", 8,
                                    {ScriptFloatField("intensity", 0), ScriptBoolField("on", 4)});
        lamp_ = DeclareScriptClass("Game", "Lamp", 12,
                                   {ScriptFloatField("glow", 8), ScriptFloatField("beyond", 12)}, light_);
        ASSERT_TRUE(light_);
        ASSERT_TRUE(lamp_);
    }

    // The field of that name on the type, with its handle.
    ScriptFieldInfo Field(ScriptType type, const char* name) {
        ScriptFieldInfo info = {};
        for (int32_t i = 0; i < type.GetFieldCount(); ++i) {
            // Walks the type's whole list, inherited fields included, so a base's field can be
            // found through a derived type.
            if (type.GetField(i, info) && strcmp(info.name, name) == 0)
                return info;
        }
        // Marks the test as failed but does not stop it. The caller goes on with an empty record
        // whose field handle is null.
        ADD_FAILURE() << "no field " << name;
        return ScriptFieldInfo{};
    }

    ScopedInProcessScriptRuntime runtime_;
    ScriptType light_;
    ScriptType lamp_;
};

TEST_F(ScriptFieldTest, FieldsAreListedBasesFirstWithWhatWasRegistered) {
    // Two inherited fields and two of its own. The inherited ones take indices 0 and 1.
    ASSERT_EQ(lamp_.GetFieldCount(), 4);
    EXPECT_EQ(light_.GetFieldCount(), 2) << "a base does not see its derived types' fields";
    const char* names[] = {"intensity", "on", "glow", "beyond"};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        ScriptFieldInfo info = {};
        ASSERT_TRUE(lamp_.GetField(i, info));
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_NE(info.field, nullptr);
    }
    // Asked through the derived type, a base's field keeps the offset it was declared with,
    // because the base's part of the instance comes first.
    const ScriptFieldInfo on = Field(lamp_, "on");
    EXPECT_STREQ(on.typeName, kTypeNameBool);
    EXPECT_EQ(on.byteOffset, 4);
    EXPECT_EQ(on.byteSize, 1u);
    // Index 4 is one past the last. A refused GetField must also leave the caller's record alone,
    // which the null handle shows afterwards.
    ScriptFieldInfo untouched = {};
    EXPECT_FALSE(lamp_.GetField(4, untouched));
    EXPECT_FALSE(lamp_.GetField(-1, untouched));
    EXPECT_EQ(untouched.field, nullptr);
}

TEST_F(ScriptFieldTest, FieldsInsideTheInstanceLiveInItsData) {
    void* a = ScriptObjectNew(lamp_);
    void* b = ScriptObjectNew(lamp_);
    ASSERT_NE(a, nullptr);
    auto* data = static_cast<uint8_t*>(ScriptObjectInstanceData(a));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(lamp_.GetInstanceSize(), 12);
    EXPECT_EQ(ScriptObjectFieldAddress(a, Field(lamp_, "intensity").field), data);
    EXPECT_EQ(ScriptObjectFieldAddress(a, Field(lamp_, "on").field), data + 4);
    void* glow = ScriptObjectFieldAddress(a, Field(lamp_, "glow").field);
    EXPECT_EQ(glow, data + 8);
    // Same type and same field, but a different object: the offset is shared and the storage is
    // not.
    EXPECT_NE(ScriptObjectFieldAddress(b, Field(lamp_, "glow").field), glow) << "each instance has its own";
    *static_cast<float*>(glow) = 2.5f;
    // Reading the value back from the raw instance bytes shows that the field address really is a
    // place in the data and not a copy.
    float read = 0.0f;
    memcpy(&read, data + 8, 4);
    EXPECT_EQ(read, 2.5f);
}

TEST_F(ScriptFieldTest, AFieldPastTheInstanceGetsABlockOfItsOwn) {
    void* a = ScriptObjectNew(lamp_);
    void* b = ScriptObjectNew(lamp_);
    auto* data = static_cast<uint8_t*>(ScriptObjectInstanceData(a));
    const ScriptFieldInfo beyond = Field(lamp_, "beyond");
    // Offset 12 plus 4 bytes ends at 16, past the 12-byte instance, so the field cannot be in the
    // data. The distance below is compared as unsigned: a block at a lower address than the data
    // gives a huge number and still counts as outside.
    auto* address = static_cast<uint8_t*>(ScriptObjectFieldAddress(a, beyond.field));
    ASSERT_NE(address, nullptr);
    // Not inside [data, data + size): a binding that tests the distance refuses it.
    EXPECT_GE(static_cast<uintptr_t>(address - data), static_cast<uintptr_t>(lamp_.GetInstanceSize()));
    // The block belongs to the object and lasts between calls. A fresh one on each call would lose
    // the value written at the end of this test.
    EXPECT_EQ(ScriptObjectFieldAddress(a, beyond.field), address) << "the same block on every ask";
    EXPECT_NE(ScriptObjectFieldAddress(b, beyond.field), address);
    float value = -1.0f;
    memcpy(&value, address, 4);
    EXPECT_EQ(value, 0.0f) << "the block starts zeroed";
    // Writing all of it stays inside the block (the sanitizer leg checks every byte).
    const float written = 7.0f;
    memcpy(address, &written, 4);
    EXPECT_EQ(*static_cast<float*>(ScriptObjectFieldAddress(a, beyond.field)), 7.0f);
}

// Offset 6 lies inside the 8 bytes, but 6 + 4 = 10 does not. The decision must look at where the
// field ends, not only where it starts.
TEST_F(ScriptFieldTest, AFieldOverhangingTheEndIsKeptOutsideToo) {
    // Starts inside an 8-byte instance but ends past it: writing it in place would overrun.
    const ScriptType shade = DeclareScriptClass("Game", "Shade", 8, {ScriptFloatField("edge", 6)});
    ASSERT_TRUE(shade);
    void* object = ScriptObjectNew(shade);
    auto* data = static_cast<uint8_t*>(ScriptObjectInstanceData(object));
    auto* edge = static_cast<uint8_t*>(ScriptObjectFieldAddress(object, Field(shade, "edge").field));
    ASSERT_NE(edge, nullptr);
    EXPECT_GE(static_cast<uintptr_t>(edge - data), 8u);
}

// With an instance size of 0 there is no data to point to. Even a one-byte field at offset 0 ends
// past the instance, so it gets a block of its own.
TEST_F(ScriptFieldTest, AnInstanceWithoutStorageHasNoDataButItsFieldsStillHavePlaces) {
    const ScriptType empty = DeclareScriptClass("Game", "Marker", 0, {ScriptByteField("seen", 0)});
    ASSERT_TRUE(empty);
    void* object = ScriptObjectNew(empty);
    EXPECT_EQ(ScriptObjectInstanceData(object), nullptr);
    EXPECT_NE(ScriptObjectFieldAddress(object, Field(empty, "seen").field), nullptr);
}

TEST_F(ScriptFieldTest, AFieldOfAnotherTypeHasNoPlaceInAnObject) {
    void* light = ScriptObjectNew(light_);
    // Lamp's glow is not part of a plain Light, so there is no address to give. An answer of data
    // + 8 would lie just past the light's 8 bytes.
    EXPECT_EQ(ScriptObjectFieldAddress(light, Field(lamp_, "glow").field), nullptr)
        << "a derived type's field";
    // The handle belongs to the field as Light declared it, so it works on a Light even when it
    // was found through Lamp.
    EXPECT_NE(ScriptObjectFieldAddress(light, Field(lamp_, "on").field), nullptr)
        << "its own, listed via Lamp";
    EXPECT_EQ(ScriptObjectFieldAddress(light, nullptr), nullptr);
}

TEST_F(ScriptFieldTest, RegistrationRefusesWhatCannotBeAField) {
    const ScriptType mode = ScriptType::Register("Game", "Mode", ScriptType(), 0, true);
    struct Case {
        const char* label;
        ScriptType type;
        const char* name;
        const char* typeName;
        int32_t offset;
        uint32_t size;
    };
    // Each case has one thing wrong, named by its label. The name "dim" is free on Lamp and a
    // float of 4 bytes at offset 0 is otherwise acceptable, so a refusal comes from the labelled
    // fault.
    const Case cases[] = {
        {"a name the type has", lamp_, "glow", kTypeNameFloat, 0, 4},
        {"a name a base has", lamp_, "intensity", kTypeNameFloat, 0, 4},
        {"a negative offset", lamp_, "dim", kTypeNameFloat, -4, 4},
        {"no size", lamp_, "dim", kTypeNameFloat, 0, 0},
        {"an empty name", lamp_, "", kTypeNameFloat, 0, 4},
        {"no name", lamp_, nullptr, kTypeNameFloat, 0, 4},
        {"no type name", lamp_, "dim", nullptr, 0, 4},
        {"a value type", GetScriptBuiltinTypes().floatType, "dim", kTypeNameFloat, 0, 4},
        {"a string", GetScriptBuiltinTypes().stringType, "dim", kTypeNameFloat, 0, 4},
        {"an enumeration", mode, "dim", kTypeNameFloat, 0, 4},
        {"no type", ScriptType(), "dim", kTypeNameFloat, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.type.RegisterField(c.name, c.typeName, c.offset, c.size), nullptr);
    }
    // The count is the same as after SetUp, so a refused registration leaves no half-made entry
    // behind.
    EXPECT_EQ(lamp_.GetFieldCount(), 4) << "nothing was added";
}

// Uses no fixture, so no runtime is bound here.
TEST(ScriptFieldUnboundTest, EverythingAnswersNothingWhileUnbound) {
    ScriptFieldInfo info = {};
    const ScriptType none;
    EXPECT_EQ(none.GetFieldCount(), 0);
    EXPECT_FALSE(none.GetField(0, info));
    // The pointer is not a script object at all. With nothing bound, these functions must answer
    // null without looking at what it points to.
    EXPECT_EQ(ScriptObjectInstanceData(&info), nullptr);
    EXPECT_EQ(ScriptObjectFieldAddress(&info, &info), nullptr);
}

} // namespace
