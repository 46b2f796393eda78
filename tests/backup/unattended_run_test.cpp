// What an unattended run must withstand, with the real program (--run-now) against a real
// cluster: a loose umask, links planted in the backup folders, a server that never answers, a
// backup program that outruns its time limit, and a stop signal in the middle of a backup.
// Where pg_dump has to misbehave, a test fake stands in for it (named "Fake..." below).
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_dir.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/loopback.h"
#include "support/pg_cluster.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLogin = "vorlund_unattended";
constexpr const char* kPassword = "Unattended-Pw-3";
constexpr int kAnotherCopyRuns = 3;  // --run-now's status when the program folder is locked

using Result = test::ProgramResult;

using test::SilentListener;

class UnattendedRunTest : public test::PgProgramTest {
  protected:
    UnattendedRunTest() : PgProgramTest(kLogin, kPassword) {}
    void SetUp() override {
        PgProgramTest::SetUp();
        SampleDb("unattended");
        ListDatabase("unattended");
    }

    Result RunNow() const { return RunShell("umask 022; exec \"$1\" --home \"$2\" --run-now"); }

    // The run left the program folder unlocked: a new copy may take it.
    void ExpectLockReleased() const {
        EXPECT_TRUE(platform::TryLockProgramFolder(home).has_value());
        EXPECT_NE(RunShell("exec \"$1\" --home \"$2\" --list").status, kAnotherCopyRuns);
    }
};

// ---- Modes --------------------------------------------------------------------------------

struct ModeCase {
    const char* what;
    const char* group;  // "BackupGroup"; empty: owner only
    unsigned folderMode;
    unsigned fileMode;
};

class BackupModesTest : public UnattendedRunTest, public ::testing::WithParamInterface<ModeCase> {};

