// The existence check of a new backup-list entry: the connection string it builds and real
// connection attempts against the throwaway cluster and a SQL Server that is not there.
#include "data/db_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "data/connection.h"
#include "data/data_test_support.h"
#include "support/loopback.h"
#include "support/program_folder.h"
#include "support/tds_listener.h"
#include "support/test_settings.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(DataTest, CheckStringForSqlServerUsesTheServerOfTheBackups) {
    folder.SetParam("SQLDMO", "/opt/tds/libtdsodbc.so");
    EXPECT_EQ(DBCheckConnectionString(test::CurrentSettings(), "MSSQL", "ZEL", "sa", "pw"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=127.0.0.1,1433;"
              "Initial Catalog=ZEL;User ID=sa;password=pw;Driver=/opt/tds/libtdsodbc.so;");
    folder.SetParam("MSSQLHost", "sql.local");
    folder.SetParam("MSSQLPort", "14330");
    EXPECT_EQ(DBCheckConnectionString(test::CurrentSettings(), "MSSQL", "ZEL", "sa", "pw"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=sql.local,14330;"
              "Initial Catalog=ZEL;User ID=sa;password=pw;Driver=/opt/tds/libtdsodbc.so;");
}

TEST_F(DataTest, CheckStringForPostgresUsesTheIniHostAndPort) {
    EXPECT_EQ(DBCheckConnectionString(test::CurrentSettings(), "PGSQL", "ZEL", "BDGJ", "4719"),
              "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=127.0.0.1;DATABASE=ZEL;UID=BDGJ;"
              "PWD=4719;");
    folder.SetParam("PGHost", "db.local");
    folder.SetParam("PGPort", "6543");
    EXPECT_EQ(DBCheckConnectionString(test::CurrentSettings(), "PGSQL", "a b", "u;x", ""),
              "DRIVER={PostgreSQL Unicode};PORT=6543;SERVER=db.local;DATABASE=a b;UID={u;x};PWD=;");
}

// Any typed value that could end its attribute is braced, and a '}' inside it is doubled: "d;b}"
// becomes "{d;b}}}". So "x;UID=postgres" stays one PWD value and cannot add a second UID.
TEST_F(DataTest, CheckStringBracesTypedValuesThatWouldAddAttributes) {
    EXPECT_EQ(
        DBCheckConnectionString(test::CurrentSettings(), "PGSQL", "d;b}", "u", "x;UID=postgres"),
        "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=127.0.0.1;DATABASE={d;b}}};UID=u;"
        "PWD={x;UID=postgres};");
    // The SQL Server form follows the same rule: the password "p=1;Initial Catalog=master" is
    // braced whole, so it cannot name another catalog.
    folder.SetParam("SQLDMO", "FreeTDS");
    EXPECT_EQ(DBCheckConnectionString(test::CurrentSettings(), "MSSQL", "ZEL", "sa",
                                      "p=1;Initial Catalog=master"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=127.0.0.1,1433;"
              "Initial Catalog=ZEL;User ID=sa;password={p=1;Initial Catalog=master};"
              "Driver=FreeTDS;");
    // What FreeTDS is handed for that entry: the password still one braced value.
    Connection cn;
    // The check string is handed to Connection, which rewrites it for the driver named by SQLDMO.
    cn.ConnectionString = DBCheckConnectionString(test::CurrentSettings(), "MSSQL", "ZEL", "sa",
                                                  "p}=1;Database=master");
    // The expected PWD carries the whole typed value, '}' included, inside one pair of braces, so
    // no Database attribute is added after it.
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=ZEL;UID=sa;"
              "PWD={p}=1;Database=master};TDS_Version=7.4;ClientCharset=UTF-8;");
}

// Each check case runs against the shared cluster with a known login. The check reads its server
// from the settings, not from a string the test passes in, so PGHost and PGPort are pointed at the
// cluster before any case runs.
class CheckTest : public PgDataTest {
  protected:
    void SetUp() override {
        PgDataTest::SetUp();
        folder.SetParam("PGHost", pg->Host());
        folder.SetParam("PGPort", std::to_string(pg->Port()));
        pg->CreateRole("check_user", "check_pw");
    }
};

// An existing database with a matching login gives true and leaves the error log empty.
TEST_F(CheckTest, ExistingDatabaseWithItsLogin) {
    EXPECT_TRUE(
        CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", "check_user", "check_pw"));
    EXPECT_EQ(folder.ErrText(), "");
}

// The PostgreSQL driver's debug and communication logs (files in /tmp named with the
// process's id) stay off, even when a string asks for them.
TEST_F(CheckTest, TheDriverWritesNoLogFiles) {
    // The driver's log names contain the process id, so only files from this process count, and
    // logs left in /tmp by other processes are ignored.
    const std::string pid = std::to_string(::getpid());
    auto driverLogs = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
            const std::string name = e.path().filename().string();
            // rfind(prefix, 0) == 0 is a starts-with test: it only looks for the prefix at
            // position 0.
            const bool driverLog = name.rfind("psqlodbc_", 0) == 0 || name.rfind("mylog_", 0) == 0;
            if (driverLog && name.find(pid) != std::string::npos) found.push_back(name);
        }
        return found;
    };
    // If such a log already existed, the final comparison would prove nothing, so the test stops
    // here instead.
    ASSERT_TRUE(driverLogs().empty());
    EXPECT_TRUE(
        CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", "check_user", "check_pw"));
    std::unique_ptr<Connection> cn;
    // The string itself asks for Debug=1 and CommLog=1. OdbcConnectionString appends
    // Debug=0;CommLog=0; to native PostgreSQL strings (see ProviderNamesAndOdbcTranslation), and
    // the empty list at the end shows that no log file appears.
    ASSERT_TRUE(ConnectADO(PgOdbcString(*pg, "vorlund_data") + "Debug=1;CommLog=1;", cn));
    cn->Execute("SELECT 1");
    // The connection is closed before the listing, so a log written on disconnect would be found
    // too.
    cn.reset();
    EXPECT_EQ(driverLogs(), std::vector<std::string>{});
}

// How each way a PostgreSQL entry check can end is told, against the real cluster, a port
// nothing listens on and a listener that never answers (its time-out kept at one second).
struct PgCheckCase {
    const char* label;
    // Cluster uses the port CheckTest set up; ClosedPort and Silent replace PGPort in the test
    // body before the check runs.
    enum Server { Cluster, ClosedPort, Silent } server;
    const char* database;
    const char* login;
    const char* password;
    DbCheckOutcome outcome;
    // HasSubstr("") matches any text, so an empty reasonPart is checked separately below.
    const char* reasonPart;  // in the reason; "" when it has none
};

// CheckTest supplies the cluster and check_user; each PgCheckCase selects the server and the
// credentials.
class PgCheckOutcomeTest : public CheckTest, public ::testing::WithParamInterface<PgCheckCase> {};

TEST_P(PgCheckOutcomeTest, TellsWhatWentWrong) {
    const PgCheckCase& c = GetParam();
    std::unique_ptr<SilentListener> silent;
    // ClosedLoopbackPort binds to port 0 so the system picks a free loopback port, reads it back
    // and closes the socket. A connect to that port is then refused unless another process has
    // taken it in the meantime.
    if (c.server == PgCheckCase::ClosedPort) {
        folder.SetParam("PGPort", std::to_string(ClosedLoopbackPort()));
    } else if (c.server == PgCheckCase::Silent) {
        // The listener is held until the test ends, so the check finds it still accepting but
        // never answering.
        silent = std::make_unique<SilentListener>();
        folder.SetParam("PGPort", std::to_string(silent->Port()));
        // With a one-second connect time-out, the silent case ends quickly as TimedOut.
        folder.SetParam("PGConnectTimeout", "1");
    }
    const DbCheckResult result =
        CheckDBConnection(test::CurrentSettings(), "PGSQL", c.database, c.login, c.password);
    // The reason is streamed with the assertion, so a wrong outcome shows the driver's text.
    EXPECT_EQ(result.outcome, c.outcome) << result.reason;
    EXPECT_THAT(result.reason, HasSubstr(c.reasonPart));
    // An empty reasonPart means the reason must be empty as a whole; this holds for the reached
    // and silent_server cases.
    if (c.reasonPart[0] == '\0') {
        EXPECT_EQ(result.reason, "");
    }
    // The server field is "host:port"; the host is loopback in every case and only the port
    // varies.
    EXPECT_THAT(result.server, ::testing::StartsWith("127.0.0.1:"));
    // The check never shows a box, whatever the outcome.
    EXPECT_TRUE(folder.ui.boxes.empty());
    // Neither the reason nor the error log carries the password.
    EXPECT_THAT(result.reason, Not(HasSubstr(c.password)));
    EXPECT_THAT(folder.ErrText(), Not(HasSubstr(c.password)));
    // Any failed attempt leaves ConnectADO's quiet entry, which names the masked connection
    // string.
    if (c.outcome != DbCheckOutcome::Reached) {
        EXPECT_THAT(folder.ErrText(),
                    HasSubstr("處理程序: (ConnectADO:DRIVER={PostgreSQL Unicode}"));
    }
}

// There are six cases, named after their label, e.g.
// Outcomes/PgCheckOutcomeTest.TellsWhatWentWrong/closed_port. The two login failures differ in
// whether the role exists, yet both expect LoginFailed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PgCheckOutcomeTest,
    ::testing::Values(PgCheckCase{"reached", PgCheckCase::Cluster, "vorlund_data", "check_user",
                                  "check_pw", DbCheckOutcome::Reached, ""},
                      PgCheckCase{"wrong_password", PgCheckCase::Cluster, "vorlund_data",
                                  "check_user", "wrong-pw-1", DbCheckOutcome::LoginFailed,
                                  "password authentication failed for user \"check_user\""},
                      PgCheckCase{"unknown_login", PgCheckCase::Cluster, "vorlund_data",
                                  "nobody_here", "any-pw-2", DbCheckOutcome::LoginFailed,
                                  "password authentication failed"},
                      PgCheckCase{"missing_database", PgCheckCase::Cluster, "no_such_db",
                                  "check_user", "check_pw", DbCheckOutcome::DatabaseMissing,
                                  "database \"no_such_db\" does not exist"},
                      PgCheckCase{"closed_port", PgCheckCase::ClosedPort, "vorlund_data",
                                  "check_user", "check_pw", DbCheckOutcome::Unreachable,
                                  "Connection refused"},
                      PgCheckCase{"silent_server", PgCheckCase::Silent, "vorlund_data",
                                  "check_user", "check_pw", DbCheckOutcome::TimedOut, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// libpq's verbose message of a server error gives its SQLSTATE; a client failure gives none.
TEST(PgServerErrorTest, ReadsTheServersStateAndText) {
    // The state is read from the "SEVERITY:  STATE: " field after "failed:", and the message runs
    // to the first newline, so the LOCATION line is dropped.
    const PgServerError auth = PgServerErrorOf(
        "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  28P01: password "
        "authentication failed for user \"u\"\nLOCATION:  auth_failed, auth.c:323\n");
    // 28P01 is the field that follows "FATAL:  " in this message.
    EXPECT_EQ(auth.sqlState, "28P01");
    EXPECT_EQ(auth.message, "password authentication failed for user \"u\"");
    // A translated severity; a database name that looks like a field stays in the text.
    const PgServerError named = PgServerErrorOf(
        "connection to server at \"h\", port 1 failed: 致命錯誤:  3D000: database \"x:  "
        "28P01: y\" does not exist\n");
    EXPECT_EQ(named.sqlState, "3D000");
    EXPECT_EQ(named.message, "database \"x:  28P01: y\" does not exist");
    // A client-side failure has no state field, so sqlState is empty.
    EXPECT_EQ(PgServerErrorOf("connection to server at \"h\", port 1 failed: Connection "
                              "refused\n\tIs the server running on that host?\n")
                  .sqlState,
              "");
}

// CheckDBExists gives false for a refused password and for a missing database (written in capitals
// here), rather than treating either as an error.
TEST_F(CheckTest, WrongPasswordOrMissingDatabaseIsNoError) {
    EXPECT_FALSE(
        CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", "check_user", "wrong"));
    EXPECT_FALSE(
        CheckDBExists(test::CurrentSettings(), "PGSQL", "NO_SUCH_DB", "check_user", "check_pw"));
    // Only ConnectADO's own quiet entries; no box.
    EXPECT_TRUE(folder.ui.boxes.empty());
    // The one kind of log entry left is ConnectADO's own, which starts with the driver name.
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADO:DRIVER={PostgreSQL Unicode}"));
}

// Logins whose passwords hold every character that delimits a connection string.
struct AwkwardLogin {
    const char* role;
    const char* password;
};

// Each AwkwardLogin becomes its own role, so cases do not share passwords.
class AwkwardPasswordTest : public CheckTest, public ::testing::WithParamInterface<AwkwardLogin> {};

TEST_P(AwkwardPasswordTest, ConnectsAsItselfAndOnlyWithTheWholePassword) {
    const AwkwardLogin& c = GetParam();
    // The role is created with the awkward password, and the check must accept exactly that text.
    pg->CreateRole(c.role, c.password);
    EXPECT_TRUE(CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", c.role, c.password))
        << folder.ErrText();

    std::unique_ptr<Connection> cn;
    // Connecting with the string the check builds and asking the server for current_user proves
    // that the braces kept every character in PWD, and that none of it became a second UID.
    ASSERT_TRUE(ConnectADO(DBCheckConnectionString(test::CurrentSettings(), "PGSQL", "vorlund_data",
                                                   c.role, c.password),
                           cn));
    auto rs = cn->Execute("SELECT current_user");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), c.role);

    // A part of the password is not enough.
    const std::string pw = c.password;
    // pw.size() / 2 cuts the password in half: "a;b" gives "a" and "k=v" gives "k". False here
    // shows the server received the whole password, not a prefix it happened to accept.
    EXPECT_FALSE(CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", c.role,
                               pw.substr(0, pw.size() / 2)));
    EXPECT_TRUE(folder.ui.boxes.empty());
}

// Case names come from the role names. inject_user's password would add a UID if it were written
// raw, and percent_user's "+" and "%41" must reach the server as typed.
INSTANTIATE_TEST_SUITE_P(Logins, AwkwardPasswordTest,
                         ::testing::Values(AwkwardLogin{"semi_user", "a;b"},
                                           AwkwardLogin{"brace_user", "a}b{c}}"},
                                           AwkwardLogin{"eq_user", "k=v"},
                                           AwkwardLogin{"quote_user", "it's \"q\""},
                                           AwkwardLogin{"blank_user", "  padded  "},
                                           AwkwardLogin{"all_user", " p;w}{=d\"'x "},
                                           AwkwardLogin{"inject_user", "x;UID=postgres"},
                                           AwkwardLogin{"percent_user", "a+b%41c"}),
                         [](const auto& info) { return std::string(info.param.role); });

TEST_F(CheckTest, PasswordCannotSwitchTheLogin) {
    // With the parts written raw, the tail would name the superuser and its password, and the
    // later UID would win.
    pg->CreateRole("victim_user", "own_pw");
    // The hostile password is the superuser's password followed by ";UID=" and the superuser's
    // name. Written raw, the check would log in as the superuser and return true.
    const std::string hostile = pg->Password() + ";UID=" + pg->User();
    EXPECT_FALSE(
        CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", "victim_user", hostile));
    // This is the reverse order: a bogus PWD first, then the superuser's UID and PWD in the tail.
    EXPECT_FALSE(CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", "victim_user",
                               "x;UID=" + pg->User() + ";PWD=" + pg->Password()));
    EXPECT_TRUE(folder.ui.boxes.empty());
}

TEST_F(CheckTest, DatabaseNameWithSemicolonAndBrace) {
    // The name holds ';' and '}', both of which must be braced, and the '}' doubled, to reach the
    // server whole.
    const std::string name = "vorlund;db}x";
    pg->CreateDatabase(name);
    EXPECT_TRUE(CheckDBExists(test::CurrentSettings(), "PGSQL", name, "check_user", "check_pw"))
        << folder.ErrText();
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(
        DBCheckConnectionString(test::CurrentSettings(), "PGSQL", name, "check_user", "check_pw"),
        cn));
    auto rs = cn->Execute("SELECT current_database()");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), name);
    // The name's first part alone is no database.
    EXPECT_FALSE(
        CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund", "check_user", "check_pw"));
}

