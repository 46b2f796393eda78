// A backup counts only once it is verified, and a failed run costs no earlier generation: the
// real program (--run-now) against a real cluster, with pg_dump replaced by test fakes that
// spoil the archive, and backup folders on file systems that fill up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "app/scheduler.h"
#include "backup/manifest.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/build_paths.h"
#include "support/lock_holder.h"
#include "support/pg_cluster.h"
#include "support/program_run.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLogin = "vorlund_trusted";
constexpr const char* kPassword = "Trusted-Pw-4";

using Result = test::ProgramResult;

size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

using test::SmallFileSystem;

class TrustedBackupTest : public test::PgProgramTest {
  protected:
    TrustedBackupTest() : PgProgramTest(kLogin, kPassword) {}

    Result RunNow() { return RunShell("exec \"$1\" --home \"$2\" --run-now"); }

    // Two real runs: the day folder then holds shop.backup and shop_OLD.backup.
    void TwoGoodGenerations() {
        SampleDb("shop");
        List({{kTypePgsql, "shop", kLogin, kPassword}});
        ASSERT_EQ(RunNow().status, 0);
        ASSERT_EQ(RunNow().status, 0);
        day = DayFolder(dir.File("bak"));
        ASSERT_THAT(FilesIn(day),
                    ::testing::ElementsAre("MANIFEST.sha256", "shop.backup", "shop_OLD.backup"));
        current = test::ReadBytes(day + "/shop.backup");
        old = test::ReadBytes(day + "/shop_OLD.backup");
    }

    // Both generations exactly as they were, and each one restorable.
    void ExpectGenerationsIntact() {
        EXPECT_EQ(test::ReadBytes(day + "/shop.backup"), current);
        EXPECT_EQ(test::ReadBytes(day + "/shop_OLD.backup"), old);
        for (const char* file : {"/shop.backup", "/shop_OLD.backup"}) {
            platform::ProcessSpec read;
            read.argv = {pg->BinDir() + "/pg_restore", "-f", "/dev/null", day + file};
            EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), read), 0) << file;
        }
    }

    // A stand-in for pg_dump (a test fake) in a folder of its own, beside the real pg_restore.
    void FakePgDump(const std::string& body) {
        const std::string bin = dir.File("fakebin");
        fs::create_directories(bin);
        test::WriteBytes(bin + "/pg_dump",
                         "#!/bin/sh\nREAL='" + pg->BinDir() + "/pg_dump'\n" + body);
        fs::permissions(bin + "/pg_dump", fs::perms::owner_all);
        fs::create_symlink(pg->BinDir() + "/pg_restore", bin + "/pg_restore");
        Param("PG_Dump", bin + "/pg_dump");
    }

    std::string day, current, old;
};

// The archive file is the argument after -f: the file the program created and hands over
// open (/dev/fd/N), found by what that descriptor names.
constexpr const char* kFindArchive =
    "out=''; prev=''; for a in \"$@\"; do [ \"$prev\" = '-f' ] && out=\"$a\"; prev=\"$a\"; done\n"
    "case \"$out\" in /dev/fd/*) out=$(readlink -f \"$out\") ;; esac\n";

// The temporary archive's name is swapped for a link to another file after the program made
// it, as whoever else could write in the day folder would do it (here by the test fake itself,
// run as the program's user): pg_dump writes into the file the program made and holds open, so
// the other file stays as it was, and the archive that the name now leads to is no backup.
TEST_F(TrustedBackupTest, ArchiveNameSwappedForALinkDuringTheDumpLeavesTheOtherFileAlone) {
    SampleDb("shop");
    List({{kTypePgsql, "shop", kLogin, kPassword}});
    const std::string victim = dir.File("victim.conf");
    test::WriteBytes(victim, "precious settings\n");
    FakePgDump(std::string(kFindArchive) + "rm -f \"$out\" && ln -s '" + victim +
               "' \"$out\" || exit 9\nexec \"$REAL\" \"$@\"\n");
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop\tfailed"));
    EXPECT_EQ(test::ReadBytes(victim), "precious settings\n");
    EXPECT_THAT(LogText(), Not(HasSubstr("shop(PGSQL),備份完成")));
}

