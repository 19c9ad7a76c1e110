/*
 * Exercises the guard that tells a second start of an application from the first and passes its
 * command line to the running window. Some tests let two guards in one process play the two
 * starts; others use a thread on a second desktop, or helper processes that report through files.
 * The calls build on each other: Acquire must have seen the other instance before
 * FindOtherInstance can succeed, and ForwardCommandLine answers 0 while no window has been found.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/windows/file_access.h"
#include "platform/windows/file_paths.h"
#include "platform/windows/single_instance_guard.h"
#include "tests/platform/windows/child_process.h"
#include "tests/platform/windows/instance_window.h"
#include "tests/platform/windows/test_folder.h"

namespace {

// A name no other run of the tests uses, so mutexes of earlier or parallel runs never meet.
std::string UniqueName(const char* what) {
    char text[96];
    // The process id and tick count separate runs. Within one process the tick count may not have
    // advanced between two calls, so what has to differ there.
    std::snprintf(text, sizeof text, "lodestar-test-%s-%lu-%lu", what, GetCurrentProcessId(), GetTickCount());
    return text;
}

// The first start's guard and a second start's guard of one instance name.
struct GuardPair {
    explicit GuardPair(const char* what)
        : name(UniqueName(what)), first(name.c_str()), second(name.c_str()) {}
    // Must stay declared before the guards: members are initialised in declaration order, and both
    // guards are built from this string.
    std::string name;
    SingleInstanceGuard first;
    SingleInstanceGuard second;
};

TEST(SingleInstanceGuard, OnlyAStartAfterTheFirstSeesAnotherInstance) {
    GuardPair pair("acquire");
    EXPECT_FALSE(pair.first.Acquire());
    EXPECT_TRUE(pair.second.Acquire());
    // Asking the same guard again must repeat its first answer and not mistake its own earlier
    // call for another instance.
    EXPECT_FALSE(pair.first.Acquire()) << "the first start's answer stands";
    SingleInstanceGuard other(UniqueName("other").c_str());
    EXPECT_FALSE(other.Acquire()) << "another instance name is another application";
}

TEST(SingleInstanceGuard, EchoesOnlyItsOwnProbeMessage) {
    GuardPair pair("answer");
    SingleInstanceGuard other(UniqueName("answer-other").c_str());
    const UINT id = pair.first.messageId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(pair.second.messageId(), id) << "both starts register the same message";
    EXPECT_NE(other.messageId(), id);
    EXPECT_EQ(pair.first.AnswerQuery(id, 0, 0), static_cast<LRESULT>(id));
    EXPECT_EQ(pair.first.AnswerQuery(other.messageId(), 0, 0), 0);
    EXPECT_EQ(pair.first.AnswerQuery(WM_PAINT, 0, 0), 0);
    // Zero is not a registered message id, so it must not count as the probe either.
    EXPECT_EQ(pair.first.AnswerQuery(0, 0, 0), 0);
}

TEST(SingleInstanceGuard, SeparateDesktopsDoNotMeet) {
    GuardPair pair("desktop");
    ASSERT_FALSE(pair.first.Acquire());
    HDESK desktop = CreateDesktopW(L"LodestarGuardTestDesktop", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr) << GetLastError();
    // Each flag starts at the opposite of its expected value, so the checks fail if the thread
    // never gets to set it.
    bool movedThere = false;
    bool firstThere = true;
    bool secondThere = false;
    // A thread with no windows may change its desktop; the test's own thread keeps its own.
    std::thread([&] {
        movedThere = SetThreadDesktop(desktop) != FALSE;
        // The guards are built only after the thread has moved, so whatever they take from the
        // current desktop comes from the new one.
        SingleInstanceGuard there(pair.name.c_str());
        SingleInstanceGuard alsoThere(pair.name.c_str());
        firstThere = there.Acquire();
        secondThere = alsoThere.Acquire();
    }).join();
    // The join comes first because CloseDesktop fails while a thread of the process still uses the
    // desktop.
    CloseDesktop(desktop);
    ASSERT_TRUE(movedThere);
    EXPECT_FALSE(firstThere) << "the instance on the other desktop is not seen";
    EXPECT_TRUE(secondThere) << "two starts on that desktop still meet";
}

TEST(SingleInstanceForeground, ProbeFindsTheAnsweringWindowAndForwardRestoresIt) {
    GuardPair pair("probe");
    ASSERT_FALSE(pair.first.Acquire());
    // Built without a guard, this window does not echo the probe message and stands for an
    // unrelated application.
    InstanceWindow silent(nullptr, SW_SHOWNOACTIVATE);
    EXPECT_FALSE(pair.second.FindOtherInstance()) << "no search before Acquire has seen the mutex";
    ASSERT_TRUE(pair.second.Acquire());
    EXPECT_FALSE(pair.second.FindOtherInstance()) << "a window that does not echo the id is not the instance";
    EXPECT_EQ(pair.second.ForwardCommandLine("x"), 0) << "nothing to forward to";

    // Starts minimised so that forwarding has something to restore; receivedWhileMinimised then
    // tells whether the text came too early.
    InstanceWindow running(&pair.first, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(running.window()));
    ASSERT_TRUE(pair.second.FindOtherInstance());
    EXPECT_EQ(pair.second.foundWindow(), running.window());

    const char text[] = "open C:/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x99\x82.scene";
    EXPECT_EQ(pair.second.ForwardCommandLine(text), InstanceWindow::kForwardAnswer);
    EXPECT_FALSE(running.receivedWhileMinimised());
    EXPECT_EQ(running.receivedId(), 0u);
    // sizeof includes the terminating zero, so the expected data is one byte longer than the
    // visible text.
    EXPECT_EQ(running.received(), std::string(text, sizeof text)) << "the length counts the terminator";
}

// Runs the serving helper and, once its window is up, calls whileServing.
ChildResult Serve(const std::string& name, const CoreString& output, const char* style,
                  const std::function<void()>& whileServing) {
    const CoreString ready = output + ".ready";
    bool done = false;
    const std::wstring line = L"\"" + HelperPath() + L"\" serve " + Wide(name) + L" \"" +
                              Wide(output.c_str()) + L"\" " + Wide(style);
    return RunChild(line, 30000, [&](DWORD) {
        if (done || !IsExistingFile(ready))
            return;
        done = true;
        whileServing();
    });
}

// A found of -1 means that no report was read, which keeps a failed helper apart from a search
// that ended with 0.
struct ForwardReport {
    int found = -1;
    unsigned long elapsed = 0;
    long result = 0;
};

// The helper writes one line with three numbers; "1 12 5" would mean found, after 12 ms, with
// answer 5. If the child times out, fails or leaves no file, the defaults stay in place.
ForwardReport ForwardFromHelper(const std::string& name, const std::string& text, const CoreString& output) {
    ForwardReport report;
    const std::wstring line = L"\"" + HelperPath() + L"\" forward " + Wide(name) + L" \"" + Wide(text) +
                              L"\" \"" + Wide(output.c_str()) + L"\"";
    const ChildResult child = RunChild(line, 20000);
    CoreString lines;
    if (child.finished && child.exitCode == 0 && ReadWholeFile(lines, output.c_str()))
        std::sscanf(lines.c_str(), "%d %lu %ld", &report.found, &report.elapsed, &report.result);
    return report;
}

TEST(SingleInstanceForeground, ASecondProcessForwardsToTheFirstOnlyFromTheSameExecutable) {
    TestFolder folder;
    const std::string name = UniqueName("process");
    const std::string text = "open C:/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x99\x82.scene";
    ForwardReport report;
    // Starts as true, and the result below as -1, so that both checks fail if the callback is
    // never reached.
    bool foreignFound = true;
    LRESULT foreignResult = -1;
    const ChildResult served = Serve(name, folder.Join("served"), "minimised", [&] {
        // This test program runs another executable than the helper, so it must not take the
        // helper's window even though the window echoes the id.
        SingleInstanceGuard foreign(name.c_str());
        // The name is already held by the helper, so the mutex is seen; what must keep this guard
        // from the window is the differing executable.
        EXPECT_TRUE(foreign.Acquire());
        foreignFound = foreign.FindOtherInstance();
        foreignResult = foreign.ForwardCommandLine("foreign");
        report = ForwardFromHelper(name, text, folder.Join("forwarded"));
    });
    ASSERT_TRUE(served.finished);
    EXPECT_EQ(served.exitCode, 0u);
    EXPECT_FALSE(foreignFound);
    EXPECT_EQ(foreignResult, 0);
    EXPECT_EQ(report.found, 1);
    EXPECT_EQ(report.result, InstanceWindow::kForwardAnswer);
    CoreString received;
    ASSERT_TRUE(ReadWholeFile(received, folder.Join("served").c_str()));
    EXPECT_EQ(std::string(received.data(), received.size()), "restored\n" + text + '\0')
        << "restored before the text arrived, and the length counts the terminator";
}

TEST(SingleInstanceForeground, AHungInstanceIsSkippedAfterTheProbeTimeout) {
    TestFolder folder;
    const std::string name = UniqueName("hung");
    ForwardReport report;
    const ChildResult served = Serve(name, folder.Join("served"), "hung", [&] {
        report = ForwardFromHelper(name, "x", folder.Join("forwarded"));
    });
    ASSERT_TRUE(served.finished);
    // Zero also proves that the forwarding helper ran to its end, since a missing report would
    // leave -1.
    EXPECT_EQ(report.found, 0);
    // The lower limit lies somewhat under the 200 ms timeout to allow for coarse timing, and the
    // upper one is wide enough for a busy machine.
    EXPECT_GE(report.elapsed, 150u) << "the hung window was waited for";
    EXPECT_LT(report.elapsed, 2500u) << "and given up on after about 200 ms";
}

} // namespace
