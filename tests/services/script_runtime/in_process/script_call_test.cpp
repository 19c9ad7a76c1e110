/*
 * Exercises calls from native code into script methods, against a script runtime bound inside the
 * test process. The fixture registers a type with two native methods, one that records its
 * arguments and one that raises an exception. A ScriptCall is given a method by Init, filled by
 * the Add functions in parameter order, and run by Invoke, which returns the result object or
 * null. The native methods are plain functions, so they report through a global pointer that is
 * set to the fixture's record for the length of each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/script_handle.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_call.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

// What the native methods of the test class saw.
struct Seen {
    void* receiver = nullptr;
    // Each argument is kept as text, so values of different kinds fit in one list and are compared
    // together with their order.
    std::vector<std::string> values;
};
// Valid only between SetUp and TearDown. TakeAll uses it without a check, so it must not be called
// outside a test of this fixture.
Seen* gSeen = nullptr;

// The text returned by the runtime is its own allocation and goes back through its free entry,
// after the copy has been taken. A null result turns into a visible marker, because a std::string
// cannot be built from null.
std::string StringText(void* string) {
    char* text = ScriptEntry<ScriptStringToUtf8Entry>(kScriptSlotStringToUtf8)(string);
    std::string out = text ? text : "<null>";
    ScriptEntry<ScriptTextFreeEntry>(kScriptSlotTextFree)(text);
    return out;
}

// Numbers arrive as pointers to their values, while strings and objects arrive as the object
// pointer itself. That is why only the first two arguments are dereferenced. Returning the fourth
// lets a test check that the result makes its way back.
void* TakeAll(void* receiver, void** arguments, void**) {
    gSeen->receiver = receiver;
    gSeen->values.push_back(std::to_string(*static_cast<float*>(arguments[0])));
    gSeen->values.push_back(std::to_string(*static_cast<int32_t*>(arguments[1])));
    gSeen->values.push_back(StringText(arguments[2]));
    gSeen->values.push_back(arguments[3] ? "object" : "null");
    return arguments[3];
}

void* Raise(void*, void**, void** exception) {
    *exception = ScriptEntry<ScriptExceptionNewEntry>(kScriptSlotExceptionNew)(ScriptRuntimeMainContext(),
                                                                               "the door is locked");
    // A result that is not null and points at nothing usable. Invoke must drop it once an
    // exception is set, and a caller that got it would see a non-null value at once.
    return reinterpret_cast<void*>(1);
}

class ScriptCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unbound runtime.
        ASSERT_TRUE(runtime_.bound());
        gSeen = &seen_;
        const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
        actor_ = ScriptType::Register("Game", "Actor", ScriptType(), 8);
        mode_ = ScriptType::Register("Game", "Mode", ScriptType(), 0, true);
        ASSERT_TRUE(actor_);
        // The order must match the way TakeAll reads its argument array: float, int, string,
        // object.
        const ScriptType takeAllTypes[] = {builtin.floatType, builtin.intType, builtin.stringType,
                                           builtin.baseObjectType};
        takeAll_ = ScriptMethod::Register(actor_, "TakeAll", &TakeAll, 4, takeAllTypes);
        raise_ = ScriptMethod::Register(actor_, "Raise", &Raise, 0, nullptr);
        ASSERT_TRUE(takeAll_);
        ASSERT_TRUE(raise_);
    }
    void TearDown() override { gSeen = nullptr; }

    // Declared first and so destroyed last, which keeps the runtime bound until the handles below
    // are gone.
    ScopedInProcessScriptRuntime runtime_;
    Seen seen_;
    ScriptType actor_;
    ScriptType mode_;
    ScriptMethod takeAll_;
    ScriptMethod raise_;
};

TEST_F(ScriptCallTest, TheEngineTypesAreThereOnceTheRunTimeStarts) {
    const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
    EXPECT_STREQ(builtin.floatType.GetName(), kScriptFloatTypeName);
    EXPECT_STREQ(builtin.intType.GetName(), kScriptInt32TypeName);
    EXPECT_STREQ(builtin.stringType.GetName(), kScriptStringTypeName);
    EXPECT_STREQ(builtin.eventObjectType.GetName(), kScriptEventObjectTypeName);
    EXPECT_STREQ(builtin.baseObjectType.GetNamespace(), kScriptEngineNamespace);
    EXPECT_EQ(ScriptType::Find(kScriptEngineNamespace, kScriptBaseObjectTypeName), builtin.baseObjectType);

    // The unbinding happens in mid-test. Builtin types must then turn null, and lookups must find
    // nothing, even for the type and method that were registered earlier.
    UnbindScriptRuntimeInProcess();
    EXPECT_TRUE(GetScriptBuiltinTypes().floatType.IsNull());
    EXPECT_TRUE(GetScriptBuiltinTypes().baseObjectType.IsNull());
    EXPECT_TRUE(ScriptType::Find("Game", "Actor").IsNull()) << "unbound";
    EXPECT_TRUE(ScriptMethod::Find(actor_, "TakeAll").IsNull()) << "unbound";
}

TEST_F(ScriptCallTest, TypesAnswerDerivationAndKind) {
    const ScriptBuiltinTypes& builtin = GetScriptBuiltinTypes();
    ScriptType hero = ScriptType::Register("Game", "Hero", builtin.baseObjectType, 4);
    EXPECT_TRUE(hero.IsSubclassOf(builtin.baseObjectType));
    // A type counts as a subclass of itself, while the null type below is a subclass of nothing.
    EXPECT_TRUE(hero.IsSubclassOf(hero));
    EXPECT_FALSE(actor_.IsSubclassOf(builtin.baseObjectType));
    EXPECT_FALSE(ScriptType().IsSubclassOf(hero));
    EXPECT_TRUE(mode_.IsEnum());
    EXPECT_FALSE(builtin.intType.IsEnum());
    EXPECT_EQ(ScriptType::Find("Game", "Hero"), hero);
    // The name is taken even though the base differs this time: namespace and name alone decide.
    EXPECT_TRUE(ScriptType::Register("Game", "Hero", ScriptType(), 4).IsNull()) << "names are unique";
}

TEST_F(ScriptCallTest, MethodsAreFoundWithTheirParameters) {
    ScriptMethod found = ScriptMethod::Find(actor_, "TakeAll");
    ASSERT_EQ(found, takeAll_);
    EXPECT_STREQ(found.GetName(), "TakeAll");
    EXPECT_EQ(found.GetParameterCount(), 4);
    EXPECT_EQ(found.GetParameterType(2), GetScriptBuiltinTypes().stringType);
    // Valid indices are 0 to 3, so 4 is the first one out of range and gives a null type.
    EXPECT_TRUE(found.GetParameterType(4).IsNull());
    EXPECT_TRUE(ScriptMethod::Find(actor_, "Missing").IsNull());
    // A null method answers with an empty name and no parameters, so these questions need no check
    // beforehand.
    EXPECT_STREQ(ScriptMethod().GetName(), "");
    EXPECT_EQ(ScriptMethod().GetParameterCount(), 0);
}

TEST_F(ScriptCallTest, ArgumentsOfEveryKindReachTheMethod) {
    void* receiver = ScriptObjectNew(actor_);
    void* object = ScriptObjectNew(GetScriptBuiltinTypes().baseObjectType);
    ScriptCall call;
    call.Init(takeAll_);
    EXPECT_TRUE(call.AddFloat(0.5f));
    EXPECT_TRUE(call.AddInt(-7));
    // The two escaped bytes are one accented letter in UTF-8. Getting them back unchanged shows
    // that the text is converted as UTF-8 in both directions.
    EXPECT_TRUE(call.AddString("caf\xC3\xA9"));
    EXPECT_TRUE(call.AddObject(object));
    EXPECT_EQ(call.Invoke(receiver), object) << "the result object comes back";
    EXPECT_EQ(seen_.receiver, receiver);
    EXPECT_EQ(seen_.values, (std::vector<std::string>{std::to_string(0.5f), "-7", "caf\xC3\xA9", "object"}));

    call.Release();
    EXPECT_EQ(call.GetArgumentCount(), 0);
    EXPECT_TRUE(call.GetMethod().IsNull());
}

TEST_F(ScriptCallTest, ARaisedExceptionIsReportedWithItsText) {
    LogCapture log;
    ScriptCall call;
    call.Init(raise_);
    EXPECT_EQ(call.Invoke(nullptr), nullptr) << "no result from a raising call";
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.CountContaining("the door is locked"), 1u);
    EXPECT_EQ(log.CountContaining("Raise"), 1u);
    EXPECT_EQ(log.Entries()[0].mode, 1);
    EXPECT_TRUE(call.Raised()) << "a null result alone cannot tell a raise from a method without one";
    // The second call also returns null, because TakeAll hands back its null object. Only Raised()
    // separates the two outcomes, and it must not keep the answer of the earlier call.
    call.Init(takeAll_);
    call.AddFloat(1.0f);
    call.AddInt(2);
    call.AddString("three");
    call.AddObject(nullptr);
    call.Invoke(nullptr);
    EXPECT_FALSE(call.Raised());
}

TEST_F(ScriptCallTest, ACallShortOfArgumentsIsRefused) {
    LogCapture log;
    ScriptCall call;
    call.Init(takeAll_);
    // One argument out of four. Invoke has to refuse before it enters TakeAll, which would read
    // entries that were never filled in.
    call.AddFloat(1.0f);
    EXPECT_EQ(call.Invoke(nullptr), nullptr);
    EXPECT_TRUE(seen_.values.empty()) << "the method never ran";
    EXPECT_EQ(log.Count(), 1u);
    // Init starts over.
    call.Init(raise_);
    EXPECT_EQ(call.GetArgumentCount(), 0);
}

TEST_F(ScriptCallTest, AFullCallTakesNoMoreArguments) {
    ScriptCall call;
    call.Init(takeAll_);
    // Adding checks for room and not for type: the first int is accepted although the method's
    // first parameter is a float. The call is never invoked.
    for (int i = 0; i < ScriptCall::kMaxArguments; ++i)
        ASSERT_TRUE(call.AddInt(i));
    EXPECT_FALSE(call.AddInt(99));
    EXPECT_FALSE(call.AddObject(nullptr));
    EXPECT_EQ(call.GetArgumentCount(), ScriptCall::kMaxArguments);
}

TEST_F(ScriptCallTest, ObjectsCarryANativeWordWhereWrappersKeepTheirBackPointer) {
    void* object = ScriptObjectNew(actor_);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(ScriptObjectType(object), actor_);
    EXPECT_EQ(ScriptObjectGetNative(object), nullptr);
    // Only the address of this variable matters, as a recognisable value for the native word.
    int native = 0;
    ScriptObjectSetNative(object, &native);
    EXPECT_EQ(ScriptObjectGetNative(object), &native);
    // The native word and the wrapper's boundObject must be the same storage. If the layout of
    // ScriptWrapper moves, the accessors have to move with it.
    EXPECT_EQ(static_cast<void*>(static_cast<ScriptWrapper*>(object)->boundObject), &native);
    EXPECT_EQ(ScriptObjectNew(GetScriptBuiltinTypes().intType), nullptr) << "value types are not made";
    EXPECT_EQ(ScriptObjectNew(ScriptType()), nullptr);
}

} // namespace
