// Connections, database kinds, date literals and the global connection, against the throwaway
// PostgreSQL cluster and the real ODBC drivers.
#include "data/db_connections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "backuplist/backup_list.h"
#include "data/data_test_support.h"
#include "support/test_settings.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each search restarts one character after the last hit, so overlapping matches count:
// CountOf("aaa", "aa") is 2.
int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// ---- Kinds and dialect -------------------------------------------------------------------

struct KindCase {
    const char* connectionString;
    // The expected key is seven characters: the start of the provider name in capitals, or POSTGRE
    // when the string names the PostgreSQL driver.
    const char* key;
    const char* dbType;
    const char* now;
    const char* dateQuote;
    const char* identity;
};

class KindTest : public DataTest, public ::testing::WithParamInterface<KindCase> {};

// DBKindKey reads the key from the connection string alone. SetDBType then fills the dialect
// globals from it, and every kind uses "%" as its LIKE wildcard.
TEST_P(KindTest, ConnectionGivesKindAndDialect) {
    const KindCase& c = GetParam();
    Connection cn;
    cn.ConnectionString = c.connectionString;
    EXPECT_EQ(DBKindKey(cn), c.key);
    SetDBType(&cn);
    EXPECT_EQ(gDBType, c.dbType);
    EXPECT_EQ(gDBNow, c.now);
    EXPECT_EQ(gDateQuote, c.dateQuote);
    EXPECT_EQ(gIdentitySQL, c.identity);
    EXPECT_EQ(gLikeWild, "%");
}

// "DSN=books" has no provider and is taken as MSDASQL, yet still gives PG_SQL. The lower-case
// driver name is recognised too. SQLNCLI gives SQL_DB rather than MS_SQL but shares getDate() and
// the plain quote.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindTest,
    ::testing::Values(KindCase{"Provider=SQLOLEDB.1;Data Source=(local)", "SQLOLED", "MS_SQL",
                               "getDate()", "'", " SELECT @@IDENTITY AS 'NewRNo' "},
                      KindCase{"Provider=MSDAORA;Data Source=orcl", "MSDAORA", "ORACLE", "SYSDATE",
                               "TO_DATE", " SELECT @@IDENTITY AS 'NewRNo' "},
                      KindCase{"DSN=books", "MSDASQL", "PG_SQL", "now()", "'",
                               " SELECT lastval() AS NewRNo "},
                      KindCase{"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb", "MICROSO",
                               "ACCESS", "now()", "#", " SELECT @@IDENTITY AS 'NewRNo' "},
                      KindCase{"DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=127.0.0.1;", "POSTGRE",
                               "PG_SQL", "now()", "'", " SELECT lastval() AS NewRNo "},
                      KindCase{"Provider=MSDASQL;DRIVER={postgresql unicode}", "POSTGRE", "PG_SQL",
                               "now()", "'", " SELECT lastval() AS NewRNo "},
                      KindCase{"Provider=SQLNCLI11;Server=x", "SQLNCLI", "SQL_DB", "getDate()", "'",
                               " SELECT @@IDENTITY AS 'NewRNo' "}));

// An explicit key passed to SetDBType overrides the kind the connection string would give, here
// turning a PostgreSQL string into Oracle's dialect.
TEST_F(DataTest, CallersKeyWinsOverTheConnection) {
    Connection cn;
    cn.ConnectionString = "DRIVER={PostgreSQL Unicode};PORT=5432;";
    SetDBType(&cn, std::string("MSDAORA"));
    EXPECT_EQ(gDBType, "ORACLE");
    EXPECT_EQ(gDateQuote, "TO_DATE");
}

// SetUp resets gCNT, so with no argument there is no connection to read. The call logs an entry
// and shows one box, and gDBType keeps its reset empty value.
TEST_F(DataTest, SetDBTypeWithoutAnyConnectionLogsAndKeepsValues) {
    SetDBType();
    EXPECT_EQ(gDBType, "");
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (basADODB_SetDBType)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
}

TEST_F(DataTest, ProviderNamesAndOdbcTranslation) {
    Connection cn;
    cn.ConnectionString =
        "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=(local);Initial "
        "Catalog=ZEL;User ID=sa;password=pw;";
    EXPECT_EQ(cn.Provider(), "SQLOLEDB.1");
    EXPECT_EQ(cn.OdbcConnectionString(),
              "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=ZEL;UID=sa;PWD=pw;"
              "TDS_Version=7.4;ClientCharset=UTF-8;");
    Connection jet;
    jet.ConnectionString =
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/a.mdb;Jet "
        "OLEDB:Database Password=;";
    EXPECT_EQ(jet.OdbcConnectionString(), "DRIVER={MDBTools};DBQ=/x/a.mdb;");
    Connection odbc;
    odbc.ConnectionString = "DRIVER={PostgreSQL Unicode};PORT=5432;SERVER=h;";
    EXPECT_EQ(odbc.Provider(), "MSDASQL.1");
    EXPECT_EQ(odbc.OdbcConnectionString(),
              "DRIVER={PostgreSQL "
              "Unicode};PORT=5432;SERVER=h;UseDeclareFetch=1;Fetch=10000;Debug=0;CommLog=0;");
    Connection ora;
    ora.ConnectionString = "Provider=MSDAORA;Data Source=x";
    EXPECT_THROW(ora.OdbcConnectionString(), RunError);
}