// Whatever the umask, backups are the owner's (and the backup group's, when one is set): the
// day folder the run makes, every file in it, the copy in the second folder, and pg_dump's
// archive already while it is being written.
TEST_P(BackupModesTest, FoldersAndFilesGetTheirModesUnderUmask022) {
    const ModeCase& c = GetParam();
    const std::string second = dir.File("second");
    fs::create_directories(second);
    Param("BackupPath2", second);
    Param("BackupGroup", c.group);
    const std::string seen = dir.File("mode-while-dumping");
    FakePgDump("stat -L -c %a \"$out\" > '" + seen + "'\nexec \"$REAL\" \"$@\"\n");

    ASSERT_EQ(RunNow().status, 0);
    const Result second_run = RunNow();  // the first generation becomes "_OLD"
    ASSERT_EQ(second_run.status, 0) << second_run.out;

    const std::string day = DayFolder(bak);
    ASSERT_FALSE(day.empty());
    EXPECT_EQ(test::FileMode(day), c.folderMode);
    std::vector<std::string> files;
    for (const std::string& folder : {day, second}) {
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().string());
    }
    EXPECT_THAT(files, ::testing::Contains(day + "/unattended.backup"));
    EXPECT_THAT(files, ::testing::Contains(day + "/unattended_OLD.backup"));
    EXPECT_THAT(files, ::testing::Contains(second + "/unattended.BAK"));
    for (const std::string& file : files) {
        EXPECT_EQ(test::FileMode(file), c.fileMode) << file;
    }
    EXPECT_EQ(std::stoul(test::ReadBytes(seen), nullptr, 8), c.fileMode);
    const group* g = *c.group ? ::getgrnam(c.group) : nullptr;
    // A group the system does not know is said where the operator looks first.
    EXPECT_EQ(
        second_run.out.find(std::string(kMsgUnknownBackupGroup) + c.group) != std::string::npos,
        *c.group != '\0' && !g)
        << second_run.out;
    if (g) {
        struct stat st {};
        ASSERT_EQ(::stat((day + "/unattended.backup").c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, g->gr_gid);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, BackupModesTest,
                         ::testing::Values(ModeCase{"OwnerOnly", "", 0700, 0600},
                                           ModeCase{"BackupGroupRoot", "root", 0750, 0640},
                                           ModeCase{"UnknownGroup", "vorlund-no-such-group", 0700,
                                                    0600}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- Links --------------------------------------------------------------------------------

// Whoever may write in a backup folder can plant links at the names the run is about to write:
// the second folder's copy, its temporary name, and the day folder's temporary archive. The
// files they point to stay as they were, and the backups are still whole.
TEST_F(UnattendedRunTest, PlantedLinksAreReplacedNeverFollowed) {
    const std::string second = dir.File("second");
    fs::create_directories(second);
    Param("BackupPath2", second);
    ASSERT_EQ(RunNow().status, 0);
    const std::string day = DayFolder(bak);
    ASSERT_FALSE(day.empty());

    const std::string outside = dir.File("outside");
    fs::create_directories(outside);
    const std::vector<std::string> planted = {
        second + "/unattended.BAK", second + "/unattended.BAK.tmp", day + "/unattended.backup.tmp"};
    for (size_t i = 0; i < planted.size(); ++i) {
        const std::string victim = outside + "/victim" + std::to_string(i);
        test::WriteBytes(victim, "someone else's file " + std::to_string(i));
        fs::remove(planted[i]);
        fs::create_symlink(victim, planted[i]);
    }

    const Result r = RunNow();
    EXPECT_EQ(r.status, 0) << r.out;
    for (size_t i = 0; i < planted.size(); ++i) {
        EXPECT_EQ(test::ReadBytes(outside + "/victim" + std::to_string(i)),
                  "someone else's file " + std::to_string(i));
    }
    EXPECT_FALSE(fs::is_symlink(second + "/unattended.BAK"));
    EXPECT_TRUE(ArchiveReads(second + "/unattended.BAK"));
    EXPECT_TRUE(ArchiveReads(day + "/unattended.backup"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(day + "/unattended.backup.tmp")));
}

// ---- Time limits --------------------------------------------------------------------------

// A server that accepts the connection and never answers: pg_dump gives up after
// "PGConnectTimeout" seconds, the entry fails, the run ends and leaves the folder unlocked.
TEST_F(UnattendedRunTest, ServerThatNeverAnswersFailsTheEntryAfterTheConnectTimeout) {
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    Param("PGHost", "127.0.0.1");
    Param("PGPort", std::to_string(silent.Port()));
    Param("PGConnectTimeout", "2");

    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tunattended\tfailed"));
    EXPECT_THAT(LogText(), HasSubstr("無法備份"));
    const std::string day = DayFolder(bak);
    ASSERT_FALSE(day.empty());
    EXPECT_FALSE(fs::exists(day + "/unattended.backup.tmp"));
    EXPECT_FALSE(fs::exists(day + "/unattended.backup"));
    ExpectLockReleased();
}

// "BackupTimeLimit" counts whole minutes: a test fake pg_dump that runs on past one minute is
// stopped, its half archive removed, the entry failed, and the program folder left unlocked.
// The program's clock steps a minute ahead once the fake has begun.
TEST_F(UnattendedRunTest, FakePgDumpPastTheTimeLimitIsStoppedAndLeavesNothing) {
    Param("BackupTimeLimit", "1");
    const std::string began = dir.File("began");
    FakePgDump("echo partial > \"$out\"\n: > '" + began + "'\nexec sleep 600\n");

    const Result r =
        RunWithClock("--run-now", test::SteppingClock([&] { return fs::exists(began); }, 61));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(fs::exists(began));
    EXPECT_THAT(LogText(), HasSubstr("備份超過時間限制，已停止"));
    const std::string day = DayFolder(bak);
    ASSERT_FALSE(day.empty());
    EXPECT_FALSE(fs::exists(day + "/unattended.backup.tmp"));
    EXPECT_FALSE(fs::exists(day + "/unattended.backup"));
    ExpectLockReleased();
}

// ---- Stop signal --------------------------------------------------------------------------

// SIGTERM while a backup runs (a test fake pg_dump that says it has begun through a FIFO and
// then sleeps): the program stops the dump, removes its temporary archive, says why, ends with
// a failure status and leaves the program folder unlocked. The test waits on the program
// itself, not on a clock.
TEST_F(UnattendedRunTest, FakePgDumpStoppedBySigtermEndsTheRunCleanly) {
    const std::string fifo = dir.File("began.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FakePgDump("echo partial > \"$out\"\necho began > '" + fifo + "'\nexec sleep 600\n");

    const Result r = RunShell(
        "\"$1\" --home \"$2\" --run-now > \"$2/../program.out\" 2>&1 &\n"
        "pid=$!\n"
        "read began < \"$3\"\n"
        "kill -TERM $pid\n"
        "wait $pid\n"
        "echo \"status=$?\"\n",
        fifo);
    EXPECT_THAT(r.out, HasSubstr("status=1")) << test::ReadBytes(dir.File("program.out"));
    EXPECT_THAT(LogText(), HasSubstr("收到停止要求，備份已中止"));
    const std::string day = DayFolder(bak);
    ASSERT_FALSE(day.empty());
    EXPECT_FALSE(fs::exists(day + "/unattended.backup.tmp"));
    EXPECT_FALSE(fs::exists(day + "/unattended.backup"));
    ExpectLockReleased();
}

// SIGKILL gives the program no chance to stop anything: the real pg_dump, waiting on a server
// that never answers, ends with it all the same instead of going on for a program that is gone.
TEST_F(UnattendedRunTest, PgDumpEndsWhenTheProgramIsKilled) {
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    Param("PGHost", "127.0.0.1");
    Param("PGPort", std::to_string(silent.Port()));
    Param("PGConnectTimeout", "120");
    ListDatabase("killdump");

    const Result r =
        RunShell(std::string(test::kCountProcesses) + "seen() { [ \"$(processes)\" -gt 0 ]; }\n" +
                     "\"$1\" --home \"$2\" --run-now > \"$2/../program.out\" 2>&1 &\n"
                     "pid=$!\n"
                     "i=0; until seen || [ $i -ge 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                     "seen && echo dump-started\n"
                     "kill -KILL $pid\n"
                     "wait $pid\n"
                     "i=0; while seen && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                     "seen && echo dump-left-running\n",
                 "dbname='[k]illdump'");
    EXPECT_THAT(r.out, HasSubstr("dump-started"));
    EXPECT_THAT(r.out, Not(HasSubstr("dump-left-running")));
}

}  // namespace
}  // namespace vorlund
