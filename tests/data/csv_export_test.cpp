// The CSV export, the table sections and the tab-separated dump, on result sets of a real
// PostgreSQL database read through the ODBC driver.
#include "data/csv_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "data/data_test_support.h"
#include "platform/platform.h"
#include "support/scoped_env.h"
#include "util/numbers.h"
#include "util/path_helpers.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

class ExportTest : public PgDataTest {
  protected:
    void SetUp() override {
        PgDataTest::SetUp();
        std::unique_ptr<Connection> c;
        ASSERT_TRUE(ConnectADO(Cs(), c));
        cn = std::move(c);
    }
    std::unique_ptr<Recordset> Query(const std::string& sql) { return cn->Execute(sql); }

    std::unique_ptr<Connection> cn;
};

// The expected line traces each rule. The leading RNo column is dropped from both the header and
// the values. Text is single-quoted with inner quotes doubled and trailing spaces cut, so 'O''Neil
// ' becomes 'O''Neil'. A NULL text gives '', a NULL timestamp NULL and a NULL numeric 0. A time
// alone takes the date 1899/12/30, and a date alone takes the time 00:00:00.
TEST_F(ExportTest, RnoColumnIsLeftOutAndValuesAreSqlLiterals) {
    auto rs = Query(
        "SELECT 7 AS \"RNo\", 'O''Neil  '::varchar AS name, NULL::text AS note, "
        "NULL::timestamp AS seen, NULL::numeric AS amount, "
        "TIMESTAMP '2024-03-07 14:05:09' AS at, 12.50::numeric AS price, 0 AS zero, "
        "12345678901234567::bigint AS big, 'a,b'::text AS comma, TIME '14:05:09' AS t, "
        "DATE '2024-03-07' AS d, 2.5::float8 AS f");
    const std::string path = folder.File("out.csv");
    ASSERT_TRUE(SaveRST2CSV(*rs, path));
    // After a successful export the recordset stands at its end, so the export consumes the rows
    // it writes.
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(ReadBytes(path),
              "name,note,seen,amount,at,price,zero,big,comma,t,d,f\r\n"
              "'O''Neil','',NULL,0,'2024/03/07 14:05:09',12.5,0,12345678901234567,'a,b',"
              "'1899/12/30 14:05:09','2024/03/07 00:00:00',2.5\r\n");
}

// A first column named rno in any letter case is left out. Here rnumber is kept, and so is a later
// rno; only the rno in first place, as in the second query, is dropped.
TEST_F(ExportTest, FirstColumnWithAnotherNameIsWritten) {
    auto rs = Query("SELECT 1 AS rnumber, 2 AS rno");
    EXPECT_EQ(CsvHeaderLine(*rs), "rnumber,rno");
    EXPECT_EQ(CsvValueLine(*rs), "1,2");
    auto lower = Query("SELECT 1 AS rno, 2 AS b");
    EXPECT_EQ(CsvHeaderLine(*lower), "b");
}

// No line break is escaped: the bare LF stays inside the quotes, while each line of the file ends
// in CRLF.
TEST_F(ExportTest, ALineBreakInsideATextBreaksTheLine) {
    auto rs = Query("SELECT E'a\\nb'::text AS x");
    const std::string path = folder.File("nl.csv");
    ASSERT_TRUE(SaveRST2CSV(*rs, path));
    EXPECT_EQ(ReadBytes(path), "x\r\n'a\nb'\r\n");
}

// With no rows SaveRST2CSV returns false, leaves an existing file's bytes untouched, creates no
// new file and logs nothing.
TEST_F(ExportTest, EmptyResultLeavesAnExistingFileAlone) {
    const std::string path = folder.File("keep.csv");
    WriteBytes(path, "old");
    auto rs = Query("SELECT 1 AS a WHERE false");
    EXPECT_FALSE(SaveRST2CSV(*rs, path));
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_FALSE(SaveRST2CSV(*Query("SELECT 1 AS a WHERE false"), folder.File("none.csv")));
    EXPECT_FALSE(FileExists(folder.File("none.csv")));
    EXPECT_EQ(folder.ErrText(), "");
}

