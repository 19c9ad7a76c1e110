/*
 * Drives the script run time library through its numbered entry slots and checks what each entry
 * answers. The fixture binds the library for each test, fetches the main context and the built-in
 * types, then registers a small class hierarchy with three native methods. The tests fetch entries
 * as typed function pointers and call them with those opaque pointers; invoking a method makes the
 * library call back into the fixture's static functions. Binding has to come before an entry is
 * looked up, and the pointers are used only until TearDown unbinds the run time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/windows/file_paths.h"
#include "platform/windows/script_runtime_binder.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"

namespace {

// A null slot is recorded as a test failure with its number, but the null is still returned, so a
// caller that goes on to call it crashes after the report. The native callbacks and the worker
// threads below use ScriptEntry directly instead.
template <class Function> Function Entry(int slot) {
    Function f = ScriptEntry<Function>(slot);
    EXPECT_NE(f, nullptr) << slot;
    return f;
}

// A bound, started run time with one script class: Counter (derived from Base) with Add(float,
// int), Fail(string), Touch() and an enumeration Mode.
class ScriptRuntimeLibraryTest : public ::testing::Test {
protected:
    // The order is fixed by what each step needs: parents before derived types, and types before
    // the methods that take them as owner or parameter. A failed ASSERT here makes gtest skip the
    // test body, while TearDown still runs.
    void SetUp() override {
        CoreString exe = GetExecutablePath();
        // The library is looked for beside the test executable, so the working directory does not
        // matter: C:/out/tests.exe gives C:/out/lodestar_script_runtime.dll. The search is for a
        // forward slash, so the path must use that separator.
        const CoreString library = exe.substr(0, exe.rfind('/')) + "/lodestar_script_runtime.dll";
        ASSERT_TRUE(BindScriptRuntime(0, CoreString("root"), library, 0, 0));
        context_ = ScriptRuntimeMainContext();
        auto builtin = Entry<ScriptTypeBuiltinEntry>(kScriptSlotTypeBuiltin);
        floatType_ = builtin(kScriptBuiltinFloat);
        intType_ = builtin(kScriptBuiltinInt32);
        stringType_ = builtin(kScriptBuiltinString);
        auto registerType = Entry<ScriptTypeRegisterEntry>(kScriptSlotTypeRegister);
        base_ = registerType("Game", "Base", nullptr, 16, 0);
        counter_ = registerType("Game", "Counter", base_, 24, 0);
        mode_ = registerType("Game", "Mode", nullptr, 0, kScriptTypeFlagEnum);
        ASSERT_NE(counter_, nullptr);
        ASSERT_NE(mode_, nullptr);
        auto registerMethod = Entry<ScriptMethodRegisterEntry>(kScriptSlotMethodRegister);
        void* addParameters[] = {floatType_, intType_};
        add_ = registerMethod(counter_, "Add", &Add, 2, addParameters, 0);
        void* failParameters[] = {stringType_};
        // Fail is owned by Base, not Counter, so finding it through Counter proves that the lookup
        // climbs to the parent type.
        fail_ = registerMethod(base_, "Fail", &Fail, 1, failParameters, 0);
        // The last argument is the size of the method's code in bytes. Touch gives 64 so that
        // CodeAddressesNameTheirMethods can test addresses inside and just past that range.
        touch_ = registerMethod(counter_, "Touch", &Touch, 0, nullptr, 64);
        ASSERT_NE(add_, nullptr);
        ASSERT_NE(fail_, nullptr);
        ASSERT_NE(touch_, nullptr);
        // The counter is static and outlives the fixture object, so without this reset one test
        // would see the calls made in another.
        touched_ = 0;
    }
    void TearDown() override { UnbindScriptRuntime(); }

    // target.total (a float box held in the native word) += a + b; answers the new total boxed.
    static void* Add(void* target, void** arguments, void**) {
        // The native word is the pointer that NewCounter stored, so the sum is written straight
        // into the test's own float. Neither target nor arguments is checked here; both must be
        // valid by the time invoke gets this far.
        float* total =
            static_cast<float*>(ScriptEntry<ScriptObjectGetNativeEntry>(kScriptSlotObjectGetNative)(target));
        *total +=
            *static_cast<float*>(arguments[0]) + static_cast<float>(*static_cast<int32_t*>(arguments[1]));
        void* floatType = ScriptEntry<ScriptTypeBuiltinEntry>(kScriptSlotTypeBuiltin)(kScriptBuiltinFloat);
        return ScriptEntry<ScriptValueBoxEntry>(kScriptSlotValueBox)(ScriptRuntimeMainContext(), floatType,
                                                                     total);
    }
    // A string argument arrives as the object itself, whereas Add receives the addresses of its
    // float and int. The target is ignored, which is why a test may invoke this method with a null
    // target.
    static void* Fail(void*, void** arguments, void** exception) {
        char* text = ScriptEntry<ScriptStringToUtf8Entry>(kScriptSlotStringToUtf8)(arguments[0]);
        *exception =
            ScriptEntry<ScriptExceptionNewEntry>(kScriptSlotExceptionNew)(ScriptRuntimeMainContext(), text);
        // The text came from the library and goes back through the library's own free entry, but
        // only after the exception has been built from it.
        ScriptEntry<ScriptTextFreeEntry>(kScriptSlotTextFree)(text);
        return nullptr;
    }
    // The raised count is the only evidence that the body ran, since a null result also comes back
    // from a refused call.
    static void* Touch(void*, void**, void**) {
        ++touched_;
        return nullptr;
    }

    // The object holds only the address of total, so the caller's float has to outlive each call
    // of Add on this object.
    void* NewCounter(float* total) {
        void* object = Entry<ScriptObjectNewEntry>(kScriptSlotObjectNew)(context_, counter_);
        Entry<ScriptObjectSetNativeEntry>(kScriptSlotObjectSetNative)(object, total);
        return object;
    }

    // Converts in two steps, object to script string and script string to UTF-8, then copies the
    // characters before the library's buffer is freed. A null text becomes "<null>", because
    // building a std::string from a null pointer is undefined.
    std::string Text(void* object) {
        void* string = Entry<ScriptObjectToStringEntry>(kScriptSlotObjectToString)(object);
        char* text = Entry<ScriptStringToUtf8Entry>(kScriptSlotStringToUtf8)(string);
        std::string out = text ? text : "<null>";
        Entry<ScriptTextFreeEntry>(kScriptSlotTextFree)(text);
        return out;
    }

    void* context_ = nullptr;
    void* floatType_ = nullptr;
    void* intType_ = nullptr;
    void* stringType_ = nullptr;
    void* base_ = nullptr;
    void* counter_ = nullptr;
    void* mode_ = nullptr;
    void* add_ = nullptr;
    void* fail_ = nullptr;
    void* touch_ = nullptr;
    // Static because Touch is called with the library's arguments alone and has no fixture object
    // to reach.
    static int touched_;
};

int ScriptRuntimeLibraryTest::touched_ = 0;

TEST_F(ScriptRuntimeLibraryTest, MethodsAreFoundByNameThroughBaseTypes) {
    auto find = Entry<ScriptTypeFindMethodEntry>(kScriptSlotTypeFindMethod);
    // A parameter count of -1 accepts whichever count the method has, while an explicit count must
    // match: Add has two parameters, so 2 finds it and 1 does not.
    EXPECT_EQ(find(counter_, "Add", -1), add_);
    EXPECT_EQ(find(counter_, "Add", 2), add_);
    EXPECT_EQ(find(counter_, "Add", 1), nullptr);
    EXPECT_EQ(find(counter_, "Fail", 1), fail_) << "inherited";
    EXPECT_EQ(find(base_, "Add", -1), nullptr) << "not on the base";
    EXPECT_EQ(find(counter_, "Missing", -1), nullptr);

    EXPECT_STREQ(Entry<ScriptMethodNameEntry>(kScriptSlotMethodName)(add_), "Add");
    EXPECT_EQ(Entry<ScriptMethodParameterCountEntry>(kScriptSlotMethodParameterCount)(add_), 2);
    auto parameterType = Entry<ScriptMethodParameterTypeEntry>(kScriptSlotMethodParameterType);
    EXPECT_EQ(parameterType(add_, 0), floatType_);
    EXPECT_EQ(parameterType(add_, 1), intType_);
    // Index 2 is one past the last of Add's two parameters and must answer null rather than read
    // beyond them.
    EXPECT_EQ(parameterType(add_, 2), nullptr);
    EXPECT_EQ(Entry<ScriptMethodOwnerEntry>(kScriptSlotMethodOwner)(fail_), base_);

    // A second method of one name and parameter count is refused.
    auto registerMethod = Entry<ScriptMethodRegisterEntry>(kScriptSlotMethodRegister);
    EXPECT_EQ(registerMethod(counter_, "Touch", &Touch, 0, nullptr, 0), nullptr);
}

TEST_F(ScriptRuntimeLibraryTest, TypesKnowTheirNamesBasesAndKinds) {
    auto subclass = Entry<ScriptTypeIsSubclassOfEntry>(kScriptSlotTypeIsSubclassOf);
    EXPECT_EQ(subclass(counter_, base_), 1);
    // A type counts as a subclass of itself, so callers that need a strict relation have to
    // compare the two pointers as well.
    EXPECT_EQ(subclass(base_, base_), 1);
    EXPECT_EQ(subclass(base_, counter_), 0);
    EXPECT_EQ(subclass(floatType_, base_), 0);
    auto isEnum = Entry<ScriptTypeIsEnumEntry>(kScriptSlotTypeIsEnum);
    EXPECT_EQ(isEnum(mode_), 1);
    EXPECT_EQ(isEnum(counter_), 0);
    EXPECT_EQ(Entry<ScriptTypeInstanceSizeEntry>(kScriptSlotTypeInstanceSize)(counter_), 24);
    EXPECT_STREQ(Entry<ScriptTypeNameEntry>(kScriptSlotTypeName)(counter_), "Counter");
    EXPECT_STREQ(Entry<ScriptTypeNamespaceEntry>(kScriptSlotTypeNamespace)(counter_), "Game");
    EXPECT_EQ(Entry<ScriptTypeParentEntry>(kScriptSlotTypeParent)(counter_), base_);

    void* library = Entry<ScriptCoreLibraryEntry>(kScriptSlotCoreLibrary)();
    auto fromName = Entry<ScriptClassFromNameEntry>(kScriptSlotClassFromName);
    EXPECT_EQ(fromName(library, "Game", "Counter"), counter_);
    // Built-in types are found by name like registered ones, and the answer is the same pointer
    // that the built-in entry gave, so types can be compared by address.
    EXPECT_EQ(fromName(library, kScriptCoreNamespace, kScriptFloatTypeName), floatType_);
    EXPECT_EQ(fromName(library, "Game", "Nothing"), nullptr);
    EXPECT_EQ(fromName(nullptr, "Game", "Counter"), nullptr) << "not a library";

    auto registerType = Entry<ScriptTypeRegisterEntry>(kScriptSlotTypeRegister);
    // The parent and size differ from the first registration, which shows that a repeated
    // namespace and name is refused whatever else is passed.
    EXPECT_EQ(registerType("Game", "Counter", nullptr, 4, 0), nullptr) << "names are unique";
    EXPECT_EQ(registerType("Game", "FromFloat", floatType_, 4, 0), nullptr) << "value types are sealed";
}

TEST_F(ScriptRuntimeLibraryTest, InvocationPassesArgumentsAndReturnsResults) {
    float total = 1.5f;
    void* counter = NewCounter(&total);
    float a = 2.0f;
    int32_t b = 3;
    // Values are passed by address, one pointer per parameter in declared order, and the
    // pointed-to types must match the registered ones because Add casts without checking.
    void* arguments[] = {&a, &b};
    // Starts as a non-null dummy so that the null seen afterwards must have been written by
    // invoke.
    void* exception = reinterpret_cast<void*>(1);
    auto invoke = Entry<ScriptRuntimeInvokeEntry>(kScriptSlotRuntimeInvoke);
    void* result = invoke(add_, counter, arguments, &exception);
    EXPECT_EQ(exception, nullptr) << "cleared first";
    ASSERT_NE(result, nullptr);
    // 1.5 + 2.0 + 3 is 6.5, which a float holds exactly, so plain equality is enough here.
    EXPECT_EQ(total, 6.5f);
    EXPECT_EQ(*static_cast<float*>(Entry<ScriptObjectUnboxEntry>(kScriptSlotObjectUnbox)(result)), 6.5f);
    EXPECT_EQ(Text(result), "6.5");
    EXPECT_EQ(Entry<ScriptObjectTypeEntry>(kScriptSlotObjectType)(result), floatType_);
}

TEST_F(ScriptRuntimeLibraryTest, ExceptionsComeBackThroughTheOutParameter) {
    // The two escaped bytes are one UTF-8 character. It has to survive the way into a script
    // string, out to UTF-8 in Fail, into the exception and out again in Text.
    void* message = Entry<ScriptStringNewEntry>(kScriptSlotStringNew)(context_, "bad \xC3\xA9vent");
    void* arguments[] = {message};
    void* exception = nullptr;
    auto invoke = Entry<ScriptRuntimeInvokeEntry>(kScriptSlotRuntimeInvoke);
    EXPECT_EQ(invoke(fail_, nullptr, arguments, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(Text(exception), "Lodestar.Exception: bad \xC3\xA9vent");

    // Add takes two parameters, so a null argument array must be refused before its body runs; the
    // body would dereference the array.
    EXPECT_EQ(invoke(add_, nullptr, nullptr, &exception), nullptr);
    EXPECT_NE(exception, nullptr) << "missing arguments are refused";
    EXPECT_EQ(invoke(nullptr, nullptr, nullptr, &exception), nullptr);
    EXPECT_NE(exception, nullptr);
}

TEST_F(ScriptRuntimeLibraryTest, ForeignThreadsMustAttachBeforeCalling) {
    void* exception = nullptr;
    // The dummy value, like the one in threadRecord below, makes a null result provable as an
    // answer rather than a leftover.
    void* result = reinterpret_cast<void*>(1);
    int touchedUnattached = 0;
    int touchedAttached = 0;
    void* threadRecord = reinterpret_cast<void*>(1);
    std::thread worker([&] {
        auto invoke = ScriptEntry<ScriptRuntimeInvokeEntry>(kScriptSlotRuntimeInvoke);
        // This thread is not attached yet, so the call must fail with an exception and without
        // running Touch; touched_ is read right afterwards to show that it is still 0.
        result = invoke(touch_, nullptr, nullptr, &exception);
        touchedUnattached = touched_;
        {
            // The scope attaches the thread when constructed and detaches it at the closing brace,
            // so the same call now succeeds and the thread record is gone again after the block.
            ScriptThreadScope scope(ScriptRuntimeMainContext());
            EXPECT_TRUE(scope.attached());
            void* inner = nullptr;
            invoke(touch_, nullptr, nullptr, &inner);
            EXPECT_EQ(inner, nullptr);
            touchedAttached = touched_;
        }
        threadRecord = ScriptEntry<ScriptThreadCurrentEntry>(kScriptSlotThreadCurrent)();
    });
    // Joining makes the worker's writes to the captured locals visible here; reading them earlier
    // would be a data race.
    worker.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(exception, nullptr);
    EXPECT_EQ(touchedUnattached, 0);
    EXPECT_EQ(touchedAttached, 1);
    EXPECT_EQ(threadRecord, nullptr) << "detached again at the end of the scope";

    // The main thread needs no attaching and is not detached by a scope.
    ScriptThreadScope scope(ScriptRuntimeMainContext());
    EXPECT_FALSE(scope.attached());
    EXPECT_NE(Entry<ScriptThreadCurrentEntry>(kScriptSlotThreadCurrent)(), nullptr);
}

TEST_F(ScriptRuntimeLibraryTest, NestedAttachmentsCountPerThread) {
    // Runs on a new thread because the main thread is already attached and would never be seen to
    // reach zero.
    std::thread worker([&] {
        auto attach = ScriptEntry<ScriptThreadAttachEntry>(kScriptSlotThreadAttach);
        auto detach = ScriptEntry<ScriptThreadDetachEntry>(kScriptSlotThreadDetach);
        auto current = ScriptEntry<ScriptThreadCurrentEntry>(kScriptSlotThreadCurrent);
        EXPECT_EQ(attach(nullptr), nullptr) << "only the run time's own context";
        void* first = attach(ScriptRuntimeMainContext());
        void* second = attach(ScriptRuntimeMainContext());
        EXPECT_EQ(first, second);
        // Attaching twice gives one record with a count of 2. This call lowers it to 1 and keeps
        // the record, and the next lowers it to 0 and drops it, so each attach needs its own
        // detach.
        detach(second);
        EXPECT_EQ(current(), first) << "still attached once";
        detach(first);
        EXPECT_EQ(current(), nullptr);
    });
    worker.join();
}

TEST_F(ScriptRuntimeLibraryTest, FloatArraysThroughTheTypeChain) {
    void* library = Entry<ScriptCoreLibraryEntry>(kScriptSlotCoreLibrary)();
    void* element = Entry<ScriptClassFromNameEntry>(kScriptSlotClassFromName)(library, kScriptCoreNamespace,
                                                                              kScriptFloatTypeName);
    auto arrayTypeOf = Entry<ScriptArrayTypeOfEntry>(kScriptSlotArrayTypeOf);
    void* arrayType = arrayTypeOf(element, 1);
    ASSERT_NE(arrayType, nullptr);
    EXPECT_EQ(arrayTypeOf(element, 1), arrayType) << "one array type per element type and rank";
    EXPECT_EQ(arrayTypeOf(element, 0), nullptr);

    auto arrayNew = Entry<ScriptArrayNewEntry>(kScriptSlotArrayNew);
    void* array = arrayNew(context_, arrayType, 4096);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(arrayNew(context_, element, 4), nullptr) << "an element type is not an array type";
    EXPECT_EQ(arrayNew(nullptr, arrayType, 4), nullptr) << "a context is required";
    // 0x7FFFFFFF floats would take just under 8 GiB, a byte size that does not fit in 32 bits, so
    // the request has to be refused rather than cut short.
    EXPECT_EQ(arrayNew(context_, arrayType, 0x7FFFFFFF), nullptr) << "too large";

    auto length = Entry<ScriptArrayLengthEntry>(kScriptSlotArrayLength);
    auto setLength = Entry<ScriptArraySetLengthEntry>(kScriptSlotArraySetLength);
    auto address = Entry<ScriptArrayElementAddressEntry>(kScriptSlotArrayElementAddress);
    EXPECT_EQ(length(array), 4096u);
    float* data = static_cast<float*>(address(array, 0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[4095], 0.0f) << "created zeroed";
    // Index 2047 is the last element left after the cut to 2048, so finding 3.25 there later shows
    // that shrinking keeps the contents.
    data[2047] = 3.25f;

    EXPECT_EQ(setLength(array, 2048), 1);
    EXPECT_EQ(length(array), 2048u);
    EXPECT_EQ(address(array, 0), data) << "same storage";
    EXPECT_EQ(*static_cast<float*>(address(array, 2047)), 3.25f);
    // Element addresses are checked against the current length, not the created size of 4096, even
    // though the storage behind index 2048 still exists.
    EXPECT_EQ(address(array, 2048), nullptr) << "past the current length";
    EXPECT_EQ(setLength(array, 4097), 0) << "never above the created size";
    EXPECT_EQ(setLength(array, 4096), 1);
    EXPECT_EQ(Entry<ScriptArrayElementTypeEntry>(kScriptSlotArrayElementType)(array), element);
}

TEST_F(ScriptRuntimeLibraryTest, HandlesNameObjectsUntilFreed) {
    float total = 0;
    void* counter = NewCounter(&total);
    void* other = NewCounter(&total);
    auto keep = Entry<ScriptHandleNewEntry>(kScriptSlotHandleNew);
    auto name = Entry<ScriptHandleNewWeakEntry>(kScriptSlotHandleNewWeak);
    auto target = Entry<ScriptHandleTargetEntry>(kScriptSlotHandleTarget);
    auto release = Entry<ScriptHandleFreeEntry>(kScriptSlotHandleFree);

    const uint32_t kept = keep(counter, 1);
    // A weak handle to the same object is a separate handle with its own number, so freeing the
    // strong one leaves it valid.
    const uint32_t named = name(counter, 1);
    ASSERT_NE(kept, 0u);
    ASSERT_NE(named, 0u);
    EXPECT_NE(kept, named);
    EXPECT_EQ(target(kept), counter);
    EXPECT_EQ(target(named), counter);
    EXPECT_EQ(keep(nullptr, 1), 0u);

    release(kept);
    EXPECT_EQ(target(kept), nullptr);
    release(kept); // twice is harmless
    // The new handle may take over the slot just freed, so the number itself has to tell the old
    // use from the new one for the stale handle to answer null.
    const uint32_t reused = keep(other, 1);
    EXPECT_EQ(target(reused), other);
    EXPECT_EQ(target(kept), nullptr) << "a stale handle never names the slot's next object";
    EXPECT_EQ(target(named), counter);
    EXPECT_EQ(target(0), nullptr);
    // Zero is what a failed creation returns, and the all-ones value stands for a number that was
    // never handed out; both must answer null instead of indexing out of range.
    EXPECT_EQ(target(0xFFFFFFFFu), nullptr);

    // The engine's handle functions go through the same slots.
    const uint32_t engineHandle = ScriptHandleNew(other);
    EXPECT_EQ(ScriptHandleTarget(engineHandle), other);
    ScriptHandleFree(engineHandle);
    EXPECT_EQ(ScriptHandleTarget(engineHandle), nullptr);
}

TEST_F(ScriptRuntimeLibraryTest, CodeAddressesNameTheirMethods) {
    auto nameAt = Entry<ScriptMethodNameAtAddressEntry>(kScriptSlotMethodNameAtAddress);
    auto release = Entry<ScriptTextFreeEntry>(kScriptSlotTextFree);
    const char* code = reinterpret_cast<const char*>(&Touch);
    // The address may lie anywhere inside the method. With 64 registered bytes, offsets 0 to 63
    // belong to Touch and offset 64 is already outside.
    char* text = nameAt(code + 10);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Game.Counter:Touch");
    release(text);
    EXPECT_EQ(nameAt(code + 64), nullptr) << "past the registered code size";
    // A stack address belongs to no registered method and stands for arbitrary pointers.
    int local = 0;
    EXPECT_EQ(nameAt(&local), nullptr);
}

TEST_F(ScriptRuntimeLibraryTest, ObjectsCarryANativeWordAndValuesBox) {
    void* object = Entry<ScriptObjectNewEntry>(kScriptSlotObjectNew)(context_, counter_);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Entry<ScriptObjectGetNativeEntry>(kScriptSlotObjectGetNative)(object), nullptr);
    int marker = 0;
    Entry<ScriptObjectSetNativeEntry>(kScriptSlotObjectSetNative)(object, &marker);
    EXPECT_EQ(Entry<ScriptObjectGetNativeEntry>(kScriptSlotObjectGetNative)(object), &marker);
    EXPECT_EQ(Entry<ScriptObjectTypeEntry>(kScriptSlotObjectType)(object), counter_);
    // Value types are refused here because their instances are made by the box entry, which takes
    // the value along.
    EXPECT_EQ(Entry<ScriptObjectNewEntry>(kScriptSlotObjectNew)(context_, floatType_), nullptr);
    EXPECT_EQ(Text(object), "Game.Counter");

    const int32_t value = -42;
    void* boxed = Entry<ScriptValueBoxEntry>(kScriptSlotValueBox)(context_, mode_, &value);
    // A boxed enumeration prints as its signed number, and it holds an int32 although Mode was
    // registered with size 0.
    EXPECT_EQ(Text(boxed), "-42");
    EXPECT_EQ(Entry<ScriptObjectUnboxEntry>(kScriptSlotObjectUnbox)(object), nullptr);
}

TEST_F(ScriptRuntimeLibraryTest, ReservedEntriesAnswerZero) {
    using Reserved = intptr_t (*)();
    // The slots are called and not just looked up, so they must hold real functions instead of
    // null.
    EXPECT_EQ(ScriptEntry<Reserved>(kScriptSlotReserved040)(), 0);
    EXPECT_EQ(ScriptEntry<Reserved>(kScriptSlotReserved172)(), 0);
}

} // namespace
