// The SQL Server engine. Its flow runs through MssqlServerFake, a test fake of the server
// interface (no SQL Server runs here); the real client path (the data layer, unixODBC and the
// FreeTDS driver) runs against FakeTdsServer, a scripted TDS listener, both in-process and
// through the real program with --run-now.
#include "backup/mssql_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/mssql_fake.h"
#include "backup/pg_backup.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "shell_base/job_params.h"
#include "support/build_paths.h"
#include "support/odbc_env.h"
#include "support/program_folder.h"
#include "support/tds_listener.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kLogin = "backup_op";
constexpr const char* kPassword = "Mssql-Pw-5523";
constexpr const char* kFreeTdsLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

std::string Row(const std::string& db, const std::string& msg) {
    return std::string(kKindDbBackup) + "," + db + "(MSSQL)," + msg;
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// ---- The engine's flow through a fake of the server interface ---------------------------

class MssqlBackupFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home.params.backupFolder = home.File("bak");
        home.params.mssqlHost = "db.example";
        home.params.mssqlPort = 14330;
        home.params.mssqlBackupDir = home.File("serverdir");
        fs::create_directories(home.params.backupFolder);
        fs::create_directories(home.params.mssqlBackupDir);
    }

    bool Sql(const std::string& name, const std::string& login = kLogin,
             const std::string& password = kPassword) {
        last = BackupSQL(
            home.Context(), BackupRequest{kTypeMssql, name, login, password},
            [&](const JobParams&) { return std::make_unique<test::MssqlServerFake>(script); });
        return last.engineResult;
    }

    std::string Day() const { return home.File("bak/6"); }  // the fake clock's Saturday
    std::string ServerFile(const std::string& db) const {
        return home.File("serverdir/" + db + ".BAK");
    }
    // Last week's two generations of "shop" in the day folder.
    void Generations() {
        test::WriteBytes(Day() + "/shop.BAK", "last week");
        test::WriteBytes(Day() + "/shop_OLD.BAK", "two weeks ago");
    }
    void ExpectGenerationsIntact() {
        EXPECT_EQ(test::ReadBytes(Day() + "/shop.BAK"), "last week");
        EXPECT_EQ(test::ReadBytes(Day() + "/shop_OLD.BAK"), "two weeks ago");
    }

    test::ProgramFolder home;
    test::MssqlServerFakeScript script;
    BackupOutcome last;
};

TEST_F(MssqlBackupFakeTest, EmptyNameOrLoginDoesNothing) {
    fs::remove_all(home.params.backupFolder);
    for (auto [name, login] : {std::pair{"shop", ""}, std::pair{"shop", "  "},
                               std::pair{"", kLogin}, std::pair{" ", kLogin}}) {
        EXPECT_FALSE(Sql(name, login));
        EXPECT_EQ(last.result, BackupResult::Failed);
    }
    EXPECT_TRUE(home.ui.rows.empty());
    EXPECT_TRUE(script.calls.empty());
    EXPECT_FALSE(fs::exists(home.params.backupFolder));
    EXPECT_EQ(home.ErrText(), "");
}

TEST_F(MssqlBackupFakeTest, ConnectionFailureLeavesTheDayFolderUntouched) {
    Generations();
    script.connectError = RunError(18456, "Login failed for user 'backup_op'.");
    EXPECT_FALSE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_EQ(last.reason, "連線失敗");
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "連線失敗")));
    EXPECT_THAT(script.calls,
                ElementsAre("connect db.example:14330 backup_op " + std::string(kPassword)));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.BAK", "shop_OLD.BAK"));
    ExpectGenerationsIntact();
    EXPECT_THAT(home.ErrText(), HasSubstr("fmVorlund_BackupSQL"));
    EXPECT_THAT(home.ErrText(), HasSubstr("18456"));
    EXPECT_THAT(home.ErrText(), HasSubstr("Login failed for user 'backup_op'."));
    EXPECT_THAT(home.ErrText(), Not(HasSubstr(kPassword)));
    EXPECT_TRUE(home.ui.boxes.empty());
}