// true appends a second header and its rows after the bytes already there; false truncates, so
// only the last export remains.
TEST_F(ExportTest, AppendAddsASecondHeaderAndReplaceStartsAfresh) {
    const std::string path = folder.File("twice.csv");
    ASSERT_TRUE(SaveRST2CSV(*Query("SELECT 1 AS a UNION ALL SELECT 2"), path));
    ASSERT_TRUE(SaveRST2CSV(*Query("SELECT 3 AS a"), path, true));
    EXPECT_EQ(ReadBytes(path), "a\r\n1\r\n2\r\na\r\n3\r\n");
    ASSERT_TRUE(SaveRST2CSV(*Query("SELECT 4 AS a"), path, false));
    EXPECT_EQ(ReadBytes(path), "a\r\n4\r\n");
}

// Rows before the current one are not written: after one MoveNext the file starts at 2, under the
// usual header.
TEST_F(ExportTest, ExportStartsAtTheCurrentRow) {
    auto rs = Query("SELECT g AS n FROM generate_series(1, 3) g");
    rs->MoveNext();
    const std::string path = folder.File("rest.csv");
    ASSERT_TRUE(SaveRST2CSV(*rs, path));
    EXPECT_EQ(ReadBytes(path), "n\r\n2\r\n3\r\n");
}

TEST_F(ExportTest, TextIsWrittenInTheAnsiCodePage) {
    ::setenv("VORLUND_CODEPAGE", "CP950", 1);
    platform::ResetCodePageCache();
    auto rs = Query("SELECT '備份完成'::text AS 訊息");
    const std::string path = folder.File("big5.csv");
    // ok is asserted only after the environment and cache are restored, because a failing
    // ASSERT_TRUE returns at once and would leave CP950 set for later tests.
    bool ok = SaveRST2CSV(*rs, path);
    ::unsetenv("VORLUND_CODEPAGE");
    platform::ResetCodePageCache();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadBytes(path), "\xB0\x54\xAE\xA7\r\n'\xB3\xC6\xA5\xF7\xA7\xB9\xA6\xA8'\r\n");
}

// A missing folder makes the open fail. The result is false, one log entry naming the routine and
// exactly one message box through the test UI.
TEST_F(ExportTest, UnwritableFileIsLoggedWithABox) {
    auto rs = Query("SELECT 1 AS a");
    EXPECT_FALSE(SaveRST2CSV(*rs, folder.File("no/such/folder/x.csv")));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (SaveRST2CSV)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
}

// Each call writes the section name on its own line, then the header and rows, into the one shared
// stream, which stays open for the next section. An empty result writes only its name (EMPTY) and
// returns false. RNO is dropped here too.
TEST_F(ExportTest, SectionsFollowEachOther) {
    const std::string path = folder.File("sections.csv");
    {
        // Binary mode keeps the CRLF line ends byte for byte for the comparison.
        std::ofstream out(path, std::ios::binary);
        EXPECT_TRUE(SaveDDTable("CUST", *Query("SELECT 1 AS \"RNO\", 'x'::text AS c"), out));
        EXPECT_FALSE(SaveDDTable("EMPTY", *Query("SELECT 1 AS a WHERE false"), out));
        EXPECT_TRUE(SaveDDTable("LAST", *Query("SELECT 2 AS b"), out));
        EXPECT_TRUE(out.is_open());
    }
    EXPECT_EQ(ReadBytes(path), "CUST\r\nc\r\n'x'\r\nEMPTY\r\nLAST\r\nb\r\n2\r\n");
}