// ---- Date literals -----------------------------------------------------------------------

TEST_F(DataTest, QuotDateInEachMode) {
    // Text that is not a date, empty text and an impossible day (February 30) all give the bare
    // word NULL.
    EXPECT_EQ(QuotDate("no date"), "NULL");
    EXPECT_EQ(QuotDate(""), "NULL");
    EXPECT_EQ(QuotDate("2024/02/30"), "NULL");
    EXPECT_EQ(QuotDate("2024/03/07 14:05:09"), "'2024/03/07 14:05:09'");
    // A date written with dashes is normalised to slashes, with the time set to midnight.
    EXPECT_EQ(QuotDate("2024-03-07"), "'2024/03/07 00:00:00'");
    EXPECT_EQ(QuotDate(LocalTime::Make(2024, 3, 7, 14, 5, 9)), "'2024/03/07 14:05:09'");
    // An explicit kind key picks Oracle's TO_DATE form, whatever gDateQuote holds.
    EXPECT_EQ(QuotDate("2024/03/07 14:05:09", "MSDAORA"),
              "TO_DATE('2024/03/07 14:05:09','YYYY/MM/DD HH24:MI:SS')");
    // Without a key, gDateQuote decides the wrapping; "#" wraps both sides.
    gDateQuote = "#";
    EXPECT_EQ(QuotDate("2024/03/07 14:05:09"), "#2024/03/07 14:05:09#");
    gDateQuote = "TO_DATE";
    EXPECT_EQ(QuotDate("2024/03/07 14:05:09"),
              "TO_DATE('2024/03/07 14:05:09','YYYY/MM/DD HH24:MI:SS')");
    // gDateQuote is restored to a single quote first. A time given alone is put on 1899/12/30.
    gDateQuote = "'";
    EXPECT_EQ(QuotDate("14:05:09"), "'1899/12/30 14:05:09'");
}

// ---- Opening connections -----------------------------------------------------------------

TEST_F(PgDataTest, ConnectADOOpensAndRecognisesPostgres) {
    std::unique_ptr<Connection> cn;
    // The third argument, 5, becomes CommandTimeout, while ConnectionTimeout is set to 9
    // regardless. No "Retry count" line means the first attempt succeeded.
    ASSERT_TRUE(ConnectADO(Cs(), cn, 5));
    EXPECT_TRUE(cn->IsOpen());
    EXPECT_EQ(cn->ConnectionTimeout, 9);
    EXPECT_EQ(cn->CommandTimeout, 5);
    EXPECT_THAT(folder.LogText(), Not(HasSubstr("Retry count")));
    SetDBType(cn.get());
    EXPECT_EQ(gDBType, "PG_SQL");
    auto rs = cn->Execute("SELECT 40 + 2 AS answer");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->FieldName(0), "answer");
    EXPECT_EQ(rs->Text(0), "42");
}

// The ODBC bridge's usual form, with the driver's string in "Extended Properties" (it was
// refused with "Data source name not found").
TEST_F(PgDataTest, ConnectADOTakesTheBridgeForm) {
    std::unique_ptr<Connection> cn;
    // In the bridge form, the whole ODBC string is quoted inside Extended Properties. DBKindKey
    // looks inside it and still reports POSTGRE.
    const std::string bridge =
        "Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"" + Cs() + "\"";
    ASSERT_TRUE(ConnectADO(bridge, cn));
    EXPECT_THAT(folder.LogText(), Not(HasSubstr("Retry count")));
    EXPECT_EQ(DBKindKey(*cn), "POSTGRE");
    auto rs = cn->Execute("SELECT current_database() AS db");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Text(0), "vorlund_data");
}

