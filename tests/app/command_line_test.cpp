#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "util/settings_store.h"

extern char** environ;

namespace vorlund {
namespace {
namespace fs = std::filesystem;

// ---- Parsing ---------------------------------------------------------------------------------

struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    CliMode mode;
    std::string home;
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, Rule) {
    std::string error;
    auto opt = ParseCommandLine(GetParam().args, error);
    ASSERT_EQ(opt.has_value(), GetParam().ok) << error;
    if (opt) {
        EXPECT_EQ(opt->mode, GetParam().mode);
        EXPECT_EQ(opt->home, GetParam().home);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{{}, true, CliMode::Default, ""},
        ParseCase{{"--headless"}, true, CliMode::Headless, ""},
        ParseCase{
            {"--home", "/srv/vorlund", "--headless"}, true, CliMode::Headless, "/srv/vorlund"},
        ParseCase{{"--headless", "--home", "/x"}, true, CliMode::Headless, "/x"},
        ParseCase{{"--home", "/x"}, true, CliMode::Default, "/x"},
        ParseCase{{"--version"}, true, CliMode::Version, ""},
        ParseCase{{"--help"}, true, CliMode::Help, ""}, ParseCase{{"-h"}, true, CliMode::Help, ""},
        ParseCase{{"--set-smtp-password", "--home", "/x"}, true, CliMode::SetSmtpPassword, "/x"},
        ParseCase{{"--set-smtp-password", "--headless"}, false, CliMode::Default, ""},
        ParseCase{{"--set-secret", "s3", "--home", "/x"}, true, CliMode::SetSecret, "/x"},
        ParseCase{{"--set-secret"}, false, CliMode::Default, ""},
        ParseCase{{"--set-secret", "smtp"}, false, CliMode::Default, ""},
        ParseCase{{"--offsite-list"}, true, CliMode::OffsiteList, ""},
        ParseCase{{"--offsite-get", "2026-12-13/a.age", "--to", "/tmp/a", "--identity", "/k"},
                  true,
                  CliMode::OffsiteGet,
                  ""},
        ParseCase{{"--offsite-get", "2026-12-13/a.age"}, false, CliMode::Default, ""},
        ParseCase{{"--offsite-get", "2026-12-13/a.age", "--to", " "}, false, CliMode::Default, ""},
        ParseCase{{"--offsite-list", "--identity", "/k"}, false, CliMode::Default, ""},
        ParseCase{{"--verify", "--offsite"}, true, CliMode::Verify, ""},
        ParseCase{{"--offsite", "--verify"}, true, CliMode::Verify, ""},
        ParseCase{{"--offsite-list", "--offsite"}, false, CliMode::Default, ""},
        ParseCase{{"--offsite"}, false, CliMode::Default, ""},
        ParseCase{
            {"--restore", "x", "--to", "db", "--identity", "/k"}, false, CliMode::Default, ""},
        ParseCase{
            {"--offsite-get", "d/n", "--to", "/f", "--role", "r"}, false, CliMode::Default, ""},
        ParseCase{{"--bogus"}, false, CliMode::Default, ""},
        ParseCase{{"headless"}, false, CliMode::Default, ""},
        ParseCase{{"--home"}, false, CliMode::Default, ""},
        ParseCase{{"--home=/x"}, false, CliMode::Default, ""},
        ParseCase{{"--headless", "--version"}, false, CliMode::Default, ""},
        ParseCase{{"--headless", "--headless"}, false, CliMode::Default, ""},
        ParseCase{{"--restore", "x.backup", "--to", "shop"}, true, CliMode::Restore, ""},
        ParseCase{{"--to", "shop", "--restore", "x.backup", "--role", "r", "--password-stdin"},
                  true,
                  CliMode::Restore,
                  ""},
        ParseCase{{"--restore", "x.backup"}, false, CliMode::Default, ""},
        ParseCase{{"--restore"}, false, CliMode::Default, ""},
        ParseCase{{"--restore", "", "--to", "shop"}, false, CliMode::Default, ""},
        ParseCase{{"--restore", "x", "--to", "shop", "--force"}, false, CliMode::Default, ""},
        ParseCase{{"--add", "PGSQL", "x", "--to", "shop"}, false, CliMode::Default, ""},
        ParseCase{{"--history", "PGSQL", "shop"}, true, CliMode::History, ""},
        ParseCase{{"--history", "PGSQL"}, false, CliMode::Default, ""},
        ParseCase{{"--history", "PGSQL", "shop", "--run-now"}, false, CliMode::Default, ""},
        ParseCase{{"--list", "--role", "r"}, false, CliMode::Default, ""},
        ParseCase{{"--list", "--password-stdin"}, false, CliMode::Default, ""},
        ParseCase{{"--restore", "x", "--to", "a", "--headless"}, false, CliMode::Default, ""}));

struct CallerPathCase {
    std::vector<std::string> args;
    std::string name;         // --add's NAME afterwards
    std::string restoreFile;  // --restore's FILE afterwards
};

TEST(CallerPathsTest, RelativeFilesAreTheCallersOthersStayAsGiven) {
    const CallerPathCase cases[] = {
        {{"--add", "MDB", "shop.mdb"}, "/home/op/shop.mdb", ""},
        {{"--add", " mdb ", "../data/./shop.mdb"}, "/home/data/shop.mdb", ""},
        {{"--add", "MDB", "/srv/shop.mdb"}, "/srv/shop.mdb", ""},
        {{"--add", "MDB", "  "}, "  ", ""},  // refused later as an empty name
        {{"--add", "PGSQL", "shop"}, "shop", ""},
        {{"--add", "MSSQL", "a/b"}, "a/b", ""},
        {{"--delete", "MDB", "shop.mdb"}, "/home/op/shop.mdb", ""},
        {{"--history", "mdb", "shop.mdb"}, "/home/op/shop.mdb", ""},
        {{"--restore", "bak/3/shop.backup", "--to", "shop"}, "", "/home/op/bak/3/shop.backup"},
        {{"--restore", "/b/shop.backup", "--to", "shop"}, "", "/b/shop.backup"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto opt = ParseCommandLine(c.args, error);
        ASSERT_TRUE(opt) << error;
        MakeCallerPathsAbsolute(*opt, "/home/op");
        EXPECT_EQ(opt->name, c.name) << c.args[1];
        EXPECT_EQ(opt->restoreFile, c.restoreFile) << c.args[1];
    }
}

TEST(ParseCommandLineTest, UnknownOptionIsNamedInTheError) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--frobnicate"}, error));
    EXPECT_NE(error.find("--frobnicate"), std::string::npos) << error;
}

// ---- The program itself ------------------------------------------------------------------------

struct ProgramRun {
    pid_t pid = -1;
    std::string out;
    std::string err;
};

// Starts the built program with stdout and stderr in files of `dir`.
ProgramRun Start(const test::TempDir& dir, const std::string& tag,
                 const std::vector<std::string>& args) {
    ProgramRun run;
    run.out = dir.File(tag + ".out");
    run.err = dir.File(tag + ".err");
    std::vector<std::string> all = {VORLUND_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    int rc = ::posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) run.pid = -1;
    return run;
}

// The exit status, or -1000 - signal for a killed program.
int Wait(const ProgramRun& run) {
    int status = 0;
    if (::waitpid(run.pid, &status, 0) != run.pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1000 - WTERMSIG(status);
}

int RunToEnd(const test::TempDir& dir, const std::string& tag, const std::vector<std::string>& args,
             ProgramRun* result = nullptr) {
    ProgramRun run = Start(dir, tag, args);
    if (run.pid < 0) return -1;
    int status = Wait(run);
    if (result) *result = run;
    return status;
}

using test::WaitForFile;

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = dir.File("home");
        fs::create_directories(home);
        // The backups of these runs stay in the test's folder, never the machine's default.
        fs::create_directories(dir.File("bak"));
        WriteINI(platform::DefaultEnv(), home + "/vorlund.INI", "Param", "BackupPath",
                 dir.File("bak"));
    }
    test::TempDir dir;
    std::string home;
};