struct AwkwardName {
    const char* name;
    bool created;  // made in the cluster; otherwise the check must not find any database
};

class AwkwardDatabaseNameTest : public CheckTest,
                                public ::testing::WithParamInterface<AwkwardName> {};

TEST_P(AwkwardDatabaseNameTest, TheCheckOpensExactlyTheNamedDatabase) {
    const AwkwardName& c = GetParam();
    // Only created names exist. The two uncreated names, read raw, would point at vorlund_data, so
    // true there would show the quoting had failed.
    if (c.created) pg->CreateDatabase(c.name);
    EXPECT_EQ(CheckDBExists(test::CurrentSettings(), "PGSQL", c.name, "check_user", "check_pw"),
              c.created)
        << folder.ErrText();
    // Uncreated names have nothing to open, so only created ones go on to the session check.
    if (!c.created) return;
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(
        DBCheckConnectionString(test::CurrentSettings(), "PGSQL", c.name, "check_user", "check_pw"),
        cn));
    auto rs = cn->Execute("SELECT current_database()");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), c.name);
}

// Instances are named case0 to case5 because the database names hold characters such as ';' and
// '{' that gtest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Names, AwkwardDatabaseNameTest,
    ::testing::Values(AwkwardName{"semi;colon", true}, AwkwardName{"k=v", true},
                      AwkwardName{"{braced}", true}, AwkwardName{"open{only", true},
                      // Read raw, the tail would name a database that is there.
                      AwkwardName{"gone;DATABASE=vorlund_data", false},
                      AwkwardName{"gone};DATABASE={vorlund_data", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The role name holds a quote, a semicolon and a brace, and current_user must report it back
// unchanged.
TEST_F(CheckTest, UserNameWithSemicolonAndQuote) {
    const std::string user = "o'dd;user}";
    pg->CreateRole(user, "odd_pw");
    EXPECT_TRUE(CheckDBExists(test::CurrentSettings(), "PGSQL", "vorlund_data", user, "odd_pw"))
        << folder.ErrText();
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(
        DBCheckConnectionString(test::CurrentSettings(), "PGSQL", "vorlund_data", user, "odd_pw"),
        cn));
    auto rs = cn->Execute("SELECT current_user");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), user);
}

