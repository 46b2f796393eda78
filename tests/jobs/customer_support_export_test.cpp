// The customer-support export against the four tables in a database of the shared PostgreSQL
// cluster, read through the "PostgreSQL Unicode" ODBC driver (the setting "ZuzaDozuConnect"),
// at moments set on a fake clock.
#include "jobs/customer_support_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "data/connection_string.h"
#include "data/data_test_support.h"
#include "support/scoped_env.h"
#include "util/path_helpers.h"

namespace vorlund::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// ---- Pure parts ----------------------------------------------------------------------------

TEST(BusinessDayTest, TheDayStartsAtSix) {
    struct Case {
        LocalTime now;
        const char* file;
        const char* cutOff;
    };
    const Case cases[] = {
        {LocalTime::Make(2024, 3, 8, 5, 59, 59), "20240307.csv", "2024/03/07 06:00:00"},
        {LocalTime::Make(2024, 3, 8, 6, 0, 0), "20240308.csv", "2024/03/08 06:00:00"},
        {LocalTime::Make(2024, 3, 8, 0, 0, 0), "20240307.csv", "2024/03/07 06:00:00"},
        {LocalTime::Make(2024, 3, 8, 23, 59, 59), "20240308.csv", "2024/03/08 06:00:00"},
        {LocalTime::Make(2024, 3, 1, 5, 0, 0), "20240229.csv", "2024/02/29 06:00:00"},
        {LocalTime::Make(2024, 1, 1, 3, 0, 0), "20231231.csv", "2023/12/31 06:00:00"},
    };
    for (const auto& c : cases) {
        const LocalTime day = BusinessDay(c.now);
        EXPECT_EQ(ExportFileName(day), c.file) << FormatTime(c.now, "YYYY/MM/DD HH:NN:SS");
        EXPECT_EQ(CutOffText(day), c.cutOff);
    }
}

// The statements exactly as the pieces join, the cut-off literal right after "filedate > ".
TEST(ZuzaDozuQueriesTest, TheFourStatements) {
    const auto queries = ZuzaDozuQueries("'2024/03/07 06:00:00'");
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(queries[0].section, "TABLECSV_ServiceLog");
    EXPECT_EQ(queries[0].sql,
              "SELECT ServNo, RecDate, RecTime,CloseDate, CorpName, CustName, APID, ServType, "
              "ProcessType, ProcessRmk, FollowRmk, FollowFlag, UserID, Remark, FileDate, UpdDate "
              ", Contact, ServiceUser From ServiceLog where filedate > '2024/03/07 06:00:00' "
              "ORDER BY RNo");
    EXPECT_EQ(queries[1].section, "TABLECSV_PM_H");
    EXPECT_EQ(queries[1].sql,
              "SELECT OrderNo, CorpName, CustName, RecDate, RecTime, OrderDate, SendDate, "
              "CloseFlag, UserID, Remark, FileDate, UpdDate, TotalAmt, UPDUserID, FIBONo, "
              "FIBOMark , FIBOTerm From PM_H where filedate > '2024/03/07 06:00:00' ORDER BY RNo");
    EXPECT_EQ(queries[2].section, "TABLECSV_PM_I");
    EXPECT_EQ(queries[2].sql,
              "SELECT OrderNo, CorpName, CustName, SendDate, ListNo, STKNo, STKName, OrderQty, "
              "Qty, Price, Amt, Remark , FileDate, UpdDate From PM_I where filedate > "
              "'2024/03/07 06:00:00' ORDER BY RNo");
    EXPECT_EQ(queries[3].section, "TABLECSV_BILL");
    EXPECT_EQ(queries[3].sql,
              "SELECT BillNo, CorpName, CustName, Contact, ZIP, BillAddr1, BillAddr2, CustNo, "
              "BillDate, Detail1, Detail2, Detail3, Detail4, Detail5, UserID, BillMonthB, "
              "BillMonthE, DueDate, PayDate, PayAmt, BarCode1, BarCode2, BarCode3, DSChain, "
              "DSStore, DSDate, BillFlag, Remark, FileDate, UpdDate, BillType, CustTitle, WSID, "
              "InvFlag, InvNo, InvDate From Bill where filedate > '2024/03/07 06:00:00' ORDER BY "
              "RNo");
}

TEST(ZuzaDozuConnectionTest, ServerOrWholeString) {
    JobParams params;
    EXPECT_FALSE(ZuzaDozuConfigured(params));
    EXPECT_EQ(ZuzaDozuConnectionString(params), "");
    params.zuzaDozuServer = "cs-server";
    EXPECT_EQ(ZuzaDozuConnectionString(params),
              "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial "
              "Catalog=ZuzaDozu;Data Source=cs-server");
    params.zuzaDozuConnect = "DRIVER={PostgreSQL Unicode};SERVER=h;";
    EXPECT_EQ(ZuzaDozuConnectionString(params), "DRIVER={PostgreSQL Unicode};SERVER=h;");
    EXPECT_TRUE(ZuzaDozuConfigured(params));
}