// A weekday folder planted by another user in a backup folder everyone may write in (sticky,
// as /tmp): the program does not write into it, and says why.
TEST_F(TrustedBackupTest, WeekdayFolderPlantedByAnotherUserIsNotUsed) {
    SampleDb("shop");
    List({{kTypePgsql, "shop", kLogin, kPassword}});
    const std::string bak = dir.File("bak");
    fs::permissions(bak, fs::perms::all | fs::perms::sticky_bit);
    const std::tm now = platform::LocalCalendarTime(std::time(nullptr));
    const std::string day = bak + "/" + std::to_string(now.tm_wday == 0 ? 7 : now.tm_wday);
    ASSERT_EQ(test::RunInChildAsOtherUser([&] { return ::mkdir(day.c_str(), 0777) == 0 ? 0 : 1; }),
              0);
    struct stat st {};
    ASSERT_EQ(::stat(day.c_str(), &st), 0);
    ASSERT_NE(st.st_uid, ::geteuid()) << "the folder must belong to another user (run as root)";

    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop\tfailed"));
    EXPECT_TRUE(fs::is_empty(day));
    EXPECT_THAT(LogText(), HasSubstr("重要訊息,資料夾權限過寬:" + day));
}

TEST_F(TrustedBackupTest, FakePgDumpThatTruncatesItsArchiveIsCaughtAndPromotesNothing) {
    TwoGoodGenerations();
    FakePgDump(std::string("\"$REAL\" \"$@\" || exit $?\n") + kFindArchive +
               "size=$(stat -c %s \"$out\"); truncate -s $((size / 2)) \"$out\"\n");
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop\tfailed"));
    ExpectGenerationsIntact();
    EXPECT_THAT(LogText(), HasSubstr("備份檔驗證失敗:"));
    EXPECT_THAT(LogText(), HasSubstr("暫存備份檔保留於:" + day + "/shop.backup.tmp"));
    // The spoilt archive waits under its temporary name; the next good run replaces it.
    EXPECT_TRUE(fs::exists(day + "/shop.backup.tmp"));
}

// The second folder's copy is made while the archive is being read; an archive that fails its
// verification after that copy got all its bytes leaves no copy behind, and the second folder
// keeps its last good one. The stand-in pg_restore waits until the copy is as long as the
// archive (giving up after 30 s with another exit code), then refuses the archive.
TEST_F(TrustedBackupTest, VerificationFailingAfterTheSecondCopyWasMadeKeepsTheLastGoodCopy) {
    const std::string second = dir.File("second");
    fs::create_directories(second);
    Param("BackupPath2", second);
    TwoGoodGenerations();
    const std::string lastCopy = test::ReadBytes(second + "/shop.BAK");
    ASSERT_EQ(lastCopy, current);
    const std::string bin = dir.File("fakebin");
    fs::create_directories(bin);
    fs::create_symlink(pg->BinDir() + "/pg_dump", bin + "/pg_dump");
    test::WriteBytes(bin + "/pg_restore",
                     "#!/bin/sh\nfor a in \"$@\"; do archive=\"$a\"; done\n"
                     "size=$(stat -c %s \"$archive\"); i=0\n"
                     "while [ \"$(stat -c %s '" +
                         second +
                         "/shop.BAK.new' 2>/dev/null)\" != \"$size\" ] && [ $i -lt 300 ]; do\n"
                         "  sleep 0.1; i=$((i + 1))\ndone\n[ $i -lt 300 ] || exit 7\n"
                         "echo 'pg_restore: error: the stand-in refuses this archive' >&2\n"
                         "exit 1\n");
    fs::permissions(bin + "/pg_restore", fs::perms::owner_all);
    Param("PG_Dump", bin + "/pg_dump");

    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(LogText(), HasSubstr("備份檔驗證失敗:pg_restore exit code 1: pg_restore: error: "
                                     "the stand-in refuses this archive"));
    ExpectGenerationsIntact();
    EXPECT_EQ(test::ReadBytes(second + "/shop.BAK"), lastCopy);
    EXPECT_THAT(FilesIn(second), ::testing::ElementsAre("shop.BAK"));
    // The two good runs' copies only.
    EXPECT_EQ(CountOf(LogText(), "shop(PGSQL),備份到第二個資料夾"), 2u);
}