// The dump has no header and no quoting, and O'Neil keeps a single quote. NULL is an empty field,
// and a date column is written without the time part that a timestamp gets.
TEST_F(ExportTest, DumpTableWritesTabSeparatedRows) {
    pg->Psql(
        "DROP TABLE IF EXISTS dump_me; CREATE TABLE dump_me (id int, name text, at timestamp, "
        "d date, note text); INSERT INTO dump_me VALUES (1, 'O''Neil', '2024-03-07 14:05:09', "
        "'2024-03-07', NULL), (2, 'b', NULL, NULL, 'n')",
        "vorlund_data");
    const std::string path = folder.File("dump.txt");
    // -1 lies outside the accepted range, so the checks pass only if DumpTable stores a value
    // through the pointer. That value must be from 0 up to 1/24 (an hour counted in days).
    double days = -1;
    ASSERT_TRUE(DumpTable(*cn, "dump_me", path, &days));
    EXPECT_GE(days, 0.0);
    EXPECT_LT(days, 1.0 / 24);
    EXPECT_EQ(ReadBytes(path), "1\tO'Neil\t2024/03/07 14:05:09\t2024/03/07\t\r\n2\tb\t\t\tn\r\n");
}

// An empty table still succeeds and truncates the file to zero bytes, unlike SaveRST2CSV, which
// leaves an existing file alone when there are no rows.
TEST_F(ExportTest, DumpTableOfAnEmptyTableLeavesAnEmptyFile) {
    pg->Psql("DROP TABLE IF EXISTS dump_empty; CREATE TABLE dump_empty (id int)", "vorlund_data");
    const std::string path = folder.File("empty.txt");
    WriteBytes(path, "old");
    EXPECT_TRUE(DumpTable(*cn, "dump_empty", path));
    EXPECT_EQ(ReadBytes(path), "");
}

// A missing table gives false, a log entry under DumpTable and one message box.
TEST_F(ExportTest, DumpTableFailures) {
    EXPECT_FALSE(DumpTable(*cn, "no_such_table", folder.File("x.txt")));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (DumpTable)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
}

// A NULL in the first field is an empty field, as in any other; the dump goes on (it used to
// stop there with "Invalid use of Null").
TEST_F(ExportTest, DumpTableWritesANullFirstFieldEmpty) {
    pg->Psql(
        "DROP TABLE IF EXISTS dump_null; CREATE TABLE dump_null (id int, n int); "
        "INSERT INTO dump_null VALUES (1, 1), (NULL, 2), (3, 3)",
        "vorlund_data");
    const std::string path = folder.File("null.txt");
    // The table argument is placed in the query text as given, so an ORDER BY clause can follow
    // the name to fix the row order.
    EXPECT_TRUE(DumpTable(*cn, "dump_null ORDER BY n", path));
    EXPECT_EQ(ReadBytes(path), "1\t1\r\n\t2\r\n3\t3\r\n");
    EXPECT_EQ(folder.ErrText(), "");
}

// Numbers as the export writes them, one value per case. Floating columns keep 15 significant
// digits; integers and exact decimals keep every digit where 15 would lose some; a PostgreSQL
// money value is read as the number it is (its text, "$12.34", once gave 0); booleans, which
// the PostgreSQL driver describes as text, are written as booleans.
struct ValueCase {
    const char* expression;
    const char* written;
};
// Each expression is checked alone, then all together as one row. Trailing zeros of numeric(30,4)
// are dropped (12.5000 gives 12.5), and -0.0 is written as 0. NULL money gives 0, but NULL boolean
// gives an empty field.
const ValueCase kValueCases[] = {
    {"12.34::money", "12.34"},
    {"(-1234567.89)::numeric::money", "-1234567.89"},
    {"NULL::money", "0"},
    {"12345678901234567::bigint", "12345678901234567"},
    {"(-9223372036854775807 - 1)::bigint", "-9223372036854775808"},
    {"1000000000000000::bigint", "1000000000000000"},
    {"2147483647::int", "2147483647"},
    {"(-7)::smallint", "-7"},
    {"12345678901234567890123456.1000::numeric(30,4)", "12345678901234567890123456.1"},
    {"(-0.12345678901234567890)::numeric(30,20)", "-0.1234567890123456789"},
    {"12.5000::numeric(30,4)", "12.5"},
    {"0::numeric(30,4)", "0"},
    {"0.00001::numeric", "1E-05"},
    {"123456789012345.6::numeric", "123456789012345.6"},
    {"1E+21::numeric", "1E+21"},
    {"12345678901234567.0::float8", "1.23456789012346E+16"},
    {"1.23456789012346e19::float8", "1.23456789012346E+19"},
    {"0.1::float4", "0.1"},
    {"2.5::float8", "2.5"},
    {"(-0.0)::float8", "0"},
    {"true", "True"},
    {"false", "False"},
    {"NULL::boolean", ""},
    {"DATE '2024-03-07'", "'2024/03/07 00:00:00'"},
};

