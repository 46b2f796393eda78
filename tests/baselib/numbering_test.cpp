// Document numbers per series and the next record number, on gCNT against PostgreSQL and
// SQLite3; two connections in two threads draw from one series at once.
#include "baselib/numbering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "baselib/gcnt_test_support.h"

namespace vorlund::test {
namespace {

using ::testing::HasSubstr;

TEST(NoText, HyphenAndThreeDigitsUpTo999ThenFourDigits) {
    struct Case {
        long number;
        const char* text;
    };
    for (const Case& c :
         {Case{1, "PO-001"}, Case{5, "PO-005"}, Case{42, "PO-042"}, Case{999, "PO-999"},
          Case{1000, "PO1000"}, Case{1001, "PO1001"}, Case{12345, "PO12345"}}) {
        EXPECT_EQ(NoText("PO", c.number), c.text) << c.number;
    }
    EXPECT_EQ(NoText("", 7), "-007");
}

class NumberingTest : public GcntTest {
  protected:
    void SetUp() override {
        GcntTest::SetUp();
        Recreate("xxNO",
                 "NoType varchar(10), NoCode varchar(10), NoBy varchar(10), NoNext integer, "
                 "FileDate timestamp, UpdDate timestamp");
        Recreate("orders", "RNo integer, memo varchar(10)");
    }
    std::string Series(const std::string& column, const std::string& noBy) {
        return Scalar("SELECT " + column + " FROM xxNO WHERE NoBy = '" + noBy + "'");
    }
};

TEST_P(NumberingTest, ANewSeriesStartsAtOne) {
    long number = 0;
    std::string text;
    ASSERT_TRUE(getNextNo(folder.clock, "SO", "A", "S24", number, &text));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(text, "S24-001");
    EXPECT_EQ(Series("NoNext", "S24"), "2");
    EXPECT_EQ(Series("FileDate", "S24"), "2022/03/05 10:20:00");  // the local clock
    EXPECT_EQ(Series("UpdDate", "S24"), "2022/03/05 10:20:00");

    folder.clock.Advance(60);
    ASSERT_TRUE(getNextNo(folder.clock, "SO", "A", "S24", number));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(Series("NoNext", "S24"), "3");
    EXPECT_EQ(Series("FileDate", "S24"), "2022/03/05 10:20:00");
    EXPECT_EQ(Series("UpdDate", "S24"), "2022/03/05 10:21:00");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM xxNO"), "1");

    // Another key part is another series.
    ASSERT_TRUE(getNextNo(folder.clock, "PO", "A", "S24", number, &text));
    EXPECT_EQ(text, "S24-001");
    EXPECT_EQ(folder.ErrText(), "");
}

TEST_P(NumberingTest, ASeriesAt1000DropsTheHyphen) {
    Sql("INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext) VALUES ('SO', 'A', 'K', 1000)");
    long number = 0;
    std::string text;
    ASSERT_TRUE(getNextNo(folder.clock, "SO", "A", "K", number, &text));
    EXPECT_EQ(number, 1000);
    EXPECT_EQ(text, "K1000");
    EXPECT_EQ(Series("NoNext", "K"), "1001");
}

TEST_P(NumberingTest, FailuresAreLoggedAndLeaveNoTransactionOpen) {
    Sql("INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext) VALUES ('SO', 'A', 'N', NULL)");
    long number = -1;
    EXPECT_FALSE(getNextNo(folder.clock, "SO", "A", "N", number));
    EXPECT_THAT(folder.ErrText(), HasSubstr(Heading("getNextNo")));
    EXPECT_EQ(folder.ui.boxes.size(), 1u);
    EXPECT_FALSE(gCNT->InTransaction());

    Sql("DROP TABLE xxNO");
    EXPECT_FALSE(getNextNo(folder.clock, "SO", "A", "X", number));
    EXPECT_EQ(folder.ui.boxes.size(), 2u);
    // The connection is usable again: nothing was left locked or half-done.
    Recreate("xxNO",
             "NoType varchar(10), NoCode varchar(10), NoBy varchar(10), NoNext integer, "
             "FileDate timestamp, UpdDate timestamp");
    ASSERT_TRUE(getNextNo(folder.clock, "SO", "A", "X", number));
    EXPECT_EQ(number, 1);
}

TEST_P(NumberingTest, TwoConnectionsInTwoThreadsNeverShareANumber) {
    constexpr int kEach = 40;
    Connection first, second;
    first.Open(ConnectionString());
    second.Open(ConnectionString());
    std::vector<long> got[2];
    bool ok[2] = {true, true};
    auto draw = [&](Connection* cn, int who) {
        for (int i = 0; i < kEach; ++i) {
            long number = 0;
            if (!getNextNo(*cn, folder.clock, "SO", "MT", "T", number)) {
                ok[who] = false;
                return;
            }
            got[who].push_back(number);
        }
    };
    // Both start on a series that does not exist yet, so they also race to create it.
    std::thread a(draw, &first, 0);
    std::thread b(draw, &second, 1);
    a.join();
    b.join();
    ASSERT_TRUE(ok[0] && ok[1]) << folder.ErrText();
    std::vector<long> all = got[0];
    all.insert(all.end(), got[1].begin(), got[1].end());
    std::sort(all.begin(), all.end());
    std::vector<long> expected(2 * kEach);
    for (int i = 0; i < 2 * kEach; ++i) expected[i] = i + 1;
    EXPECT_EQ(all, expected);  // none twice, none skipped
    // Each connection saw its own numbers rise.
    for (const auto& mine : got) EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    EXPECT_EQ(Series("NoNext", "T"), std::to_string(2 * kEach + 1));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM xxNO"), "1");
}

TEST_P(NumberingTest, GetNextRNoIsTheHighestPlusOne) {
    EXPECT_EQ(GetNextRNo("orders"), 0);  // no rows: the maximum is NULL
    Sql("INSERT INTO orders (RNo) VALUES (3), (17), (5)");
    EXPECT_EQ(GetNextRNo("orders"), 18);
    EXPECT_EQ(GetNextRNo("no_such"), 0);
    EXPECT_EQ(GetNextRNo("orders; DROP TABLE orders"), 0);
    EXPECT_EQ(GetNextRNo("orders"), 18);
    EXPECT_EQ(folder.ErrText(), "");  // failures are not logged
}

// Record numbers past 2^31 (and past 2^53, where a double rounds) come back exactly; a number
// past 64 bits is the failure value 0, never a wrapped or negative one.
TEST_P(NumberingTest, GetNextRNoHolds64BitNumbers) {
    Recreate("wide", "RNo bigint, memo varchar(10)");
    struct Case {
        const char* highest;
        std::int64_t next;
    } cases[] = {
        {"2147483647", 2147483648LL},
        {"4294967296", 4294967297LL},
        {"9007199254740993", 9007199254740994LL},
        {"9223372036854775806", 9223372036854775807LL},
        {"9223372036854775807", 0},  // the next number does not fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highest);
        Sql("DELETE FROM wide");
        Sql(std::string("INSERT INTO wide (RNo) VALUES (") + c.highest + ")");
        EXPECT_EQ(GetNextRNo("wide"), c.next);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, NumberingTest, ::testing::Values(Db::Postgres, Db::Sqlite));

}  // namespace
}  // namespace vorlund::test