// A day's second run (a second --run-now on the same day) replaces the day's first backup but
// keeps the week-old "_OLD" generation; on the first run of the day last week's backup becomes
// "_OLD" as always.
TEST_F(TrustedBackupTest, SecondRunOfTheDayKeepsTheWeekOldGeneration) {
    SampleDb("shop");
    List({{kTypePgsql, "shop", kLogin, kPassword}});
    ASSERT_EQ(RunNow().status, 0);
    day = DayFolder(dir.File("bak"));
    // That backup stands for last week's: the same weekday folder, written seven days ago.
    fs::last_write_time(day + "/shop.backup",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 7));
    const std::string lastWeek = test::ReadBytes(day + "/shop.backup");

    ASSERT_EQ(RunNow().status, 0);  // today's first run
    EXPECT_EQ(test::ReadBytes(day + "/shop_OLD.backup"), lastWeek);
    const std::string first = test::ReadBytes(day + "/shop.backup");

    pg->Psql("INSERT INTO items VALUES (100001, 'after the first run')", "shop");
    const Result second = RunNow();  // today's second run
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(test::ReadBytes(day + "/shop_OLD.backup"), lastWeek);
    const std::string newest = test::ReadBytes(day + "/shop.backup");
    EXPECT_TRUE(newest != first && newest != lastWeek)
        << "the second run's archive is not in place";
    EXPECT_THAT(FilesIn(day),
                ::testing::ElementsAre("MANIFEST.sha256", "shop.backup", "shop_OLD.backup"));
    EXPECT_EQ(RunShell("exec \"$1\" --home \"$2\" --verify", home).status, 0);
}

// A manifest that cannot be written fails the run although the backup is in place; the next run
// brings the manifest in line, so that sha256sum accepts the folder again.
TEST_F(TrustedBackupTest, ManifestThatCannotBeWrittenFailsTheRunAndIsMendedNextTime) {
    TwoGoodGenerations();
    fs::remove(day + "/MANIFEST.sha256");
    fs::create_directory(day + "/MANIFEST.sha256");  // nothing can take the manifest's name
    const Result failed = RunNow();
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_THAT(failed.out, HasSubstr("PGSQL\tshop\tdone"));
    EXPECT_THAT(failed.out, HasSubstr("重要訊息"));
    EXPECT_THAT(platform::FromAnsi(test::ReadBytes(home + "/vorlund.ERR")),
                HasSubstr("MANIFEST.sha256"));
    EXPECT_EQ(test::ReadBytes(day + "/shop_OLD.backup"), current);

    fs::remove(day + "/MANIFEST.sha256");
    const Result mended = RunNow();
    EXPECT_EQ(mended.status, 0) << mended.out;
    platform::ProcessSpec check;
    check.argv = {"sha256sum", "-c", "--strict", "--quiet", "MANIFEST.sha256"};
    check.workDir = day;
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), check), 0);
    EXPECT_EQ(RunShell("exec \"$1\" --home \"$2\" --verify").status, 0);
}

// A crash between a promotion's two renames leaves the current backup as "_OLD" and no current
// file, the manifest still describing the week before. --verify sets the entries of the two
// names from the files and says so; the backups then verify.
TEST_F(TrustedBackupTest, VerifyAfterACrashBetweenTheRenamesRepairsTheManifest) {
    TwoGoodGenerations();
    test::WriteBytes(day + "/shop.backup.tmp", "never promoted");
    BeginManifestChange(platform::DefaultEnv(), day, {"shop.backup", "shop_OLD.backup"});
    fs::rename(day + "/shop.backup", day + "/shop_OLD.backup");  // the crash came here
    const Result r = RunShell("exec \"$1\" --home \"$2\" --verify");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("shop_OLD.backup\tREPAIRED"));
    EXPECT_THAT(r.out, HasSubstr("shop_OLD.backup\tOK"));
    EXPECT_THAT(r.out, Not(HasSubstr("FAILED")));
}