// A listener on this computer's default SQL Server port (127.0.0.1:1433) that only notes
// whether anyone connected: a check that ignored the configured server would send the login
// and password to whoever listens there.
class DefaultSqlServerPortWatch {
  public:
    // SOCK_NONBLOCK makes accept in Contacted return at once instead of waiting for a client.
    // SO_REUSEADDR lets the bind succeed while old connections on the port linger. If the port is
    // already held, the constructor throws, so the test fails openly instead of watching a port
    // another program serves.
    DefaultSqlServerPortWatch() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(1433);
        // A socket that failed to open is caught here by fd_ < 0, before bind or listen results
        // are trusted.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 8) != 0) {
            throw std::runtime_error(
                "127.0.0.1:1433 cannot be listened on (is a SQL Server "
                "or another program using it?)");
        }
    }
    // Closing the socket frees 1433 for the next test that watches it.
    ~DefaultSqlServerPortWatch() { close(fd_); }
    bool Contacted() const {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return false;
        close(client);
        return true;
    }

  private:
    int fd_ = -1;
};

// The watcher on 1433 is made first, and the check is then pointed at FakeTdsServer's own port
// through MSSQLPort.
TEST_F(DataTest, SqlServerCheckGoesToTheConfiguredServerOnly) {
    UsePrivateFreeTdsConfig();
    DefaultSqlServerPortWatch defaultPort;
    FakeTdsServer server("checker", "check_pw");
    folder.SetParam("MSSQLPort", std::to_string(server.Port()));
    folder.SetParam("SQLDMO", "FreeTDS");

    EXPECT_TRUE(CheckDBExists(test::CurrentSettings(), "MSSQL", "ZEL", "checker", "check_pw"))
        << folder.ErrText();
    // A wrong password gives false, and the last check makes sure the log never shows the word
    // "wrong".
    EXPECT_FALSE(CheckDBExists(test::CurrentSettings(), "MSSQL", "ZEL", "checker", "wrong"));
    // The first login the fake server recorded is "checker", so the check did reach the configured
    // server.
    ASSERT_FALSE(server.LoginNames().empty());
    EXPECT_EQ(server.LoginNames().front(), "checker");
    EXPECT_FALSE(defaultPort.Contacted());
    EXPECT_THAT(folder.ErrText(), ::testing::Not(HasSubstr("wrong")));
}

