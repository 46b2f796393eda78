// Statements with bound values, prepared commands, affected-row counts and transactions, on a
// real PostgreSQL server and on SQLite3, both through their ODBC drivers.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "data/connection.h"
#include "data/data_test_support.h"
#include "util/run_error.h"

namespace vorlund::test {
namespace {

// One connection to each kind of database, with the same small table in it.
enum class Db { Postgres, Sqlite };

void PrintTo(Db db, std::ostream* os) { *os << (db == Db::Postgres ? "Postgres" : "Sqlite"); }

class BoundValuesTest : public PgDataTest, public ::testing::WithParamInterface<Db> {
  protected:
    void SetUp() override {
        PgDataTest::SetUp();
        cn.ConnectionTimeout = 9;
        if (GetParam() == Db::Postgres) {
            cn.Open(Cs());
        } else {
            cn.Open("DRIVER={SQLite3};DATABASE=" + folder.File("t.db") + ";");
        }
        cn.Execute("DROP TABLE IF EXISTS kv");
        cn.Execute("CREATE TABLE kv (RNo integer, name varchar(40), amount float, at timestamp)");
    }

    Connection cn;
};

TEST_P(BoundValuesTest, ValuesOfEveryKindGoInAsTheyAre) {
    const std::string name = "O'Neil; DROP TABLE kv; --";
    long affected = 0;
    cn.Execute("INSERT INTO kv (RNo, name, amount, at) VALUES (?, ?, ?, ?)",
               {7LL, name, 2.5, DbDateTime{2024, 3, 7, 14, 5, 9}}, &affected);
    EXPECT_EQ(affected, 1);
    cn.Execute("INSERT INTO kv (RNo, name) VALUES (?, ?)", {8LL, std::monostate{}});

    auto rs = cn.Execute("SELECT RNo, name, amount, at FROM kv WHERE name = ?", {name});
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), "7");
    EXPECT_EQ(rs->Text(1), name);
    EXPECT_DOUBLE_EQ(std::stod(rs->Text(2)), 2.5);
    ASSERT_TRUE(rs->DateValue(3).has_value());
    EXPECT_EQ(FormatDbDateTime(*rs->DateValue(3)), "2024/03/07 14:05:09");

    auto byNumber = cn.Execute("SELECT name FROM kv WHERE RNo = ?", {8LL});
    ASSERT_FALSE(byNumber->Eof());
    EXPECT_TRUE(byNumber->IsNull(0));
    EXPECT_EQ(byNumber->FieldIndex("NAME"), 0);
    EXPECT_EQ(byNumber->FieldIndex("missing"), -1);
}

TEST_P(BoundValuesTest, CountsTheRowsAStatementChanged) {
    cn.Execute("INSERT INTO kv (RNo) VALUES (1), (2), (3)");
    EXPECT_EQ(cn.ExecuteCount("UPDATE kv SET name = ? WHERE RNo > ?", {"x", 1LL}), 2);
    EXPECT_EQ(cn.ExecuteCount("DELETE FROM kv WHERE RNo = ?", {9LL}), 0);
    EXPECT_EQ(cn.ExecuteCount("DELETE FROM kv"), 3);
}

TEST_P(BoundValuesTest, APreparedCommandRunsAgainWithNewValues) {
    cn.Execute("INSERT INTO kv (RNo, name) VALUES (1, 'one'), (2, 'two')");
    Command cmd(cn, "SELECT name FROM kv WHERE RNo = ?", 5);
    Recordset& first = cmd.Execute({1LL});
    ASSERT_FALSE(first.Eof());
    EXPECT_EQ(first.Text(0), "one");
    Recordset& second = cmd.Execute({2LL});
    ASSERT_FALSE(second.Eof());
    EXPECT_EQ(second.Text(0), "two");
    EXPECT_TRUE(cmd.Execute({3LL}).Eof());
}

TEST_P(BoundValuesTest, ACommandOnAMissingTableFails) {
    EXPECT_THROW(
        {
            Command cmd(cn, "SELECT * FROM no_such_table WHERE a = ?");
            cmd.Execute({1LL});
        },
        RunError);
    EXPECT_FALSE(cn.Errors().empty());
}