// Each archive is read while the next entry dumps, and each entry still ends on its own
// verdict. The test fakes beside the real programs: pg_dump leaves a mark named after its
// archive as it starts, and pg_restore (the verification) of one entry's archive goes on only
// once the next entry's dump has started, or gives up after 20 s, so that a verification that
// held up the next dump fails its entry.
TEST_F(TrustedBackupTest, FakeToolsShowEachVerificationOverlapsTheNextDump) {
    SampleDb("shop");
    SampleDb("shop2");
    SampleDb("shop3");
    List({{kTypePgsql, "shop", kLogin, kPassword},
          {kTypePgsql, "shop2", kLogin, kPassword},
          {kTypePgsql, "shop3", kLogin, kPassword}});
    const std::string marks = dir.File("marks");
    fs::create_directories(marks);
    const std::string bin = dir.File("fakebin");
    fs::create_directories(bin);
    test::WriteBytes(bin + "/pg_dump", std::string("#!/bin/sh\n") + kFindArchive + ": > '" + marks +
                                           "'/\"$(basename \"$out\")\"\nexec '" + pg->BinDir() +
                                           "/pg_dump' \"$@\"\n");
    test::WriteBytes(bin + "/pg_restore",
                     "#!/bin/sh\nfor a in \"$@\"; do archive=\"$a\"; done\n"
                     "case \"$archive\" in\n"
                     "  */shop.backup.tmp) next=shop2.backup.tmp ;;\n"
                     "  */shop2.backup.tmp) next=shop3.backup.tmp ;;\n"
                     "  *) next='' ;;\nesac\ni=0\n"
                     "while [ -n \"$next\" ] && [ ! -e '" +
                         marks +
                         "'/\"$next\" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done\n"
                         "[ -z \"$next\" ] || [ -e '" +
                         marks + "'/\"$next\" ] || exit 7\nexec '" + pg->BinDir() +
                         "/pg_restore' \"$@\"\n");
    for (const char* tool : {"/pg_dump", "/pg_restore"})
        fs::permissions(bin + tool, fs::perms::owner_all);
    Param("PG_Dump", bin + "/pg_dump");

    const Result r = RunNow();
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* name : {"shop", "shop2", "shop3"})
        EXPECT_THAT(r.out, HasSubstr(std::string("PGSQL\t") + name + "\tdone")) << name;
    // Each entry's own lines keep their order; the first entry's verdict comes after the
    // second entry has started.
    const std::string log = LogText();
    const auto at = [&](const std::string& line) {
        const size_t p = log.find(line);
        EXPECT_NE(p, std::string::npos) << line;
        return p;
    };
    for (const char* name : {"shop(", "shop2(", "shop3("}) {
        const std::string who = std::string(name) + "PGSQL),";
        EXPECT_LT(at(who + "開始備份"), at(who + "備份檔驗證完成")) << name;
        EXPECT_LT(at(who + "備份檔驗證完成"), at(who + "備份完成")) << name;
    }
    EXPECT_LT(at("shop2(PGSQL),開始備份"), at("shop(PGSQL),備份檔驗證完成"));
    // The run record keeps the list's order.
    const std::string records = test::ReadBytes(home + "/runs.jsonl");
    EXPECT_LT(records.find("\"name\":\"shop\""), records.find("\"name\":\"shop2\""));
    EXPECT_LT(records.find("\"name\":\"shop2\""), records.find("\"name\":\"shop3\""));
}

