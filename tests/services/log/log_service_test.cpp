/*
 * Checks that messages reach a listener with their fields unchanged, that bounded formatting stays
 * within its limit and string formatting does not cut long text, and that raw sink output adds no
 * entry.
 */
#include "services/log/log_service.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

TEST(LogService, ListenerSeesEveryField) {
    LogCapture capture;
    LogMessage("broken", 7, "some/dir/file.cpp", 42, kLogModeInternal, 12, 3);
    LogMessageForObject("about object", 0, "other.cpp", 9, kLogModeError, -4);
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "broken");
    EXPECT_EQ(entries[0].errorNumber, 7);
    EXPECT_EQ(entries[0].file, "some/dir/file.cpp");
    EXPECT_EQ(entries[0].line, 42);
    EXPECT_EQ(entries[0].mode, 0x8011);
    EXPECT_EQ(entries[0].objectId, 12);
    EXPECT_EQ(entries[0].further, 3);
    EXPECT_EQ(entries[1].objectId, -4);
    EXPECT_EQ(capture.CountAt(9, 1, "other.cpp"), 1u);
}

TEST(LogService, FormatBoundedNeverOverruns) {
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // The size of 5 includes the terminator, so four characters fit and index 5 must keep its 'x'.
    int n = FormatBoundedArgs(buffer, 5, "%s", "abcdefgh");
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'x');
}

TEST(LogService, FormatToStringHandlesLongText) {
    std::string big(5000, 'q');
    // 5000 characters plus the two brackets.
    EXPECT_EQ(FormatToString("<%s>", big.c_str()).size(), 5002u);
    EXPECT_EQ(FormatToString("%d-%d", 1, 2), "1-2");
}

TEST(LogService, RemovedListenerSeesNothing) {
    size_t before;
    {
        LogCapture capture;
        before = capture.Count();
    }
    LogCapture capture;
    // The new capture must still count the same as the fresh one before it.
    LogSink("raw sink text");
    EXPECT_EQ(capture.Count(), before);
}