TEST_F(PgDataTest, UnreachableServerIsTriedFourTimes) {
    const std::string cs =
        "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(ClosedLoopbackPort()) +
        ";SERVER=127.0.0.1;DATABASE=x;UID=u;PWD=secret;";
    std::unique_ptr<Connection> cn;
    EXPECT_FALSE(ConnectADO(cs, cn));
    // folder.clock is the test clock, and sleptMs sums the waits requested: three retries × 1000
    // ms = 3000, so four attempts were made.
    EXPECT_EQ(folder.clock.sleptMs, 3000) << "one second before each of the three retries";
    const std::string log = folder.LogText();
    EXPECT_THAT(log, HasSubstr("=> Retry count = 1\r\n"));
    EXPECT_THAT(log, HasSubstr("=> Retry count = 2\r\n"));
    EXPECT_THAT(log, HasSubstr("=> Retry count = 3\r\n"));
    EXPECT_EQ(CountOf(log, "Retry count"), 3);
    const std::string err = folder.ErrText();
    // All four attempts leave exactly one error entry, which names the masked string; masking
    // replaces the PWD value with *** as the next line expects.
    EXPECT_EQ(CountOf(err, "處理程序: (ConnectADO:" + MaskConnectionString(cs) + ")"), 1) << err;
    EXPECT_THAT(err, HasSubstr(";PWD=***;)"));
    EXPECT_THAT(err + log, Not(HasSubstr("secret")));
    EXPECT_TRUE(folder.ui.boxes.empty());
    // On failure the out-parameter still holds the last connection object, unopened.
    ASSERT_NE(cn, nullptr);  // the last, unopened connection
    EXPECT_FALSE(cn->IsOpen());
}

TEST_F(PgDataTest, WrongPasswordFails) {
    std::unique_ptr<Connection> cn;
    EXPECT_FALSE(ConnectADO(PgOdbcString(*pg, "vorlund_data", pg->User(), "wrong"), cn));
    EXPECT_THAT(folder.ErrText(), HasSubstr("password authentication failed"));
}

// The password of a login that really exists, in a string that fails (no such database):
// neither the error log nor the run log may hold it, whatever its characters.
class FailedLoginTextTest : public PgDataTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedLoginTextTest, PasswordIsNowhereInTheLogs) {
    const std::string password = GetParam();
    // The database does not exist, so the failure comes only after the server has accepted this
    // password.
    pg->CreateRole("masked_user", password);
    std::unique_ptr<Connection> cn;
    // QuoteConnectionValue braces passwords such as "se;cr}et=1", so the string parses the way the
    // test means.
    const std::string cs = "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                           ";SERVER=127.0.0.1;DATABASE=no_such_db;UID=masked_user;PWD=" +
                           QuoteConnectionValue(password) + ";";
    EXPECT_FALSE(ConnectADO(cs, cn));
    const std::string err = folder.ErrText();
    EXPECT_THAT(err, HasSubstr("does not exist"));  // the login itself was accepted
    EXPECT_THAT(err, HasSubstr("處理程序: (ConnectADO:DRIVER={PostgreSQL Unicode};PORT="));
    EXPECT_THAT(err, HasSubstr(";UID=masked_user;PWD=***;)"));
    EXPECT_THAT(err, Not(HasSubstr(password)));
    EXPECT_THAT(folder.LogText(), Not(HasSubstr(password)));
    ASSERT_NE(cn, nullptr);
    // Driver messages stay in the connection's own error list, so that list is checked as well.
    for (const auto& e : cn->Errors()) EXPECT_THAT(e.description, Not(HasSubstr(password)));
}

INSTANTIATE_TEST_SUITE_P(Passwords, FailedLoginTextTest,
                         ::testing::Values("Plain-Secret-77", "se;cr}et=1", " {braced} "));

TEST_F(PgDataTest, ServerAnsweringOnTheSecondAttempt) {
    // The database is dropped first, so the first attempt fails.
    pg->DropDatabase("vorlund_late");
    // The database appears while the program waits before its first retry.
    folder.clock.onSleep = [&] {
        // The hook clears itself, so the database is made during the first wait only and the
        // second attempt succeeds.
        folder.clock.onSleep = nullptr;
        pg->CreateDatabase("vorlund_late");
    };
    std::unique_ptr<Connection> cn;
    bool ok = ConnectADO(Cs("vorlund_late"), cn);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CountOf(folder.LogText(), "Retry count = "), 1);
    EXPECT_THAT(folder.LogText(), HasSubstr("Retry count = 1"));
    // A success after a retry logs the retry line but leaves no error entry.
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_F(PgDataTest, ConnectADO3TMakesTwelveAttempts) {
    const std::string server =
        "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(ClosedLoopbackPort()) +
        ";SERVER=127.0.0.1;UID=u;";
    std::unique_ptr<Connection> cn;
    EXPECT_FALSE(ConnectADO3T(server + "PWD={tw;elve};", cn));
    // Three calls, each with its first attempt and three retries.
    EXPECT_EQ(CountOf(folder.LogText(), "Retry count = "), 9);
    // Each call's entry shows the braced password as PWD=***, and the last check makes sure no
    // fragment such as "elve" survives masking.
    EXPECT_EQ(CountOf(folder.ErrText(), "處理程序: (ConnectADO:" + server + "PWD=***;)"), 3);
    EXPECT_THAT(folder.ErrText(), Not(HasSubstr("elve")));
    // The screen is pumped at least three times during ConnectADO3T's calls.
    EXPECT_GE(folder.ui.pumps, 3);
}

