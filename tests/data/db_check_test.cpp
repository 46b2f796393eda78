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
#include "support/tds_listener.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

TEST_F(DataTest, CheckStringForSqlServerUsesTheServerOfTheBackups) {
    folder.SetParam("SQLDMO", "/opt/tds/libtdsodbc.so");
    EXPECT_EQ(DBCheckConnectionString("MSSQL", "ZEL", "sa", "pw"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=127.0.0.1,1433;"
              "Initial Catalog=ZEL;User ID=sa;password=pw;Driver=/opt/tds/libtdsodbc.so;");
    folder.SetParam("MSSQLHost", "sql.local");
    folder.SetParam("MSSQLPort", "14330");
    EXPECT_EQ(DBCheckConnectionString("MSSQL", "ZEL", "sa", "pw"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=sql.local,14330;"
              "Initial Catalog=ZEL;User ID=sa;password=pw;Driver=/opt/tds/libtdsodbc.so;");
}

TEST_F(DataTest, CheckStringForPostgresUsesTheIniHostAndPort) {
    EXPECT_EQ(DBCheckConnectionString("PGSQL", "ZEL", "BDGJ", "4719"),
              "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=127.0.0.1;DATABASE=ZEL;UID=BDGJ;"
              "PWD=4719;");
    folder.SetParam("PGHost", "db.local");
    folder.SetParam("PGPort", "6543");
    EXPECT_EQ(DBCheckConnectionString("PGSQL", "a b", "u;x", ""),
              "DRIVER={PostgreSQL Unicode};PORT=6543;SERVER=db.local;DATABASE=a b;UID={u;x};PWD=;");
}

TEST_F(DataTest, CheckStringBracesTypedValuesThatWouldAddAttributes) {
    EXPECT_EQ(DBCheckConnectionString("PGSQL", "d;b}", "u", "x;UID=postgres"),
              "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=127.0.0.1;DATABASE={d;b}}};UID=u;"
              "PWD={x;UID=postgres};");
    folder.SetParam("SQLDMO", "FreeTDS");
    EXPECT_EQ(DBCheckConnectionString("MSSQL", "ZEL", "sa", "p=1;Initial Catalog=master"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=127.0.0.1,1433;"
              "Initial Catalog=ZEL;User ID=sa;password={p=1;Initial Catalog=master};"
              "Driver=FreeTDS;");
    // What FreeTDS is handed for that entry: the password still one braced value.
    Connection cn;
    cn.ConnectionString = DBCheckConnectionString("MSSQL", "ZEL", "sa", "p}=1;Database=master");
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=ZEL;UID=sa;"
              "PWD={p}=1;Database=master};TDS_Version=7.4;ClientCharset=UTF-8;");
}

class CheckTest : public PgDataTest {
  protected:
    void SetUp() override {
        PgDataTest::SetUp();
        folder.SetParam("PGHost", pg->Host());
        folder.SetParam("PGPort", std::to_string(pg->Port()));
        pg->CreateRole("check_user", "check_pw");
    }
};

TEST_F(CheckTest, ExistingDatabaseWithItsLogin) {
    EXPECT_TRUE(CheckDBExists("PGSQL", "vorlund_data", "check_user", "check_pw"));
    EXPECT_EQ(folder.ErrText(), "");
}

// The PostgreSQL driver's debug and communication logs (files in /tmp named with the
// process's id) stay off, even when a string asks for them.
TEST_F(CheckTest, TheDriverWritesNoLogFiles) {
    const std::string pid = std::to_string(::getpid());
    auto driverLogs = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator("/tmp")) {
            const std::string name = e.path().filename().string();
            const bool driverLog = name.rfind("psqlodbc_", 0) == 0 || name.rfind("mylog_", 0) == 0;
            if (driverLog && name.find(pid) != std::string::npos) found.push_back(name);
        }
        return found;
    };
    ASSERT_TRUE(driverLogs().empty());
    EXPECT_TRUE(CheckDBExists("PGSQL", "vorlund_data", "check_user", "check_pw"));
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(PgOdbcString(*pg, "vorlund_data") + "Debug=1;CommLog=1;", cn));
    cn->Execute("SELECT 1");
    cn.reset();
    EXPECT_EQ(driverLogs(), std::vector<std::string>{});
}

TEST_F(CheckTest, WrongPasswordOrMissingDatabaseIsNoError) {
    EXPECT_FALSE(CheckDBExists("PGSQL", "vorlund_data", "check_user", "wrong"));
    EXPECT_FALSE(CheckDBExists("PGSQL", "NO_SUCH_DB", "check_user", "check_pw"));
    // Only ConnectADO's own quiet entries; no box.
    EXPECT_TRUE(folder.ui.boxes.empty());
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADO:DRIVER={PostgreSQL Unicode}"));
}

// Logins whose passwords hold every character that delimits a connection string.
struct AwkwardLogin {
    const char* role;
    const char* password;
};

class AwkwardPasswordTest : public CheckTest, public ::testing::WithParamInterface<AwkwardLogin> {};

