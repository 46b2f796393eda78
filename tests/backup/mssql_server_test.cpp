// The SQL Server side of the backup. The statements are checked for their exact text; the
// rest runs through the real client path (the data layer, unixODBC and the FreeTDS driver)
// against FakeTdsServer, since SQL Server itself cannot run here.
#include "backup/mssql_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "data/connection.h"
#include "support/odbc_env.h"
#include "support/tds_listener.h"
#include "support/temp_dir.h"
#include "util/run_error.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// ---- Statement text ----------------------------------------------------------------------

struct StatementCase {
    const char* name;
    std::string database;
    std::string path;
    std::string backup;
    std::string verify;
};

class MssqlStatementTest : public ::testing::TestWithParam<StatementCase> {};

TEST_P(MssqlStatementTest, NameIsOneIdentifierAndPathOneLiteral) {
    const StatementCase& c = GetParam();
    EXPECT_EQ(BackupStatement(c.database, c.path), c.backup);
    EXPECT_EQ(VerifyStatement(c.path), c.verify);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MssqlStatementTest,
    ::testing::Values(
        StatementCase{"plain", "ZEL", "/var/tmp/ZEL.BAK",
                      "BACKUP DATABASE [ZEL] TO DISK = N'/var/tmp/ZEL.BAK' WITH INIT, CHECKSUM",
                      "RESTORE VERIFYONLY FROM DISK = N'/var/tmp/ZEL.BAK' WITH CHECKSUM"},
        StatementCase{"quotes_and_brackets", "a]b'c", "C:\\it's [x]\\a]b.BAK",
                      "BACKUP DATABASE [a]]b'c] TO DISK = N'C:\\it''s [x]\\a]b.BAK' WITH INIT, "
                      "CHECKSUM",
                      "RESTORE VERIFYONLY FROM DISK = N'C:\\it''s [x]\\a]b.BAK' WITH CHECKSUM"},
        StatementCase{"statement_inside", "x]; DROP DATABASE y; --", "p'; DROP DATABASE y; --",
                      "BACKUP DATABASE [x]]; DROP DATABASE y; --] TO DISK = N'p''; DROP "
                      "DATABASE y; --' WITH INIT, CHECKSUM",
                      "RESTORE VERIFYONLY FROM DISK = N'p''; DROP DATABASE y; --' WITH CHECKSUM"},
        StatementCase{"opening_bracket_and_blanks", "[a b] ", " /t/x.bak ",
                      "BACKUP DATABASE [[a b]] ] TO DISK = N' /t/x.bak ' WITH INIT, CHECKSUM",
                      "RESTORE VERIFYONLY FROM DISK = N' /t/x.bak ' WITH CHECKSUM"},
        StatementCase{"chinese", "會計資料", "/備份/會計.BAK",
                      "BACKUP DATABASE [會計資料] TO DISK = N'/備份/會計.BAK' WITH INIT, CHECKSUM",
                      "RESTORE VERIFYONLY FROM DISK = N'/備份/會計.BAK' WITH CHECKSUM"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MssqlStatementTextTest, NulCharacterIsRefused) {
    const std::string nul("a\0b", 3);
    EXPECT_THROW(BackupStatement(nul, "/x.bak"), RunError);
    EXPECT_THROW(BackupStatement("db", nul), RunError);
    EXPECT_THROW(VerifyStatement(nul), RunError);
}

// ---- Against the fake server -------------------------------------------------------------

constexpr const char* kFreeTdsLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
constexpr const char* kLogin = "backup_op";
// Characters that mean something in a connection string, in SQL and to URL decoding.
constexpr const char* kPassword = "p;w}d='x%2B+ 密碼";

// The RunError a call throws; fails the test when it throws none.
template <typename Call>
RunError ErrorOf(Call&& call) {
    try {
        call();
    } catch (const RunError& e) {
        return e;
    }
    ADD_FAILURE() << "no RunError";
    return RunError(0, "");
}

class FakeMssqlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UsePrivateOdbcDrivers();
        UsePrivateFreeTdsConfig();
    }
    std::unique_ptr<MssqlServer> Connected(int commandTimeout = 30) {
        auto server = CreateOdbcMssqlServer(kFreeTdsLibrary, 5, commandTimeout);
        server->Connect("127.0.0.1", fake.Port(), kLogin, kPassword);
        return server;
    }

    TempDir dir;
    FakeTdsServer fake{kLogin, kPassword};
};

struct WireCase {
    const char* name;
    std::string database;
    std::string file;
};

class FakeMssqlWireTest : public FakeMssqlTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(FakeMssqlWireTest, BackupStatementReachesTheServerWhole) {
    const WireCase& c = GetParam();
    auto server = Connected();
    const std::string path = dir.File(c.file);
    server->BackupDatabase(c.database, path);