TEST_F(PgDataTest, ConnectADBOpensTheGlobalConnection) {
    // ConnectADB opens the global gCNT with ConnectionTimeout 7 and does not set the dialect.
    ASSERT_TRUE(ConnectADB(Cs()));
    ASSERT_NE(gCNT, nullptr);
    EXPECT_TRUE(gCNT->IsOpen());
    EXPECT_EQ(gCNT->ConnectionTimeout, 7);
    EXPECT_EQ(gDBType, "");  // no SetDBType
    // Unlike ConnectADO's quiet failure, a failed ConnectADB logs under its own name and shows one
    // box.
    EXPECT_FALSE(ConnectADB("DRIVER={PostgreSQL Unicode};PORT=1;SERVER=127.0.0.1;"));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectADB)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
}

TEST_F(DataTest, ConnectSQLWithoutServerFailsQuietly) {
    const std::string server = "127.0.0.1," + std::to_string(ClosedLoopbackPort());
    std::unique_ptr<Connection> cn;
    // The busy pointer is set beforehand, so the test can see ConnectSQL turn it off even when the
    // call fails.
    folder.ui.busyPointer = true;
    EXPECT_FALSE(ConnectSQL(server, "ZEL", "sa", "pw", cn));
    EXPECT_FALSE(folder.ui.busyPointer);
    // ConnectSQL fails quietly: its entry names the "host,port" server and the database joined by
    // '-', and no box is shown.
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectSQL" + server + "-ZEL)"));
    EXPECT_TRUE(folder.ui.boxes.empty());
    // The unopened connection is kept, with the SQLOLEDB provider and the catalog it was given.
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(cn->Provider(), "SQLOLEDB");
    EXPECT_EQ(cn->Property("Initial Catalog"), "ZEL");
}

TEST_F(DataTest, ConnectMDBOfAMissingFileLogsWithABox) {
    std::unique_ptr<Connection> cn;
    // A missing Access file is not quiet: it logs an entry, shows one box and beeps once, and the
    // kept connection has the MICROSO kind.
    EXPECT_FALSE(ConnectMDB(folder.File("missing.mdb"), cn));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (ConnectMDB)"));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_EQ(folder.ui.beeps, 1);
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(DBKindKey(*cn), "MICROSO");
}

// ---- Server date ---------------------------------------------------------------------------

TEST_F(PgDataTest, ServerDateOnTheOdbcBridgeIsTheLocalClock) {
    ASSERT_TRUE(ConnectADB(Cs()));
    // On the ODBC bridge, GetDBServerDate returns the local clock, so the result is exactly the
    // time set on the test clock, in yyyy/mm/dd hh:mm:ss form.
    folder.clock.Set(2001, 2, 3, 4, 5, 6);
    auto d = GetDBServerDate();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(FormatDbDateTime(*d), "2001/02/03 04:05:06");
}

TEST_F(DataTest, ServerDateWithoutConnectionIsNullAndLogged) {
    // With no global connection, the call returns no value and logs under its own name.
    EXPECT_FALSE(GetDBServerDate().has_value());
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (GetDBServerDate)"));
}

// ---- Error collection ----------------------------------------------------------------------

TEST_F(PgDataTest, ShowADOErrorsListsEachError) {
    Connection cn;
    // A fresh connection has no errors, so ShowADOErrors shows no box.
    ShowADOErrors(cn);
    EXPECT_TRUE(folder.ui.boxes.empty());
    ASSERT_TRUE(ConnectADB(Cs()));
    // The failed query fills gCNT's error list, which ShowADOErrors then shows in one box. The box
    // lists each error's number, description and SQL state, and ends with the count of errors.
    EXPECT_THROW(gCNT->Execute("SELECT * FROM no_such_table"), RunError);
    ASSERT_FALSE(gCNT->Errors().empty());
    ShowADOErrors(*gCNT);
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    const std::string& box = folder.ui.boxes[0];
    EXPECT_THAT(box, HasSubstr("錯誤代號: "));
    EXPECT_THAT(box, HasSubstr("   說明: "));
    EXPECT_THAT(box, HasSubstr("no_such_table"));
    EXPECT_THAT(box, HasSubstr("   SQL State: 42P01\n"));
    EXPECT_THAT(box,
                HasSubstr("\n\n    ADO Error Count: " + std::to_string(gCNT->Errors().size())));
}

