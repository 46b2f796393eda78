#include "platform/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vorlund::platform {
namespace {
namespace fs = std::filesystem;

using test::ScopedEnv;

// ---- Program folder and name -------------------------------------------------------------------

class ProgramFolderTest : public ::testing::Test {
  protected:
    void TearDown() override { SetHomeOverride(""); }
    test::TempDir dir;
};

TEST_F(ProgramFolderTest, ExecutableFolderWhenNothingOverrides) {
    ScopedEnv noHome("VORLUND_HOME", std::nullopt);
    EXPECT_EQ(ProgramFolder(), fs::path(ExecutablePath()).parent_path().string());
    EXPECT_EQ(ProgramName(), "vorlund_platform_tests");
}

TEST_F(ProgramFolderTest, HomeOptionWinsOverEnvironment) {
    ScopedEnv home("VORLUND_HOME", dir.File("from-env"));
    EXPECT_EQ(ProgramFolder(), dir.File("from-env"));
    SetHomeOverride(dir.File("from-option"));
    EXPECT_EQ(ProgramFolder(), dir.File("from-option"));
    SetHomeOverride("");
    EXPECT_EQ(ProgramFolder(), dir.File("from-env"));
}

struct HomeCase {
    std::string given;     // relative to the temporary folder unless absolute
    std::string expected;  // relative to the temporary folder
};

class HomeSpellingTest : public ProgramFolderTest,
                         public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeSpellingTest, AbsoluteWithoutTrailingSeparator) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    SetHomeOverride(GetParam().given);
    fs::current_path(cwd);
    EXPECT_EQ(ProgramFolder(), dir.File(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Spellings, HomeSpellingTest,
                         ::testing::Values(HomeCase{"home", "home"}, HomeCase{"home/", "home"},
                                           HomeCase{"./a/../home", "home"},
                                           HomeCase{"home//", "home"}));

TEST_F(ProgramFolderTest, EnvironmentHomeLosesItsTrailingSeparator) {
    ScopedEnv home("VORLUND_HOME", dir.Str() + "/");
    EXPECT_EQ(ProgramFolder(), dir.Str());
}

// ---- One copy per folder -----------------------------------------------------------------------

TEST(InstanceLockTest, OneHolderPerFolderUntilItLetsGo) {
    test::TempDir a, b;
    auto first = TryLockProgramFolder(a.Str());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Held());
    EXPECT_FALSE(TryLockProgramFolder(a.Str()));
    auto other = TryLockProgramFolder(b.Str());
    EXPECT_TRUE(other && other->Held());
    InstanceLock moved = std::move(*first);
    EXPECT_FALSE(first->Held());
    EXPECT_FALSE(TryLockProgramFolder(a.Str())) << "moving the lock must not release it";
    moved = InstanceLock();
    EXPECT_TRUE(TryLockProgramFolder(a.Str()));
}

// ---- System information ------------------------------------------------------------------------

TEST(SystemInfoTest, NamesMatchTheSystem) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ComputerName(), host);
    EXPECT_FALSE(UserName().empty());
}

// ---- Code page ---------------------------------------------------------------------------------

TEST(CodePageTest, EnvironmentChoosesTheCodePage) {
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    EXPECT_EQ(AnsiCodePage(), "CP950");
    ScopedEnv other("VORLUND_CODEPAGE", std::string("UTF-8"));
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
}

TEST(CodePageTest, WithoutSettingTheLocaleDecides) {
    ScopedEnv cp("VORLUND_CODEPAGE", std::nullopt);
    EXPECT_FALSE(AnsiCodePage().empty());
}

struct ConvertCase {
    std::string utf8;
    std::string cp950;
};

class Cp950Test : public ::testing::TestWithParam<ConvertCase> {
  protected:
    ScopedEnv cp{"VORLUND_CODEPAGE", std::string("CP950")};
};