// A refused login and a login to a database the server does not have, as SQL Server answers
// them (18456; 4060 then 18456), and a server port nothing listens on.
TEST_F(DataTest, SqlServerCheckTellsLoginDatabaseAndServerApart) {
    UsePrivateFreeTdsConfig();
    FakeTdsServer server("checker", "check_pw");
    // RefuseLoginTo makes the fake server answer logins to GONE the way a server without that
    // database does.
    server.RefuseLoginTo("GONE");
    folder.SetParam("MSSQLPort", std::to_string(server.Port()));
    folder.SetParam("SQLDMO", "FreeTDS");

    // A wrong password gives LoginFailed with SQL Server's own text, and server reports loopback
    // with the fake server's port.
    DbCheckResult login =
        CheckDBConnection(test::CurrentSettings(), "MSSQL", "ZEL", "checker", "wrong-pw-3");
    EXPECT_EQ(login.outcome, DbCheckOutcome::LoginFailed) << login.reason;
    EXPECT_THAT(login.reason, HasSubstr("Login failed for user 'checker'"));
    EXPECT_EQ(login.server, "127.0.0.1:" + std::to_string(server.Port()));

    DbCheckResult missing =
        CheckDBConnection(test::CurrentSettings(), "MSSQL", "GONE", "checker", "check_pw");
    EXPECT_EQ(missing.outcome, DbCheckOutcome::DatabaseMissing) << missing.reason;
    EXPECT_THAT(missing.reason, HasSubstr("Cannot open database \"GONE\""));

    // Switching to a closed port after the fake-server cases gives Unreachable without any server
    // reply.
    folder.SetParam("MSSQLPort", std::to_string(ClosedLoopbackPort()));
    DbCheckResult closed =
        CheckDBConnection(test::CurrentSettings(), "MSSQL", "ZEL", "checker", "check_pw");
    EXPECT_EQ(closed.outcome, DbCheckOutcome::Unreachable) << closed.reason;
    EXPECT_THAT(folder.ErrText(), Not(HasSubstr("wrong-pw-3")));
    EXPECT_TRUE(folder.ui.boxes.empty());
}