// ---- The global connection -------------------------------------------------------------------

TEST_F(PgDataTest, InitGCNTFromUserSettingsAddsThePassword) {
    // The stored string has no password part, so InitGCNT unscrambles DBPWD and appends
    // ";Password=<pw>;" (base has no trailing ';'). "30" becomes CommandTimeout, and SetDBType
    // runs, giving PG_SQL.
    const std::string base = "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                             ";SERVER=127.0.0.1;DATABASE=vorlund_data;UID=" + pg->User();
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "ADOCntStr", "T1", base);
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "DBPWD", "T1",
                    ScramblePassword(test::CurrentSettings(), pg->Password()));
    ASSERT_TRUE(InitGCNT(std::string("T1"), std::string("30")));
    EXPECT_EQ(gAPID, "T1");
    EXPECT_EQ(gCntStr, base + ";Password=" + pg->Password() + ";");
    EXPECT_EQ(gCNT->CommandTimeout, 30);
    EXPECT_EQ(gDBType, "PG_SQL");
}

// With no argument, the application comes from the SYS/ZN/APID setting. The string already holds a
// password part, written here in mixed case, so nothing is appended, and CommandTimeout stays 0
// when no time-out is given.
TEST_F(PgDataTest, InitGCNTTakesTheApplicationFromSettingsAndKeepsAGivenPassword) {
    const std::string cs = Cs() + "passWORD=" + pg->Password() + ";";
    SaveUserSetting(platform::DefaultEnv(), "SYS", "ZN", "APID", "AP");
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "ADOCntStr", "AP", cs);
    ASSERT_TRUE(InitGCNT());
    EXPECT_EQ(gAPID, "AP");
    EXPECT_EQ(gCntStr, cs);  // nothing appended
    EXPECT_EQ(gCNT->CommandTimeout, 0);
}

TEST_F(PgDataTest, InitGCNTInDevelopmentModeReadsTheIni) {
    // In development mode the string is read from GCNT in the ini file, and gAPID is set to "QP".
    folder.SetParam("GCNT", Cs());
    SetDevEnvironment(true);
    ASSERT_TRUE(InitGCNT());
    EXPECT_EQ(gAPID, "QP");
    EXPECT_EQ(gCntStr, Cs());
    EXPECT_EQ(gDBType, "PG_SQL");
}

// A screen whose boxes and pointer fail (a window gone while the call ran).
class FailingScreenUi : public RecordingUi {
  public:
    // Boxes and the pointer throw RunError, as a screen would after its window had gone.
    void ShowWarningBox(const std::string&, const std::string&, BoxIcon) override {
        throw RunError(5, "no screen");
    }
    void SetBusyPointer(bool) override { throw RunError(5, "no screen"); }
};

// The steps that go on whatever the screen does leave a quiet entry when it fails.
TEST_F(PgDataTest, FailingScreenLeavesQuietEntriesAndTheCallsGoOn) {
    FailingScreenUi ui;  // the screen while it lives
    ASSERT_TRUE(ConnectADB(Cs()));
    EXPECT_THROW(gCNT->Execute("SELECT * FROM no_such_table"), RunError);
    // ShowADOErrors catches the box's failure and leaves one quiet entry that carries the thrown
    // text.
    EXPECT_NO_THROW(ShowADOErrors(*gCNT));
    std::string err = folder.ErrText();
    EXPECT_EQ(CountOf(err, "處理程序: (ShowADOErrors)"), 1) << err;
    EXPECT_THAT(err, HasSubstr("no screen"));

    const std::string server = "127.0.0.1," + std::to_string(ClosedLoopbackPort());
    std::unique_ptr<Connection> cn;
    EXPECT_FALSE(ConnectSQL(server, "ZEL", "sa", "pw", cn));
    err = folder.ErrText();
    // The pointer's failure, then the connection's.
    EXPECT_EQ(CountOf(err, "處理程序: (ConnectSQL" + server + "-ZEL)"), 2) << err;
}

// ---- InitGCNT ending the program ---------------------------------------------------------

// The program end that main installs, for the cases that watch the process really end.
void ExitNow(int exitCode) { std::exit(exitCode); }

// The three ways InitGCNT ends the program, as the screen sees them: the recording screen notes
// the end and returns, so each way shows its exit status, its box and its log lines, and the
// routine then gives up with false and no error-log entry of its own. (The network is up on a
// test machine: a dead server gets the box that names the string, not the network question.)
enum class GcntEnd { NoConnectionString, DeadServer, DeadServerInDevelopmentMode };

