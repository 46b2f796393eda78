// The console's control events as the stop request. Wine cannot send a console control event
// to a program, so each event is delivered by hand: the routine the seam registered is called
// as Windows calls it, on a thread of its own, with the event's code. Each event goes to a
// fresh copy of this test program (a stop request, once taken, stays for the process's life),
// which checks that the seam registered exactly this routine, that the stop request is then
// seen by StopRequested and WaitForStopRequest, and that a running job (a child that never
// ends, supervised as a backup's dump is) is stopped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/platform.h"
#include "platform/win32_common.h"
#include "util/process.h"
#include "win_support.h"

namespace vorlund {
namespace {

constexpr const char* kEventVariable = "VORLUND_CONSOLE_EVENT";

std::string TestProgramPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return platform::win32::Utf8(std::wstring_view(self, n));
}

// Calls the routine as Windows does: on a new thread of the process.
BOOL DeliverByHand(DWORD event) {
    BOOL taken = FALSE;
    std::thread windowsThread([&] { taken = platform::win32::ConsoleControlHandler(event); });
    windowsThread.join();
    return taken;
}

TEST(ConsoleStopDeliveredByHandTest, EachEventCalledAsWindowsWouldSinceWineSendsNone) {
    const struct {
        const char* label;
        DWORD event;
    } cases[] = {
        {"ctrl_c", CTRL_C_EVENT},      {"ctrl_break", CTRL_BREAK_EVENT},
        {"close", CTRL_CLOSE_EVENT},   {"shutdown", CTRL_SHUTDOWN_EVENT},
        {"logoff", CTRL_LOGOFF_EVENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        wintest::TempFolder dir;
        platform::ProcessSpec launch;
        launch.argv = {TestProgramPath(), "--gtest_filter=ConsoleStopDeliveredByHandChild.*"};
        launch.setEnv[kEventVariable] = std::to_string(c.event);
        launch.stdoutFile = dir.File("out.txt");
        launch.mergeStderr = true;
        const int code = wintest::RunToEnd(launch);
        const std::string output = wintest::ReadAll(dir.File("out.txt"));
        EXPECT_EQ(code, 0) << output;
        // The child ran its case, not skipped it.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    }
}

// One event in a process of its own; started by the case above only.
TEST(ConsoleStopDeliveredByHandChild, TheEventStopsARunningJobOrIsLeftAlone) {
    const char* given = std::getenv(kEventVariable);
    if (given == nullptr) GTEST_SKIP() << "run by ConsoleStopDeliveredByHandTest in a child";
    const auto event = static_cast<DWORD>(std::stoul(given));
    platform::Env& env = platform::DefaultEnv();

    // Taking the routine away succeeds only while it is registered: not yet,
    ASSERT_FALSE(::SetConsoleCtrlHandler(&platform::win32::ConsoleControlHandler, FALSE));
    // and after the seam registered this very routine.
    env.BlockStopSignals();
    ASSERT_TRUE(::SetConsoleCtrlHandler(&platform::win32::ConsoleControlHandler, FALSE));
    ASSERT_TRUE(::SetConsoleCtrlHandler(&platform::win32::ConsoleControlHandler, TRUE));
    ASSERT_FALSE(env.StopRequested());
    ASSERT_FALSE(env.WaitForStopRequest(0));

    if (event == CTRL_LOGOFF_EVENT) {
        // A user logging off does not stop a service: the event is left to the next routine.
        EXPECT_FALSE(DeliverByHand(event));
        EXPECT_FALSE(env.StopRequested());
        EXPECT_FALSE(env.WaitForStopRequest(0));
        return;
    }

    platform::ProcessSpec launch;
    // (Its copy's own mode: waiting for ever, alone.)
    launch.argv = {wintest::HelperPath(VORLUND_NEVER_ENDS), "--grandchild"};
    // Started before the event comes, and waited for as a backup waits for its dump.
    SupervisedProcess job(env, launch, -1);
    std::future<SupervisedRun> ran = std::async(std::launch::async, [&job] { return job.Wait(); });

    EXPECT_TRUE(DeliverByHand(event));
    EXPECT_TRUE(env.StopRequested());
    // (The limit only keeps a broken build from hanging: the request is there already.)
    EXPECT_TRUE(env.WaitForStopRequest(60000));
    const SupervisedRun run = ran.get();
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.timedOut);
    // The stop request stays.
    EXPECT_TRUE(env.WaitForStopRequest(0));
}

}  // namespace
}  // namespace vorlund