TEST_P(Cp950Test, RoundTrip) {
    EXPECT_EQ(ToAnsi(GetParam().utf8), GetParam().cp950);
    EXPECT_EQ(FromAnsi(GetParam().cp950), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, Cp950Test,
                         ::testing::Values(ConvertCase{"", ""}, ConvertCase{"abc\r\n", "abc\r\n"},
                                           ConvertCase{"資料庫", "\xB8\xEA\xAE\xC6\xAE\x77"},
                                           ConvertCase{"記錄", "\xB0\x4F\xBF\xFD"},
                                           ConvertCase{"a中b",
                                                       "a\xA4\xA4"
                                                       "b"}));

TEST(CodePageConversionTest, UnmappableAndInvalidInputIsMarkedNotDropped) {
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("CP950"));
    EXPECT_EQ(ToAnsi("a\xF0\x9F\x98\x80"
                     "b"),
              "a?b");
    EXPECT_EQ(FromAnsi("a\xFF"
                       "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A long text crosses the converter's buffer.
    std::string longText;
    for (int i = 0; i < 5000; ++i) longText += "中";
    EXPECT_EQ(FromAnsi(ToAnsi(longText)), longText);
}

TEST(CodePageConversionTest, Utf8CodePageLeavesBytesAlone) {
    ScopedEnv cp("VORLUND_CODEPAGE", std::string("utf8"));
    EXPECT_EQ(ToAnsi("資料"), "資料");
    EXPECT_EQ(FromAnsi("\xFF"), "\xFF");
}

// ---- Processes ---------------------------------------------------------------------------------

TEST(ProcessTest, StartWaitAndExitCode) {
    ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "exit 42"};
    pid_t pid = StartProcess(launch);
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_TRUE(WaitFor(pid, -1, code));
    EXPECT_EQ(code, 42);
}

TEST(ProcessTest, MissingProgramIsANegativeErrno) {
    ProcessSpec launch;
    launch.argv = {"/no/such/program"};
    EXPECT_EQ(StartProcess(launch), -ENOENT);
    launch.argv = {"no-such-program-vorlund"};
    EXPECT_EQ(StartProcess(launch), -ENOENT);
    launch.argv = {};
    EXPECT_LT(StartProcess(launch), 0);
}

TEST(ProcessTest, WorkFolderOutputFileAndMergedErrors) {
    test::TempDir dir;
    ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "pwd; echo oops >&2"};
    launch.workDir = dir.Str();
    launch.stdoutFile = dir.File("out.txt");
    launch.mergeStderr = true;
    pid_t pid = StartProcess(launch);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(WaitFor(pid, -1, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::ReadBytes(dir.File("out.txt")), dir.Str() + "\noops\n");
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "output files may hold what a tool printed";
}

TEST(ProcessTest, WaitWithLimitGivesUpAndLeavesTheProcess) {
    test::TempDir dir;
    ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done", "sh",
                   dir.File("go")};
    pid_t pid = StartProcess(launch);
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_FALSE(WaitFor(pid, 50, code));
    EXPECT_FALSE(TryReap(pid, code));
    test::WriteBytes(dir.File("go"), "");
    EXPECT_TRUE(WaitFor(pid, -1, code));
    EXPECT_EQ(code, 0);
}

TEST(ProcessTest, ChildDoesNotInheritIgnoredSignals) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, &old);
    ProcessSpec launch;
    launch.argv = {"/bin/sh", "-c", "kill -TERM $$; exit 0"};
    pid_t pid = StartProcess(launch);
    ::sigaction(SIGTERM, &old, nullptr);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(WaitFor(pid, -1, code));
    EXPECT_EQ(code, 128 + SIGTERM);
}

TEST(ProcessTest, FindInPath) {
    EXPECT_FALSE(FindInPath("sh").empty());
    EXPECT_EQ(FindInPath("no-such-program-vorlund"), "");
}

// ---- Defaults ----------------------------------------------------------------------------------

TEST(DefaultsTest, PerUserFileFollowsTheConfigHome) {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::string("/tmp/cfg"));
    EXPECT_EQ(UserSettingsFile(), "/tmp/cfg/vorlund/registry.ini");
    ScopedEnv noXdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::string("/home/ops"));
    EXPECT_EQ(UserSettingsFile(), "/home/ops/.config/vorlund/registry.ini");
}

TEST(DefaultsTest, PgDumpCandidatesEndWithTheUsualPlace) {
    auto candidates = PgDumpCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.back(), "/usr/bin/pg_dump");
}

}  // namespace
}  // namespace vorlund::platform