TEST_F(MssqlBackupFakeTest, UnknownDatabaseFailsWithTheServersMessageAndRotatesNothing) {
    Generations();
    // A server that fails half-way may leave a partial file behind.
    script.backupBytes = "partial";
    script.backupError = RunError(911, "Database 'shop' does not exist.");
    EXPECT_TRUE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "無法備份")));
    EXPECT_THAT(home.ErrText(), HasSubstr("911"));
    EXPECT_THAT(home.ErrText(), HasSubstr("Database 'shop' does not exist."));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.BAK", "shop_OLD.BAK"));
    ExpectGenerationsIntact();
    EXPECT_THAT(FilesIn(home.params.mssqlBackupDir), IsEmpty());
    EXPECT_EQ(script.calls.size(), 2u);  // no verification of a failed backup
}

// What the failed server left and the engine cannot remove stays, and the error log says so.
TEST_F(MssqlBackupFakeTest, LeftoverThatCannotBeRemovedIsTracedInTheErrorLog) {
    Generations();
    script.leavesFolder = true;
    script.backupError = RunError(3013, "BACKUP DATABASE is terminating abnormally.");
    EXPECT_TRUE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "無法備份")));
    EXPECT_THAT(home.ErrText(), HasSubstr("3013"));
    EXPECT_THAT(home.ErrText(), HasSubstr("delete " + ServerFile("shop")));
    ExpectGenerationsIntact();
    EXPECT_TRUE(home.ui.boxes.empty());
}

TEST_F(MssqlBackupFakeTest, SuccessWithASecondFolder) {
    test::WriteBytes(Day() + "/shop.BAK", "last week");
    const std::string second = home.File("second");
    test::WriteBytes(second + "/shop.BAK", "older copy");
    home.params.secondBackupFolder = " " + second + " ";
    // A leftover of an earlier run in the server's folder is replaced, not copied.
    test::WriteBytes(ServerFile("shop"), "stale");

    EXPECT_TRUE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Done);
    EXPECT_FALSE(last.secondCopyFailed);
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證完成"),
                            Row("shop", "備份完成"), Row("shop", "備份到第二個資料夾")));
    EXPECT_THAT(script.calls,
                ElementsAre("connect db.example:14330 backup_op " + std::string(kPassword),
                            "backup shop " + ServerFile("shop"), "verify " + ServerFile("shop")));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.BAK", "shop_OLD.BAK"));
    EXPECT_EQ(test::ReadBytes(Day() + "/shop.BAK"), script.backupBytes);
    EXPECT_EQ(test::ReadBytes(Day() + "/shop_OLD.BAK"), "last week");
    EXPECT_EQ(test::ReadBytes(second + "/shop.BAK"), script.backupBytes);
    EXPECT_THAT(FilesIn(second), ElementsAre("shop.BAK"));
    EXPECT_THAT(FilesIn(home.params.mssqlBackupDir), IsEmpty());
    EXPECT_EQ(last.file, Day() + "/shop.BAK");
    EXPECT_EQ(last.size, script.backupBytes.size());
    EXPECT_EQ(home.ErrText(), "");
}

TEST_F(MssqlBackupFakeTest, BlankBackupDirMeansTheProgramFolder) {
    home.params.mssqlBackupDir = "  ";
    EXPECT_TRUE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Done);
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[1],
              "backup shop " + AddBackslash(platform::ProgramFolder()) + "shop.BAK");
    EXPECT_FALSE(fs::exists(AddBackslash(platform::ProgramFolder()) + "shop.BAK"));
}

TEST_F(MssqlBackupFakeTest, MissingSecondFolderIsReportedButTheBackupStands) {
    home.params.secondBackupFolder = home.File("no-such-folder");
    EXPECT_TRUE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Done);
    EXPECT_TRUE(last.secondCopyFailed);
    EXPECT_THAT(home.ErrText(), HasSubstr("fmVorlund_BackupSQL"));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", "shop.BAK"));
}

struct VerifyCase {
    const char* name;
    RunError verifyError;
    std::string backupBytes;
    std::string reason;  // "{file}" stands for the server's file
};

