// Several list entries backed up at the same time ("ParallelBackups"), with the real program
// (--run-now), the real pg_dump and pg_restore, against the shared cluster. Where pg_dump has to
// misbehave or to show that two dumps ran at once, a test fake stands in for it (named
// "Fake..." below): it waits until both entries' dumps have begun before it goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/loopback.h"
#include "support/pg_cluster.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLogin = "vorlund_parallel";
constexpr const char* kPassword = "Parallel-Pw-5";

using Result = test::ProgramResult;
using test::SilentListener;

class ParallelBackupsTest : public test::PgProgramTest {
  protected:
    ParallelBackupsTest() : PgProgramTest(kLogin, kPassword) {}

    void ListDatabases(const std::vector<std::string>& names) const {
        std::vector<BackupEntry> entries;
        for (const auto& name : names) entries.push_back({kTypePgsql, name, kLogin, kPassword});
        List(entries);
    }

    // A stand-in for pg_dump (a test fake, see PgProgramTest::FakePgDump) that notes
    // "start <db>" in the file `Marks("order")`; with `meet`, it then waits (20 s at most)
    // until another fake has started too and, when one has, leaves the mark
    // `Marks("together.<db>")`. Then it runs `body` with the database in $db, and notes
    // "end <db>" when `body` returns.
    void FakeMarkingPgDump(bool meet, const std::string& body) const {
        fs::create_directories(Marks(""));
        std::string script = "M='" + Marks("") +
                             "'\n"
                             "db=''; for a in \"$@\"; do case \"$a\" in --dbname=dbname=*)\n"
                             "  db=$(echo \"${a#--dbname=dbname=}\" | tr -d \"'\");; esac; done\n"
                             "echo \"start $db\" >> \"$M/order\"\n";
        if (meet) {
            script +=
                ": > \"$M/started.$db\"\n"
                "n() { ls \"$M\" | grep -c '^started\\.'; }\n"
                "i=0; while [ \"$(n)\" -lt 2 ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
                "[ \"$(n)\" -ge 2 ] && : > \"$M/together.$db\"\n";
        }
        FakePgDump(script + "( " + body +
                   " )\nrc=$?\necho \"end $db\" >> \"$M/order\"\nexit $rc\n");
    }
    std::string Marks(const std::string& name) const {
        return dir.File("marks") + (name.empty() ? "" : "/" + name);
    }
    std::vector<std::string> OrderMarks() const {
        std::vector<std::string> lines;
        std::istringstream in(test::ReadBytes(Marks("order")));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string ErrText() const {
        return platform::FromAnsi(test::ReadBytes(home + "/vorlund.ERR"));
    }
    // The messages of the run-log lines of PostgreSQL entry `name`, in the file's order.
    std::vector<std::string> EntryMessages(const std::string& name) const {
        const std::string tag = "," + name + "(PGSQL),";
        std::vector<std::string> messages;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t at = line.find(tag);
            if (at != std::string::npos) messages.push_back(line.substr(at + tag.size()));
        }
        return messages;
    }

    // Neither a backup nor a temporary archive of `name` in the day folder.
    void ExpectNothingOf(const std::string& name) const {
        const std::string day = DayFolder(bak);
        ASSERT_FALSE(day.empty());
        EXPECT_FALSE(fs::exists(day + "/" + name + ".backup.tmp")) << name;
        EXPECT_FALSE(fs::exists(day + "/" + name + ".backup")) << name;
    }
    void ExpectVerifiedBackupOf(const std::string& name) const {
        const std::string day = DayFolder(bak);
        ASSERT_FALSE(day.empty());
        EXPECT_TRUE(ArchiveReads(day + "/" + name + ".backup")) << name;
        EXPECT_FALSE(fs::exists(day + "/" + name + ".backup.tmp")) << name;
    }
};