// Each way gives the exit status and box icon expected from the recording screen.
struct GcntEndCase {
    const char* name;
    GcntEnd way;
    int exitCode;
    BoxIcon icon;
};

class GcntEndTest : public DataTest, public ::testing::WithParamInterface<GcntEndCase> {};

TEST_P(GcntEndTest, EndsTheProgramThroughTheScreenAfterSayingWhy) {
    const GcntEndCase& c = GetParam();
    const std::string dead =
        "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(ClosedLoopbackPort()) +
        ";SERVER=127.0.0.1";
    std::string box, connectEntry, secret;
    bool result = true;
    // Each way sets what it must leave behind: the box text, ConnectADO's entry (empty when no
    // connection is tried) and a secret that must appear nowhere.
    switch (c.way) {
        case GcntEnd::NoConnectionString:
            // The application "NONE" has no stored string, so no connection is tried and no
            // entries are expected.
            box = "未設定連線字串!\n請系統管理人員檢查主選單系統設定";
            result = InitGCNT(std::string("NONE"));
            break;
        case GcntEnd::DeadServer:
            // The stored password holds ';', so the appended part must be braced and masked as a
            // whole.
            SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "ADOCntStr", "T2", dead);
            SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "DBPWD", "T2",
                            ScramblePassword(test::CurrentSettings(), "Dead;Pw"));
            secret = "Dead;Pw";
            box = "連線失敗!\n" + dead + ";Password=***;\n";
            connectEntry = "處理程序: (ConnectADO:" + dead + ";Password=***;)";
            result = InitGCNT(std::string("T2"));
            break;
        // In development mode, a failed string from the ini gives an Information box rather than a
        // Critical one.
        case GcntEnd::DeadServerInDevelopmentMode:
            folder.SetParam("GCNT", dead + ";PWD=DevPw;");
            SetDevEnvironment(true);
            secret = "DevPw";
            box = "連線失敗!\n" + dead + ";PWD=***;";
            connectEntry = "處理程序: (ConnectADO:" + dead + ";PWD=***;)";
            result = InitGCNT();
            break;
    }
    // The recording screen only notes the end and returns, so InitGCNT gives up with false, and
    // exactly one end code, box, caption and icon are recorded.
    EXPECT_FALSE(result);
    EXPECT_EQ(folder.ui.endCodes, std::vector<int>{c.exitCode});
    EXPECT_EQ(folder.ui.boxes, std::vector<std::string>{box});
    EXPECT_EQ(folder.ui.boxCaptions, std::vector<std::string>{kProgramTitle});
    EXPECT_EQ(folder.ui.boxIcons, std::vector<BoxIcon>{c.icon});
    EXPECT_TRUE(folder.ui.questions.empty());
    // A failed connection leaves ConnectADO's retries and its one entry; nothing else is logged.
    const std::string log = folder.LogText();
    const std::string err = folder.ErrText();
    // A connection attempt logs three retry lines and one entry; with no string, neither appears.
    EXPECT_EQ(CountOf(log, "Retry count"), connectEntry.empty() ? 0 : 3) << log;
    EXPECT_EQ(CountOf(err, "處理程序:"), connectEntry.empty() ? 0 : 1) << err;
    if (!connectEntry.empty()) {
        EXPECT_THAT(err, HasSubstr(connectEntry));
    }
    // InitGCNT itself adds no entry under its own name.
    EXPECT_THAT(err, Not(HasSubstr("basADODB_InitGCNT")));
    if (!secret.empty()) {
        EXPECT_THAT(box + log + err, Not(HasSubstr(secret)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, GcntEndTest,
    ::testing::Values(
        GcntEndCase{"NoConnectionString", GcntEnd::NoConnectionString, kExitNoConnectionString,
                    BoxIcon::Critical},
        GcntEndCase{"DeadServer", GcntEnd::DeadServer, kExitConnectionFailed, BoxIcon::Critical},
        GcntEndCase{"DeadServerInDevelopmentMode", GcntEnd::DeadServerInDevelopmentMode,
                    kExitConnectionFailed, BoxIcon::Information}),
    [](const auto& info) { return std::string(info.param.name); });

// With the program end of main installed, the process itself ends with the status, and the box
// (printed by the console screen) has said why.
TEST_F(DataTest, InitGCNTWithoutConnectionStringEndsTheProgram) {
    // EXPECT_EXIT runs the block in a child process. ExitNow makes the program end really exit,
    // and the null host is the console screen, which prints the box to stderr, where the matcher
    // reads it.
    EXPECT_EXIT(
        {
            SetProgramEnd(&ExitNow);
            SetUiHost(nullptr);  // the console host prints the box to stderr
            InitGCNT(std::string("NONE"));
        },
        ::testing::ExitedWithCode(kExitNoConnectionString), "未設定連線字串!");
}

TEST_F(DataTest, InitGCNTWithADeadServerEndsTheProgram) {
    const std::string cs =
        "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(ClosedLoopbackPort()) +
        ";SERVER=127.0.0.1";
    // This is the same setup as the DeadServer way, and stderr must hold the masked string and no
    // part of "Dead;Pw".
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "ADOCntStr", "T2", cs);
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "DBPWD", "T2",
                    ScramblePassword(test::CurrentSettings(), "Dead;Pw"));
    // The box names the string with the added password part masked.
    EXPECT_EXIT(
        {
            SetProgramEnd(&ExitNow);
            SetUiHost(nullptr);
            InitGCNT(std::string("T2"));
        },
        ::testing::ExitedWithCode(kExitConnectionFailed),
        ::testing::AllOf(HasSubstr("連線失敗!\n" + cs + ";Password=***;\n"),
                         Not(HasSubstr("Dead"))));
}