// ---- Against the cluster -------------------------------------------------------------------

// The columns of the four tables (a record number first, as the site's tables have).
const std::map<std::string, std::vector<std::string>> kTables = {
    {"ServiceLog",
     {"ServNo", "RecDate", "RecTime", "CloseDate", "CorpName", "CustName", "APID", "ServType",
      "ProcessType", "ProcessRmk", "FollowRmk", "FollowFlag", "UserID", "Remark", "FileDate",
      "UpdDate", "Contact", "ServiceUser"}},
    {"PM_H",
     {"OrderNo", "CorpName", "CustName", "RecDate", "RecTime", "OrderDate", "SendDate", "CloseFlag",
      "UserID", "Remark", "FileDate", "UpdDate", "TotalAmt", "UPDUserID", "FIBONo", "FIBOMark",
      "FIBOTerm"}},
    {"PM_I",
     {"OrderNo", "CorpName", "CustName", "SendDate", "ListNo", "STKNo", "STKName", "OrderQty",
      "Qty", "Price", "Amt", "Remark", "FileDate", "UpdDate"}},
    {"Bill", {"BillNo",    "CorpName",  "CustName", "Contact",    "ZIP",        "BillAddr1",
              "BillAddr2", "CustNo",    "BillDate", "Detail1",    "Detail2",    "Detail3",
              "Detail4",   "Detail5",   "UserID",   "BillMonthB", "BillMonthE", "DueDate",
              "PayDate",   "PayAmt",    "BarCode1", "BarCode2",   "BarCode3",   "DSChain",
              "DSStore",   "DSDate",    "BillFlag", "Remark",     "FileDate",   "UpdDate",
              "BillType",  "CustTitle", "WSID",     "InvFlag",    "InvNo",      "InvDate"}},
};

std::string Doubled(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out;
}

bool IsTimestamp(const std::string& column) { return column == "FileDate" || column == "UpdDate"; }
bool IsAmount(const std::string& column) {
    return column == "TotalAmt" || column == "PayAmt" || column == "Price" || column == "Amt" ||
           column == "Qty" || column == "OrderQty";
}

