// The command-line modes, run as the real executable on a throwaway program folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Result {
    int status;
    std::string out;
};

// Runs the program with the arguments (already quoted for /bin/sh by the test), stdin from
// `input`, stderr folded into the output.
Result RunVorlund(const std::string& args, const std::string& input = "") {
    std::string cmd =
        "printf '%s' '" + input + "' | " + std::string(VORLUND_EXECUTABLE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class CliModesTest : public ::testing::Test {
  protected:
    std::string Home() { return "--home " + dir.Str(); }
    test::TempDir dir;
};

TEST_F(CliModesTest, AddListDeleteRoundTripWithoutShowingThePassword) {
    auto r =
        RunVorlund(Home() + " --add PGSQL shop --login ops --password-stdin --force", "Pa55word\n");
    EXPECT_EQ(r.status, 0) << r.out;
    r = RunVorlund(Home() + " --list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PGSQL\tshop\tops\n");
    EXPECT_THAT(test::ReadBytes(dir.File("DBBakList.txt")), Not(HasSubstr("Pa55word")));
    // PostgreSQL names are case-sensitive: "SHOP" is another database, not this entry.
    EXPECT_EQ(RunVorlund(Home() + " --delete PGSQL SHOP").status, 1);
    r = RunVorlund(Home() + " --delete PGSQL shop");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(RunVorlund(Home() + " --list").out, "");
}

TEST_F(CliModesTest, RunNowFailsForAnEntryWithoutACompletedBackup) {
    RunVorlund(Home() + " --add XYZ odd");  // refused: unknown type
    // An entry whose type no engine serves is written straight into the list file.
    test::WriteBytes(dir.File("DBBakList.txt"), "ORACLE,odd,,\r\n");
    WriteINI(dir.File("vorlund.INI"), "Param", "BackupPath", dir.File("bak"));
    std::filesystem::create_directories(dir.File("bak"));
    auto r = RunVorlund(Home() + " --run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("not backed up: ORACLE odd"));
}

TEST_F(CliModesTest, RunNowWithAnEmptyListSucceedsAndLogsTheStart) {
    WriteINI(dir.File("vorlund.INI"), "Param", "BackupPath", dir.File("bak"));
    std::filesystem::create_directories(dir.File("bak"));
    auto r = RunVorlund(Home() + " --run-now");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(test::ReadBytes(dir.File("vorlund.LOG")), HasSubstr("=> Start Backup...\r\n"));
}

TEST_F(CliModesTest, UsageErrorsExitTwo) {
    EXPECT_EQ(RunVorlund("--bogus").status, 2);
    EXPECT_EQ(RunVorlund("--add PGSQL").status, 2);
    EXPECT_EQ(RunVorlund("--list --login x").status, 2);
    EXPECT_EQ(RunVorlund(Home() + " --add ORACLE x").status, 2);
}

}  // namespace
}  // namespace vorlund