// A verification that fails while the next entry dumps costs only its own entry.
TEST_F(TrustedBackupTest, FakePgDumpTruncatingTheFirstOfTwoFailsOnlyThatEntry) {
    SampleDb("shop");
    SampleDb("shop2");
    List({{kTypePgsql, "shop", kLogin, kPassword}, {kTypePgsql, "shop2", kLogin, kPassword}});
    FakePgDump(std::string("\"$REAL\" \"$@\" || exit $?\n") + kFindArchive +
               "case \"$out\" in */shop.backup.tmp) size=$(stat -c %s \"$out\"); "
               "truncate -s $((size / 2)) \"$out\";; esac\n");
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop\tfailed"));
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop2\tdone"));
    // The reason is the first entry's own, although the second one's verification ran since.
    EXPECT_THAT(LogText(),
                HasSubstr("shop(PGSQL),備份檔驗證失敗:pg_restore exit code 1: pg_restore"));
    EXPECT_THAT(LogText(), HasSubstr("shop2(PGSQL),備份完成"));
    EXPECT_THAT(FilesIn(home), Not(::testing::Contains(::testing::StartsWith("pg_restore."))));
    EXPECT_THAT(LogText(), Not(HasSubstr("shop(PGSQL),備份完成")));
}

TEST_F(TrustedBackupTest, FakePgDumpThatSucceedsWithoutWritingIsNoBackup) {
    TwoGoodGenerations();
    FakePgDump("exit 0\n");
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectGenerationsIntact();
    EXPECT_THAT(LogText(), HasSubstr("備份檔驗證失敗:pg_dump left no archive"));
    EXPECT_EQ(CountOf(LogText(), "shop(PGSQL),備份完成"), 2u);
}

// A pg_dump without a pg_restore beside it cannot have its archive read back: the run fails and
// names the missing reader instead of a start-failure number.
TEST_F(TrustedBackupTest, PgDumpWithoutAPgRestoreBesideItIsNoBackupAndNamesTheReader) {
    TwoGoodGenerations();
    const std::string bin = dir.File("lonebin");
    fs::create_directories(bin);
    fs::create_symlink(pg->BinDir() + "/pg_dump", bin + "/pg_dump");
    Param("PG_Dump", bin + "/pg_dump");
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectGenerationsIntact();
    EXPECT_THAT(LogText(), HasSubstr("備份檔驗證失敗:pg_restore could not be started: " + bin +
                                     "/pg_restore ("));
    EXPECT_THAT(LogText(), Not(HasSubstr("pg_restore exit code")));
}

TEST_F(TrustedBackupTest, VerifyBackupOffStillRefusesAnEmptyArchive) {
    TwoGoodGenerations();
    Param("VerifyBackup", "N");
    FakePgDump(std::string(kFindArchive) + ": > \"$out\"\n");
    EXPECT_EQ(RunNow().status, 1);
    ExpectGenerationsIntact();
}

