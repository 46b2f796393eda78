// The parameter and code tables on gCNT, against PostgreSQL and SQLite3.
#include "baselib/param_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "baselib/gcnt_test_support.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

class ParamTablesTest : public GcntTest {
  protected:
    void SetUp() override {
        GcntTest::SetUp();
        Recreate("xxPARAM",
                 "ParamID varchar(30), ParamValue varchar(255), FileDate timestamp, "
                 "UpdDate timestamp");
        Recreate("xxCODE",
                 "CodeType varchar(10), Code varchar(10), Dscp varchar(40), Remark varchar(40)");
        Sql("INSERT INTO xxCODE VALUES ('PAY', '01', '現金', '收現'), ('PAY', '02', '信用卡', "
            "NULL)");
    }
    std::string Param(const std::string& column, const std::string& id) {
        return Scalar("SELECT " + column + " FROM xxPARAM WHERE ParamID = '" + id + "'");
    }
};

TEST_P(ParamTablesTest, SetParamValueAddsThenChanges) {
    EXPECT_TRUE(SetParamValue("BackupDays", "7"));
    EXPECT_EQ(Param("ParamValue", "BackupDays"), "7");
    EXPECT_NE(Param("FileDate", "BackupDays"), "<null>");
    EXPECT_EQ(Param("UpdDate", "BackupDays"), "<null>");

    EXPECT_TRUE(SetParamValue("BackupDays", "14"));
    EXPECT_EQ(Param("ParamValue", "BackupDays"), "14");
    EXPECT_NE(Param("UpdDate", "BackupDays"), "<null>");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM xxPARAM"), "1");
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_P(ParamTablesTest, AQuoteInAValueIsStoredIntact) {
    EXPECT_TRUE(SetParamValue("Owner", "O'Neil"));
    EXPECT_EQ(ParamValue("Owner"), "O'Neil");
    EXPECT_TRUE(SetParamValue("Owner", "D'Arcy'; DELETE FROM xxPARAM; --"));
    EXPECT_EQ(ParamValue("Owner"), "D'Arcy'; DELETE FROM xxPARAM; --");
}

TEST_P(ParamTablesTest, AnEmptyValueIsARowButNotAValue) {
    Sql("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('Empty', ''), ('Null', NULL), "
        "('Set', 'yes')");
    std::string value = "untouched";
    EXPECT_FALSE(getParamValue("Empty", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(ParamValue("Empty"), "");
    EXPECT_FALSE(getParamValue("Null", value));
    EXPECT_EQ(ParamValue("Null"), "");
    value = "untouched";
    EXPECT_FALSE(getParamValue("Missing", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(ParamValue("Missing"), "");
    EXPECT_TRUE(getParamValue("Set", value));
    EXPECT_EQ(value, "yes");
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_P(ParamTablesTest, LetterCaseIsIgnoredOnlyOnPostgres) {
    Sql("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('MAILHOST', 'mx')");
    std::string value;
    EXPECT_EQ(getParamValue("mailhost", value), OnPostgres());
    std::string dscp, remark;
    EXPECT_EQ(getCodeDscp("pay", "01", dscp), OnPostgres());
    // getCodeRemark has no upper-case variant anywhere (SQLite compares text by case too).
    EXPECT_EQ(getCodeRemark("pay", "01"), "");
    EXPECT_EQ(getCodeRemark("PAY", "01"), "收現");
}

TEST_P(ParamTablesTest, CodeDescriptionsAndRemarks) {
    std::string dscp, remark = "untouched";
    EXPECT_TRUE(getCodeDscp("PAY", "01", dscp, &remark));
    EXPECT_EQ(dscp, "現金");
    EXPECT_EQ(remark, "收現");
    EXPECT_TRUE(getCodeDscp("PAY", "02", dscp, &remark));
    EXPECT_EQ(dscp, "信用卡");
    EXPECT_EQ(remark, "");
    EXPECT_TRUE(getCodeDscp("PAY", "02", dscp));
    EXPECT_FALSE(getCodeDscp("PAY", "09", dscp));
    EXPECT_EQ(getCodeRemark("PAY", "02"), "");
    EXPECT_EQ(getCodeRemark("PAY", "09"), "");
}

TEST_P(ParamTablesTest, MissingTablesLogEachRoutine) {
    Sql("DROP TABLE xxPARAM");
    Sql("DROP TABLE xxCODE");
    std::string value, dscp;
    EXPECT_EQ(ParamValue("a"), "");
    EXPECT_FALSE(SetParamValue("a", "b"));
    EXPECT_FALSE(getCodeDscp("a", "b", dscp));
    EXPECT_EQ(getCodeRemark("a", "b"), "");
    EXPECT_EQ(folder.ui.boxes.size(), 4u);
    EXPECT_FALSE(getParamValue("a", value));  // quiet: no box
    EXPECT_EQ(folder.ui.boxes.size(), 4u);
    for (const char* label :
         {"ParamValue", "SetParamValue", "getCodeDscp", "getCodeRemark", "getParamValue"}) {
        EXPECT_THAT(folder.ErrText(), HasSubstr(Heading(label))) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, ParamTablesTest, ::testing::Values(Db::Postgres, Db::Sqlite));

}  // namespace
}  // namespace vorlund::test