// Two entries at once, one of which fails: the other is verified and put in place, each
// entry's run-log lines keep their order, the error log carries the failing dump's own
// messages, the outcomes come in list order, and the run fails for the one entry.
TEST_F(ParallelBackupsTest, FakePgDumpFailingForOneOfTwoAtOnceLeavesTheOtherVerified) {
    SampleDb("par_good", 2000);
    ListDatabases({"par_good", "par_bad"});
    Param("ParallelBackups", "2");
    FakeMarkingPgDump(
        true,
        "case \"$db\" in par_bad) echo 'par_bad fails on purpose' >&2; exit 1;; esac\n"
        "exec \"$REAL\" \"$@\"");

    const Result r = Run("--run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(fs::exists(Marks("together.par_good")));
    EXPECT_TRUE(fs::exists(Marks("together.par_bad")));
    ExpectVerifiedBackupOf("par_good");
    ExpectNothingOf("par_bad");
    EXPECT_THAT(EntryMessages("par_good"), ElementsAre("開始備份", "備份檔驗證完成", "備份完成"));
    EXPECT_THAT(EntryMessages("par_bad"), ElementsAre("開始備份", "無法備份"));
    EXPECT_THAT(ErrText(), HasSubstr("par_bad fails on purpose"));
    const size_t good = r.out.find("PGSQL\tpar_good\tdone");
    const size_t bad = r.out.find("PGSQL\tpar_bad\tfailed");
    ASSERT_NE(good, std::string::npos) << r.out;
    ASSERT_NE(bad, std::string::npos) << r.out;
    EXPECT_LT(good, bad) << r.out;
    const std::string records = test::ReadBytes(home + "/" + kRunRecordFile);
    EXPECT_THAT(records, HasSubstr("par_good"));
    EXPECT_THAT(records, HasSubstr("par_bad"));
}

// "BackupTimeLimit" counts whole minutes: one of two entries at once runs past it and is
// stopped, leaving nothing; the other completes, verified, meanwhile. The program's clock steps
// a minute ahead once the quick entry is done (its run record is written): only the slow one's
// program is still running then.
TEST_F(ParallelBackupsTest, FakePgDumpPastTheTimeLimitStopsOnlyItsOwnEntry) {
    SampleDb("par_quick");
    ListDatabases({"par_slow", "par_quick"});
    Param("ParallelBackups", "2");
    Param("BackupTimeLimit", "1");
    FakeMarkingPgDump(true,
                      "case \"$db\" in par_slow) echo partial > \"$out\"; exec sleep 600;; esac\n"
                      "exec \"$REAL\" \"$@\"");

    const test::SteppingClock clock(
        [&] {
            return test::ReadBytes(home + "/" + kRunRecordFile).find("par_quick") !=
                   std::string::npos;
        },
        61);
    const Result r = RunWithClock("--run-now", clock);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(fs::exists(Marks("together.par_quick")));
    ExpectVerifiedBackupOf("par_quick");
    ExpectNothingOf("par_slow");
    EXPECT_THAT(EntryMessages("par_slow"), ElementsAre("開始備份", "備份超過時間限制，已停止"));
    EXPECT_THAT(EntryMessages("par_quick"), ElementsAre("開始備份", "備份檔驗證完成", "備份完成"));
    // The quick entry ended while the slow one ran on; the slow one's fake was ended whole.
    EXPECT_THAT(OrderMarks(), ElementsAre(HasSubstr("start"), HasSubstr("start"), "end par_quick"));
}

// SIGTERM while two real pg_dumps wait on a server that never answers: the program stops both,
// no pg_dump is left running, nothing is put in place, both entries say why, and the run ends
// with a failure status.
TEST_F(ParallelBackupsTest, SigtermStopsBothDumpsAndPromotesNothing) {
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    Param("PGHost", "127.0.0.1");
    Param("PGPort", std::to_string(silent.Port()));
    Param("PGConnectTimeout", "120");
    Param("ParallelBackups", "2");
    ListDatabases({"par_stop_a", "par_stop_b"});

    const Result r =
        RunShell(std::string(test::kCountProcesses) +
                     "\"$1\" --home \"$2\" --run-now > \"$2/../program.out\" 2>&1 &\n"
                     "pid=$!\n"
                     "i=0; until [ \"$(processes)\" -ge 2 ] || [ $i -ge 200 ]; do sleep 0.1; "
                     "i=$((i+1)); done\n"
                     "echo \"dumps-started=$(processes)\"\n"
                     "kill -TERM $pid\n"
                     "wait $pid\n"
                     "echo \"status=$?\"\n"
                     "i=0; while [ \"$(processes)\" -gt 0 ] && [ $i -lt 100 ]; do sleep 0.1; "
                     "i=$((i+1)); done\n"
                     "echo \"dumps-left=$(processes)\"\n",
                 "dbname='[p]ar_stop_");
    EXPECT_THAT(r.out, HasSubstr("dumps-started=2"));
    EXPECT_THAT(r.out, HasSubstr("status=1")) << test::ReadBytes(dir.File("program.out"));
    EXPECT_THAT(r.out, HasSubstr("dumps-left=0"));
    for (const std::string name : {"par_stop_a", "par_stop_b"}) {
        EXPECT_THAT(EntryMessages(name), ElementsAre("開始備份", "收到停止要求，備份已中止"))
            << name;
        ExpectNothingOf(name);
    }
    EXPECT_TRUE(platform::TryLockProgramFolder(home).has_value());
}

// The default, one entry at a time: the dumps run one after another in list order.
TEST_F(ParallelBackupsTest, FakePgDumpSeesOneEntryAtATimeInListOrderByDefault) {
    const std::vector<std::string> names = {"par_one_c", "par_one_a", "par_one_b"};
    for (const auto& name : names) SampleDb(name);
    ListDatabases(names);
    FakeMarkingPgDump(false, "exec \"$REAL\" \"$@\"");

    const Result r = Run("--run-now");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(OrderMarks(), ElementsAre("start par_one_c", "end par_one_c", "start par_one_a",
                                          "end par_one_a", "start par_one_b", "end par_one_b"));
    for (const auto& name : names) ExpectVerifiedBackupOf(name);
}

}  // namespace
}  // namespace vorlund