    auto batches = fake.Batches();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.back(), BackupStatement(c.database, path));
    // The server read one identifier and one path out of it, and wrote the file there.
    ASSERT_EQ(fake.Backups().size(), 1u);
    EXPECT_EQ(fake.Backups()[0].database, c.database);
    EXPECT_EQ(fake.Backups()[0].path, path);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    server->VerifyBackup(path);
    EXPECT_EQ(fake.Batches().back(), VerifyStatement(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeMssqlWireTest,
                         ::testing::Values(WireCase{"plain", "ZEL", "ZEL.BAK"},
                                           WireCase{"quotes", "a]b'c", "it's a]b.BAK"},
                                           WireCase{"chinese", "會計資料", "會計 資料.BAK"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeMssqlTest, ExactStatementOnTheWire) {
    auto server = Connected();
    server->BackupDatabase("a]b'c", dir.File("it's.bak"));
    EXPECT_EQ(fake.Batches().back(), "BACKUP DATABASE [a]]b'c] TO DISK = N'" + dir.Str() +
                                         "/it''s.bak' WITH INIT, CHECKSUM");
}

TEST_F(FakeMssqlTest, RefusedDatabaseGivesTheServersNumberAndText) {
    fake.RefuseDatabase("nosuchdb", 911,
                        "Database 'nosuchdb' does not exist. Make sure that the name is entered "
                        "correctly.");
    auto server = Connected();
    const std::string path = dir.File("nosuchdb.BAK");
    RunError e = ErrorOf([&] { server->BackupDatabase("nosuchdb", path); });
    EXPECT_EQ(e.Number(), 911);
    EXPECT_THAT(e.Description(), HasSubstr("Database 'nosuchdb' does not exist."));
    EXPECT_THAT(e.Description(), HasSubstr("BACKUP DATABASE is terminating abnormally."));
    // The informational message before the error is no error.
    EXPECT_THAT(e.Description(), Not(HasSubstr("percent processed")));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FakeMssqlTest, TheFakesErrorComesAfterTheFirstResult) {
    // What the draining guards against: a reader that stops at the first result, as the data
    // layer's Execute does, sees the refused backup succeed.
    fake.RefuseDatabase("nosuchdb", 911, "Database 'nosuchdb' does not exist.");
    Connection cn;
    cn.SetProvider("SQLOLEDB.1");
    cn.SetProperty("Data Source", "127.0.0.1," + std::to_string(fake.Port()));
    cn.SetProperty("User ID", kLogin);
    cn.SetProperty("Password", kPassword);
    cn.Open();
    EXPECT_NO_THROW(cn.Execute(BackupStatement("nosuchdb", dir.File("x.BAK"))));
    EXPECT_THROW(cn.ExecuteNoRecords(BackupStatement("nosuchdb", dir.File("x.BAK"))), RunError);
}

TEST_F(FakeMssqlTest, BackupIntoAMissingFolderGivesTheDeviceError) {
    auto server = Connected();
    const std::string path = dir.File("gone/ZEL.BAK");
    RunError e = ErrorOf([&] { server->BackupDatabase("ZEL", path); });
    EXPECT_EQ(e.Number(), 3201);
    EXPECT_THAT(e.Description(), HasSubstr("Cannot open backup device '" + path + "'"));
}

TEST_F(FakeMssqlTest, VerifyOfAMissingFileFails) {
    auto server = Connected();
    RunError e = ErrorOf([&] { server->VerifyBackup(dir.File("none.BAK")); });
    EXPECT_EQ(e.Number(), 3201);
    EXPECT_THAT(e.Description(), HasSubstr("VERIFY DATABASE is terminating abnormally."));
}

TEST_F(FakeMssqlTest, StatementsBeforeConnectFail) {
    auto server = CreateOdbcMssqlServer(kFreeTdsLibrary, 5, 30);
    EXPECT_EQ(ErrorOf([&] { server->BackupDatabase("ZEL", dir.File("ZEL.BAK")); }).Number(), 3704);
    EXPECT_EQ(ErrorOf([&] { server->VerifyBackup(dir.File("ZEL.BAK")); }).Number(), 3704);
    EXPECT_TRUE(fake.Batches().empty());
}

TEST_F(FakeMssqlTest, DriverByNameOrByLibraryPath) {
    for (const std::string driver : {"", "FreeTDS", kFreeTdsLibrary}) {
        auto server = CreateOdbcMssqlServer(driver, 5, 30);
        EXPECT_NO_THROW(server->Connect("127.0.0.1", fake.Port(), kLogin, kPassword)) << driver;
    }
    EXPECT_EQ(fake.LoginNames().size(), 3u);
}

TEST_F(FakeMssqlTest, MissingDriverLibraryFailsToConnect) {
    auto server = CreateOdbcMssqlServer(dir.File("libtdsodbc.so"), 5, 30);
    EXPECT_THROW(server->Connect("127.0.0.1", fake.Port(), kLogin, kPassword), RunError);
    EXPECT_TRUE(fake.LoginNames().empty());
}

// ---- Logins ------------------------------------------------------------------------------

struct RefusedLoginCase {
    const char* name;
    std::string login;
    std::string password;
};

class FakeMssqlRefusedLoginTest : public FakeMssqlTest,
                                  public ::testing::WithParamInterface<RefusedLoginCase> {};

TEST_P(FakeMssqlRefusedLoginTest, RefusedLoginGives18456) {
    const RefusedLoginCase& c = GetParam();
    auto server = CreateOdbcMssqlServer(kFreeTdsLibrary, 5, 30);
    RunError e = ErrorOf([&] { server->Connect("127.0.0.1", fake.Port(), c.login, c.password); });
    EXPECT_EQ(e.Number(), 18456);
    EXPECT_THAT(e.Description(), HasSubstr("Login failed for user '" + c.login + "'."));
    if (!c.password.empty()) {
        EXPECT_THAT(e.Description(), Not(HasSubstr(c.password)));
    }
    // A refused login leaves no connection behind.
    EXPECT_EQ(ErrorOf([&] { server->BackupDatabase("ZEL", dir.File("ZEL.BAK")); }).Number(), 3704);
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeMssqlRefusedLoginTest,
                         ::testing::Values(RefusedLoginCase{"wrong_password", kLogin, "wrong-pw"},
                                           RefusedLoginCase{"empty_password", kLogin, ""},
                                           RefusedLoginCase{"password_case", kLogin,
                                                            "P;W}D='X%2B+ 密碼"},
                                           RefusedLoginCase{"other_login", "sa", kPassword}),
                         [](const auto& info) { return std::string(info.param.name); });

// Passwords reach the server exactly as typed, through the connection string and the login
// packet's scrambling.
class FakeMssqlPasswordTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        UsePrivateOdbcDrivers();
        UsePrivateFreeTdsConfig();
    }
};

TEST_P(FakeMssqlPasswordTest, PasswordIsAcceptedAsTyped) {
    FakeTdsServer fake("sa", GetParam());
    auto server = CreateOdbcMssqlServer(kFreeTdsLibrary, 5, 30);
    EXPECT_NO_THROW(server->Connect("127.0.0.1", fake.Port(), "sa", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FakeMssqlPasswordTest,
                         ::testing::Values("plain", "a}b", "ab}", "{ab}", "}}", " lead and trail ",
                                           "x;UID=evil", "a=b", "%41+", "O'Neil\"", "密碼"));

TEST_F(FakeMssqlTest, PasswordThatCannotBePassedIsRefusedBeforeTheServer) {
    // "};" would end the value for FreeTDS; the rest must not become attributes.
    auto server = CreateOdbcMssqlServer(kFreeTdsLibrary, 5, 30);
    RunError e =
        ErrorOf([&] { server->Connect("127.0.0.1", fake.Port(), kLogin, "x};UID=sa;PWD=guess"); });
    EXPECT_EQ(e.Number(), kErrInvalidArgument);
    EXPECT_TRUE(fake.LoginNames().empty());
}

// ---- Time-outs ---------------------------------------------------------------------------

TEST(FakeMssqlTimeoutTest, SilentServerEndsAtTheLoginTimeout) {
    UsePrivateOdbcDrivers();
    UsePrivateFreeTdsConfig();
    FakeTdsServer silent(kLogin, kPassword, FakeTdsServer::Mode::Silent);
    auto server = CreateOdbcMssqlServer(kFreeTdsLibrary, 2, 30);
    // Without the login time-out this would wait for ever.
    RunError e = ErrorOf([&] { server->Connect("127.0.0.1", silent.Port(), kLogin, kPassword); });
    EXPECT_THAT(e.Description(), HasSubstr("Timeout expired"));
}

TEST_F(FakeMssqlTest, StatementThatGetsNoAnswerEndsAtTheCommandTimeout) {
    fake.StallOn("stalled");
    auto server = Connected(1);
    // Without the command time-out this would wait for ever.
    RunError e = ErrorOf([&] { server->BackupDatabase("stalled", dir.File("stalled.BAK")); });
    EXPECT_THAT(e.Description(), HasSubstr("Timeout expired"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("stalled.BAK")));
}

}  // namespace
}  // namespace vorlund::test
