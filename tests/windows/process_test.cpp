// Starting programs on Windows: the argument vector reaches the child as it was given (the
// command line is quoted by the rules the child reads it back with), exit codes come back, and
// the time limit ends a child that never ends together with the process it started.
#include "util/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/platform.h"
#include "win_support.h"

namespace vorlund {
namespace {

using wintest::HelperPath;
using wintest::ReadAll;
using wintest::TempFolder;

// Runs the echo helper with args after its own path and splits what it wrote at each zero byte.
// Each argument ends in a zero, so an empty argument still gives its own entry, and bytes after
// the last zero are dropped. The helper's exit code comes back through exitCode.
std::vector<std::string> EchoedArguments(const std::vector<std::string>& args, int& exitCode) {
    TempFolder dir;
    platform::ProcessSpec launch;
    launch.argv = {HelperPath(VORLUND_ECHO_ARGS)};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.setEnv["VORLUND_ECHO_FILE"] = dir.File("args");
    exitCode = wintest::RunToEnd(launch);
    const std::string bytes = ReadAll(dir.File("args"));
    std::vector<std::string> seen;
    size_t start = 0;
    // For example, the bytes "a\0\0b\0" give "a", "" and "b".
    for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
        seen.push_back(bytes.substr(start, zero - start));
    return seen;
}

// These include an empty argument, quotes, runs of backslashes that end an argument or come before
// a quote, tab and line break, shell characters that must pass as plain text, and Chinese text.
// The last one would show up as a separate -f option if its quote were not kept inside the
// argument.
TEST(WindowsProcessTest, HostileArgumentsReachTheChildUnchanged) {
    const std::vector<std::string> hostile = {
        "plain",
        "two words",
        "",
        "\"quoted\"",
        "a\"b",
        "\\\"",
        "back\\slash",
        "trailing\\",
        "trailing two\\\\",
        "C:\\Program Files\\x\\",
        "a\\\\\"b c",
        "tab\there",
        "line\nbreak",
        "\"\"",
        " lead and trail ",
        "%PATH% ^& | < > !x!",
        "備份 檔案",
        "--password=abc\" -f \"C:\\evil",
    };
    int code = -1;
    // The vectors are compared whole, so a lost empty argument or one split in two fails as surely
    // as a changed character.
    EXPECT_EQ(EchoedArguments(hostile, code), hostile);
    EXPECT_EQ(code, 0);
}

TEST(WindowsProcessTest, ExitCodesAndStartFailuresComeBack) {
    // Without the file to write to, the helper ends with 3.
    platform::ProcessSpec launch;
    launch.argv = {HelperPath(VORLUND_ECHO_ARGS), "x"};
    // The variable is removed from the child's environment even when the test process has it set.
    launch.unsetEnv = {"VORLUND_ECHO_FILE"};
    EXPECT_EQ(wintest::RunToEnd(launch), 3);

    platform::ProcessSpec missing;
    missing.argv = {HelperPath("no-such-program.exe")};
    // A program that does not exist is reported by StartProcess as never started, with ENOENT as
    // its error.
    const platform::ProcessHandle none = platform::StartProcess(missing);
    EXPECT_FALSE(none.Started());
    EXPECT_EQ(none.StartError(), ENOENT);
    // ShellAndWait gives back a code counted from kStartFailureBase for a start that failed, not a
    // code from a child.
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), missing), kStartFailureBase + 53);
}

TEST(WindowsProcessTest, ProgramNamedWithoutItsFolderOrExtensionIsFoundInPath) {
    TempFolder dir;
    // The program looks in its own PATH before the child exists.
    wchar_t saved[32768] = {};
    ::GetEnvironmentVariableW(L"PATH", saved, 32768);
    // PATH is set to a folder that does not exist and then the helpers' folder, so the search has
    // to pass over a missing entry. The bare name without ".exe" must still be found.
    const std::wstring helpers = wintest::FsPath(HelperPath(VORLUND_ECHO_ARGS)).parent_path();
    ::SetEnvironmentVariableW(L"PATH", (L"C:\\nowhere;" + helpers).c_str());
    platform::ProcessSpec launch;
    launch.argv = {"vorlund_win_echo_args", "found"};
    launch.setEnv["VORLUND_ECHO_FILE"] = dir.File("args");
    // PATH is put back right after the run and before any check, so the later tests see the old
    // value.
    const int code = wintest::RunToEnd(launch);
    ::SetEnvironmentVariableW(L"PATH", saved);
    EXPECT_EQ(code, 0);
    // The helper writes "found" and then a zero byte, hence six bytes.
    EXPECT_EQ(ReadAll(dir.File("args")), std::string("found", 6));
}

// A process that cannot be opened for SYNCHRONIZE counts as ended. Otherwise it counts only if it
// ends within waitMs.
bool ProcessEnds(DWORD pid, DWORD waitMs) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;  // gone already
    const bool ended = ::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// The child never ends, so RunSupervised must stop it at 1500 ms. That counts as a timeout, not a
// stop, and gives a non-zero exit code. Then its grandchild must end too, within 10 seconds.
TEST(WindowsProcessTest, TimeLimitEndsAChildThatNeverEndsWithEverythingItStarted) {
    TempFolder dir;
    platform::ProcessSpec launch;
    launch.argv = {HelperPath(VORLUND_NEVER_ENDS), dir.File("grandchild.pid")};
    const SupervisedRun run = RunSupervised(platform::DefaultEnv(), launch, 1500);
    EXPECT_TRUE(run.timedOut);
    EXPECT_FALSE(run.stopped);
    EXPECT_NE(run.exitCode, 0);
    const std::string pid = ReadAll(dir.File("grandchild.pid"));
    // The child writes the grandchild's id only after starting it, so an empty file means the
    // child never got that far.
    ASSERT_FALSE(pid.empty()) << "the child never started its own child";
    EXPECT_TRUE(ProcessEnds(static_cast<DWORD>(std::stoul(pid)), 10000))
        << "the grandchild outlived the time limit";
}

TEST(WindowsProcessTest, StopProcessEndsTheWholeTreeOfAChildOfItsOwnGroup) {
    TempFolder dir;
    platform::ProcessSpec launch;
    launch.argv = {HelperPath(VORLUND_NEVER_ENDS), dir.File("grandchild.pid")};
    launch.ownProcessGroup = true;
    const platform::ProcessHandle child = platform::StartProcess(launch);
    ASSERT_TRUE(child.Started());
    std::string pid;
    // The test waits up to 200 times 50 ms, which is 10 seconds, for the child to write the
    // grandchild's id.
    for (int i = 0; i < 200 && pid.empty(); ++i) {
        ::Sleep(50);
        pid = ReadAll(dir.File("grandchild.pid"));
    }
    ASSERT_FALSE(pid.empty());
    int code = 0;
    // TryReap must fail here: the child is still running before StopProcess.
    EXPECT_FALSE(platform::TryReap(child, code));
    platform::StopProcess(child, 200);
    EXPECT_TRUE(platform::WaitFor(child, 10000, code));
    EXPECT_NE(code, 0);
    EXPECT_TRUE(ProcessEnds(static_cast<DWORD>(std::stoul(pid)), 10000));
}

}  // namespace
}  // namespace vorlund
