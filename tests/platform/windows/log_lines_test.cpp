/*
 * Checks the log functions through the two places their output reaches. The collected error text
 * outlives a single call, so those tests note its state first and compare only what their own
 * calls added. Standard error is turned into a file inside a temporary folder: build the capture,
 * log, call Finish, then compare the text it returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "platform/windows/log_lines.h"
#include "platform/windows/utf_conversion.h"
#include "platform/windows/windows_config.h"
#include "services/log/log_service.h"
#include "tests/platform/windows/test_folder.h"

namespace {

// What the log sink writes to standard error while the capture lives.
class StandardErrorCapture {
public:
    // Flushing first sends text still buffered to the old target instead of the file. _dup keeps a
    // second descriptor for that target, and after _dup2 descriptor 2 refers to the file on its
    // own, so the stream used to open it can be closed at once.
    explicit StandardErrorCapture(const CoreString& file) {
        Utf8PathToWindowsPath(file, path_);
        fflush(stderr);
        saved_ = _dup(2);
        FILE* target = _wfopen(path_.c_str(), L"wb");
        _dup2(_fileno(target), 2);
        fclose(target);
    }
    // Standard error goes back to its old target only here, so each capture needs one call, and
    // only one because saved_ is closed. The flush must come before the switch, or buffered text
    // would miss the file.
    std::string Finish() {
        fflush(stderr);
        _dup2(saved_, 2);
        _close(saved_);
        std::string text;
        FILE* in = _wfopen(path_.c_str(), L"rb");
        char buffer[4096];
        size_t n;
        while (in && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, n);
        if (in)
            fclose(in);
        return text;
    }

private:
    CoreWideString path_;
    int saved_;
};

TEST(LogLines, LogPrintfAppendsLinesWithTheSeparator) {
    const CoreString before = GetCollectedErrorText();
    LogPrintf("alpha %d", 1);
    LogPrintf("beta %s", "two");
    const CoreString& after = GetCollectedErrorText();
    // A separator stands between entries and never leads the text: with nothing collected before,
    // the expected result starts directly with "alpha 1".
    const CoreString lead = before.empty() ? CoreString() : before + kCollectedErrorSeparator;
    EXPECT_EQ(after, lead + "alpha 1" + kCollectedErrorSeparator + "beta two");
}

TEST(LogLines, LogPrintfCutsLongLinesAndKeepsPercentSigns) {
    const size_t before = GetCollectedErrorText().size();
    const std::string longText(5000, 'z');
    LogPrintf("%s", longText.c_str());
    const CoreString& collected = GetCollectedErrorText();
    const size_t separator = before == 0 ? 0 : strlen(kCollectedErrorSeparator);
    // The 5000 characters must be cut to one less than kLogPrintfCapacity, with a separator
    // counted only if earlier text exists.
    EXPECT_EQ(collected.size(), before + separator + kLogPrintfCapacity - 1);

    // The percent signs arrive as an argument, so they must not be formatted a second time.
    LogPrintf("%s", "100% sure %s %n");
    const CoreString& withPercent = GetCollectedErrorText();
    const char* expected = "100% sure %s %n";
    EXPECT_EQ(withPercent.compare(withPercent.size() - strlen(expected), CoreString::npos, expected), 0);
}

TEST(LogLines, ApiFailureKeepsThePeriodAndDropsTheLineBreak) {
    CoreString system;
    GetSystemErrorText(system, ERROR_FILE_NOT_FOUND);
    ASSERT_NE(system.rfind('.'), CoreString::npos) << system;
    ASSERT_NE(system.find('\n'), CoreString::npos) << "the system text ends in a line break: " << system;
    // Cuts just behind the last period, so "Text.\r\n" would become "Text.".
    const CoreString trimmed = system.substr(0, system.rfind('.') + 1);

    TestFolder folder;
    StandardErrorCapture capture(folder.Join("stderr.txt"));
    LogApiFailure("CreateFileW", ERROR_FILE_NOT_FOUND, -7);
    const std::string written = capture.Finish();
    const std::string expected = std::string("CreateFileW failed: ") + trimmed.c_str() + " (-7)\n";
    EXPECT_EQ(written, expected);
}

TEST(LogLines, SystemErrorTextFallsBackToTheNumber) {
    CoreString text;
    // 0x2FFFFFFF is 805306367 in decimal, the number the fallback text must show.
    GetSystemErrorText(text, 0x2FFFFFFF);
    EXPECT_EQ(text, "error 805306367");
    GetSystemErrorText(text, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("error "), CoreString::npos) << text;
}

TEST(LogLines, LogLineWritesTheTextAsItIs) {
    TestFolder folder;
    StandardErrorCapture capture(folder.Join("stderr.txt"));
    LogLine("plain %d text");
    EXPECT_EQ(capture.Finish(), "plain %d text\n");
}

} // namespace