TEST_F(ProgramTest, UnknownOptionSaysSoOnStderrAndExits2) {
    ProgramRun run;
    EXPECT_EQ(RunToEnd(dir, "bogus", {"--home", home, "--bogus"}, &run), 2);
    EXPECT_NE(test::ReadBytes(run.err).find("--bogus"), std::string::npos);
    EXPECT_EQ(test::ReadBytes(run.out), "");
    EXPECT_FALSE(fs::exists(home + "/LOG")) << "a usage error must not start anything";
}

TEST_F(ProgramTest, VersionAndHelpExit0OnStdout) {
    ProgramRun run;
    EXPECT_EQ(RunToEnd(dir, "version", {"--version"}, &run), 0);
    EXPECT_EQ(test::ReadBytes(run.out).rfind("vorlund ", 0), 0u);
    EXPECT_EQ(RunToEnd(dir, "help", {"--help"}, &run), 0);
    EXPECT_NE(test::ReadBytes(run.out).find("--headless"), std::string::npos);
    EXPECT_EQ(test::ReadBytes(run.err), "");
}

TEST_F(ProgramTest, SecondCopyIsRefusedAndTheFirstEndsCleanlyOnSigterm) {
    ProgramRun first = Start(dir, "first", {"--home", home, "--headless"});
    ASSERT_GT(first.pid, 0);
    // The LOG folder is made after the copy took its lock.
    ASSERT_TRUE(WaitForFile(home + "/LOG")) << test::ReadBytes(first.err);

    ProgramRun second;
    EXPECT_EQ(RunToEnd(dir, "second", {"--home", home, "--headless"}, &second), 3);
    EXPECT_NE(test::ReadBytes(second.err).find("another copy"), std::string::npos)
        << test::ReadBytes(second.err);

    // The windowed start leaves silently.
    ProgramRun windowed;
    EXPECT_EQ(RunToEnd(dir, "windowed", {"--home", home}, &windowed), 0);
    EXPECT_EQ(test::ReadBytes(windowed.err), "");
    EXPECT_EQ(test::ReadBytes(windowed.out), "");

    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(Wait(first), 0);
}