TEST_F(TrustedBackupTest, LostExitStatusOfAnIgnoredSigchldIsAFailure) {
    SampleDb("shop");
    List({{kTypePgsql, "shop", kLogin, "wrong password"}});
    // Started by a parent that ignores SIGCHLD: the ignored disposition is inherited.
    const Result r = RunShell("trap '' CHLD; exec \"$1\" --home \"$2\" --run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(LogText(), HasSubstr("無法備份"));
    EXPECT_THAT(LogText(), Not(HasSubstr("備份完成")));
}

// A line that cannot be read, first in the list, spoils itself only: it is reported and kept
// byte for byte, the entries after it run and list, and entries added later show up.
TEST_F(TrustedBackupTest, UnreadableListLineIsReportedKeptAndTheOtherEntriesRun) {
    SampleDb("shop");
    struct Case {
        const char* what;
        std::string badLine;
    } cases[] = {
        {"password not hex", "PGSQL,broken,ops,zz-not-hex\r\n"},
        {"stray quote", "PGSQL,bro\"ken,bk,\r\n"},
        {"quote never closed", "PGSQL,\"broken,bk,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List({{kTypePgsql, "shop", kLogin, kPassword}});
        test::WriteBytes(home + "/DBBakList.txt",
                         c.badLine + test::ReadBytes(home + "/DBBakList.txt"));
        Result r = RunNow();
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop\tdone"));
        EXPECT_THAT(r.out, HasSubstr("1 line(s) of"));
        EXPECT_THAT(LogText(), HasSubstr("重要訊息,備份清單第1行無法讀取"));
        EXPECT_THAT(platform::FromAnsi(test::ReadBytes(home + "/vorlund.ERR")),
                    HasSubstr("line 1 of"));

        // An add and a delete rewrite the list; the line nobody could read stays as it was,
        // and the new entry is listed.
        r = RunShell("exec \"$1\" --home \"$2\" --add PGSQL other --login x --force </dev/null");
        EXPECT_EQ(r.status, 0) << r.out;
        r = RunShell("exec \"$1\" --home \"$2\" --list");
        EXPECT_THAT(r.out, HasSubstr("other"));
        EXPECT_THAT(r.out, HasSubstr("shop"));
        EXPECT_THAT(r.out, HasSubstr("1 line(s) of"));
        r = RunShell("exec \"$1\" --home \"$2\" --delete PGSQL shop");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string list = test::ReadBytes(home + "/DBBakList.txt");
        EXPECT_EQ(list.rfind(c.badLine, 0), 0u) << list;
        EXPECT_THAT(list, HasSubstr("PGSQL,other,x,"));
        EXPECT_THAT(list, Not(HasSubstr("PGSQL,shop,")));
    }
}

// A list file that exists but cannot be read is no empty list: the run backs up nothing, says
// why in a "重要訊息" row and the error log, and fails; the list commands refuse to write over it.
// The program runs as "nobody" in a folder of its own; the list is root's and private (0600), as
// one written by the administrator for a service user would be.
TEST_F(TrustedBackupTest, UnreadableListFileFailsTheRunAndIsNotWrittenOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    SampleDb("shop");
    List({{kTypePgsql, "shop", kLogin, kPassword}});
    for (const auto& e : fs::recursive_directory_iterator(dir.Str()))
        ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    ASSERT_EQ(::chown(dir.Str().c_str(), 65534, 65534), 0);
    const std::string listFile = home + "/DBBakList.txt";
    const std::string before = test::ReadBytes(listFile);
    ASSERT_EQ(::chown(listFile.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(listFile.c_str(), 0600), 0);
    const auto asNobody = [&](const std::string& mode) {
        return RunShell("exec runuser -u nobody -- \"$1\" --home \"$2\" " + mode);
    };

    const Result r = asNobody("--run-now");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("0 of 0 entries"));
    EXPECT_THAT(LogText(), HasSubstr("重要訊息,備份清單檔案無法讀取:" + listFile));
    EXPECT_THAT(LogText(), HasSubstr(kMsgListNotRun));
    EXPECT_THAT(platform::FromAnsi(test::ReadBytes(home + "/vorlund.ERR")),
                HasSubstr("LoadBackupList"));
    for (const char* mode : {"--list", "--delete PGSQL shop", "--drill"})
        EXPECT_EQ(asNobody(mode).status, 1) << mode;
    EXPECT_EQ(test::ReadBytes(listFile), before);
}

// The administrator editing a service user's list leaves it the service user's, private.
TEST_F(TrustedBackupTest, ListCommandsOfTheAdministratorKeepTheListsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    List({{kTypePgsql, "shop", kLogin, kPassword}});
    const std::string listFile = home + "/DBBakList.txt";
    ASSERT_EQ(::chown(listFile.c_str(), 65534, 65534), 0);
    const Result r =
        RunShell("exec \"$1\" --home \"$2\" --add PGSQL other --login x --force </dev/null");
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st {};
    ASSERT_EQ(::stat(listFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_THAT(test::ReadBytes(listFile), HasSubstr("PGSQL,other,x,"));
}

TEST_F(TrustedBackupTest, EntryOfATypeWithoutEngineIsReportedNotDropped) {
    List({{"ORACLE", "odd", "", ""}});
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("ORACLE\todd\tno engine"));
    EXPECT_THAT(LogText(), HasSubstr("重要訊息,odd(ORACLE),不支援的資料庫類型:ORACLE"));
}

// ---- A full file system for real (a tmpfs the test mounts; root only) --------------------
// The fault-injecting environment below stands in for a full disk everywhere else; this one
// checks that the system's own environment meets a real one as the stand-in does.

class FullDiskTest : public TrustedBackupTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        TrustedBackupTest::SetUp();
    }
    // Makes the database's dump far larger than the small file system.
    void GrowShop() {
        pg->Psql(
            "INSERT INTO items SELECT g, repeat(md5(g::text) || md5((g * 7)::text), 8) "
            "FROM generate_series(51, 20050) g",
            "shop");
    }
};

TEST_F(FullDiskTest, BackupFolderFillingUpKeepsBothGenerations) {
    SmallFileSystem small(dir.File("bak"), 512);
    ASSERT_TRUE(small.Mounted());
    TwoGoodGenerations();
    GrowShop();
    const Result r = RunNow();
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectGenerationsIntact();
    // "備份完成" for the two good runs only; the third says why it failed.
    EXPECT_EQ(CountOf(LogText(), "shop(PGSQL),備份完成"), 2u);
    EXPECT_THAT(LogText(), HasSubstr("shop(PGSQL),無法備份"));
}

// ---- Faults of the system (a fault-injecting environment; any user, nothing mounted) ------

// The program run with a system environment that fails chosen calls (support/fault_env.h):
// `faults` are the runner's options, e.g. "--fail-sync '/x/bak/3'".
class FaultInjectedTest : public TrustedBackupTest {
  protected:
    Result RunNowWith(const std::string& faults) {
        const Result r = RunShell(std::string("exec '") + VORLUND_FAULT_RUNNER + "' " + faults +
                                  " -- --home \"$2\" --run-now");
        // The runner says how many calls it failed: a fault that was never met proves nothing.
        EXPECT_THAT(r.out, HasSubstr("fault(s)")) << r.out;
        EXPECT_THAT(r.out, Not(HasSubstr("vorlund_fault_runner: 0 fault(s)"))) << r.out;
        return r;
    }
    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }
    std::string ErrText() const {
        return platform::FromAnsi(test::ReadBytes(home + "/vorlund.ERR"));
    }
    // One case of a table: `fault` with its `%` standing for `folder`. The run fails; `err` gets
    // the error-log entries it wrote.
    Result FailingRunWith(std::string fault, const std::string& folder, std::string& err) {
        fault.replace(fault.find('%'), 1, Quoted(folder));
        const size_t errBefore = ErrText().size();
        const Result r = RunNowWith(fault);
        EXPECT_EQ(r.status, 1) << r.out;
        err = ErrText().substr(errBefore);
        return r;
    }
};