class ExportValueTest : public ExportTest {
  protected:
    // The cases as written, and the same cases in one line through SaveRST2CSV.
    void ExpectEveryCase() {
        for (const auto& c : kValueCases) {
            // Each case is selected alone as a column named v, so CsvValue reads column 0.
            auto rs = Query(std::string("SELECT ") + c.expression + " AS v");
            ASSERT_FALSE(rs->Eof());
            EXPECT_EQ(CsvValue(*rs, 0), c.written) << c.expression;
        }
        std::string sql = "SELECT ", line;
        // One SELECT names the columns c0, c1 and so on, none of which is an rno to be dropped.
        // The expected line joins the written forms with commas in the same order.
        for (size_t i = 0; i < std::size(kValueCases); ++i) {
            sql += (i ? ", " : "") + std::string(kValueCases[i].expression) + " AS c" +
                   std::to_string(i);
            line += (i ? "," : "") + std::string(kValueCases[i].written);
        }
        const std::string path = folder.File("values.csv");
        ASSERT_TRUE(SaveRST2CSV(*Query(sql), path));
        const std::string bytes = ReadBytes(path);
        // The header line is skipped: everything after the first CRLF must be the joined line plus
        // CRLF.
        EXPECT_EQ(bytes.substr(bytes.find("\r\n") + 2), line + "\r\n");
    }
};

TEST_F(ExportValueTest, NumbersBooleansAndMoney) {
    ExpectEveryCase();
    auto rs = Query("SELECT true AS b, 1.5::money AS m");
    // The recordset reports the boolean column as adotype::kBoolean, and Text of the money column
    // gives the plain 1.5.
    EXPECT_EQ(rs->FieldType(0), adotype::kBoolean);
    EXPECT_EQ(rs->Text(1), "1.5");
}

// A locale with a decimal comma, made with localedef in a folder of the test's own (the
// machine need not have it installed). Throws when it cannot be made.
std::string MakeGermanLocale(const std::string& folder) {
    // localedef builds the locale inside the test folder. Its messages are folded into its output
    // by 2>&1, and LOCPATH later points setlocale at that folder.
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' 2>&1";
    // Both the exit status and the built directory are checked before the locale is used.
    if (std::system(cmd.c_str()) != 0 || !DirExists(folder + "/de_DE.UTF-8")) {
        throw std::runtime_error(
            "localedef could not make de_DE.UTF-8 (Debian package locales, with its sources in "
            "/usr/share/i18n/locales)");
    }
    return folder;
}

// The process locale of a window set from the environment (the GUI front does that): numbers
// once followed it, under de_DE "1,23456789012346E+19" split one field in two.
TEST_F(ExportValueTest, TheProcessLocaleChangesNothing) {
    // ScopedEnv restores LOCPATH when the test ends.
    ScopedEnv locpath("LOCPATH", MakeGermanLocale(folder.Path()));
    // The locale name is copied into a string, because the pointer setlocale returns may be
    // overwritten by the next call. The destructor puts it back even when an ASSERT below ends the
    // test early.
    struct LocaleBack {
        std::string before = std::setlocale(LC_ALL, nullptr);
        ~LocaleBack() { std::setlocale(LC_ALL, before.c_str()); }
    } localeBack;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // This proves the decimal comma is in effect, so every dot written below shows the export
    // ignores the process locale.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ExpectEveryCase();
    EXPECT_EQ(FormatNumber15("12.5"), "12.5");
    EXPECT_EQ(FormatNumber15("12345678901234567"), "1.23456789012346E+16");
    // LeadingNumber still parses the dot under de_DE and stops at the text after the number.
    EXPECT_EQ(LeadingNumber("1234.5 kg"), 1234.5);
}