TEST_F(DataTest, InitGCNTInDevelopmentModeMasksTheFailedString) {
    const std::string cs =
        "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(ClosedLoopbackPort()) +
        ";SERVER=127.0.0.1;PWD=DevPw;";
    // Here the whole ini string, PWD included, is masked by MaskConnectionString in the box.
    folder.SetParam("GCNT", cs);
    SetDevEnvironment(true);
    EXPECT_EXIT(
        {
            SetProgramEnd(&ExitNow);
            SetUiHost(nullptr);
            InitGCNT();
        },
        ::testing::ExitedWithCode(kExitConnectionFailed),
        ::testing::AllOf(HasSubstr("連線失敗!\n" + MaskConnectionString(cs)),
                         Not(HasSubstr("DevPw"))));
}

TEST_F(PgDataTest, InitGCNTAddsAPasswordThatNeedsBraces) {
    // A password with ';', '}' and '=' is appended braced, with the brace doubled: "g;c}nt=1"
    // becomes "{g;c}}nt=1}".
    pg->CreateRole("gcnt_user", "g;c}nt=1");
    const std::string base = "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                             ";SERVER=127.0.0.1;DATABASE=vorlund_data;UID=gcnt_user";
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "ADOCntStr", "T3", base);
    SaveUserSetting(platform::DefaultEnv(), "ZN_TOOLS", "DBPWD", "T3",
                    ScramblePassword(test::CurrentSettings(), "g;c}nt=1"));
    ASSERT_TRUE(InitGCNT(std::string("T3")));
    EXPECT_EQ(gCntStr, base + ";Password={g;c}}nt=1};");
}

// Records how the password box is asked: its caption, whether it hides the typing and the
// text it offers.
class PasswordBoxUi : public RecordingUi {
  public:
    // Each question is noted first, then passed on to RecordingUi, so the recording screen's own
    // answer is still used.
    bool InputText(const std::string& prompt, const std::string& caption, bool secret,
                   std::string& value) override {
        captions.push_back(caption);
        secrets.push_back(secret);
        offered.push_back(value);
        return RecordingUi::InputText(prompt, caption, secret, value);
    }
    // The lists hold one entry per question, in the order asked.
    std::vector<std::string> captions;
    std::vector<bool> secrets;
    std::vector<std::string> offered;
};

struct OfferedCase {
    const char* name;
    const char* setting;  // nullptr: no DefDBPwd key
    const char* offered;
};

class PasswordBoxTest : public PgDataTest, public ::testing::WithParamInterface<OfferedCase> {};

// The string holds PWD=OldPw but no Password= part, and the box is still asked. The question shows
// the string masked. Cancelling appends an empty Password, and the call returns false.
TEST_P(PasswordBoxTest, AsksSecretlyAndOffersTheSetting) {
    PasswordBoxUi ui;  // installs itself as the screen
    const std::string cs = "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                           ";SERVER=127.0.0.1;DATABASE=vorlund_data;UID=" + pg->User() +
                           ";PWD=OldPw";
    folder.SetParam("GCNT", cs);
    // With no DefDBPwd key or an empty one, the default "mwpb" is offered; otherwise the setting's
    // own text is offered.
    if (GetParam().setting) folder.SetParam("DefDBPwd", GetParam().setting);
    EXPECT_FALSE(SetINIGCNT());  // cancelled: an empty password is added
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], MaskConnectionString(cs));
    EXPECT_THAT(ui.questions[0], Not(HasSubstr("OldPw")));
    EXPECT_EQ(ui.captions[0], "資料庫連線密碼");
    EXPECT_TRUE(ui.secrets[0]);
    EXPECT_EQ(ui.offered[0], GetParam().offered);
    EXPECT_EQ(gCntStr, cs + ";Password=;");
}