// A fault in the day folder costs the run, never a generation: the dump cannot be written, or the
// verified archive cannot be flushed, noted in the journal or renamed. Nothing counts as backed
// up, both earlier generations stay as they were, and the reason is in the run log or the error
// log in the engine's own words.
TEST_F(FaultInjectedTest, DayFolderFaultsKeepBothGenerationsAndFailTheRun) {
    TwoGoodGenerations();
    // An archive larger than pg_dump's write buffer, so that its writes meet the full disk.
    pg->Psql("INSERT INTO items SELECT g, md5(g::text) FROM generate_series(51, 4050) g", "shop");
    struct Case {
        const char* what;
        std::string fault;    // the runner's options, `%` standing for the day folder
        std::string logSays;  // in the run log
        std::string errSays;  // in the error log
    } cases[] = {
        {"disk full", "--fill-up % 0", "shop(PGSQL),無法備份", "No space left on device"},
        {"failed fsync", "--fail-sync %", "暫存備份檔保留於:" + day + "/shop.backup.tmp",
         "flush " + day + "/shop.backup.tmp: Input/output error"},
        {"failed rename", "--fail-rename %", "暫存備份檔保留於:" + day + "/shop.backup.tmp",
         "rename " + day + "/shop.backup to " + day + "/shop_OLD.backup: Input/output error"},
        {"failed write", "--fail-writes %", "暫存備份檔保留於:" + day + "/shop.backup.tmp",
         "write " + day + "/.MANIFEST.pending: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        const Result r = FailingRunWith(c.fault, day, err);
        EXPECT_THAT(r.out, HasSubstr("PGSQL\tshop\tfailed"));
        EXPECT_THAT(r.out, HasSubstr("not backed up: PGSQL shop"));
        ExpectGenerationsIntact();
        EXPECT_EQ(CountOf(LogText(), "shop(PGSQL),備份完成"), 2u);
        EXPECT_THAT(LogText(), HasSubstr(c.logSays));
        EXPECT_THAT(err, HasSubstr(c.errSays));
        // The manifest still describes the two generations.
        platform::ProcessSpec check;
        check.argv = {"sha256sum", "-c", "--strict", "--quiet", "MANIFEST.sha256"};
        check.workDir = day;
        EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), check), 0);
    }
    // The next run without faults is whole again.
    EXPECT_EQ(RunNow().status, 0);
}