// Empty text, non-numbers and -0.0 all give 0, and text after a leading number is ignored ("7
// apples" gives 7).
TEST(FormatNumber15Test, GeneralFormWithFifteenDigits) {
    EXPECT_EQ(FormatNumber15("12.50"), "12.5");
    EXPECT_EQ(FormatNumber15("0"), "0");
    EXPECT_EQ(FormatNumber15(""), "0");
    EXPECT_EQ(FormatNumber15("-0.0"), "0");
    EXPECT_EQ(FormatNumber15("abc"), "0");
    EXPECT_EQ(FormatNumber15("12345678901234567"), "1.23456789012346E+16");
    EXPECT_EQ(FormatNumber15("123456789012345"), "123456789012345");
    EXPECT_EQ(FormatNumber15("-3.25"), "-3.25");
    EXPECT_EQ(FormatNumber15("7 apples"), "7");
}

// Plain decimals take a short way around printf; the edges where the general form changes
// (16 digits, 1E+15, 1E-05) and every spelling a driver or a text column may give must come
// out as printf's "%.15G" would write them.
TEST(FormatNumber15Test, PlainDecimalsAndTheirEdges) {
    // Fifteen significant digits round as printf does: 1234567890123.456 has 13 integer digits, so
    // 2 decimals remain and it gives 1234567890123.46. Signs, surrounding spaces, a missing
    // integer or fraction part and an exponent are all accepted. "1.2.3" stops at its second dot,
    // and NaN gives 0.
    const std::pair<const char*, const char*> cases[] = {
        {"1472.50", "1472.5"},
        {"-1472.50", "-1472.5"},
        {"007", "7"},
        {"-007.0", "-7"},
        {"000", "0"},
        {"-0", "0"},
        {".5", "0.5"},
        {"-.5", "-0.5"},
        {"5.", "5"},
        {"100", "100"},
        {"100.000", "100"},
        {"0.0001", "0.0001"},
        {"-0.00012", "-0.00012"},
        {"0.00001", "1E-05"},
        {"0.000012345", "1.2345E-05"},
        {"123456789012345", "123456789012345"},
        {"-123456789012345", "-123456789012345"},
        {"999999999999999", "999999999999999"},
        {"1000000000000000", "1E+15"},
        {"1234567890123456", "1.23456789012346E+15"},
        {"12345678901234.5", "12345678901234.5"},
        {"1234567890123.456", "1234567890123.46"},
        {"0.123456789012345", "0.123456789012345"},
        {"0.1234567890123456", "0.123456789012346"},
        {"00000000000000000012", "12"},
        {"1.50000000000000000000", "1.5"},
        {"393.333333333333343", "393.333333333333"},
        {"2.5e3", "2500"},
        {"+5", "5"},
        {" 5", "5"},
        {"5 ", "5"},
        {"-", "0"},
        {".", "0"},
        {"1.2.3", "1.2"},
        {"NaN", "0"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FormatNumber15(text), expected) << "from \"" << text << "\"";
    }
}

// The year is padded to at least four characters and the other fields to two, with no clamping.
// 12345 stays five digits, month 100 stays 100, and year -1 becomes "-001", the sign counted among
// the four.
TEST(FormatDbDateTimeTest, FieldsArePaddedInAndOutOfTheirUsualRange) {
    const std::pair<DbDateTime, const char*> cases[] = {
        {{2024, 3, 7, 14, 5, 9}, "2024/03/07 14:05:09"},
        {{1, 1, 1, 0, 0, 0}, "0001/01/01 00:00:00"},
        {{9999, 12, 31, 23, 59, 59}, "9999/12/31 23:59:59"},
        {{1899, 12, 30, 0, 0, 0}, "1899/12/30 00:00:00"},
        {{12345, 1, 2, 3, 4, 5}, "12345/01/02 03:04:05"},
        {{-1, 1, 2, 3, 4, 5}, "-001/01/02 03:04:05"},
        {{2024, 100, 2, 3, 4, 5}, "2024/100/02 03:04:05"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(FormatDbDateTime(value), expected);
}

}  // namespace
}  // namespace vorlund::test