INSTANTIATE_TEST_SUITE_P(Settings, PasswordBoxTest,
                         ::testing::Values(OfferedCase{"no_setting", nullptr, "mwpb"},
                                           OfferedCase{"empty_setting", "", "mwpb"},
                                           OfferedCase{"own_setting", "site-pw", "site-pw"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A typed password is braced the same way, with its '}' doubled.
TEST_F(PgDataTest, SetINIGCNTAddsATypedPasswordThatNeedsBraces) {
    pg->CreateRole("typed_user", "t;p}=d");
    folder.SetParam("GCNT", "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                                ";SERVER=127.0.0.1;DATABASE=vorlund_data;UID=typed_user");
    folder.ui.inputs.push_back("t;p}=d");
    ASSERT_TRUE(SetINIGCNT()) << folder.ErrText();
    EXPECT_THAT(gCntStr, HasSubstr(";Password={t;p}}=d};"));
}

// GCNT is PgOdbcString with its ";PWD" part cut off, so there is nothing to mask. The question
// shows the ini string as read, and the typed password is appended as Password=.
TEST_F(PgDataTest, SetINIGCNTAsksForAMissingPassword) {
    folder.SetParam("GCNT",
                    PgOdbcString(*pg, "vorlund_data", pg->User(), "")
                        .substr(0, PgOdbcString(*pg, "vorlund_data", pg->User(), "").find(";PWD")));
    folder.ui.inputs.push_back(pg->Password());
    ASSERT_TRUE(SetINIGCNT());
    ASSERT_EQ(folder.ui.questions.size(), 1u);
    EXPECT_EQ(folder.ui.questions[0], ReadINI(platform::DefaultEnv(), gIniFile, "PARAM", "GCNT"));
    EXPECT_THAT(gCntStr, HasSubstr(";Password=" + pg->Password() + ";"));
    EXPECT_EQ(gDBType, "PG_SQL");
}

// The string already holds Password=, so nothing is asked. The refused login fails without a box
// from SetINIGCNT.
TEST_F(PgDataTest, SetINIGCNTFailsWithoutAMessage) {
    folder.SetParam("GCNT", Cs() + "Password=wrong;");
    EXPECT_FALSE(SetINIGCNT());
    EXPECT_TRUE(folder.ui.questions.empty());
    EXPECT_TRUE(folder.ui.boxes.empty());
}

// InitINIgCNT shows one box with the string and the ini file's path. The string holds no password,
// so it appears unmasked.
TEST_F(PgDataTest, InitINIgCNTShowsWhyItFailed) {
    // Not a SQL Server string: no password is asked for, and the server refuses the login.
    const std::string cs = "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                           ";SERVER=127.0.0.1;DATABASE=vorlund_data;UID=" + pg->User() + ";";
    folder.SetParam("GCNT", cs);
    EXPECT_FALSE(InitINIgCNT());
    EXPECT_TRUE(folder.ui.questions.empty());
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_EQ(folder.ui.boxes[0], "連線失敗!\n" + cs + "\n請檢查GCNT設定:" + gIniFile);
}

// The braced wrong password appears in the box as PWD=***, and in neither log.
TEST_F(PgDataTest, InitINIgCNTShowsTheStringWithItsPasswordMasked) {
    const std::string cs = "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg->Port()) +
                           ";SERVER=127.0.0.1;DATABASE=vorlund_data;UID=" + pg->User() +
                           ";PWD={Wr;ong};";
    folder.SetParam("GCNT", cs);
    EXPECT_FALSE(InitINIgCNT());
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_EQ(folder.ui.boxes[0],
              "連線失敗!\n" + MaskConnectionString(cs) + "\n請檢查GCNT設定:" + gIniFile);
    EXPECT_THAT(folder.ui.boxes[0], HasSubstr(";PWD=***;"));
    EXPECT_THAT(folder.ErrText() + folder.LogText(), Not(HasSubstr("Wr;ong")));
}

// Only a SQLOLEDB string prompts for a password. The typed one is appended, and the closed port
// then makes the call fail.
TEST_F(PgDataTest, InitINIgCNTAsksOnlyForSqlServer) {
    folder.SetParam("GCNT", "Provider=SQLOLEDB.1;Data Source=127.0.0.1," +
                                std::to_string(ClosedLoopbackPort()) + ";User ID=sa");
    folder.ui.inputs.push_back("typed");
    EXPECT_FALSE(InitINIgCNT());
    ASSERT_EQ(folder.ui.questions.size(), 1u);
    EXPECT_THAT(gCntStr, HasSubstr(";Password=typed;"));
}

}  // namespace
}  // namespace vorlund::test
