// The existence check of a new backup-list entry: the connection string it builds and real
// connection attempts against the throwaway cluster and a SQL Server that is not there.
#include "data/db_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/data_test_support.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

TEST_F(DataTest, CheckStringForSqlServer) {
    EXPECT_EQ(DBCheckConnectionString("MSSQL", "ZEL", "sa", "pw"),
              "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=(local);"
              "Initial Catalog=ZEL;User ID=sa;password=pw;");
}

TEST_F(DataTest, CheckStringForPostgresUsesTheIniHostAndPort) {
    EXPECT_EQ(DBCheckConnectionString("PGSQL", "ZEL", "BDGJ", "4719"),
              "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=127.0.0.1;DATABASE=ZEL;UID=BDGJ;"
              "PWD=4719;");
    folder.SetParam("PGHost", "db.local");
    folder.SetParam("PGPort", "6543");
    EXPECT_EQ(DBCheckConnectionString("PGSQL", "a b", "u;x", ""),
              "DRIVER={PostgreSQL Unicode};PORT=6543;SERVER=db.local;DATABASE=a b;UID=u;x;PWD=;");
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

TEST_F(CheckTest, WrongPasswordOrMissingDatabaseIsNoError) {
    EXPECT_FALSE(CheckDBExists("PGSQL", "vorlund_data", "check_user", "wrong"));
    EXPECT_FALSE(CheckDBExists("PGSQL", "NO_SUCH_DB", "check_user", "check_pw"));
    // Only ConnectADO's own quiet entries; no box.
    EXPECT_TRUE(folder.ui.boxes.empty());
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADO:DRIVER={PostgreSQL Unicode}"));
}

TEST_F(DataTest, SqlServerThatIsNotThereGivesFalse) {
    // FreeTDS really tries (local)'s port 1433, where nothing listens on this machine.
    EXPECT_FALSE(CheckDBExists("MSSQL", "ZEL", "sa", "pw"));
    EXPECT_TRUE(folder.ui.boxes.empty());
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADO:Provider=SQLOLEDB.1;"));
}

}  // namespace
}  // namespace vorlund::test