TEST_F(ProgramTest, SigintEndsWithStatus0) {
    ProgramRun run = Start(dir, "early", {"--home", home, "--headless"});
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(WaitForFile(home + "/LOG"));
    ::kill(run.pid, SIGINT);
    EXPECT_EQ(Wait(run), 0);
}

TEST_F(ProgramTest, FreedFolderCanBeTakenAgain) {
    ProgramRun first = Start(dir, "first", {"--home", home, "--headless"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitForFile(home + "/LOG"));
    ::kill(first.pid, SIGTERM);
    ASSERT_EQ(Wait(first), 0);
    fs::remove_all(home + "/LOG");
    ProgramRun again = Start(dir, "again", {"--home", home, "--headless"});
    ASSERT_GT(again.pid, 0);
    // A LOG folder made anew means this copy got past the one-copy check.
    ASSERT_TRUE(WaitForFile(home + "/LOG")) << test::ReadBytes(again.err);
    ::kill(again.pid, SIGTERM);
    EXPECT_EQ(Wait(again), 0) << test::ReadBytes(again.err);
}

TEST_F(ProgramTest, HomeFromTheEnvironment) {
    ProgramRun first = Start(dir, "first", {"--home", home, "--headless"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitForFile(home + "/LOG"));
    ::setenv("VORLUND_HOME", home.c_str(), 1);
    ProgramRun second;
    const int status = RunToEnd(dir, "second", {"--headless"}, &second);
    ::unsetenv("VORLUND_HOME");
    EXPECT_EQ(status, 3);
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
}

}  // namespace
}  // namespace vorlund
