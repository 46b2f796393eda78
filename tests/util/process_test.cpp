#include "util/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::WaitForFile;

// ---- SplitCommandLine ------------------------------------------------------------------------

struct SplitCase {
    std::string line;
    std::vector<std::string> args;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Rule) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"   ", {}}, SplitCase{"a", {"a"}},
        SplitCase{"shutdown -t 0 -r -f", {"shutdown", "-t", "0", "-r", "-f"}},
        SplitCase{"  a \t  b  ", {"a", "b"}},
        SplitCase{"\"C:\\Program Files\\x.exe\" /q", {"C:\\Program Files\\x.exe", "/q"}},
        SplitCase{"C:\\Program Files\\x.exe", {"C:\\Program", "Files\\x.exe"}},
        SplitCase{"\"\"", {""}}, SplitCase{"a \"\" b", {"a", "", "b"}},
        SplitCase{"a\"b c\"d", {"ab cd"}}, SplitCase{"\"say \"\"hi\"\" now\"", {"say \"hi\" now"}},
        // No shell meaning: backslashes, variables, redirections and separators are text.
        SplitCase{"a\\\"b", {"a\\b"}},
        SplitCase{"echo $HOME > x; rm", {"echo", "$HOME", ">", "x;", "rm"}},
        // An unclosed quote runs to the end of the line.
        SplitCase{"\"a b", {"a b"}}));

// ---- ShellAndWait ---------------------------------------------------------------------------

class ShellTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    test::RecordingUi ui;

    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = dir.File(name);
        test::WriteBytes(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
};

struct ExitCase {
    std::vector<std::string> argv;
    long expected;
};

class ShellAndWaitExitTest : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ShellAndWaitExitTest, ReturnsTheExitCode) {
    platform::ProcessSpec launch;
    launch.argv = GetParam().argv;
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), launch), GetParam().expected);
    // The blocking wait without a message pump gives the same codes.
    EXPECT_EQ(RunAndWait(platform::DefaultEnv(), launch), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellAndWaitExitTest,
    ::testing::Values(ExitCase{{"/bin/sh", "-c", "exit 0"}, 0},
                      ExitCase{{"/bin/sh", "-c", "exit 1"}, 1},
                      ExitCase{{"/bin/sh", "-c", "exit 255"}, 255},
                      ExitCase{{"sh", "-c", "exit 7"}, 7},  // found in PATH
                      // stdin is /dev/null: a child that reads sees the end at once.
                      ExitCase{{"/bin/sh", "-c", "read line; echo $? ; exit 4"}, 4},
                      ExitCase{{"/bin/sh", "-c", "read line"}, 1},
                      // Killed by a signal is never success.
                      ExitCase{{"/bin/sh", "-c", "kill -9 $$"}, 128 + 9},
                      // Start failures: the run-time number plus 0x80040000.
                      ExitCase{{"/no/such/program"}, -2147221504L + 53},
                      ExitCase{{"no-such-program-vorlund"}, -2147221504L + 53}));

TEST_F(ShellTest, CommandLineIsSplitNotHandedToAShell) {
    const std::string marker = dir.File("made-by-shell");
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), "/bin/sh -c \"exit 1\""), 1);
    // Were this line given to a shell, the ';' would run touch.
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), "/bin/echo x; /usr/bin/touch " + marker), 0);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellTest, ScriptWhoseLastCommandFailsGivesThatCode) {
    const std::string script = Script("doBackup.sh", "true\nfalse");
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), "/bin/sh " + script), 1);
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), script), 1);
}

TEST_F(ShellTest, QuotedProgramPathWithBlanks) {
    fs::create_directories(dir.File("Program Files"));
    const std::string script = Script("Program Files/run me.sh", "exit 3");
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), "\"" + script + "\""), 3);
}

TEST_F(ShellTest, MissingProgramFailsWithoutWaitingOrPumping) {
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), dir.File("missing.bat")), -2147221504L + 53);
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), ""), -2147221504L + 53);
    EXPECT_EQ(ui.pumps, 0);
}

TEST_F(ShellTest, FileWithoutExecuteRightIsAStartFailure) {
    test::WriteBytes(dir.File("plain.txt"), "exit 0\n");
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), dir.File("plain.txt")), -2147221504L + 75);
}

