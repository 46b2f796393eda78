// The PostgreSQL engine and the restore against a real throwaway cluster with the real
// pg_dump and pg_restore. Every test also checks that the role's password was left in no file
// of the program folder (script, logs, list, backups).
#include "backup/pg_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_dir.h"
#include "backup/pg_restore.h"
#include "backup/script_text.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "shell_base/job_params.h"
#include "support/build_paths.h"
#include "support/pg_cluster.h"
#include "support/program_folder.h"
#include "util/process.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The role every fixture test logs in as. SetUp creates it with kPassword, and TearDown then
// searches the whole program folder for kPassword, so any code path that writes it to a file fails
// the test.
constexpr const char* kLogin = "vorlund_backup";
constexpr const char* kPassword = "Pg-Backup-Pw-7781";

// Builds one expected UI row: the backup kind, the database name tagged "(PGSQL)" and the message,
// joined by commas. For example, Row("shop", m) gives kKindDbBackup + ",shop(PGSQL)," + m.
std::string Row(const std::string& db, const std::string& msg) {
    return std::string(kKindDbBackup) + "," + db + "(PGSQL)," + msg;
}

// Only direct children are listed, by file name alone. std::set keeps them sorted, so ElementsAre
// can check the exact contents in order. A missing folder gives an empty set rather than letting
// directory_iterator throw.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// Every file below `root` that holds `secret`.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& secret) {
    std::vector<std::string> hits;
    // Walks every level under root and reads each regular file whole, so a password in a nested
    // day folder or a log is found as well as one in the top folder.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() &&
            test::ReadBytes(e.path().string()).find(secret) != std::string::npos) {
            hits.push_back(e.path().string());
        }
    }
    return hits;
}

// Each test gets a fresh ProgramFolder whose params point at the cluster's own pg_dump, host and
// port, with an empty "bak" folder as the backup folder.
class PgBackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A machine without the PostgreSQL server fails here with a message saying so.
        pg = &test::PgCluster::Shared();
        pg->CreateRole(kLogin, kPassword);
        JobParams& p = home.params;
        // Points the engine at the pg_dump next to the cluster's server binaries, not whatever
        // pg_dump is on PATH.
        p.pgDumpPath = pg->BinDir() + "/pg_dump";
        p.pgHost = pg->Host();
        p.pgPort = std::to_string(pg->Port());
        p.backupFolder = home.File("bak");
        // The backup folder exists before any run.
        // MissingBackupFolderSendsThisRunToTheDefaultFolder instead points it at a path that does
        // not exist.
        fs::create_directory(p.backupFolder);
    }

    void TearDown() override {
        // This runs after every test, passing or failing. It lists each file under the program
        // folder that still holds the password; an empty list is required.
        EXPECT_THAT(FilesHolding(home.Path(), kPassword), ::testing::IsEmpty());
    }

    // Runs the engine; its own answer (true once the attempt ran to the end), the whole
    // outcome kept in `last`.
    bool Pg(const std::string& name, const std::string& login, const std::string& password) {
        // Each call overwrites `last`. engineResult can be true while last.result is Failed: a
        // wrong password still runs the attempt to the end, so tests check both.
        last = BackupPostgres(home.Context(), BackupRequest{kTypePgsql, name, login, password});
        return last.engineResult;
    }
    BackupOutcome last;

    // A database with a small table and, on request, the eight branch tables; the backup role
    // may read all of it.
    void SampleDb(const std::string& name, bool branchTables = false) const {
        pg->CreateDatabase(name);
        // generate_series(1, 50) fills ids 1 to 50 with labels "item 1" to "item 50". The restore
        // test's max(label) of "item 9" follows from text ordering.
        std::string sql =
            "CREATE TABLE items (id int PRIMARY KEY, label text);"
            "INSERT INTO items SELECT g, 'item ' || g FROM generate_series(1, 50) g;";
        if (branchTables) {
            for (const auto& t : kBranchDataTables) {
                // Each branch table gets one row, so it shows up in the archive's table of
                // contents whenever it is dumped.
                sql += "CREATE TABLE " + t + " (n int); INSERT INTO " + t + " VALUES (1);";
            }
        }
        // The grant comes after every CREATE so it also covers the branch tables. Tables created
        // later are not covered, which is why tests that add a table grant it separately.
        sql += "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + std::string(kLogin) + ";";
        pg->Psql(sql, name);
    }

    // Every day-folder path in these tests goes through this one folder.
    std::string Day() const { return home.File("bak/6"); }  // the fake clock's Saturday
    // Where pg_dump writes the new archive until it is verified.
    std::string Temp(const std::string& db) const { return Day() + "/" + db + ".backup.tmp"; }

    // pg_restore --list of an archive; empty when it is not one.
    std::string ArchiveList(const std::string& file) const {
        platform::ProcessSpec launch;
        // pg_restore --list only reads the archive's table of contents. It needs a pg_dump archive
        // in a non-plain format such as the custom format the engine writes.
        launch.argv = {pg->BinDir() + "/pg_restore", "--list", file};
        launch.stdoutFile = home.File("list.out");
        const long rc = ShellAndWait(platform::DefaultEnv(), launch);
        std::string text = test::ReadBytes(launch.stdoutFile);
        // The listing file is removed at once so it cannot turn up in a later FilesIn result or in
        // TearDown's scan.
        fs::remove(launch.stdoutFile);
        // A non-zero exit yields an empty string, so every HasSubstr check on a file that is not
        // an archive fails.
        return rc == 0 ? text : std::string();
    }

    test::ProgramFolder home;
    test::PgCluster* pg = nullptr;
};