TEST_P(AwkwardPasswordTest, ConnectsAsItselfAndOnlyWithTheWholePassword) {
    const AwkwardLogin& c = GetParam();
    pg->CreateRole(c.role, c.password);
    EXPECT_TRUE(CheckDBExists("PGSQL", "vorlund_data", c.role, c.password)) << folder.ErrText();

    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(
        ConnectADO(DBCheckConnectionString("PGSQL", "vorlund_data", c.role, c.password), cn));
    auto rs = cn->Execute("SELECT current_user");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), c.role);

    // A part of the password is not enough.
    const std::string pw = c.password;
    EXPECT_FALSE(CheckDBExists("PGSQL", "vorlund_data", c.role, pw.substr(0, pw.size() / 2)));
    EXPECT_TRUE(folder.ui.boxes.empty());
}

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
    const std::string hostile = pg->Password() + ";UID=" + pg->User();
    EXPECT_FALSE(CheckDBExists("PGSQL", "vorlund_data", "victim_user", hostile));
    EXPECT_FALSE(CheckDBExists("PGSQL", "vorlund_data", "victim_user",
                               "x;UID=" + pg->User() + ";PWD=" + pg->Password()));
    EXPECT_TRUE(folder.ui.boxes.empty());
}

TEST_F(CheckTest, DatabaseNameWithSemicolonAndBrace) {
    const std::string name = "vorlund;db}x";
    pg->CreateDatabase(name);
    EXPECT_TRUE(CheckDBExists("PGSQL", name, "check_user", "check_pw")) << folder.ErrText();
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(DBCheckConnectionString("PGSQL", name, "check_user", "check_pw"), cn));
    auto rs = cn->Execute("SELECT current_database()");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), name);
    // The name's first part alone is no database.
    EXPECT_FALSE(CheckDBExists("PGSQL", "vorlund", "check_user", "check_pw"));
}

struct AwkwardName {
    const char* name;
    bool created;  // made in the cluster; otherwise the check must not find any database
};

class AwkwardDatabaseNameTest : public CheckTest,
                                public ::testing::WithParamInterface<AwkwardName> {};

TEST_P(AwkwardDatabaseNameTest, TheCheckOpensExactlyTheNamedDatabase) {
    const AwkwardName& c = GetParam();
    if (c.created) pg->CreateDatabase(c.name);
    EXPECT_EQ(CheckDBExists("PGSQL", c.name, "check_user", "check_pw"), c.created)
        << folder.ErrText();
    if (!c.created) return;
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(DBCheckConnectionString("PGSQL", c.name, "check_user", "check_pw"), cn));
    auto rs = cn->Execute("SELECT current_database()");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AwkwardDatabaseNameTest,
    ::testing::Values(AwkwardName{"semi;colon", true}, AwkwardName{"k=v", true},
                      AwkwardName{"{braced}", true}, AwkwardName{"open{only", true},
                      // Read raw, the tail would name a database that is there.
                      AwkwardName{"gone;DATABASE=vorlund_data", false},
                      AwkwardName{"gone};DATABASE={vorlund_data", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(CheckTest, UserNameWithSemicolonAndQuote) {
    const std::string user = "o'dd;user}";
    pg->CreateRole(user, "odd_pw");
    EXPECT_TRUE(CheckDBExists("PGSQL", "vorlund_data", user, "odd_pw")) << folder.ErrText();
    std::unique_ptr<Connection> cn;
    ASSERT_TRUE(ConnectADO(DBCheckConnectionString("PGSQL", "vorlund_data", user, "odd_pw"), cn));
    auto rs = cn->Execute("SELECT current_user");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), user);
}

// A listener on this computer's default SQL Server port (127.0.0.1:1433) that only notes
// whether anyone connected: a check that ignored the configured server would send the login
// and password to whoever listens there.
class DefaultSqlServerPortWatch {
  public:
    DefaultSqlServerPortWatch() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(1433);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(fd_, 8) != 0) {
            throw std::runtime_error(
                "127.0.0.1:1433 cannot be listened on (is a SQL Server "
                "or another program using it?)");
        }
    }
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

TEST_F(DataTest, SqlServerCheckGoesToTheConfiguredServerOnly) {
    UsePrivateFreeTdsConfig();
    DefaultSqlServerPortWatch defaultPort;
    FakeTdsServer server("checker", "check_pw");
    folder.SetParam("MSSQLPort", std::to_string(server.Port()));
    folder.SetParam("SQLDMO", "FreeTDS");

    EXPECT_TRUE(CheckDBExists("MSSQL", "ZEL", "checker", "check_pw")) << folder.ErrText();
    EXPECT_FALSE(CheckDBExists("MSSQL", "ZEL", "checker", "wrong"));
    ASSERT_FALSE(server.LoginNames().empty());
    EXPECT_EQ(server.LoginNames().front(), "checker");
    EXPECT_FALSE(defaultPort.Contacted());
    EXPECT_THAT(folder.ErrText(), ::testing::Not(HasSubstr("wrong")));
}

TEST_F(DataTest, SqlServerThatIsNotThereGivesFalse) {
    // FreeTDS really tries the default server, 127.0.0.1:1433, where nothing listens on this
    // machine.
    EXPECT_FALSE(CheckDBExists("MSSQL", "ZEL", "sa", "pw"));
    EXPECT_TRUE(folder.ui.boxes.empty());
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADO:Provider=SQLOLEDB.1;"));
}

}  // namespace
}  // namespace vorlund::test