class MssqlBackupFakeVerifyTest : public MssqlBackupFakeTest,
                                  public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(MssqlBackupFakeVerifyTest, UnverifiedBackupIsKeptOutsideTheDayFolder) {
    const VerifyCase& c = GetParam();
    std::string reason = c.reason;
    if (const size_t at = reason.find("{file}"); at != std::string::npos)
        reason.replace(at, 6, ServerFile("shop"));
    Generations();
    script.verifyError = c.verifyError;
    script.backupBytes = c.backupBytes;
    EXPECT_TRUE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證失敗:" + reason),
                            Row("shop", kMsgTempDumpKept + ServerFile("shop"))));
    ExpectGenerationsIntact();
    EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.BAK", "shop_OLD.BAK"));
    EXPECT_EQ(test::ReadBytes(ServerFile("shop")), c.backupBytes);
    EXPECT_EQ(last.file, ServerFile("shop"));
    EXPECT_THAT(home.ErrText(), HasSubstr("verification of " + ServerFile("shop")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MssqlBackupFakeVerifyTest,
    ::testing::Values(VerifyCase{"server_refuses",
                                 RunError(3241, "The media family is incorrectly formed."),
                                 "spoilt", "The media family is incorrectly formed."},
                      VerifyCase{"empty_file", RunError(0, ""), "", "empty backup file {file}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MssqlBackupFakeTest, VerifiedBackupThatCannotBePromotedIsKeptAndItsPlaceLogged) {
    test::WriteBytes(Day() + "/shop.BAK", "last week");
    // A folder under the "_OLD" name makes the rotation fail.
    fs::create_directories(Day() + "/shop_OLD.BAK/x");
    EXPECT_FALSE(Sql("shop"));
    EXPECT_EQ(last.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "備份檔驗證完成"),
                                          Row("shop", kMsgTempDumpKept + ServerFile("shop"))));
    EXPECT_EQ(test::ReadBytes(ServerFile("shop")), script.backupBytes);
    EXPECT_EQ(last.file, ServerFile("shop"));
    EXPECT_EQ(test::ReadBytes(Day() + "/shop.BAK"), "last week");
    EXPECT_THAT(FilesIn(Day()), ElementsAre("shop.BAK", "shop_OLD.BAK"));  // no copy left over
    EXPECT_THAT(home.ErrText(), HasSubstr("fmVorlund_BackupSQL"));
}

TEST_F(MssqlBackupFakeTest, NoServerClientIsReportedBeforeAnythingIsLogged) {
    last = BackupSQL(home.Context(), BackupRequest{kTypeMssql, "shop", kLogin, kPassword},
                     [](const JobParams&) { return std::unique_ptr<MssqlServer>(); });
    EXPECT_FALSE(last.engineResult);
    EXPECT_TRUE(home.ui.rows.empty());
    EXPECT_THAT(home.ErrText(), HasSubstr("fmVorlund_BackupSQL"));
}

// ---- Settings ----------------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    std::string host, port, dir, timeout;
    std::string wantHost;
    int wantPort;
    std::string wantDir;
    int wantTimeout;
};

class MssqlSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(MssqlSettingsTest, InitParamReadsTheServerSettings) {
    const SettingsCase& c = GetParam();
    test::ProgramFolder home;
    home.SetParam("MSSQLHost", c.host);
    home.SetParam("MSSQLPort", c.port);
    home.SetParam("MSSQLBackupDir", c.dir);
    home.SetParam("MSSQLBackupTimeout", c.timeout);
    InitParam(home.Context());
    EXPECT_EQ(home.params.mssqlHost, c.wantHost);
    EXPECT_EQ(home.params.mssqlPort, c.wantPort);
    EXPECT_EQ(home.params.mssqlBackupDir, c.wantDir);
    EXPECT_EQ(home.params.mssqlBackupTimeoutMinutes, c.wantTimeout);
    EXPECT_EQ(MssqlBackupDir(home.params),
              c.wantDir.empty() ? platform::ProgramFolder() : c.wantDir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MssqlSettingsTest,
    ::testing::Values(SettingsCase{"blank", "", "", "", "", "127.0.0.1", 1433, "", 360},
                      SettingsCase{"set", " sql01 ", "14330", "/srv/mssql", "30", "sql01", 14330,
                                   "/srv/mssql", 30},
                      SettingsCase{"unreadable", "h", "port", "", "-5", "h", 1433, "", 360},
                      SettingsCase{"out_of_range", "h", "70000", "", "0", "h", 1433, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The real client path against the scripted listener ---------------------------------

class MssqlBackupTdsFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UsePrivateOdbcDrivers();
        test::UsePrivateFreeTdsConfig();
        JobParams& p = home.params;
        p.backupFolder = home.File("bak");
        p.sqlServerDriver = kFreeTdsLibrary;
        p.mssqlPort = tds.Port();
        p.mssqlBackupDir = home.File("serverdir");
        fs::create_directories(p.backupFolder);
        fs::create_directories(p.mssqlBackupDir);
    }
    BackupOutcome Sql(const std::string& name, const std::string& password = kPassword) {
        return BackupSQL(home.Context(), BackupRequest{kTypeMssql, name, kLogin, password});
    }
    std::string Day() const { return home.File("bak/6"); }

    test::ProgramFolder home;
    test::FakeTdsServer tds{kLogin, kPassword};
};

TEST_F(MssqlBackupTdsFakeTest, HostileNameIsBackedUpVerifiedAndPromoted) {
    const std::string db = "a]b'c";
    const BackupOutcome o = Sql(db);
    EXPECT_TRUE(o.Done()) << o.reason << home.ErrText();
    const std::string serverFile = home.File("serverdir/" + db + ".BAK");
    const auto batches = tds.Batches();
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches[batches.size() - 2], BackupStatement(db, serverFile));
    EXPECT_EQ(batches.back(), VerifyStatement(serverFile));
    ASSERT_EQ(tds.Backups().size(), 1u);
    EXPECT_EQ(tds.Backups()[0].database, db);
    EXPECT_THAT(FilesIn(Day()), ElementsAre("MANIFEST.sha256", db + ".BAK"));
    EXPECT_FALSE(fs::exists(serverFile));
}

TEST_F(MssqlBackupTdsFakeTest, RefusedLoginIsConnectionFailed) {
    const BackupOutcome o = Sql("shop", "wrong-password");
    EXPECT_FALSE(o.engineResult);
    EXPECT_THAT(home.ui.rows, ElementsAre(Row("shop", "開始備份"), Row("shop", "連線失敗")));
    EXPECT_THAT(home.ErrText(), HasSubstr("18456"));
    EXPECT_THAT(home.ErrText(), HasSubstr("Login failed for user 'backup_op'."));
    EXPECT_THAT(FilesIn(Day()), IsEmpty());
}

TEST_F(MssqlBackupTdsFakeTest, ServerErrorIsCannotBackUpWithItsMessage) {
    test::WriteBytes(Day() + "/nosuchdb.BAK", "last week");
    tds.RefuseDatabase("nosuchdb", 911, "Database 'nosuchdb' does not exist.");
    const BackupOutcome o = Sql("nosuchdb");
    EXPECT_TRUE(o.engineResult);
    EXPECT_EQ(o.result, BackupResult::Failed);
    EXPECT_THAT(home.ui.rows,
                ElementsAre(Row("nosuchdb", "開始備份"), Row("nosuchdb", "無法備份")));
    EXPECT_THAT(home.ErrText(), HasSubstr("911"));
    EXPECT_THAT(home.ErrText(), HasSubstr("Database 'nosuchdb' does not exist."));
    EXPECT_THAT(FilesIn(Day()), ElementsAre("nosuchdb.BAK"));
    EXPECT_EQ(test::ReadBytes(Day() + "/nosuchdb.BAK"), "last week");
}

// ---- The real program: --run-now ---------------------------------------------------------

class MssqlRunNowTdsFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UsePrivateOdbcDrivers();
        test::UsePrivateFreeTdsConfig();
        home = dir.File("home");
        fs::create_directories(home);
        // The listener writes the backup where the statement says: a folder of the test's.
        serverDir = dir.File("serverdir");
        fs::create_directories(serverDir);
        Param("BackupPath", dir.File("bak"));
        fs::create_directories(dir.File("bak"));
        Param("SQLDMO", kFreeTdsLibrary);
        Param("MSSQLHost", "127.0.0.1");
        Param("MSSQLBackupDir", serverDir);
        Param("HideForm", "N");
        BackupList list;
        list.Append({kTypeMssql, "SHOP", kLogin, Encrypt(kPassword, kDefaultScrambleKey)});
        test::WriteBytes(home + "/DBBakList.txt", SerialiseBackupList(list));
    }
    void Param(const std::string& key, const std::string& value) {
        WriteINI(platform::DefaultEnv(), home + "/vorlund.INI", "Param", key, value);
    }
    std::pair<long, std::string> RunNow() {
        platform::ProcessSpec launch;
        launch.argv = {VORLUND_EXECUTABLE, "--home", home, "--run-now"};
        launch.stdoutFile = dir.File("run.out");
        launch.mergeStderr = true;
        const long rc = ShellAndWait(platform::DefaultEnv(), launch);
        return {rc, test::ReadBytes(launch.stdoutFile)};
    }
    std::string LogText() const {
        return platform::FromAnsi(test::ReadBytes(home + "/vorlund.LOG"));
    }
    // The day folder of today's run (the one-digit folder below the backup folder).
    std::string DayFolder() const {
        for (const auto& e : fs::directory_iterator(dir.File("bak"))) {
            if (e.is_directory() && e.path().filename().string().size() == 1) return e.path();
        }
        return {};
    }

    test::TempDir dir;
    std::string home, serverDir;
};