// A fault in the second folder leaves the backup in the day folder in place, but the second
// folder keeps its last whole copy and holds no partial one, and the run fails. A copy that comes
// out short although every write reported success is caught by its digest.
TEST_F(FaultInjectedTest, SecondFolderFaultsKeepItsLastCopyAndFailTheRun) {
    const std::string second = dir.File("second");
    fs::create_directories(second);
    fs::permissions(second, fs::perms::owner_all, fs::perm_options::replace);
    Param("BackupPath2", second);
    TwoGoodGenerations();
    const std::string lastCopy = test::ReadBytes(second + "/shop.BAK");
    ASSERT_FALSE(lastCopy.empty());
    struct Case {
        const char* what;
        std::string fault;
        std::string errSays;
    } cases[] = {
        {"disk full", "--fill-up % 0", "No space left on device"},
        {"short write", "--short-writes %", "differs from"},
        {"failed fsync", "--fail-sync %", "Input/output error"},
        {"failed rename", "--fail-rename %",
         "rename " + second + "/shop.BAK.new to " + second + "/shop.BAK: Input/output error"},
        {"failed write", "--fail-writes %", "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        const Result r = FailingRunWith(c.fault, second, err);
        EXPECT_THAT(r.out, HasSubstr("backed up incompletely: PGSQL shop"));
        EXPECT_EQ(test::ReadBytes(second + "/shop.BAK"), lastCopy);
        EXPECT_THAT(FilesIn(second), ::testing::ElementsAre("shop.BAK"));
        EXPECT_THAT(err, HasSubstr("BackupPostgres:31." + second + "/shop.BAK"));
        EXPECT_THAT(err, HasSubstr(c.errSays));
        // The day folder's backup is in place and whole.
        EXPECT_TRUE(ArchiveReads(day + "/shop.backup"));
    }
}

// The program folder (logs, run records) full: the backup itself needs no room there and is
// put in place, but a run that left no record and lost its log lines is not reported as a
// success, and nothing the program keeps there is spoilt.
TEST_F(FaultInjectedTest, FullProgramFolderKeepsTheBackupButFailsTheUnrecordedRun) {
    TwoGoodGenerations();
    const std::string settings = test::ReadBytes(home + "/vorlund.INI");
    const std::string list = test::ReadBytes(home + "/DBBakList.txt");
    const std::string records = test::ReadBytes(home + "/runs.jsonl");
    const Result r = RunNowWith("--fill-up " + Quoted(home) + " 0");
    EXPECT_EQ(test::ReadBytes(day + "/shop_OLD.backup"), current);
    for (const char* file : {"/shop.backup", "/shop_OLD.backup"})
        EXPECT_TRUE(ArchiveReads(day + file)) << file;
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("not recorded in runs.jsonl: PGSQL shop"));
    EXPECT_THAT(r.out, HasSubstr("run-log line(s) could not be written"));
    EXPECT_EQ(test::ReadBytes(home + "/vorlund.INI"), settings);
    EXPECT_EQ(test::ReadBytes(home + "/DBBakList.txt"), list);
    EXPECT_EQ(test::ReadBytes(home + "/runs.jsonl"), records);
}

}  // namespace
}  // namespace vorlund