TEST_F(PgBackupTest, SuccessfulDumpLandsInTheDayFolderAsARestorableArchive) {
    SampleDb("shop");
    EXPECT_TRUE(Pg("shop", kLogin, kPassword));

    // The rows must appear exactly in this order: start, archive verified, backup done. A missing
    // or extra row fails the test.
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證完成"),
                                          Row("shop", "備份完成")));
    // Exactly two files means the ".backup.tmp" file was renamed into place and no stray file
    // remains beside it.
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.backup"));
    EXPECT_EQ(last.result, BackupResult::Done);
    EXPECT_EQ(last.file, Day() + "/shop.backup");
    // The reported size is the size on disk of the final file, not of the temporary one.
    EXPECT_EQ(last.size, fs::file_size(Day() + "/shop.backup"));
    EXPECT_THAT(ArchiveList(Day() + "/shop.backup"), HasSubstr("TABLE public items"));
    EXPECT_FALSE(fs::exists(Temp("shop")));

    // The command file stays for the operator to look at, owner-only, without the password.
    struct stat st {};
    ASSERT_EQ(::stat(home.File("doBackup.sh").c_str(), &st), 0);
    // 0700 is read, write and execute for the owner only, with no access for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The log shows the command with each argument single-quoted, and "-F c" selects pg_dump's
    // custom format, which ArchiveList needs.
    EXPECT_THAT(home.LogText(), HasSubstr("CMD:'" + pg->BinDir() + "/pg_dump' '-F' 'c'"));
    EXPECT_THAT(home.LogText(), HasSubstr("'-p' '" + std::to_string(pg->Port()) + "'"));
    EXPECT_EQ(home.ErrText(), "");
}

