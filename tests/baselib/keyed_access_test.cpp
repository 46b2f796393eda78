// Keyed reads and deletes and the advisory edit locks, on gCNT against PostgreSQL and SQLite3.
#include "baselib/keyed_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "baselib/gcnt_test_support.h"
#include "baselib/msg_db.h"
#include "shell_base/globals.h"
#include "util/settings_store.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

// Each run, for each driver, recreates items with three rows: 1 O'Neil and 2 Smith with empty
// EditInfo, and 3 Lee with NULL EditInfo. gComputerName and gUserID differ so the tests can tell
// which one a lock writes: locks by number write the computer name, locks by key the user id.
class KeyedAccessTest : public GcntTest {
  protected:
    void SetUp() override {
        GcntTest::SetUp();
        Recreate("items",
                 "RNo integer, name varchar(40), EditInfo varchar(20), EditTime timestamp");
        // The doubled quote is SQL escaping, so the name stored is O'Neil.
        Sql("INSERT INTO items (RNo, name, EditInfo) VALUES (1, 'O''Neil', ''), "
            "(2, 'Smith', ''), (3, 'Lee', NULL)");
        gComputerName = "WS-HERE";
        gUserID = "clerk";
    }
    void TearDown() override {
        // The message database and the globals are reset, so what AMissingRowShowsErrorRNo opens
        // or sets does not reach the next test.
        CloseMsgDB();
        gComputerName.clear();
        gUserID.clear();
        GcntTest::TearDown();
    }
    std::string Holder(int rno) {
        // Reads EditInfo, the column that holds who has a row locked.
        return Scalar("SELECT EditInfo FROM items WHERE RNo = " + std::to_string(rno));
    }
    int Count() { return std::stoi(Scalar("SELECT COUNT(*) FROM items")); }
};

