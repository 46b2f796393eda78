// Reading, quoting and masking connection strings, and the ODBC strings the providers are
// translated to when their values hold the characters that delimit a connection string.
#include "data/connection_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/connection.h"
#include "data/data_test_support.h"
#include "util/run_error.h"

namespace vorlund::test {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// ---- Reading -------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    const char* text;
    Parts parts;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, PartsComeBackUnquoted) {
    EXPECT_EQ(SplitConnectionString(GetParam().text), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"plain",
                  "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=h;",
                  {{"DRIVER", "PostgreSQL Unicode"}, {"PORT", "5432"}, {"SERVER", "h"}}},
        SplitCase{
            "brace_holds_delimiters", "PWD={a;UID=b};UID=u", {{"PWD", "a;UID=b"}, {"UID", "u"}}},
        SplitCase{"doubled_close_brace", "PWD={x}}y;}}};UID=u", {{"PWD", "x}y;}"}, {"UID", "u"}}},
        SplitCase{"open_brace_inside", "PWD={{a{};X=1", {{"PWD", "{a{"}, {"X", "1"}}},
        SplitCase{"empty_braces", "PWD={};X=1", {{"PWD", ""}, {"X", "1"}}},
        SplitCase{"ole_db_double_quotes",
                  "Password=\"a;\"\"b=\";User ID=u",
                  {{"Password", "a;\"b="}, {"User ID", "u"}}},
        SplitCase{"blanks_around_braces", "PWD= {a;b} ;X=1", {{"PWD", "a;b"}, {"X", "1"}}},
        SplitCase{"braced_blanks_kept", "PWD={ a };X=1", {{"PWD", " a "}, {"X", "1"}}},
        SplitCase{"plain_blanks_kept", " Key = v ;", {{"Key", " v "}}},
        SplitCase{"last_part_without_semicolon", "A=1;PWD={p;q}", {{"A", "1"}, {"PWD", "p;q"}}},
        SplitCase{"unterminated_brace_stays_as_written", "PWD={abc;UID=x", {{"PWD", "{abc;UID=x"}}},
        SplitCase{
            "text_after_brace_stays_as_written", "PWD={a}b;UID=u", {{"PWD", "{a}b"}, {"UID", "u"}}},
        SplitCase{"brace_inside_plain_value", "PWD=a{b;UID=u", {{"PWD", "a{b"}, {"UID", "u"}}},
        SplitCase{"parts_without_value", "flag;;A=1;  ;", {{"flag", ""}, {"A", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Writing -------------------------------------------------------------------------------

struct QuoteCase {
    const char* name;
    std::string value;
    std::string written;
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, WrittenFormReadsBackAsTheValue) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(QuoteConnectionValue(c.value), c.written);
    // Whatever the value holds, it stays one part and the next part is untouched.
    EXPECT_EQ(SplitConnectionString("PWD=" + QuoteConnectionValue(c.value) + ";UID=u;"),
              (Parts{{"PWD", c.value}, {"UID", "u"}}));
    EXPECT_EQ(SplitConnectionString(JoinConnectionString({{"PWD", c.value}, {"UID", "u"}})),
              (Parts{{"PWD", c.value}, {"UID", "u"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteTest,
    ::testing::Values(
        QuoteCase{"empty", "", ""}, QuoteCase{"plain", "Vorlund-Pw1", "Vorlund-Pw1"},
        QuoteCase{"inner_blank", "a b", "a b"}, QuoteCase{"path", "/x/a.mdb", "/x/a.mdb"},
        QuoteCase{"host_comma_port", "127.0.0.1,1433", "127.0.0.1,1433"},
        QuoteCase{"semicolon", "x;UID=postgres", "{x;UID=postgres}"},
        QuoteCase{"equals", "a=b", "{a=b}"}, QuoteCase{"close_brace", "a}b", "{a}}b}"},
        QuoteCase{"close_brace_at_end", "ab}", "{ab}}}"}, QuoteCase{"open_brace", "{ab", "{{ab}"},
        QuoteCase{"braced_looking", "{ab}", "{{ab}}}"},
        QuoteCase{"double_quote", "\"ab\"", "{\"ab\"}"},
        QuoteCase{"single_quote", "O'Neil", "{O'Neil}"}, QuoteCase{"leading_blank", " ab", "{ ab}"},
        QuoteCase{"trailing_blank", "ab ", "{ab }"}, QuoteCase{"leading_tab", "\tab", "{\tab}"},
        QuoteCase{"everything", " p;w}{=d\"'x ", "{ p;w}}{=d\"'x }"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinTest, DriverNamesAreAlwaysBraced) {
    EXPECT_EQ(JoinConnectionString({{"DRIVER", "FreeTDS"}, {"Driver", "PostgreSQL Unicode"}}),
              "DRIVER={FreeTDS};Driver={PostgreSQL Unicode};");
    EXPECT_EQ(JoinConnectionString({{"DRIVER", "A}B"}}), "DRIVER={A}}B};");
    EXPECT_EQ(JoinConnectionString({{"DRIVER", ""}, {"DSN", "x"}}), "DRIVER=;DSN=x;");
}

TEST(JoinTest, PasswordsWithUrlEscapesAreBraced) {
    EXPECT_EQ(JoinConnectionString({{"PWD", "a%41"}, {"Password", "b+c"}, {"DATABASE", "d%41"}}),
              "PWD={a%41};Password={b+c};DATABASE=d%41;");
}

struct FreeTdsCase {
    const char* name;
    std::string value;
    std::string written;
};

class FreeTdsQuoteTest : public ::testing::TestWithParam<FreeTdsCase> {};

TEST_P(FreeTdsQuoteTest, BracesAreNotDoubled) {
    EXPECT_EQ(JoinFreeTdsConnectionString({{"PWD", GetParam().value}, {"UID", "u"}}),
              "PWD=" + GetParam().written + ";UID=u;");
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeTdsQuoteTest,
                         ::testing::Values(FreeTdsCase{"plain", "pw", "pw"},
                                           FreeTdsCase{"empty", "", ""},
                                           FreeTdsCase{"semicolon", "x;UID=e", "{x;UID=e}"},
                                           FreeTdsCase{"close_brace", "a}b", "{a}b}"},
                                           FreeTdsCase{"close_brace_at_end", "ab}", "{ab}}"},
                                           FreeTdsCase{"braced_looking", "{ab}", "{{ab}}"},
                                           FreeTdsCase{"url_escape", "a%41", "{a%41}"},
                                           FreeTdsCase{"blanks", " a ", "{ a }"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JoinTest, FreeTdsValueHoldingBraceSemicolonIsRefused) {
    for (const std::string value : {"a};UID=x", "};", "x}};"}) {
        EXPECT_THROW(JoinFreeTdsConnectionString({{"PWD", value}}), RunError) << value;
    }
    EXPECT_EQ(JoinFreeTdsConnectionString({{"DRIVER", "FreeTDS"}}), "DRIVER={FreeTDS};");
}

// ---- Masking -------------------------------------------------------------------------------

struct MaskCase {
    const char* name;
    const char* text;
    const char* masked;
};

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, OnlyPasswordValuesAreHidden) {
    EXPECT_EQ(MaskConnectionString(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTest,
    ::testing::Values(
        MaskCase{"odbc_pwd", "DRIVER={PostgreSQL Unicode};PORT=5432;UID=u;PWD=secret;",
                 "DRIVER={PostgreSQL Unicode};PORT=5432;UID=u;PWD=***;"},
        MaskCase{"ole_db_password_any_case", "Provider=SQLOLEDB.1;User ID=sa;passWORD=pw;",
                 "Provider=SQLOLEDB.1;User ID=sa;passWORD=***;"},
        MaskCase{"braced_value_with_delimiters", "UID=u;PWD={a;UID=x}}y};SERVER=h",
                 "UID=u;PWD=***;SERVER=h"},
        MaskCase{"quoted_value_with_delimiters", "Password=\"a;\"\"b\";User ID=u",
                 "Password=***;User ID=u"},
        MaskCase{"jet_database_password",
                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database "
                 "Password=j;",
                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database "
                 "Password=***;"},
        MaskCase{"several_keys", "Pwd=a;X=1;PASSWORD=b;pwd={c}",
                 "Pwd=***;X=1;PASSWORD=***;pwd=***"},
        MaskCase{"appended_after_a_trailing_semicolon", "DSN=x;;Password=p;",
                 "DSN=x;;Password=***;"},
        MaskCase{"empty_password", "UID=u;PWD=;", "UID=u;PWD=***;"},
        MaskCase{"blanks_around_key_and_value", "UID=u; Pwd = p q ;X=1", "UID=u; Pwd =***;X=1"},
        MaskCase{"unterminated_brace_to_the_end", "PWD={a;UID=b", "PWD=***"},
        MaskCase{"no_password", "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=h;UID=u;",
                 "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=h;UID=u;"},
        MaskCase{"similar_keys_stay", "UserPWD=a;PWDFile=b;Password Hint=c",
                 "UserPWD=a;PWDFile=b;Password Hint=c"},
        MaskCase{"prose", "password authentication failed for user \"u\"",
                 "password authentication failed for user \"u\""},
        MaskCase{"echo_inside_prose", "cannot connect with DSN=x;PWD=p;UID=u (timeout)",
                 "cannot connect with DSN=x;PWD=***;UID=u (timeout)"},
        MaskCase{"blanks_inside_jet_key", "Data Source=a.mdb;Jet OLEDB: Database  Password = j;",
                 "Data Source=a.mdb;Jet OLEDB: Database  Password =***;"},
        MaskCase{"blanks_before_braces", "UID=u;PWD = {a;b} ;X=1", "UID=u;PWD =***;X=1"},
        MaskCase{"single_quoted_value", "User ID=sa;Password='a;b=c';X=1",
                 "User ID=sa;Password=***;X=1"},
        MaskCase{"bridge_extended_properties",
                 "Provider=MSDASQL.1;Persist Security Info=False;Extended "
                 "Properties=\"DRIVER={PostgreSQL Unicode};SERVER=h;UID=u;PWD=s3cret;\"",
                 "Provider=MSDASQL.1;Persist Security Info=False;Extended "
                 "Properties=\"DRIVER={PostgreSQL Unicode};SERVER=h;UID=u;PWD=***;\""},
        MaskCase{"bridge_with_braced_password_and_doubled_quotes",
                 "Provider=MSDASQL.1;Extended Properties=\"DRIVER={FreeTDS};PWD={p;\"\"w};"
                 "DATABASE=\"\"d\"\"\";UID=u",
                 "Provider=MSDASQL.1;Extended Properties=\"DRIVER={FreeTDS};PWD=***;"
                 "DATABASE=\"\"d\"\"\";UID=u"},
        MaskCase{"bridge_single_quoted", "Provider=MSDASQL;Extended Properties='DSN=x;Pwd=p'",
                 "Provider=MSDASQL;Extended Properties='DSN=x;Pwd=***'"},
        MaskCase{"bridge_quote_left_open",
                 "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=p;UID=u",
                 "Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=***;UID=u"},
        MaskCase{"bridge_text_after_closing_quote",
                 "Extended Properties=\"DSN=x;PWD=p\" tail;UID=u",
                 "Extended Properties=\"DSN=x;PWD=***;UID=u"},
        MaskCase{"braced_inner_string", "Extended Properties={DSN=x;PWD={a}}b}};};UID=u",
                 "Extended Properties={DSN=x;PWD=***;};UID=u"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Provider translation with values that need braces ---------------------------------------

// FreeTDS ends a braced value at the first "}" that ";" follows and keeps "}}" as it is, so its
// values are braced without doubling (the logins through the real driver are in the backup
// tests, against the fake SQL Server).
TEST_F(DataTest, SqlServerValuesAreBracedForFreeTDS) {
    Connection cn;
    cn.ConnectionString =
        "Provider=SQLOLEDB.1;Data Source=(local);Initial Catalog={Z;E}}L};User ID=sa;"
        "Password={x;UID=evil};";
    EXPECT_EQ(cn.Property("Initial Catalog"), "Z;E}L");
    EXPECT_EQ(cn.Property("Password"), "x;UID=evil");
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE={Z;E}L};UID=sa;"
              "PWD={x;UID=evil};TDS_Version=7.4;ClientCharset=UTF-8;");
}

TEST_F(DataTest, SqlServerValueThatFreeTdsCannotReadIsRefused) {
    // "};" would end the value for FreeTDS and make the rest attributes of their own.
    Connection cn;
    cn.SetProvider("SQLOLEDB.1");
    cn.SetProperty("User ID", "sa");
    cn.SetProperty("Password", "x};UID=evil");
    try {
        cn.OdbcConnectionString();
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.Number(), kErrInvalidArgument);
        EXPECT_THAT(e.Description(), ::testing::Not(::testing::HasSubstr("evil")));
    }
    EXPECT_THROW(cn.Open(), RunError);
    EXPECT_FALSE(cn.IsOpen());
}

TEST_F(DataTest, SqlServerDriverPartNamesTheDriver) {
    // The SQL Server tool setting holds the driver library's path.
    Connection cn;
    cn.SetProvider("SQLOLEDB.1");
    cn.SetProperty("Data Source", "h");
    cn.SetProperty("Password", "a}b");
    cn.SetProperty("Driver", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};SERVER=h;PORT=1433;"
              "DATABASE=;UID=;PWD={a}b};TDS_Version=7.4;ClientCharset=UTF-8;");
    // Microsoft's driver reads braces as ODBC has them: "}" doubled.
    cn.SetProperty("Driver", "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.so");
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.so};SERVER=h;PORT=1433;"
              "DATABASE=;UID=;PWD={a}}b};TDS_Version=7.4;ClientCharset=UTF-8;");
}

TEST_F(DataTest, PropertiesSetByNameAreBracedToo) {
    // ConnectSQL's way: provider and the four properties, nothing in the string.
    Connection cn;
    cn.SetProvider("SQLOLEDB");
    cn.SetProperty("Data Source", "db.local,1500");
    cn.SetProperty("Initial Catalog", "ZEL");
    cn.SetProperty("User ID", "sa");
    cn.SetProperty("Password", " p;w}d ");
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={FreeTDS};SERVER=db.local;PORT=1500;DATABASE=ZEL;UID=sa;PWD={ p;w}d };"
              "TDS_Version=7.4;ClientCharset=UTF-8;");

    Connection bridge;
    bridge.ConnectionString = "Provider=MSDASQL.1;Data Source=books;User ID=u;";
    bridge.SetProperty("password", "a=b");
    EXPECT_EQ(bridge.OdbcConnectionString(), "DSN=books;UID=u;PWD={a=b};");
}

TEST_F(DataTest, OdbcStringsKeepTheirBracedValues) {
    Connection cn;
    cn.ConnectionString = "DRIVER={FreeTDS};DATABASE={a;b};UID=u;PWD={p}}q};";
    EXPECT_EQ(cn.OdbcConnectionString(), "DRIVER={FreeTDS};DATABASE={a;b};UID=u;PWD={p}}q};");
    // An OLE DB quoted value becomes a braced one.
    cn.ConnectionString = "Provider=MSDASQL;DRIVER={PostgreSQL Unicode};Password=\"p;q\";";
    EXPECT_EQ(
        cn.OdbcConnectionString(),
        "DRIVER={PostgreSQL Unicode};PWD={p;q};UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;");
}

TEST_F(DataTest, PostgresNamesNeedingBracesGoToLibpqOptions) {
    Connection cn;
    cn.ConnectionString =
        "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=h;DATABASE={d;b}}x};UID={o'k;u};PWD={p;w};";
    EXPECT_EQ(
        cn.OdbcConnectionString(),
        "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=h;PWD={p;w};"
        "pqopt={dbname='d;b}}x' user='o\\'k;u'};UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;");
    // An existing pqopt keeps its options.
    cn.ConnectionString = "DRIVER={PostgreSQL Unicode};pqopt={sslmode=disable};DATABASE=a\\b=c;";
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={PostgreSQL Unicode};pqopt={sslmode=disable dbname='a\\\\b=c'};"
              "UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;");
    // Plain names and other drivers stay as they are.
    cn.ConnectionString = "DRIVER={PostgreSQL Unicode};DATABASE=a b;UID=u;";
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={PostgreSQL Unicode};DATABASE=a "
              "b;UID=u;UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;");
    cn.ConnectionString = "DRIVER={SQLite3};DATABASE={/x/a;b.db};";
    EXPECT_EQ(cn.OdbcConnectionString(), "DRIVER={SQLite3};DATABASE={/x/a;b.db};");
}

// The PostgreSQL driver reads through a cursor a block of rows at a time, unless the string
// chooses for itself; other drivers get nothing added.
TEST_F(DataTest, PostgresResultsAreReadThroughACursor) {
    Connection cn;
    const std::pair<const char*, const char*> cases[] = {
        {"DRIVER={PostgreSQL Unicode};SERVER=h;",
         "DRIVER={PostgreSQL Unicode};SERVER=h;UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;"},
        {"DRIVER={PostgreSQL ANSI};SERVER=h;usedeclarefetch=0;",
         "DRIVER={PostgreSQL ANSI};SERVER=h;usedeclarefetch=0;Fetch=10000;Debug=0;CommLog=0;"},
        {"DRIVER={PostgreSQL Unicode};Fetch=50;",
         "DRIVER={PostgreSQL Unicode};Fetch=50;UseDeclareFetch=1;Debug=0;CommLog=0;"},
        {"DRIVER={SQLite3};DATABASE=x;", "DRIVER={SQLite3};DATABASE=x;"},
        {"DSN=books;", "DSN=books;"},
    };
    for (const auto& [given, sent] : cases) {
        cn.ConnectionString = given;
        EXPECT_EQ(cn.OdbcConnectionString(), sent) << given;
    }
}

// The ODBC bridge's usual form: the ODBC string sits in "Extended Properties", quoted.
TEST_F(DataTest, BridgeFormWithExtendedProperties) {
    Connection cn;
    const std::pair<const char*, const char*> cases[] = {
        {"Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DRIVER={SQLite3};"
         "DATABASE=/x/a.db;\"",
         "DRIVER={SQLite3};DATABASE=/x/a.db;"},
        {"Provider=MSDASQL.1;Persist Security Info=False;User ID=u;Extended "
         "Properties=\"DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432;DATABASE=d;PWD={p;\"\"w};\"",
         "UID=u;DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432;DATABASE=d;PWD={p;\"w};"
         "UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;"},
        // An unquoted value ends at its first ";": only the driver is in it.
        {"Provider=MSDASQL;Extended Properties=DRIVER={SQLite3};DATABASE=/x/b.db;",
         "DRIVER={SQLite3};DATABASE=/x/b.db;"},
    };
    for (const auto& [given, sent] : cases) {
        cn.ConnectionString = given;
        EXPECT_EQ(cn.Provider().substr(0, 7), "MSDASQL");
        EXPECT_EQ(cn.OdbcConnectionString(), sent) << given;
    }
}

TEST_F(DataTest, AccessFilePathIsBraced) {
    Connection cn;
    cn.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source={/x/a;b.mdb};";
    EXPECT_EQ(cn.OdbcConnectionString(), "DRIVER={MDBTools};DBQ={/x/a;b.mdb};");
}

}  // namespace
}  // namespace vorlund::test
