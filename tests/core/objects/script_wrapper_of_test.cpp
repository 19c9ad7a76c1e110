/*
 * Checks that a native object gets its script wrapper on the first request and keeps that one
 * afterwards, linked in both directions, and that with no runtime bound it gets neither wrapper
 * nor handle.
 */
#include "core/objects/script_wrapper_of.h"

#include <gtest/gtest.h>

#include "core/objects/base_object.h"
#include "services/script_runtime/script_builtin_types.h"
#include "services/script_runtime/script_object.h"
#include "services/script_runtime/script_runtime.h"
#include "tests/support/script_runtime_in_process.h"

namespace {

TEST(ScriptWrapperOf, MadeAndBoundOnFirstUseThenKept) {
    ScopedInProcessScriptRuntime runtime;
    ASSERT_TRUE(runtime.bound());
    BaseObject object(kMemCategoryGlobalNew, 0);
    void* wrapper = ScriptWrapperOf(&object);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ScriptObjectType(wrapper), GetScriptBuiltinTypes().baseObjectType);
    EXPECT_EQ(ScriptObjectGetNative(wrapper), &object) << "the wrapper points back";
    EXPECT_EQ(object.GetScriptWrapper(), wrapper);
    EXPECT_EQ(ScriptHandleTarget(object.GetScriptHandle()), wrapper);
    EXPECT_EQ(ScriptWrapperOf(&object), wrapper) << "kept";
    EXPECT_EQ(ScriptWrapperOf(nullptr), nullptr);

    // Passing null unbinds the object. The wrapper itself can still be inspected through the local
    // pointer, but it must no longer lead to the object.
    object.BindScriptWrapper(nullptr);
    EXPECT_EQ(ScriptObjectGetNative(wrapper), nullptr) << "unbinding clears the back pointer";
}

TEST(ScriptWrapperOf, NothingWhileUnbound) {
    BaseObject object(kMemCategoryGlobalNew, 0);
    EXPECT_EQ(ScriptWrapperOf(&object), nullptr);
    EXPECT_EQ(object.GetScriptHandle(), 0u);
}

} // namespace