TEST_P(KeyedAccessTest, QueriesFindRowsByKeyAndByNumber) {
    std::unique_ptr<Recordset> rs;
    // The key is passed typed: 2LL for the integer column, std::string for a text column.
    ASSERT_TRUE(QryByKey("items", "RNo", 2LL, rs));
    EXPECT_EQ(rs->Text(rs->FieldIndex("name")), "Smith");
    EXPECT_FALSE(QryByKey("items", "RNo", 9LL, rs));
    ASSERT_TRUE(QryByKey("items", "name", std::string("Lee"), rs));

    ASSERT_TRUE(getRecByRNo("items", 3, rs));
    EXPECT_EQ(rs->Text(rs->FieldIndex("name")), "Lee");
    EXPECT_FALSE(getRecByRNo("items", 4, rs));

    // getRec takes a raw condition. RNo > 1 matches 2 and 3, and excluding Lee leaves only RNo 2.
    ASSERT_TRUE(getRec("items", "RNo > 1 AND name <> 'Lee'", rs));
    EXPECT_EQ(rs->Text(rs->FieldIndex("RNo")), "2");
    // A ? in the condition is bound from the list, so the quote in O'Neil needs no escaping.
    ASSERT_TRUE(getRec("items", "name = ?", rs, {std::string("O'Neil")}));
    EXPECT_FALSE(getRec("items", "RNo > 3", rs));
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_P(KeyedAccessTest, QryByKeyTextFindsONeilAsAValue) {
    std::unique_ptr<Recordset> rs;
    // When &rs is passed the row is handed back; the calls without it only answer whether a row
    // exists.
    ASSERT_TRUE(QryByKeyText("items", "name", "O'Neil", &rs));
    EXPECT_EQ(rs->Text(rs->FieldIndex("RNo")), "1");
    // Compared as a text literal is: blanks at both ends do not count.
    EXPECT_TRUE(QryByKeyText("items", "name", "  O'Neil "));
    // The whole string is compared as one value, so the OR inside it must find no row.
    EXPECT_FALSE(QryByKeyText("items", "name", "O'Neil' OR 'a'='a"));
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_P(KeyedAccessTest, DelByRNoDeletesExactlyOneRow) {
    // Zero and negative record numbers are refused before anything is deleted.
    EXPECT_FALSE(DelByRNo("items", 0));
    EXPECT_FALSE(DelByRNo("items", -3));
    EXPECT_EQ(Count(), 3);
    EXPECT_FALSE(DelByRNo("items", 42));  // runs, deletes nothing
    EXPECT_EQ(folder.ErrText(), "");
    EXPECT_TRUE(DelByRNo("items", 2));
    EXPECT_EQ(Count(), 2);
    // Count goes from 2 to 4 here and back to 2 below: both rows numbered 7 are deleted even
    // though the call answers false.
    Sql("INSERT INTO items (RNo, name) VALUES (7, 'a'), (7, 'b')");
    EXPECT_FALSE(DelByRNo("items", 7));  // two rows went: not exactly one
    EXPECT_EQ(Count(), 2);
}

TEST_P(KeyedAccessTest, DeletesByKeyValueAndCondition) {
    // Like QryByKeyText, DelByKey ignores blanks at both ends, so " O'Neil " deletes the O'Neil
    // row.
    EXPECT_TRUE(DelByKey("items", "name", " O'Neil "));
    EXPECT_EQ(Count(), 2);
    // The raw-value form takes the value as it is: a quote is part of the value, not SQL.
    EXPECT_TRUE(DelByPKey("items", "name", "x' OR 'a'='a"));
    EXPECT_EQ(Count(), 2);
    Connection other;
    other.Open(ConnectionString());
    // other opens the same database, so a delete made through it shows in Count, which reads
    // through gCNT.
    EXPECT_TRUE(DelByPKey("items", "name", "Smith", &other));
    EXPECT_EQ(Count(), 1);
    // A condition that matches no row still answers true, and an empty condition below deletes
    // every row.
    EXPECT_TRUE(DelTable("items", "RNo = ?", nullptr, {9LL}));
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(DelTable("items", "", &other));
    EXPECT_EQ(Count(), 0);
}

TEST_P(KeyedAccessTest, NamesThatAreNotPlainIdentifiersAreRefused) {
    std::unique_ptr<Recordset> rs;
    // Names are checked before any SQL runs: the table keeps its 3 rows and the refusal is logged.
    EXPECT_FALSE(QryByKeyText("items; DROP TABLE items", "name", "x"));
    EXPECT_FALSE(QryByKey("items", "name = name OR 1", 1LL, rs));
    EXPECT_FALSE(DelTable("items --", ""));
    EXPECT_EQ(Count(), 3);
    EXPECT_THAT(folder.ErrText(), HasSubstr("Invalid table name: items; DROP TABLE items"));
    EXPECT_THAT(folder.ErrText(), HasSubstr(Heading("DelTable")));
}

// ---- Every routine on a table that does not exist ------------------------------------------

struct MissingTableCase {
    const char* label;
    // The lambda receives the UiHost because the lock checks take one to show their questions.
    std::function<bool(UiHost&)> call;  // true when the routine answered its failure value
};

class MissingTable : public KeyedAccessTest {};

TEST_P(MissingTable, EveryRoutineLogsItsLabelAndFails) {
    const MissingTableCase cases[] = {
        {"QryByKey",
         [](UiHost&) {
             std::unique_ptr<Recordset> rs;
             return !QryByKey("no_such", "RNo", 1LL, rs);
         }},
        {"QryByKeyText", [](UiHost&) { return !QryByKeyText("no_such", "name", "x"); }},
        {"getRec",
         [](UiHost&) {
             std::unique_ptr<Recordset> rs;
             return !getRec("no_such", "RNo = 1", rs);
         }},
        {"getRecByRNo",
         [](UiHost&) {
             std::unique_ptr<Recordset> rs;
             return !getRecByRNo("no_such", 1, rs);
         }},
        {"DelByKey", [](UiHost&) { return !DelByKey("no_such", "name", "x"); }},
        {"DelByPKey", [](UiHost&) { return !DelByPKey("no_such", "name", "x"); }},
        {"DelByRNo", [](UiHost&) { return !DelByRNo("no_such", 1); }},
        {"DelTable", [](UiHost&) { return !DelTable("no_such", ""); }},
        {"TXChkLock", [](UiHost& ui) { return !TXChkLock(ui, "no_such", 1); }},
        {"TXUnLock", [](UiHost&) { return !TXUnLock("no_such", 1); }},
        {"TXChkLockByKey",
         [](UiHost& ui) {
             return !TXChkLockByKey(ui, "no_such", {{"RNo", 1LL}});
         }},
        {"TXUnLockByKEY",
         [](UiHost&) {
             return !TXUnLockByKEY("no_such", {{"RNo", 1LL}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each routine must add exactly one box, counted from the number already there.
        const size_t boxesBefore = folder.ui.boxes.size();
        EXPECT_TRUE(c.call(folder.ui));
        EXPECT_THAT(folder.ErrText(), HasSubstr(Heading(c.label)));
        ASSERT_EQ(folder.ui.boxes.size(), boxesBefore + 1);  // ErrLog shows its box
        EXPECT_THAT(folder.ui.boxes.back(), HasSubstr(Heading(c.label)));
    }
    // A missing table never leads to a question.
    EXPECT_TRUE(folder.ui.questions.empty());
}

// ---- Locks by record number ------------------------------------------------------------------

TEST_P(KeyedAccessTest, AFreeRowIsLockedWithoutAQuestion) {
    for (int rno : {1, 3}) {  // EditInfo empty, and NULL
        EXPECT_TRUE(TXChkLock(folder.ui, "items", rno));
        EXPECT_EQ(Holder(rno), "WS-HERE");
        // Locking also stamps EditTime, so it must no longer read "<null>".
        EXPECT_NE(Scalar("SELECT EditTime FROM items WHERE RNo = " + std::to_string(rno)),
                  "<null>");
    }
    EXPECT_TRUE(folder.ui.questions.empty());
    EXPECT_TRUE(folder.ui.boxes.empty());
    // Unlocking sets EditInfo back to an empty string, not NULL.
    EXPECT_TRUE(TXUnLock("items", 1));
    EXPECT_EQ(Holder(1), "");
}

TEST_P(KeyedAccessTest, ALockOfAnotherWorkstationIsTakenOverOnlyOnYes) {
    // Row 2 is held by another workstation at a fixed time; the question shows that time with
    // slashes as date separators.
    Sql("UPDATE items SET EditInfo = 'WS-OTHER', EditTime = '2024-05-07 08:09:10' "
        "WHERE RNo = 2");
    // Answers are scripted: No keeps the other holder and makes the call answer false.
    folder.ui.answers = {BoxAnswer::No};
    EXPECT_FALSE(TXChkLock(folder.ui, "items", 2));
    EXPECT_EQ(Holder(2), "WS-OTHER");
    ASSERT_EQ(folder.ui.questions.size(), 1u);
    EXPECT_EQ(folder.ui.questions[0],
              "<TXChkLOCK>\n本筆記錄已被工作站(WS-OTHER)鎖定編輯\n    鎖定時間:2024/05/07 "
              "08:09:10\n    是否要繼續執行作業?");

    folder.ui.answers = {BoxAnswer::Yes};
    EXPECT_TRUE(TXChkLock(folder.ui, "items", 2));
    EXPECT_EQ(Holder(2), "WS-HERE");
}

TEST_P(KeyedAccessTest, AMissingRowShowsErrorRNo) {
    EXPECT_FALSE(TXChkLock(folder.ui, "items", 99));
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_EQ(folder.ui.boxes[0], "ErrorRNo");  // no message database: the identifier

    // With a message database the text comes from there.
    const std::string file = folder.File("RURUZ.db");
    {
        Connection make;
        make.Open("DRIVER={SQLite3};DATABASE=" + file + ";");
        make.Execute("CREATE TABLE Msg (MsgID varchar(30), MsgText varchar(255))");
        make.Execute("INSERT INTO Msg VALUES ('ErrorRNo', '找不到這筆記錄')");
    }
    // The setting points RURUZ at the new file; once InitMsgDB opens it, the text for ErrorRNo
    // comes from the Msg table.
    WriteINI(platform::DefaultEnv(), gIniFile, "PARAM", "RURUZ", "RURUZ.db");
    ASSERT_TRUE(InitMsgDB(platform::DefaultEnv(), folder.ui));
    EXPECT_FALSE(TXChkLock(folder.ui, "items", 99));
    ASSERT_EQ(folder.ui.boxes.size(), 2u);
    EXPECT_EQ(folder.ui.boxes[1], "找不到這筆記錄");
    EXPECT_TRUE(folder.ui.questions.empty());
}

// ---- Locks by key --------------------------------------------------------------------------

TEST_P(KeyedAccessTest, ByKeyLocksTheRowOfTheKeyUnderTheUserId) {
    // Locking by key writes gUserID, "clerk", and only on the row matching the key.
    const KeyCondition oneil{{"name", std::string("O'Neil")}};
    EXPECT_TRUE(TXChkLockByKey(folder.ui, "items", oneil));
    EXPECT_EQ(Holder(1), "clerk");
    EXPECT_EQ(Holder(2), "");

    Sql("UPDATE items SET EditInfo = 'boss', EditTime = '2024-05-07 08:09:10' WHERE RNo = 2");
    // This key has two columns, and both must match row 2.
    const KeyCondition smith{{"RNo", 2LL}, {"name", std::string("Smith")}};
    folder.ui.answers = {BoxAnswer::No};
    EXPECT_FALSE(TXChkLockByKey(folder.ui, "items", smith));
    ASSERT_EQ(folder.ui.questions.size(), 1u);
    EXPECT_EQ(folder.ui.questions[0],
              "<TXChkLOCKByKey>\nUSERIDboss\nEDITTIME2024/05/07 08:09:10\nConfirmEXEC?");
    folder.ui.answers = {BoxAnswer::Yes};
    EXPECT_TRUE(TXChkLockByKey(folder.ui, "items", smith));
    EXPECT_EQ(Holder(2), "clerk");

    // Unlocking by key clears only the row of that key; row 2 stays held by "clerk".
    EXPECT_TRUE(TXUnLockByKEY("items", oneil));
    EXPECT_EQ(Holder(1), "");
    EXPECT_EQ(Holder(2), "clerk");
}

TEST_P(KeyedAccessTest, ByKeyWithoutARowOrWithoutAKey) {
    // A key with no row shows an ErrorKey box and logs nothing.
    EXPECT_FALSE(TXChkLockByKey(folder.ui, "items", {{"name", std::string("Nobody")}}));
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_EQ(folder.ui.boxes[0], "ErrorKey");
    EXPECT_EQ(folder.ErrText(), "");

    // An empty key and a column name with parentheses both answer false, and both are logged.
    EXPECT_FALSE(TXChkLockByKey(folder.ui, "items", {}));
    EXPECT_FALSE(TXUnLockByKEY("items", {{"name) OR (1=1", 1LL}}));
    EXPECT_THAT(folder.ErrText(), HasSubstr(Heading("TXChkLockByKey")));
    EXPECT_THAT(folder.ErrText(), HasSubstr("Invalid column name"));
}

// Each test runs once against PostgreSQL and once against SQLite3.
INSTANTIATE_TEST_SUITE_P(Drivers, KeyedAccessTest, ::testing::Values(Db::Postgres, Db::Sqlite));
INSTANTIATE_TEST_SUITE_P(Drivers, MissingTable, ::testing::Values(Db::Postgres, Db::Sqlite));

// ---- Plain identifiers ----------------------------------------------------------------------

TEST(PlainIdentifier, AcceptsNamesAndQualifiedNamesOnly) {
    // A name may be qualified with up to three parts.
    for (const char* good : {"items", "_x1", "dbo.items", "db.dbo.items", "xxPARAM"}) {
        EXPECT_TRUE(IsPlainIdentifier(good)) << good;
    }
    // Refused: empty names, a leading digit or dot, blanks, empty or fourth parts, punctuation,
    // quoting, and non-ASCII letters.
    for (const char* bad : {"", "1abc", "a b", "a.", ".a", "a..b", "a.b.c.d", "a;b", "a-b", "\"a\"",
                            "[a]", "a'", "表"}) {
        EXPECT_FALSE(IsPlainIdentifier(bad)) << bad;
    }
}

}  // namespace
}  // namespace vorlund::test
