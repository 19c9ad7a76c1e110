/*
 * Binds script run-time libraries that lie beside the test executable and inspects the results
 * through the global entry table, the main context and the collected error text. Binding fills the
 * table, calls then go through its typed slots, and unbinding empties it again. Because that state
 * belongs to the whole process, the fixture unbinds after each of its tests. The argument tests
 * start a helper process instead, since a command line is fixed when a process starts, and read
 * back the file it writes.
 */
#include <gtest/gtest.h>

#include "platform/windows/file_access.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/log_lines.h"
#include "platform/windows/script_runtime_binder.h"
#include "services/script_runtime/script_runtime.h"
#include "services/script_runtime/script_runtime_entry_signatures.h"
#include "services/script_runtime/script_runtime_entry_table.h"
#include "tests/platform/windows/child_process.h"
#include "tests/platform/windows/test_folder.h"

namespace {

CoreString LibraryPath(const char* name) {
    return TestExecutableFolder() + "/" + name;
}

int BoundSlots() {
    int bound = 0;
    for (void* slot : gScriptRuntimeEntryTable.slots)
        bound += slot != nullptr;
    return bound;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Occurrences(const CoreString& text, const char* fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != CoreString::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

class ScriptRuntimeBinderTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so no binding leaks into what follows. Tests
    // that already unbound rely on a second unbinding doing nothing.
    void TearDown() override { UnbindScriptRuntime(); }
};

TEST_F(ScriptRuntimeBinderTest, MissingEntriesAreEachReportedAndNothingStaysBound) {
    // The old length marks where this test's own messages begin, which works because new messages
    // are appended.
    const size_t before = GetCollectedErrorText().size();
    EXPECT_FALSE(BindScriptRuntime(0, CoreString("root"),
                                   LibraryPath("lodestar_script_runtime_incomplete.dll"), 0, 0));
    const CoreString added = GetCollectedErrorText().substr(before);
    for (int slot : {40, 99, 150}) {
        EXPECT_EQ(Occurrences(added, ScriptRuntimeEntryMissingMessage(slot)), 1u) << slot;
    }
    // The loop proves that the three expected slots are reported once each; the total of three
    // rules out a report about any other slot.
    EXPECT_EQ(Occurrences(added, "is missing"), 3u) << added;
    EXPECT_EQ(BoundSlots(), 0);
    EXPECT_EQ(gScriptRuntimeEntryTable.module, nullptr);
    EXPECT_EQ(ScriptRuntimeMainContext(), nullptr) << "the start routine never ran";
}

TEST_F(ScriptRuntimeBinderTest, LoadFailureNamesThePathAndTheError) {
    const size_t before = GetCollectedErrorText().size();
    const CoreString missing = LibraryPath("no_such_runtime.dll");
    EXPECT_FALSE(BindScriptRuntime(0, CoreString(), missing, 0, 0));
    const CoreString added = GetCollectedErrorText().substr(before);
    EXPECT_NE(added.find(missing), CoreString::npos) << added;
    // 126 is the Windows error ERROR_MOD_NOT_FOUND.
    EXPECT_NE(added.find("(error 126)"), CoreString::npos) << added;
    EXPECT_EQ(BoundSlots(), 0);
}

TEST_F(ScriptRuntimeBinderTest, FullBindingStartsTheRunTimeAndUnbindingTwiceIsHarmless) {
    // This has to be an ASSERT: the calls below go through table slots, which are null after a
    // failed binding.
    ASSERT_TRUE(
        BindScriptRuntime(3, CoreString("scripts/root"), LibraryPath("lodestar_script_runtime.dll"), 77, 5));
    EXPECT_EQ(BoundSlots(), kScriptRuntimeEntryCount);
    EXPECT_NE(gScriptRuntimeEntryTable.module, nullptr);
    EXPECT_NE(ScriptRuntimeMainContext(), nullptr);
    EXPECT_TRUE(ScriptRuntimeIsMainThread());
    EXPECT_EQ(ScriptEntry<ScriptContextCurrentEntry>(kScriptSlotContextCurrent)(),
              ScriptRuntimeMainContext());

    // This test program was started without arguments of its own beyond gtest's.
    auto count = ScriptEntry<ScriptArgumentCountEntry>(kScriptSlotArgumentCount);
    auto at = ScriptEntry<ScriptArgumentAtEntry>(kScriptSlotArgumentAt);
    ASSERT_GE(count(), 1);
    EXPECT_NE(std::string(at(0)).find("platform_windows_tests"), std::string::npos) << at(0);

    // Binding again releases the first binding, so the library starts afresh.
    auto registerType = ScriptEntry<ScriptTypeRegisterEntry>(kScriptSlotTypeRegister);
    // The same type name is registered again after the second binding. A non-null answer there
    // shows that the new run time knows nothing of this registration.
    ASSERT_NE(registerType("Test", "OnlyOnce", nullptr, 8, 0), nullptr);
    ASSERT_TRUE(BindScriptRuntime(0, CoreString(), LibraryPath("lodestar_script_runtime.dll"), 0, 0));
    EXPECT_NE(ScriptRuntimeMainContext(), nullptr);
    // Entry pointers belong to one binding, so the pointer must be fetched again after the library
    // was released and loaded anew.
    registerType = ScriptEntry<ScriptTypeRegisterEntry>(kScriptSlotTypeRegister);
    EXPECT_NE(registerType("Test", "OnlyOnce", nullptr, 8, 0), nullptr) << "the earlier run time is gone";

    UnbindScriptRuntime();
    UnbindScriptRuntime();
    EXPECT_EQ(BoundSlots(), 0);
    EXPECT_EQ(gScriptRuntimeEntryTable.module, nullptr);
    EXPECT_EQ(ScriptRuntimeMainContext(), nullptr);
    EXPECT_EQ(ScriptHandleTarget(1), nullptr) << "unbound calls answer nothing";
}

TEST(ScriptRuntimeBinder, UnbindingWithoutABindingIsHarmless) {
    UnbindScriptRuntime();
    EXPECT_EQ(BoundSlots(), 0);
    EXPECT_EQ(gScriptRuntimeEntryTable.module, nullptr);
}

TEST(ScriptRuntimeBinder, ArgumentsReachTheRunTimeAsUtf8) {
    TestFolder folder;
    const CoreString output = folder.Join("arguments.txt");
    const std::string library(LibraryPath("lodestar_script_runtime.dll").c_str());
    const std::string outputPath(output.c_str());
    // Paths are quoted because they may contain spaces, and the closing pair of quotes passes an
    // empty argument. Together with the program's own name this makes the seven arguments expected
    // below.
    const std::wstring commandLine = L"\"" + HelperPath() + L"\" bind \"" + Wide(library) + L"\" \"" +
                                     Wide(outputPath) + L"\" \"gr\u00FC\u00DFe \u65E5\u672C\" plain \"\"";
    const ChildResult result = RunChild(commandLine, 30000);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0u);
    CoreString text;
    ASSERT_TRUE(ReadWholeFile(text, output.c_str()));
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text that ends in a line break becomes a line, so an empty argument still counts:
    // "a\n\n" gives "a" and "".
    for (size_t end; (end = text.find('\n', start)) != CoreString::npos; start = end + 1)
        lines.emplace_back(text.substr(start, end - start).c_str());
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_NE(lines[0].find("platform_windows_test_helper"), std::string::npos);
    EXPECT_EQ(lines[1], "bind");
    EXPECT_EQ(lines[2], library);
    EXPECT_EQ(lines[3], outputPath);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the letter e would otherwise join \x9F.
    EXPECT_EQ(lines[4], "gr\xC3\xBC\xC3\x9F"
                        "e \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(lines[5], "plain");
    EXPECT_EQ(lines[6], "");
}

TEST(ScriptRuntimeBinder, AnArgumentTooLongForItsBufferArrivesEmpty) {
    TestFolder folder;
    const CoreString output = folder.Join("arguments.txt");
    const std::string library(LibraryPath("lodestar_script_runtime.dll").c_str());
    // The limit applies to UTF-8 bytes. These 998 characters are 998 bytes and must arrive whole,
    // while the 500 characters below take 1000 bytes and must arrive empty, although they are
    // fewer.
    const std::wstring fits(998, L'a');
    const std::wstring tooLong(500, L'\u00E9'); // 1000 bytes in UTF-8
    const std::wstring commandLine = L"\"" + HelperPath() + L"\" bind \"" + Wide(library) + L"\" \"" +
                                     Wide(std::string(output.c_str())) + L"\" " + fits + L" " + tooLong +
                                     L" end";
    const ChildResult result = RunChild(commandLine, 30000);
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitCode, 0u);
    CoreString text;
    ASSERT_TRUE(ReadWholeFile(text, output.c_str()));
    // The argument that is too long leaves an empty line between its neighbours, so the ones after
    // it keep their positions.
    const std::string expectedTail = "\n" + std::string(998, 'a') + "\n\nend\n";
    // Without this check a shorter file would make the subtraction below wrap around and the
    // pointer leave the text.
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(std::string(text.c_str() + text.size() - expectedTail.size()), expectedTail);
}

} // namespace