// The backup folder on a share that is not mounted: the run's check sends this run to the
// default folder and says so on top of the run log; the folder is not made (that would fill the
// disk under the mount point) and the "BackupPath" setting keeps naming the share.
TEST_F(PgBackupTest, MissingBackupFolderSendsThisRunToTheDefaultFolder) {
    SampleDb("shop");
    const std::string share = home.File("mnt/share/backups");
    home.SetParam("BackupPath", share);
    home.params.backupFolder = share;
    // The default folder is read before the check runs, so the expected path does not depend on
    // anything the check changes.
    const std::string def = home.params.defaultBackupFolder;

    // The check runs before the engine, as in a real run. The engine then writes under def + "/6"
    // instead of the share.
    GetBackupDir(home.Context(), true);
    EXPECT_TRUE(Pg("shop", kLogin, kPassword));

    EXPECT_EQ(last.result, BackupResult::Done);
    EXPECT_EQ(last.file, def + "/6/shop.backup");
    EXPECT_THAT(ArchiveList(def + "/6/shop.backup"), HasSubstr("TABLE public items"));
    // ASSERT rather than EXPECT, because front() on an empty vector would be undefined.
    ASSERT_FALSE(home.log.Rows().Rows().empty());
    const RunLogRow& top = home.log.Rows().Rows().front();
    EXPECT_EQ(top.kind, kKindImportant);
    EXPECT_EQ(top.msg, "備份目錄不存在，本次改用:" + def);
    // Neither "mnt" nor any folder under it exists, so the check made no part of the share path.
    EXPECT_FALSE(fs::exists(home.File("mnt")));
    EXPECT_EQ(ReadINI(platform::DefaultEnv(), gIniFile, "Param", "BackupPath"), share);
    EXPECT_EQ(home.params.backupFolder, share);
}

TEST_F(PgBackupTest, SecondRunKeepsThePreviousBackupAsOld) {
    SampleDb("shop");
    ASSERT_TRUE(Pg("shop", kLogin, kPassword));
    // The first archive's bytes are kept so the second run's "_OLD" file can be compared to them
    // exactly.
    const std::string first = test::ReadBytes(Day() + "/shop.backup");
    pg->Psql("CREATE TABLE added_later (x int)", "shop");
    // This grant is needed because the grant in SampleDb covered only the tables that existed
    // then.
    pg->Psql("GRANT SELECT ON added_later TO " + std::string(kLogin), "shop");
    ASSERT_TRUE(Pg("shop", kLogin, kPassword));

    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.backup", "shop_OLD.backup"));
    EXPECT_EQ(test::ReadBytes(Day() + "/shop_OLD.backup"), first);
    EXPECT_THAT(ArchiveList(Day() + "/shop.backup"), HasSubstr("added_later"));
    // The new archive has added_later and the "_OLD" one does not. So "_OLD" is the earlier
    // generation, not a copy of the new dump.
    EXPECT_THAT(ArchiveList(Day() + "/shop_OLD.backup"), Not(HasSubstr("added_later")));
}

TEST_F(PgBackupTest, WrongPasswordIsReportedAndKeepsOnlyTheOldGeneration) {
    SampleDb("shop");
    ASSERT_TRUE(Pg("shop", kLogin, kPassword));
    home.ui.rows.clear();
    // The second folder is set only after the good run. Any file in it could therefore only come
    // from the failed run.
    home.params.secondBackupFolder = home.File("second");
    fs::create_directory(home.params.secondBackupFolder);

    // A failed dump still counts as attempted, but it is no backup: last run's file stays
    // where it was, not rotated, and nothing of the failed dump is left beside it.
    const std::string previous = test::ReadBytes(Day() + "/shop.backup");
    // EXPECT_TRUE because the engine ran the attempt to the end even though pg_dump failed.
    EXPECT_TRUE(Pg("shop", kLogin, "not-the-password"));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "無法備份")));
    EXPECT_THAT(home.LogText(), HasSubstr("無法備份, CMD:['" + pg->BinDir() + "/pg_dump'"));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.backup"));
    EXPECT_EQ(test::ReadBytes(Day() + "/shop.backup"), previous);
    // A failed dump is not copied to the second folder.
    EXPECT_TRUE(FilesIn(home.File("second")).empty());
    // pg_dump's own words reach the error log.
    EXPECT_THAT(home.ErrText(), HasSubstr("BackupPostgres:24.1"));
    EXPECT_THAT(home.ErrText(), HasSubstr("password authentication failed"));
}