TEST_P(BoundValuesTest, ACommandOutlivingItsConnectionFailsCleanly) {
    Command cmd(cn, "SELECT name FROM kv WHERE RNo = ?");
    cmd.Execute({1LL});
    cn.Close();
    EXPECT_THROW(cmd.Execute({1LL}), RunError);
}

TEST_P(BoundValuesTest, RollbackUndoesAndCommitKeeps) {
    cn.BeginTrans();
    EXPECT_TRUE(cn.InTransaction());
    cn.Execute("INSERT INTO kv (RNo) VALUES (1)");
    cn.RollbackTrans();
    EXPECT_FALSE(cn.InTransaction());
    EXPECT_TRUE(cn.Execute("SELECT * FROM kv")->Eof());

    cn.BeginTrans();
    EXPECT_THROW(cn.BeginTrans(), RunError);
    cn.Execute("INSERT INTO kv (RNo) VALUES (2)");
    cn.CommitTrans();
    EXPECT_THROW(cn.CommitTrans(), RunError);
    // Automatic commit is back after the transaction.
    cn.Execute("INSERT INTO kv (RNo) VALUES (3)");
    EXPECT_EQ(cn.ExecuteCount("DELETE FROM kv"), 2);
}

TEST_P(BoundValuesTest, ClosingInATransactionRollsItBack) {
    cn.Execute("INSERT INTO kv (RNo) VALUES (1)");
    cn.BeginTrans();
    cn.Execute("DELETE FROM kv");
    const std::string cs = cn.ConnectionString;
    cn.Close();
    cn.Open(cs);
    EXPECT_FALSE(cn.Execute("SELECT * FROM kv")->Eof());
}

TEST_P(BoundValuesTest, TheServerSaysWhatItIs) {
    EXPECT_EQ(cn.DbmsName(), GetParam() == Db::Postgres ? "PostgreSQL" : "SQLite");
}

INSTANTIATE_TEST_SUITE_P(Drivers, BoundValuesTest, ::testing::Values(Db::Postgres, Db::Sqlite));

// ---- The Jet provider on an SQLite file ----------------------------------------------------

TEST_F(DataTest, JetStringsOpenAnSqliteFileWithTheSqliteDriver) {
    const std::string file = folder.File("msg.db");
    {
        Connection make;
        make.Open("DRIVER={SQLite3};DATABASE=" + file + ";");
        make.Execute("CREATE TABLE t (a integer)");
    }
    EXPECT_TRUE(IsSqliteFile(file));
    Connection cn;
    cn.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;data source=" + file + ";";
    EXPECT_EQ(cn.OdbcConnectionString(), "DRIVER={SQLite3};Database=" + file + ";");
    cn.Open();
    EXPECT_EQ(cn.DbmsName(), "SQLite");
    EXPECT_EQ(cn.Provider(), "Microsoft.Jet.OLEDB.4.0");
}

TEST_F(DataTest, JetStringsOpenAnythingElseWithMdbTools) {
    const std::string notSqlite = folder.File("short.mdb");
    std::ofstream(notSqlite) << "SQLite format";  // the header cut short
    EXPECT_FALSE(IsSqliteFile(notSqlite));
    EXPECT_FALSE(IsSqliteFile(folder.File("missing.mdb")));
    Connection cn;
    cn.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + notSqlite + ";";
    EXPECT_EQ(cn.OdbcConnectionString(), "DRIVER={MDBTools};DBQ=" + notSqlite + ";");
}

}  // namespace
}  // namespace vorlund::test

namespace vorlund::test {
namespace {

// The SQLite driver has no wide entry points: the driver manager would narrow statement text
// to the process's character set, which is ASCII until someone sets a locale (a headless
// start never does), and Chinese text in a statement would arrive as garbage.
TEST_F(DataTest, SqliteStatementsKeepChineseTextWhateverTheLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    Connection cn;
    cn.Open("DRIVER={SQLite3};DATABASE=" + folder.File("zh.db") + ";");
    cn.Execute("CREATE TABLE 代碼 (Dscp varchar(20))");
    cn.Execute("INSERT INTO 代碼 VALUES ('現金')");
    Command cmd(cn, "SELECT Dscp FROM 代碼 WHERE Dscp = '現金' AND Dscp <> ?");
    Recordset& rs = cmd.Execute({std::string("信用卡")});
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Text(0), "現金");
}

}  // namespace
}  // namespace vorlund::test
