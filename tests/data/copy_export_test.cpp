// The CSV export of PostgreSQL rows read through COPY: the same bytes as the export of the same
// query read through the ODBC driver, for every column type the COPY road takes, and the road
// left to ODBC where COPY cannot serve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "data/connection_string.h"
#include "data/csv_export.h"
#include "data/data_test_support.h"
#include "data/pg_copy_rows.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

constexpr size_t kRows = 5;

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Where two lines part, with a little of each around it (a whole line can be long).
std::string Difference(const std::string& expected, const std::string& written) {
    size_t at = 0;
    while (at < expected.size() && at < written.size() && expected[at] == written[at]) ++at;
    const size_t from = at > 40 ? at - 40 : 0;
    return "at byte " + std::to_string(at) + ": ODBC \"" + expected.substr(from, 80) +
           "\", COPY \"" + written.substr(from, 80) + "\"";
}

// One column of the table: its type and its value in each row, as SQL.
struct Column {
    const char* name;
    const char* type;
    std::array<const char*, kRows> values;
};

// Row 1: everyday values; row 2: NULLs; rows 3 to 5: the edges of each type (extremes, empty
// texts, escapes, non-ASCII text, infinities, BC years, five-digit years).
const Column kColumns[] = {
    {"b", "boolean", {"true", "NULL", "false", "true", "false"}},
    {"by", "bytea", {"'\\x00ff10'", "NULL", "''", "'\\x5c09'", "decode('5c3130', 'hex')"}},
    {"ch", "\"char\"", {"'x'", "NULL", "' '", "'\\'", "'\t'"}},
    {"nm", "name", {"'nm'", "NULL", "''", "'a''b'", "'名稱'"}},
    {"i8",
     "bigint",
     {"12345678901234567", "NULL", "-9223372036854775808", "9223372036854775807", "0"}},
    {"i2", "smallint", {"-7", "NULL", "-32768", "32767", "0"}},
    {"i4", "integer", {"2147483647", "NULL", "-2147483648", "0", "1"}},
    {"t",
     "text",
     {"'O''Neil  '", "NULL", "''", "E'tab\\there\\nline\\\\back\\r\\n, 備份完成 😀'",
      "repeat('long ', 3000)"}},
    {"o", "oid", {"4294967295", "NULL", "0", "12", "1"}},
    {"j", "json", {"'{\"a\": [1, 2]}'", "NULL", "'null'", "'\"\\\\u00e9\"'", "'[\"中\"]'"}},
    {"x", "xml", {"'<a>b</a>'", "NULL", "''", "'<a x=\"1\">&amp;</a>'", "'<b/>'"}},
    {"ci", "cidr", {"'10.0.0.0/8'", "NULL", "'::1/128'", "'192.168.1.0/24'", "'0.0.0.0/0'"}},
    {"f4", "real", {"0.1", "NULL", "'NaN'", "'-Infinity'", "3.4028235e38"}},
    {"f8", "double precision", {"12345678901234567.0", "NULL", "'Infinity'", "1e-7", "-2.5"}},
    {"m", "money", {"12.34", "NULL", "-1234567.89", "0", "92233720368547758.07"}},
    {"ip", "inet", {"'10.0.0.1'", "NULL", "'::1'", "'192.168.1.5/24'", "'fe80::1'"}},
    {"bp", "char(6)", {"'ab'", "NULL", "''", "'abcdef'", "'中'"}},
    {"vc", "varchar(20)", {"'a,b'", "NULL", "''", "'  lead'", "'é'"}},
    {"d", "date", {"'2024-03-07'", "NULL", "'0044-03-15 BC'", "'infinity'", "'12345-01-01'"}},
    {"tm", "time", {"'14:05:09.7'", "NULL", "'24:00:00'", "'00:00:00'", "'23:59:59.999999'"}},
    {"ts",
     "timestamp",
     {"'2024-03-07 14:05:09.999'", "NULL", "'0044-03-15 10:00:00 BC'", "'infinity'",
      "'12345-01-01 10:00:00'"}},
    {"tz",
     "timestamptz",
     {"'2024-03-07 14:05:09+05'", "NULL", "'-infinity'", "'1880-01-01 00:00:00+05'",
      "'2024-12-31 23:59:59.5+00'"}},
    {"iv",
     "interval",
     {"'1 day 02:03:04'", "NULL", "'-178000000 years'", "'00:00:00'", "'1 mon -1 day'"}},
    {"ttz", "timetz", {"'14:05:09+02'", "NULL", "'00:00:00-12'", "'24:00:00+14'", "'12:00'"}},
    {"n", "numeric", {"12.5000", "NULL", "'NaN'", "0.00001", "-0.12345678901234567890"}},
    {"n30",
     "numeric(30,4)",
     {"12345678901234567890123456.1000", "NULL", "0", "-1E+21", "123456789012345.6"}},
    {"u",
     "uuid",
     {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "NULL", "'00000000-0000-0000-0000-000000000000'",
      "'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'", "'a0eebc999c0b4ef8bb6d6bb9bd380a11'"}},
    {"jb", "jsonb", {"'{\"b\": 2}'", "NULL", "'[]'", "'{\"k\": \"v\\\\t\"}'", "'1.50'"}},
};