TEST_F(PgBackupTest, EntryWithoutPasswordFailsInsteadOfWaitingForOne) {
    SampleDb("shop");
    // With an empty password pg_dump has nothing to send. The failure row shows the run ended
    // rather than hanging on a prompt with nobody to answer it.
    EXPECT_TRUE(Pg("shop", kLogin, ""));
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "無法備份")));
}

TEST_F(PgBackupTest, MissingPgDumpStopsBeforeTheDayFolderIsTouched) {
    // Two cases: a path to a file that does not exist, and an empty path.
    const std::vector<std::string> locations = {home.File("nowhere/pg_dump"), ""};
    for (const auto& location : locations) {
        SCOPED_TRACE(location);
        home.ui.rows.clear();
        // Each pass rebuilds the day folder holding only a "shop.backup" with known text. Any
        // rotation, temporary file or manifest would then show in FilesIn.
        fs::create_directories(Day());
        test::WriteBytes(Day() + "/shop.backup", "last week");
        home.params.pgDumpPath = location;
        // Unlike a failed dump, a missing pg_dump makes engineResult false.
        EXPECT_FALSE(Pg("shop", kLogin, kPassword));
        EXPECT_THAT(home.ui.rows,
                    ElementsAre(Row("shop", "開始備份"),
                                Row("shop", "備份的程式不存在，本機未安裝Postgres資料庫")));
        EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.backup"));
        EXPECT_EQ(test::ReadBytes(Day() + "/shop.backup"), "last week");
        // No command file is written, so the run stopped before building the pg_dump command.
        EXPECT_FALSE(fs::exists(home.File("doBackup.sh")));
    }
}

TEST_F(PgBackupTest, SecondFolderGetsTheLatestCopy) {
    SampleDb("shop");
    const std::string second = home.File("second");
    fs::create_directory(second);
    // An older copy is already there, so the test shows it is overwritten rather than kept.
    test::WriteBytes(second + "/shop.BAK", "older copy");
    // The surrounding spaces check that the folder setting is trimmed before use.
    home.params.secondBackupFolder = " " + second + " ";
    EXPECT_TRUE(Pg("shop", kLogin, kPassword));
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證完成"),
                            Row("shop", "備份完成"), Row("shop", "備份到第二個資料夾")));
    // The second-folder copy matches the day archive byte for byte.
    EXPECT_EQ(test::ReadBytes(second + "/shop.BAK"), test::ReadBytes(Day() + "/shop.backup"));
}

TEST_F(PgBackupTest, MissingSecondFolderIsLoggedButTheDayFolderStillFilled) {
    SampleDb("shop");
    const std::string second = home.File("no-such-folder");
    home.params.secondBackupFolder = second;
    // engineResult is false here even though the day's backup succeeded, and secondCopyFailed
    // records why.
    EXPECT_FALSE(Pg("shop", kLogin, kPassword));
    // The error log names the target path of the copy that failed.
    EXPECT_THAT(home.ErrText(), HasSubstr("BackupPostgres:31." + second + "/shop.BAK"));
    EXPECT_TRUE(home.ui.boxes.empty());  // quiet: nobody is there to answer a box
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證完成"),
                                          Row("shop", "備份完成")));
    EXPECT_TRUE(last.secondCopyFailed);
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.backup"));
    EXPECT_THAT(ArchiveList(Day() + "/shop.backup"), HasSubstr("TABLE public items"));
    EXPECT_FALSE(fs::exists(Temp("shop")));
    // The missing second folder is not created.
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(PgBackupTest, BranchTablesAreLeftOutOnlyForTheHeadOfficeWithTheOptionOn) {
    struct Case {
        std::string db;
        bool ticked;
        bool excluded;
    };
    // Only zel01 with the option ticked expects exclusion. Clearing the option, or ticking it for
    // another database, keeps every branch table.
    const Case cases[] = {
        {"zel01", true, true},
        {"zel01", false, false},
        {"shop", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db + (c.ticked ? " ticked" : " clear"));
        // The same name can be reused across cases because each pass drops its database at the
        // end.
        SampleDb(c.db, true);
        home.params.skipBranchData = c.ticked;
        ASSERT_TRUE(Pg(c.db, kLogin, kPassword));
        const std::string list = ArchiveList(Day() + "/" + c.db + ".backup");
        EXPECT_THAT(list, HasSubstr("TABLE public items"));
        for (const auto& t : kBranchDataTables) {
            if (c.excluded) {
                // The trailing space stops a match on a longer table name that starts with t.
                EXPECT_THAT(list, Not(HasSubstr("TABLE public " + t + " "))) << t;
            } else {
                EXPECT_THAT(list, HasSubstr("TABLE public " + t + " ")) << t;
            }
        }
        pg->DropDatabase(c.db);
    }
}