// A supervised program that cannot be started says why as an error code; its exit code is the
// start-failure code ShellAndWait gives.
TEST_F(ShellTest, SupervisedRunSaysWhyTheProgramDidNotStart) {
    test::WriteBytes(dir.File("plain.txt"), "exit 0\n");
    struct Case {
        std::vector<std::string> argv;
        std::errc why;
        long exitCode;
    };
    const Case cases[] = {
        {{dir.File("missing")}, std::errc::no_such_file_or_directory, kStartFailureBase + 53},
        {{}, std::errc::no_such_file_or_directory, kStartFailureBase + 53},
        {{dir.File("plain.txt")}, std::errc::permission_denied, kStartFailureBase + 75}};
    for (const Case& c : cases) {
        platform::ProcessSpec launch;
        launch.argv = c.argv;
        const SupervisedRun run = RunSupervised(platform::DefaultEnv(), launch, -1);
        EXPECT_FALSE(run.Started());
        EXPECT_EQ(run.startError, c.why);
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
    platform::ProcessSpec ends;
    ends.argv = {"/bin/sh", "-c", "exit 4"};
    const SupervisedRun run = RunSupervised(platform::DefaultEnv(), ends, -1);
    EXPECT_TRUE(run.Started());
    EXPECT_EQ(run.exitCode, 4);
}

TEST_F(ShellTest, WindowStyleOutOfRangeStillRuns) {
    for (int style : {-1, 0, 1, 6, 7, 9}) {
        EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), "/bin/sh -c \"exit 2\"", style), 2)
            << "style " << style;
    }
}

TEST_F(ShellTest, EnvironmentIsGivenExplicitly) {
    ::setenv("VORLUND_TEST_INHERITED", "yes", 1);
    platform::ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c",
                   "test \"$PGPASSWORD\" = 's3 cr\"et' && test -z \"$VORLUND_TEST_INHERITED\""};
    launch.setEnv["PGPASSWORD"] = "s3 cr\"et";
    launch.unsetEnv.push_back("VORLUND_TEST_INHERITED");
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), launch), 0);
    ::unsetenv("VORLUND_TEST_INHERITED");
}

// The window keeps answering while the child runs: the child waits for a file that only the
// message pump makes, so ShellAndWait can only return if it pumps.
class PumpMakesFile : public test::RecordingUi {
  public:
    explicit PumpMakesFile(std::string path) : path_(std::move(path)) {}
    void PumpMessages() override {
        RecordingUi::PumpMessages();
        if (pumps == 1) test::WriteBytes(path_, "go");
    }

  private:
    std::string path_;
};

TEST(ShellAndWaitPumpTest, MessagesRunWhileTheChildRuns) {
    test::TempDir dir;
    const std::string go = dir.File("go");
    PumpMakesFile ui(go);
    platform::ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; exit 5", "sh", go};
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), launch, 6, [&] { ui.PumpMessages(); }), 5);
    EXPECT_GE(ui.pumps, 1);
}

// ---- ShellAndWaitTimeout -----------------------------------------------------------------------

TEST_F(ShellTest, TimeoutWithoutLimitReturnsZeroWhateverTheExitCode) {
    EXPECT_EQ(ShellAndWaitTimeout(platform::DefaultEnv(), "/bin/sh -c \"exit 9\""), 0);
    EXPECT_EQ(ShellAndWaitTimeout(platform::DefaultEnv(), "/bin/true", 6, -1), 0);
    EXPECT_EQ(ui.pumps, 0) << "the timed wait blocks without letting messages run";
}

TEST_F(ShellTest, TimeoutStartFailure) {
    EXPECT_EQ(ShellAndWaitTimeout(platform::DefaultEnv(), dir.File("missing")), -2147221504L + 53);
}

TEST_F(ShellTest, TimeoutPassesAndTheProgramKeepsRunning) {
    const std::string go = dir.File("go");
    const std::string done = dir.File("done");
    platform::ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; : > \"$2\"",
                   "sh",      go,   done};
    EXPECT_EQ(ShellAndWaitTimeout(platform::DefaultEnv(), launch, 6, 100), 258);
    EXPECT_FALSE(fs::exists(done));
    // Still alive: it reacts to the go file after the wait gave up.
    test::WriteBytes(go, "go");
    EXPECT_TRUE(WaitForFile(done)) << "the program was ended by the time-out";
}

TEST_F(ShellTest, TimeoutLimitNotReachedReturnsZero) {
    EXPECT_EQ(ShellAndWaitTimeout(platform::DefaultEnv(), "/bin/sh -c \"exit 3\"", 6, 60000), 0);
}

// ---- SleepSeconds ---------------------------------------------------------------------------

TEST(SleepSecondsTest, WaitsTheWholeMillisecondsOnTheInstalledClock) {
    test::FakeClock clock;
    SleepSeconds(0.25f);
    EXPECT_EQ(clock.sleptMs, 250);
    SleepSeconds(1.5f);
    EXPECT_EQ(clock.sleptMs, 1750);
}

TEST(SleepSecondsTest, BelowOneMillisecondOrNegativeDoesNotWait) {
    test::FakeClock clock;
    SleepSeconds(0.0004f);
    SleepSeconds(0.0f);
    SleepSeconds(-3.0f);
    EXPECT_EQ(clock.sleptMs, 0);
}

}  // namespace
}  // namespace vorlund