// The ODBC states and SQL Server numbers the FreeTDS driver reports for each failure (taken
// from its answers to a silent server, a closed port, a refused login and a login to a
// missing database); the time-out is not run for real here, as ConnectADO waits four times
// nine seconds for it.
struct SqlServerErrorsCase {
    const char* label;
    std::vector<DbError> errors;
    DbCheckOutcome outcome;
};

class SqlServerErrorsTest : public ::testing::TestWithParam<SqlServerErrorsCase> {};

// ClassifySqlServerErrors works on the error list alone, so these cases need no server.
TEST_P(SqlServerErrorsTest, TellsTheKind) {
    EXPECT_EQ(ClassifySqlServerErrors(GetParam().errors).outcome, GetParam().outcome);
}

// HYT00 first gives TimedOut, and 08S01 with 20009 gives Unreachable. 18456 alone gives
// LoginFailed, but in the database case the same 18456 follows 4060 and the outcome is
// DatabaseMissing. An unknown driver state (IM002) falls through to Failed.
INSTANTIATE_TEST_SUITE_P(
    FreeTds, SqlServerErrorsTest,
    ::testing::Values(
        SqlServerErrorsCase{
            "timeout",
            {{0, "[FreeTDS][SQL Server]Timeout expired", "", "HYT00", 0},
             {0, "[FreeTDS][SQL Server]Unable to connect to data source", "", "HY000", 0}},
            DbCheckOutcome::TimedOut},
        SqlServerErrorsCase{
            "refused",
            {{0, "[FreeTDS][SQL Server]Unable to connect to data source", "", "HY000", 0},
             {20009,
              "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is "
              "unavailable or does not exist",
              "", "08S01", 20009}},
            DbCheckOutcome::Unreachable},
        SqlServerErrorsCase{
            "login",
            {{18456, "[FreeTDS][SQL Server]Login failed for user 'sa'.", "", "42000", 18456}},
            DbCheckOutcome::LoginFailed},
        SqlServerErrorsCase{
            "database",
            {{4060, "[FreeTDS][SQL Server]Cannot open database \"X\"", "", "42000", 4060},
             {18456, "[FreeTDS][SQL Server]Login failed for user 'sa'.", "", "28000", 18456}},
            DbCheckOutcome::DatabaseMissing},
        SqlServerErrorsCase{
            "other", {{0, "driver not found", "", "IM002", 0}}, DbCheckOutcome::Failed}),
    [](const auto& info) { return std::string(info.param.label); });

// Without MSSQLHost or MSSQLPort set, the check goes to the default server. A refused connection
// gives false and no box, and ConnectADO's entry names the SQLOLEDB form of the string.
TEST_F(DataTest, SqlServerThatIsNotThereGivesFalse) {
    // FreeTDS really tries the default server, 127.0.0.1:1433, where nothing listens on this
    // machine.
    EXPECT_FALSE(CheckDBExists(test::CurrentSettings(), "MSSQL", "ZEL", "sa", "pw"));
    EXPECT_TRUE(folder.ui.boxes.empty());
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADO:Provider=SQLOLEDB.1;"));
}

}  // namespace
}  // namespace vorlund::test