TEST_F(PgBackupTest, HostileDatabaseNameNeitherBreaksNorChangesTheCommand) {
    const std::string marker = home.File("pwned");
    // The name holds quotes, a command substitution, backticks, an ampersand and a leading-dash
    // word. If any shell read it, `touch` would create the marker file.
    const std::string db = "it's a \"db\" $(touch " + marker + ") `id` & -x";
    SampleDb(db);
    EXPECT_TRUE(Pg(db, kLogin, kPassword));
    EXPECT_FALSE(fs::exists(marker));
    // The separators of the name cannot take the file out of its folder.
    const std::string file = Day() + "/" + BackupFileBase(db) + ".backup";
    // Exactly one archive sits directly in the day folder, under the mapped base name.
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", BackupFileBase(db) + ".backup"));
    const std::string list = ArchiveList(file);
    // The archive's dbname line shows the exact name reached pg_dump unchanged.
    EXPECT_THAT(list, HasSubstr("dbname: " + db));
    EXPECT_THAT(list, HasSubstr("TABLE public items"));
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row(db, "開始備份"), Row(db, "備份檔驗證完成"), Row(db, "備份完成")));
}

TEST_F(PgBackupTest, NameHoldingEqualsSignsIsOneDatabaseNotConnectionSettings) {
    SampleDb("shop");
    // Passed bare to pg_dump, this name would be read as connection settings that select "shop".
    const std::string db = "dbname=shop";
    pg->CreateDatabase(db);
    // psql reads the bare name as connection settings too: it is given the quoted form.
    pg->Psql(
        "CREATE TABLE only_here (x int); GRANT SELECT ON only_here TO " + std::string(kLogin) + ";",
        PgDbNameArg(db));
    EXPECT_TRUE(Pg(db, kLogin, kPassword));
    EXPECT_EQ(last.result, BackupResult::Done);
    const std::string list = ArchiveList(last.file);
    EXPECT_THAT(list, HasSubstr("only_here"));
    // only_here is present and the items table from "shop" is absent. So the database literally
    // named "dbname=shop" was dumped, not "shop".
    EXPECT_THAT(list, Not(HasSubstr("TABLE public items")));
}

TEST_F(PgBackupTest, GoodDumpThatCannotReachTheDayFolderIsKeptAndItsPlaceLogged) {
    SampleDb("shop");
    fs::create_directories(Day());
    test::WriteBytes(Day() + "/shop.backup", "last week");
    // A folder under the "_OLD" name makes the rotation fail: the verified dump cannot be put
    // in place.
    fs::create_directories(Day() + "/shop_OLD.backup/x");
    EXPECT_FALSE(Pg("shop", kLogin, kPassword));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ErrText(), HasSubstr("BackupPostgres:"));
    EXPECT_THAT(home.ErrText(), HasSubstr("rename " + Day() + "/shop.backup"));
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證完成"),
                            Row("shop", std::string(kMsgTempDumpKept) + Temp("shop"))));
    // With rotation failed, last.file points at the verified temporary file. It is still a valid
    // archive and the old "shop.backup" is untouched.
    EXPECT_EQ(last.file, Temp("shop"));
    EXPECT_THAT(ArchiveList(Temp("shop")), HasSubstr("TABLE public items"));
    EXPECT_EQ(test::ReadBytes(Day() + "/shop.backup"), "last week");
}