// A database whose sessions run in another time zone than the machine's, so that date-times
// with a time zone show how they are read.
class CopyExportTest : public PgDataTest {
  protected:
    CopyExportTest() : PgDataTest("vorlund_copy") {}
    void SetUp() override {
        PgDataTest::SetUp();
        pg->Once("every_type in vorlund_copy", [this] {
            pg->Psql("ALTER DATABASE vorlund_copy SET timezone = 'Asia/Taipei'");
            std::string create = "CREATE TABLE every_type (\"RNo\" serial";
            std::string insert;
            for (size_t row = 0; row < kRows; ++row) {
                std::string values;
                for (const Column& c : kColumns) {
                    if (row == 0) create += std::string(", ") + c.name + " " + c.type;
                    values += std::string(values.empty() ? "(" : ", (") + c.values[row] + ")" +
                              "::" + c.type;
                }
                insert +=
                    "INSERT INTO every_type (" + ColumnList() + ") VALUES (" + values + ");\n";
            }
            pg->Psql(create + ");\n" + insert, "vorlund_copy");
        });
        std::unique_ptr<Connection> c;
        ASSERT_TRUE(ConnectADO(Cs(), c));
        cn = std::move(c);
    }
    static std::string ColumnList() {
        std::string list;
        for (const Column& c : kColumns) list += std::string(list.empty() ? "" : ", ") + c.name;
        return list;
    }

    std::unique_ptr<Connection> cn;
};

TEST_F(CopyExportTest, EveryColumnTypeIsWrittenAsTheOdbcRoadWritesIt) {
    const std::string sql = "SELECT * FROM every_type ORDER BY \"RNo\"";
    auto rs = cn->Execute(sql);
    auto rows = OpenCopyRowsLike(*cn, sql);
    ASSERT_NE(rows, nullptr) << "the COPY road refused a query of known column types";

    // Each column is described alike: the same name, ADO type and kind.
    ASSERT_EQ(rows->FieldCount(), rs->FieldCount());
    for (int i = 0; i < rs->FieldCount(); ++i) {
        EXPECT_EQ(rows->FieldName(i), rs->FieldName(i));
        EXPECT_EQ(rows->FieldType(i), rs->FieldType(i)) << rs->FieldName(i);
        EXPECT_EQ(rows->Kind(i), rs->Kind(i)) << rs->FieldName(i);
    }

    const std::string viaOdbc = folder.File("odbc.csv"), viaCopy = folder.File("copy.csv");
    ASSERT_TRUE(SaveRST2CSV(*rs, viaOdbc));
    ASSERT_TRUE(SaveRST2CSV(*rows, viaCopy));
    const std::string expected = ReadBytes(viaOdbc), written = ReadBytes(viaCopy);
    // Line by line first, so that a difference names its row.
    std::vector<std::string> expectedLines = SplitLines(expected),
                             writtenLines = SplitLines(written);
    ASSERT_EQ(writtenLines.size(), expectedLines.size());
    for (size_t i = 0; i < expectedLines.size(); ++i) {
        EXPECT_TRUE(writtenLines[i] == expectedLines[i])
            << "line " << i + 1 << " " << Difference(expectedLines[i], writtenLines[i]);
    }
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(folder.ErrText(), "");
}

// Queries the COPY road does not take. The export still writes them, through the ODBC driver.
struct OdbcRoadCase {
    const char* why;
    const char* sql;
    const char* written;
};
const OdbcRoadCase kOdbcRoadCases[] = {
    {"an array column (a type not known here)", "SELECT ARRAY[1, 2] AS a", "a\r\n'{1,2}'\r\n"},
    {"two statements", "SELECT 1 AS a; SELECT 2 AS b", "a\r\n1\r\n"},
    {"a statement without rows to copy", "SHOW DateStyle", "DateStyle\r\n'ISO, MDY'\r\n"},
};

TEST_F(CopyExportTest, QueriesCopyCannotReadGoThroughTheDriver) {
    for (const auto& c : kOdbcRoadCases) {
        EXPECT_EQ(OpenCopyRowsLike(*cn, c.sql), nullptr) << c.why;
        const std::string path = folder.File("odbc-road.csv");
        EXPECT_TRUE(SaveQuery2CSV(*cn, c.sql, path)) << c.why;
        EXPECT_EQ(ReadBytes(path), c.written) << c.why;
    }
    EXPECT_EQ(folder.ErrText(), "");
}

