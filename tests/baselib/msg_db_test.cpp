// The message database: an SQLite file and a real Access file opened through the Jet
// connection string, the prepared lookup and the placeholders.
#include "baselib/msg_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "data/connection.h"
#include "data/data_test_support.h"
#include "support/build_paths.h"
#include "util/settings_store.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

class MsgDbTest : public DataTest {
  protected:
    // The message database is global state, so it is closed after every test.
    void TearDown() override {
        CloseMsgDB();
        DataTest::TearDown();
    }
    // An SQLite message database in the program folder under `name`.
    void MakeMsgDb(const std::string& name) {
        Connection cn;
        cn.Open("DRIVER={SQLite3};DATABASE=" + folder.File(name) + ";");
        cn.Execute("CREATE TABLE Msg (MsgID varchar(30), MsgText varchar(255))");
        // Five rows: texts with placeholders, one with %%1 used twice, a NULL text, and an id that
        // contains a quote.
        cn.Execute(
            "INSERT INTO Msg VALUES (?, ?), (?, ?), (?, ?), (?, ?), (?, ?)",
            {std::string("FileExist"), std::string("檔案 %%1 已存在"), std::string("Two"),
             std::string("%%1 與 %%2 與 %%3"), std::string("Twice"), std::string("%%1-%%1"),
             std::string("Null"), std::monostate{}, std::string("O'Neil"), std::string("quoted")});
    }
};

TEST_F(MsgDbTest, LooksUpTextsInAnSqliteFileNamedInTheSettings) {
    MakeMsgDb("msg.sqlite");
    WriteINI(platform::DefaultEnv(), gIniFile, "PARAM", "RURUZ", "msg.sqlite");
    // The file name from the settings is resolved inside the program folder.
    EXPECT_EQ(MsgDBPath(platform::DefaultEnv()), folder.File("msg.sqlite"));
    ASSERT_TRUE(InitMsgDB(platform::DefaultEnv(), folder.ui));
    EXPECT_EQ(LocalMsg("FileExist", "a.csv"), "檔案 a.csv 已存在");
    // RURUZ given no values returns the stored text with its placeholders unfilled. An unknown id
    // comes back as itself, and a NULL text as "".
    EXPECT_EQ(RURUZ("FileExist"), "檔案 %%1 已存在");
    EXPECT_EQ(LocalMsg("Unknown"), "Unknown");
    EXPECT_EQ(LocalMsg("Null", "x"), "");
    // The lookup is prepared, so an id containing a quote is bound as a value.
    EXPECT_EQ(LocalMsg("O'Neil"), "quoted");
    EXPECT_TRUE(folder.ui.boxes.empty());
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_F(MsgDbTest, PlaceholdersAreFilledInOrderOnly) {
    MakeMsgDb("RURUZ.MDB");  // the default name; the header makes it an SQLite file
    ASSERT_TRUE(InitMsgDB(platform::DefaultEnv(), folder.ui));
    struct Case {
        std::optional<std::string> v1, v2, v3;
        const char* text;
    };
    // A value is filled only when every value before it is given: B alone fills nothing, and A
    // with C fills only %%1. Values go in one after another, so "%%2" placed in %%1 is then
    // replaced by B.
    const Case cases[] = {
        {"A", "B", "C", "A 與 B 與 C"},
        {"A", std::nullopt, "C", "A 與 %%2 與 %%3"},
        {std::nullopt, "B", std::nullopt, "%%1 與 %%2 與 %%3"},  // value 2 needs value 1
        {std::nullopt, "B", "C", "%%1 與 %%2 與 %%3"},
        {"A", "B", std::nullopt, "A 與 B 與 %%3"},
        {"%%2", "B", std::nullopt, "B 與 B 與 %%3"},  // one after the other
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalMsg("Two", c.v1, c.v2, c.v3), c.text);
        EXPECT_EQ(RURUZ("Two", c.v1, c.v2, c.v3), c.text);
    }
    // Each occurrence of a placeholder is filled.
    EXPECT_EQ(LocalMsg("Twice", "x"), "x-x");
}

TEST_F(MsgDbTest, WithoutTheFileInitSaysSoAndLookupsLogQuietly) {
    // Without the file, init shows one box naming the default path. Later lookups return "", log
    // the failure, and add no box.
    ASSERT_FALSE(InitMsgDB(platform::DefaultEnv(), folder.ui));
    ASSERT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_EQ(folder.ui.boxes[0], "Error Open MSGDB:" + folder.File("RURUZ.MDB"));
    EXPECT_EQ(LocalMsg("FileExist"), "");
    EXPECT_EQ(RURUZ("FileExist"), "");
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (LocalMsg)"));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (RURUZ)"));
}

TEST_F(MsgDbTest, AFileWithoutAMsgTableFailsToPrepare) {
    {
        Connection cn;
        cn.Open("DRIVER={SQLite3};DATABASE=" + folder.File("RURUZ.MDB") + ";");
        // The file holds only Other, so preparing the lookup on Msg fails.
        cn.Execute("CREATE TABLE Other (a integer)");
    }
    EXPECT_FALSE(InitMsgDB(platform::DefaultEnv(), folder.ui));
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (InitMsgDB)"));
    EXPECT_EQ(LocalMsg("FileExist"), "");
}

// A real Access file through MDBTools: it opens, but has no Msg table, so every lookup fails
// and is logged without a box.
TEST_F(MsgDbTest, AnAccessFileOpensThroughMdbTools) {
    // The fixture is copied under the default name that InitMsgDB looks for.
    std::filesystem::copy_file(std::string(VORLUND_FIXTURES_DIR) + "/mdb/node-adodb.mdb",
                               folder.File("RURUZ.MDB"));
    ASSERT_TRUE(InitMsgDB(platform::DefaultEnv(), folder.ui));
    EXPECT_EQ(LocalMsg("FileExist"), "");
    EXPECT_THAT(folder.ErrText(), HasSubstr("處理程序: (LocalMsg)"));
    EXPECT_TRUE(folder.ui.boxes.empty());
}

TEST(ReplaceAll, ReplacesEveryHitLeftToRight) {
    // Text that a replacement puts in is not searched again, so "%%1" becomes "%%1x" only once per
    // hit. An empty pattern leaves the string unchanged, and in "%%%1" the match starts at the
    // second character.
    EXPECT_EQ(ReplaceAll("%%1%%1", "%%1", "%%1x"), "%%1x%%1x");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("%%%1", "%%1", "y"), "%y");
}

}  // namespace
}  // namespace vorlund::test