TEST_F(PgBackupTest, DumpRestoresIntoAnotherDatabaseThroughTheRestoreScript) {
    SampleDb("shop");
    ASSERT_TRUE(Pg("shop", kLogin, kPassword));
    // The target name holds a space, an ampersand and single quotes, which both the shell and psql
    // must receive unchanged.
    const std::string target = "restored & 'copy'";
    pg->CreateDatabase(target);
    // This "items" table has a different column from the archive's. A count of 50 with labels only
    // works if the restore replaced it.
    pg->Psql("CREATE TABLE items (stale int)", target);  // dropped by the clean restore

    home.SetParam("RestoreRole", pg->User());
    RestorePlan plan = BuildRestoreScript(home.Context(), Day() + "/shop.backup", target);
    WithPassword(plan, pg->Password());
    ASSERT_TRUE(WriteRestoreScript(platform::DefaultEnv(), plan));
    plan.run.stdoutFile = home.File("restore.out");
    // stderr is merged into the captured file so a failed restore shows pg_restore's messages in
    // the assertion output.
    plan.run.mergeStderr = true;
    EXPECT_EQ(ShellAndWait(platform::DefaultEnv(), plan.run), 0)
        << test::ReadBytes(plan.run.stdoutFile);
    // There are 50 rows. max(label) is "item 9" because text comparison puts "item 9" after "item
    // 50", since '9' > '5'.
    EXPECT_EQ(pg->Psql("SELECT count(*), max(label) FROM items", target), "50|item 9\n");

    const std::string script = test::ReadBytes(plan.scriptPath);
    // The -d argument is the shell-quoted form of PgDbNameArg(target), so the restore cannot read
    // the name as connection settings.
    EXPECT_THAT(script, HasSubstr("'-d' " + ShellQuote(PgDbNameArg(target))));
    EXPECT_THAT(script, Not(HasSubstr(pg->Password())));
    const std::string out = test::ReadBytes(plan.run.stdoutFile);
    EXPECT_THAT(out, HasSubstr("Start: "));
    EXPECT_THAT(out, HasSubstr("  End: "));
    fs::remove(plan.run.stdoutFile);
    pg->DropDatabase(target);
}

TEST_F(PgBackupTest, RestoreWithoutTerminalOrPasswordFailsAtOnce) {
    SampleDb("shop");
    ASSERT_TRUE(Pg("shop", kLogin, kPassword));
    home.SetParam("RestoreRole", kLogin);
    RestorePlan plan = BuildRestoreScript(home.Context(), Day() + "/shop.backup", "shop");
    // An empty password and no terminal give pg_restore nothing to read a password from. The
    // script must exit with an error that mentions the password rather than wait.
    WithPassword(plan, "");
    ASSERT_TRUE(WriteRestoreScript(platform::DefaultEnv(), plan));
    plan.run.stdoutFile = home.File("restore.out");
    plan.run.mergeStderr = true;
    EXPECT_NE(ShellAndWait(platform::DefaultEnv(), plan.run), 0);
    EXPECT_THAT(test::ReadBytes(plan.run.stdoutFile), HasSubstr("password"));
    fs::remove(plan.run.stdoutFile);
}