TEST_F(MssqlRunNowTdsFakeTest, RunNowBacksUpVerifiesAndPromotes) {
    test::FakeTdsServer tds(kLogin, kPassword);
    Param("MSSQLPort", std::to_string(tds.Port()));
    auto [rc1, out1] = RunNow();
    ASSERT_EQ(rc1, 0) << out1;
    auto [rc, out] = RunNow();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_THAT(out, HasSubstr("MSSQL\tSHOP\tdone"));
    EXPECT_THAT(out, Not(HasSubstr(kPassword)));
    const std::string day = DayFolder();
    EXPECT_THAT(FilesIn(day), ElementsAre("MANIFEST.sha256", "SHOP.BAK", "SHOP_OLD.BAK"));
    EXPECT_THAT(FilesIn(serverDir), IsEmpty());
    ASSERT_EQ(tds.Backups().size(), 2u);
    EXPECT_EQ(tds.Backups()[1].path, serverDir + "/SHOP.BAK");
    EXPECT_EQ(tds.Batches().back(), VerifyStatement(serverDir + "/SHOP.BAK"));
    EXPECT_THAT(LogText(), HasSubstr("SHOP(MSSQL),備份檔驗證完成"));
    EXPECT_THAT(LogText(), HasSubstr("SHOP(MSSQL),備份完成"));
    // The password reached the server and nothing else.
    EXPECT_THAT(LogText(), Not(HasSubstr(kPassword)));
    EXPECT_THAT(test::ReadBytes(home + "/vorlund.ERR"), Not(HasSubstr(kPassword)));
}

TEST_F(MssqlRunNowTdsFakeTest, ClosedPortIsConnectionFailedAndTheDayFolderUntouched) {
    int port = 0;
    {
        test::FakeTdsServer gone(kLogin, kPassword);
        port = gone.Port();
    }  // closed again: nothing listens there now
    Param("MSSQLPort", std::to_string(port));
    // Last week's backup in every weekday folder, so the test needs no clock.
    for (int d = 1; d <= 7; ++d) {
        test::WriteBytes(dir.File("bak/" + std::to_string(d) + "/SHOP.BAK"), "last week");
    }
    auto [rc, out] = RunNow();
    EXPECT_EQ(rc, 1) << out;
    EXPECT_THAT(out, HasSubstr("MSSQL\tSHOP\tfailed"));
    EXPECT_THAT(LogText(), HasSubstr("SHOP(MSSQL),連線失敗"));
    EXPECT_THAT(LogText(), Not(HasSubstr("無法備份")));
    for (int d = 1; d <= 7; ++d) {
        const std::string day = dir.File("bak/" + std::to_string(d));
        EXPECT_THAT(FilesIn(day), ElementsAre("SHOP.BAK"));
        EXPECT_EQ(test::ReadBytes(day + "/SHOP.BAK"), "last week");
    }
    EXPECT_THAT(FilesIn(serverDir), IsEmpty());
}

}  // namespace
}  // namespace vorlund