// Rows the connection changed in its open transaction are not visible to any other connection:
// the export reads them through the connection itself.
TEST_F(CopyExportTest, AnOpenTransactionIsExportedThroughItsOwnConnection) {
    pg->Psql("DROP TABLE IF EXISTS pending; CREATE TABLE pending (n int)", "vorlund_copy");
    cn->BeginTrans();
    cn->Execute("INSERT INTO pending VALUES (41), (42)");
    EXPECT_EQ(OpenCopyRowsLike(*cn, "SELECT n FROM pending"), nullptr);
    const std::string path = folder.File("pending.csv");
    EXPECT_TRUE(SaveQuery2CSV(*cn, "SELECT n FROM pending ORDER BY n", path));
    EXPECT_EQ(ReadBytes(path), "n\r\n41\r\n42\r\n");
    cn->RollbackTrans();
}

TEST_F(CopyExportTest, OtherDatabasesGoThroughTheDriver) {
    Connection sqlite;
    sqlite.Open("DRIVER={SQLite3};DATABASE=" + folder.File("t.db") + ";");
    sqlite.Execute("CREATE TABLE t (a integer)");
    sqlite.Execute("INSERT INTO t VALUES (7)");
    EXPECT_EQ(OpenCopyRowsLike(sqlite, "SELECT a FROM t"), nullptr);
    const std::string path = folder.File("sqlite.csv");
    EXPECT_TRUE(SaveQuery2CSV(sqlite, "SELECT a FROM t", path));
    EXPECT_EQ(ReadBytes(path), "a\r\n7\r\n");
}

// A query that fails before its first row is reported as the driver reports it; one that fails
// after rows were written is a failed export, never a complete one.
TEST_F(CopyExportTest, FailuresAreFailures) {
    EXPECT_THROW(SaveQuery2CSV(*cn, "SELECT * FROM no_such_table", folder.File("x.csv")), RunError);
    EXPECT_FALSE(FileExists(folder.File("x.csv")));

    const std::string sql = "SELECT 10 / (3 - g) AS q FROM generate_series(1, 5) g";
    auto rows = OpenCopyRowsLike(*cn, sql);
    ASSERT_NE(rows, nullptr);
    const std::string path = folder.File("cut.csv");
    EXPECT_FALSE(SaveRST2CSV(*rows, path));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (SaveRST2CSV)"));
    EXPECT_THAT(folder.ErrText(), HasSubstr("division by zero"));
    EXPECT_EQ(ReadBytes(path), "q\r\n5\r\n10\r\n");
}

// Names that must be quoted on their way through the driver's connection string reach libpq as
// the same names.
TEST_F(CopyExportTest, QuotedNamesReachTheServerUnchanged) {
    const std::string db = "copy db;{x}", role = "copy user=1", password = "p;w}d'\\";
    pg->CreateDatabase(db);
    pg->CreateRole(role, password);
    pg->Psql("GRANT ALL ON DATABASE \"" + db + "\" TO \"" + role + "\"");
    std::unique_ptr<Connection> other;
    const std::string odbc = JoinConnectionString({{"DRIVER", "PostgreSQL Unicode"},
                                                   {"SERVER", pg->Host()},
                                                   {"PORT", std::to_string(pg->Port())},
                                                   {"DATABASE", db},
                                                   {"UID", role},
                                                   {"PWD", password}});
    ASSERT_TRUE(ConnectADO(odbc, other));
    auto rows = OpenCopyRowsLike(*other, "SELECT current_database() AS d, current_user AS u");
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->Text(0), db);
    EXPECT_EQ(rows->Text(1), role);
}

struct ParamsCase {
    const char* odbc;
    std::optional<PgConnectParams> params;
};
const ParamsCase kParamsCases[] = {
    {"DRIVER={PostgreSQL Unicode};SERVER=db1;PORT=5433;DATABASE=zel;UID=u;PWD={a;b};",
     PgConnectParams{
         {"host", "db1"}, {"port", "5433"}, {"dbname", "zel"}, {"user", "u"}, {"password", "a;b"}}},
    {"Driver={PostgreSQL ANSI};Servername=h;Username=u;Password=p;SSLmode=require;",
     PgConnectParams{{"host", "h"}, {"user", "u"}, {"password", "p"}, {"sslmode", "require"}}},
    {"DRIVER={PostgreSQL Unicode};SERVER=h;pqopt={dbname='a b' user='c\\'d'};",
     PgConnectParams{{"host", "h"}, {"user", "c'd"}, {"dbname", "a b"}}},
    {"DRIVER={PostgreSQL Unicode};SERVER=h;pqopt={dbname='unclosed};", std::nullopt},
    {"DSN=zel;UID=u;PWD=p;", std::nullopt},
    {"DRIVER={FreeTDS};SERVER=h;DATABASE=zel;", std::nullopt},
};

TEST(PgParamsTest, TheDriversPartsBecomeLibpqParameters) {
    for (const auto& c : kParamsCases) EXPECT_EQ(PgParamsOfOdbcString(c.odbc), c.params) << c.odbc;
}

}  // namespace
}  // namespace vorlund::test