TEST(RestoreTerminalTest, NoTerminalProgramLeavesTheRunToTheWindow) {
    test::ProgramFolder home;
    const char* oldPath = ::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", home.Path().c_str(), 1);  // a folder without any terminal program
    // The plan's paths need not exist; only the search for a terminal program is exercised.
    RestorePlan plan = BuildRestoreScript(home.Context(), "/b/x.backup", "x");
    EXPECT_EQ(FindTerminal(platform::DefaultEnv()), "");
    EXPECT_FALSE(RunRestoreInTerminal(platform::DefaultEnv(), plan));
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(PgBackupInputTest, EmptyNameOrLoginDoesNothing) {
    test::ProgramFolder home;
    home.params.backupFolder = home.File("bak");
    for (auto [name, login] :
         {std::pair{"shop", ""}, std::pair{"", "ops"}, std::pair{" ", "ops"}}) {
        EXPECT_FALSE(BackupPostgres(home.Context(), BackupRequest{kTypePgsql, name, login, "pw"})
                         .engineResult);
    }
    EXPECT_TRUE(home.ui.rows.empty());
    // The backup folder named in params is not created, so the engine stops before touching the
    // disk.
    EXPECT_FALSE(fs::exists(home.File("bak")));
    EXPECT_FALSE(fs::exists(home.File("doBackup.sh")));
}

// The whole road through the program: an entry added from the command line with its password
// on stdin, the settings file pointing at the cluster, and a run now.
TEST_F(PgBackupTest, RunNowFromTheCommandLineBacksUpTheEntry) {
    SampleDb("shop");
    const std::string dir = home.Path();
    // The program reads its cluster location, pg_dump path and backup folder from this settings
    // file in the --home folder, not from the fixture's params.
    WriteINI(platform::DefaultEnv(), home.File("vorlund.INI"), "Param", "PGHost", pg->Host());
    WriteINI(platform::DefaultEnv(), home.File("vorlund.INI"), "Param", "PGPort",
             std::to_string(pg->Port()));
    WriteINI(platform::DefaultEnv(), home.File("vorlund.INI"), "Param", "PG_Dump",
             pg->BinDir() + "/pg_dump");
    WriteINI(platform::DefaultEnv(), home.File("vorlund.INI"), "Param", "BackupPath",
             home.File("bak"));

    auto run = [&](const std::vector<std::string>& args, const std::string& input) {
        const std::string in = home.File("stdin.txt"), out = home.File("stdout.txt");
        test::WriteBytes(in, input);
        // Each argument is shell-quoted. stdin comes from a file, and stdout and stderr go
        // together into another file.
        std::string cmd = ShellQuote(VORLUND_EXECUTABLE);
        for (const auto& a : args) cmd += " " + ShellQuote(a);
        cmd += " < " + ShellQuote(in) + " > " + ShellQuote(out) + " 2>&1";
        platform::ProcessSpec launch;
        launch.argv = {"/bin/sh", "-c", cmd};
        const long rc = ShellAndWait(platform::DefaultEnv(), launch);
        std::string text = test::ReadBytes(out);
        // stdin.txt holds the password. Removing it here keeps TearDown's scan from finding it.
        fs::remove(in);
        fs::remove(out);
        return std::pair{rc, text};
    };
    // --password-stdin reads the password from the first input line, keeping it off the command
    // line.
    auto [addRc, addOut] = run(
        {"--home", dir, "--add", "PGSQL", "shop", "--login", kLogin, "--password-stdin", "--force"},
        std::string(kPassword) + "\n");
    ASSERT_EQ(addRc, 0) << addOut;
    auto [runRc, runOut] = run({"--home", dir, "--run-now"}, "");
    EXPECT_EQ(runRc, 0) << runOut;
    EXPECT_THAT(runOut, HasSubstr("備份完成"));
    EXPECT_THAT(runOut, Not(HasSubstr(kPassword)));

    std::vector<std::string> backups;
    // Files are searched at every depth, because the day folder is chosen by the program, not by
    // the test.
    for (const auto& e : fs::recursive_directory_iterator(home.File("bak"))) {
        if (e.path().filename() == "shop.backup") backups.push_back(e.path().string());
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_THAT(ArchiveList(backups[0]), HasSubstr("TABLE public items"));
}

}  // namespace
}  // namespace vorlund