class ExportTest : public PgDataTest {
  protected:
    ExportTest() : PgDataTest("vorlund_cs") {}
    void SetUp() override {
        PgDataTest::SetUp();
        std::string ddl;
        for (const auto& [table, columns] : kTables) {
            ddl += "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                   " (RNo serial PRIMARY KEY";
            for (const auto& c : columns) {
                ddl += ", " + c +
                       (IsTimestamp(c) ? " timestamp"
                        : IsAmount(c)  ? " numeric(12,2)"
                                       : " varchar(40)");
            }
            ddl += "); ";
        }
        pg->Psql(ddl, "vorlund_cs");
        folder.params.backupFolder = folder.File("backups");
        fs::create_directories(folder.params.backupFolder);
        folder.params.zuzaDozuConnect = Cs();
    }

    // One row with a key and a file date; every other column NULL.
    void Row(const std::string& table, const std::string& key, const std::string& fileDate,
             const std::string& name = "客戶") {
        const std::string keyColumn = kTables.at(table)[0];
        pg->Psql("INSERT INTO " + table + " (" + keyColumn + ", CustName, FileDate) VALUES ('" +
                     key + "', '" + Doubled(name) + "', '" + fileDate + "')",
                 "vorlund_cs");
    }
    // The lines the export writes for that row: key, name and date; NULL text as '', NULL
    // amounts as 0 and NULL dates as NULL.
    static std::string ValueLine(const std::string& table, const std::string& key,
                                 const std::string& fileDate, const std::string& name = "客戶") {
        std::string line;
        for (const auto& c : kTables.at(table)) {
            if (!line.empty()) line += ",";
            if (c == kTables.at(table)[0]) {
                line += "'" + key + "'";
            } else if (c == "CustName") {
                line += "'" + Doubled(name) + "'";
            } else if (c == "FileDate") {
                line += "'" + fileDate + "'";
            } else {
                line += IsTimestamp(c) ? "NULL" : IsAmount(c) ? "0" : "''";
            }
        }
        return line + "\r\n";
    }
    static std::string Header(const std::string& table) {
        std::string line;
        for (const auto& c : kTables.at(table)) line += (line.empty() ? "" : ",") + UpperText(c);
        return line + "\r\n";
    }
    // The export file's text, with the header lines in upper case: PostgreSQL gives folded
    // (lower-case) column names, SQL Server the names as declared.
    std::string Exported(const std::string& path) const {
        std::string text = ReadBytes(path);
        for (const auto& [table, columns] : kTables) {
            std::string lower;
            for (const auto& c : columns) {
                std::string l;
                for (char ch : c) l += static_cast<char>(std::tolower(ch));
                lower += (lower.empty() ? "" : ",") + l;
            }
            for (size_t at = text.find(lower + "\r\n"); at != std::string::npos;
                 at = text.find(lower + "\r\n", at + 1)) {
                text.replace(at, lower.size(), UpperText(lower));
            }
        }
        return text;
    }
    std::string DayFile(const std::string& digit, const std::string& name) const {
        return folder.params.backupFolder + "/" + digit + "/" + name;
    }
};

// 8 March 2024 is a Friday: the day folder is "5". At 05:59 the business day is still the
// 7th (cut-off 7 March 06:00), at 06:00 it is the 8th. The cut-off has no upper bound, so the
// rows of the 8th before 06:00 are in the file of the 7th.
TEST_F(ExportTest, BusinessDayDecidesFileAndCutOff) {
    Row("ServiceLog", "S1", "2024-03-07 05:59:59");  // before the 7th's cut-off
    Row("ServiceLog", "S2", "2024-03-07 06:00:01");
    Row("ServiceLog", "S3", "2024-03-08 05:30:00");  // the next morning
    Row("ServiceLog", "S4", "2024-03-08 06:00:00");  // exactly at the 8th's cut-off: not after
    Row("ServiceLog", "S5", "2024-03-08 07:15:00");

    folder.clock.Set(2024, 3, 8, 5, 59, 0);
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    EXPECT_EQ(Exported(DayFile("5", "20240307.csv")),
              "TABLECSV_ServiceLog\r\n" + Header("ServiceLog") +
                  ValueLine("ServiceLog", "S2", "2024/03/07 06:00:01") +
                  ValueLine("ServiceLog", "S3", "2024/03/08 05:30:00") +
                  ValueLine("ServiceLog", "S4", "2024/03/08 06:00:00") +
                  ValueLine("ServiceLog", "S5", "2024/03/08 07:15:00"));

    folder.clock.Set(2024, 3, 8, 6, 0, 0);
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    EXPECT_EQ(Exported(DayFile("5", "20240308.csv")),
              "TABLECSV_ServiceLog\r\n" + Header("ServiceLog") +
                  ValueLine("ServiceLog", "S5", "2024/03/08 07:15:00"));
    // The file of the 7th stays as its last run left it.
    EXPECT_THAT(ReadBytes(DayFile("5", "20240307.csv")), HasSubstr("'S3'"));
    EXPECT_EQ(folder.ErrText(), "");
    EXPECT_EQ(folder.LogText(), "");
    EXPECT_EQ(fs::status(DayFile("5", "20240308.csv")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Every hourly run rewrites the whole file: rows are never doubled, and what an earlier run
// wrote that is no longer selected is gone.
TEST_F(ExportTest, EachRunRewritesTheFile) {
    folder.clock.Set(2024, 3, 8, 10, 0, 0);
    fs::create_directories(folder.params.backupFolder + "/5");
    WriteBytes(DayFile("5", "20240308.csv"), "left over from an earlier run\r\n");
    Row("PM_H", "O1", "2024-03-08 09:00:00");
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    folder.clock.Set(2024, 3, 8, 11, 0, 0);
    Row("PM_I", "O1", "2024-03-08 10:30:00");
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    EXPECT_EQ(Exported(DayFile("5", "20240308.csv")),
              "TABLECSV_PM_H\r\n" + Header("PM_H") +
                  ValueLine("PM_H", "O1", "2024/03/08 09:00:00") + "TABLECSV_PM_I\r\n" +
                  Header("PM_I") + ValueLine("PM_I", "O1", "2024/03/08 10:30:00"));
    EXPECT_GT(folder.ui.pumps, 0);  // messages ran once after each deletion
}

TEST_F(ExportTest, OnlyTheBillSection) {
    Row("ServiceLog", "S1", "2024-03-06 12:00:00");
    Row("PM_H", "O1", "2024-03-06 12:00:00");
    Row("PM_I", "O1", "2024-03-07 05:00:00");
    Row("Bill", "B1", "2024-03-07 08:00:00", "O'Neil");
    Row("Bill", "B2", "2024-03-07 09:00:00");
    folder.clock.Set(2024, 3, 7, 12, 0, 0);  // a Thursday
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    EXPECT_EQ(Exported(DayFile("4", "20240307.csv")),
              "TABLECSV_BILL\r\n" + Header("Bill") +
                  ValueLine("Bill", "B1", "2024/03/07 08:00:00", "O'Neil") +
                  ValueLine("Bill", "B2", "2024/03/07 09:00:00"));
}

TEST_F(ExportTest, NoNewRowsGiveAnEmptyFile) {
    Row("Bill", "B1", "2024-03-06 08:00:00");
    folder.clock.Set(2024, 3, 7, 12, 0, 0);
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    EXPECT_TRUE(fs::exists(DayFile("4", "20240307.csv")));
    EXPECT_EQ(ReadBytes(DayFile("4", "20240307.csv")), "");
}

// A server that cannot be reached: the connection's retries, then the line that says so with
// the password masked, and no file created or changed.
TEST_F(ExportTest, UnreachableServerTouchesNoFile) {
    folder.params.zuzaDozuConnect = "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" +
                                    std::to_string(ClosedLoopbackPort()) +
                                    ";DATABASE=ZuzaDozu;UID=cs;PWD=S3cret-Pw;";
    folder.clock.Set(2024, 3, 8, 5, 59, 0);
    fs::create_directories(folder.params.backupFolder + "/5");
    WriteBytes(DayFile("5", "20240307.csv"), "the previous run's rows\r\n");
    EXPECT_FALSE(BackupZuzaDozu(folder.Context()));
    EXPECT_EQ(ReadBytes(DayFile("5", "20240307.csv")), "the previous run's rows\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.params.backupFolder + "/5"),
                            fs::directory_iterator()),
              1);
    const std::string log = folder.LogText();
    const size_t retry3 = log.find("=> Retry count = 3\r\n");
    const size_t line = log.find(
        "=> 無法連接到ZuzaDozu資料庫:DRIVER={PostgreSQL Unicode};"
        "SERVER=127.0.0.1;PORT=");
    ASSERT_NE(retry3, std::string::npos) << log;
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_LT(log.find("=> Retry count = 1\r\n"), retry3);
    EXPECT_LT(retry3, line);
    EXPECT_THAT(log, HasSubstr(";DATABASE=ZuzaDozu;UID=cs;PWD=***;\r\n"));
    EXPECT_THAT(log + folder.ErrText(), Not(HasSubstr("S3cret")));
}

// The classic SQL Server string, when only the server is set: the line shows it as it is.
TEST_F(ExportTest, UnreachableSqlServerByName) {
    folder.params.zuzaDozuConnect.clear();
    folder.params.zuzaDozuServer = "127.0.0.1," + std::to_string(ClosedLoopbackPort());
    folder.clock.Set(2024, 3, 8, 12, 0, 0);
    EXPECT_FALSE(BackupZuzaDozu(folder.Context()));
    EXPECT_THAT(folder.LogText(),
                HasSubstr("=> 無法連接到ZuzaDozu資料庫:" + std::string(kZuzaDozuConnectionPrefix) +
                          folder.params.zuzaDozuServer + "\r\n"));
    EXPECT_FALSE(fs::exists(DayFile("5", "20240308.csv")));
}

// A table the server does not have: the error log says so under the routine's label, the
// sections before stay in the file and the rest of the tables are not exported.
TEST_F(ExportTest, FailingQueryKeepsTheSectionsBefore) {
    Row("ServiceLog", "S1", "2024-03-08 07:00:00");
    Row("Bill", "B1", "2024-03-08 07:00:00");
    pg->Psql("DROP TABLE PM_H", "vorlund_cs");
    folder.clock.Set(2024, 3, 8, 12, 0, 0);
    EXPECT_FALSE(BackupZuzaDozu(folder.Context()));
    EXPECT_EQ(Exported(DayFile("5", "20240308.csv")),
              "TABLECSV_ServiceLog\r\n" + Header("ServiceLog") +
                  ValueLine("ServiceLog", "S1", "2024/03/08 07:00:00"));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (fmVorlund_BackupZuzaDozu)"));
    EXPECT_TRUE(folder.ui.boxes.empty());  // an unattended job: the entry only
}

// The password need not stand in the settings file: the PostgreSQL driver takes it from a
// password file only its owner can read.
TEST_F(ExportTest, PasswordFromAPasswordFile) {
    const std::string pgpass = folder.File("pgpass");
    WriteBytes(pgpass, pg->Host() + ":" + std::to_string(pg->Port()) + ":vorlund_cs:" + pg->User() +
                           ":" + pg->Password() + "\n");
    fs::permissions(pgpass, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    ScopedEnv passFile("PGPASSFILE", pgpass);
    folder.params.zuzaDozuConnect = "DRIVER={PostgreSQL Unicode};SERVER=" + pg->Host() +
                                    ";PORT=" + std::to_string(pg->Port()) +
                                    ";DATABASE=vorlund_cs;UID=" + pg->User() + ";";
    Row("Bill", "B1", "2024-03-08 07:00:00");
    folder.clock.Set(2024, 3, 8, 12, 0, 0);
    ASSERT_TRUE(BackupZuzaDozu(folder.Context()));
    EXPECT_THAT(ReadBytes(DayFile("5", "20240308.csv")), HasSubstr("'B1'"));
}

}  // namespace
}  // namespace vorlund::test
