// Each entry's health as the window shows it, from run records and the clock alone.
#include "backup/entry_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlund {
namespace {

// Record builds a run whose start and end are the same moment, so the run takes no time. The
// result follows the verification: "verified" gives "done", and any other text gives "failed". The
// times are given as "2026-03-04T05:00:12" and the rows show them as "2026/03/04 05:00:12".
RunRecord Record(const std::string& type, const std::string& name, const std::string& end,
                 const std::string& verification, std::uintmax_t size) {
    RunRecord r;
    r.type = type;
    r.name = name;
    r.start = end;
    r.end = end;
    r.result = verification == "verified" ? "done" : "failed";
    r.verification = verification;
    r.size = size;
    return r;
}

// HealthCase holds one list entry, its records and the row it should give. Empty lastVerified and
// size mean that no verified backup counted.
struct HealthCase {
    const char* label;
    OverdueAlarm::Entry entry;
    std::vector<RunRecord> records;
    std::string lastVerified;
    std::string size;
    bool overdue;
};

// "Now" is 2026-03-04 12:00:00 and the limit 26 hours: the line lies at 2026-03-03 10:00:00.
class EntryHealthCases : public ::testing::TestWithParam<HealthCase> {};

// With a single entry in the list, exactly one row comes back. Its type and name are the entry
// pair's first and second.
TEST_P(EntryHealthCases, RowShowsNewestVerifiedBackupAndOverdueFlag) {
    const HealthCase& c = GetParam();
    const LocalTime now = LocalTime::Make(2026, 3, 4, 12, 0, 0);
    const auto rows = EntryHealth({c.entry}, c.records, now, 26);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, c.entry.first);
    EXPECT_EQ(rows[0].name, c.entry.second);
    EXPECT_EQ(rows[0].lastVerified, c.lastVerified);
    EXPECT_EQ(rows[0].sizeText, c.size);
    EXPECT_EQ(rows[0].overdue, c.overdue);
}

INSTANTIATE_TEST_SUITE_P(
    Records, EntryHealthCases,
    ::testing::Values(
        HealthCase{"NeverBackedUpIsNotYetOverdue", {"PGSQL", "shop"}, {}, "", "", false},
        HealthCase{"VerifiedRecently",
                   {"PGSQL", "shop"},
                   {Record("PGSQL", "shop", "2026-03-04T05:00:12", "verified", 2048)},
                   "2026/03/04 05:00:12",
                   "2.0 KB",
                   false},
        HealthCase{"VerifiedExactlyAtTheLimitIsNotYetOverdue",
                   {"PGSQL", "shop"},
                   {Record("PGSQL", "shop", "2026-03-03T10:00:00", "verified", 10)},
                   "2026/03/03 10:00:00",
                   "10 B",
                   false},
        HealthCase{"VerifiedOneSecondTooLongAgo",
                   {"PGSQL", "shop"},
                   {Record("PGSQL", "shop", "2026-03-03T09:59:59", "verified", 10)},
                   "2026/03/03 09:59:59",
                   "10 B",
                   true},
        // A failed or unverified run since does not hide when the last good backup was, nor
        // does it count as one.
        HealthCase{"FailedNewestButOlderVerified",
                   {"MSSQL", "SHOP"},
                   {Record("MSSQL", "SHOP", "2026-03-01T05:00:00", "verified", 5u << 20),
                    Record("MSSQL", "SHOP", "2026-03-04T05:00:00", "not verified", 1)},
                   "2026/03/01 05:00:00",
                   "5.0 MB",
                   true},
        // Records are read oldest first, but the newest end counts wherever it stands.
        HealthCase{"NewestVerifiedWinsWhateverTheOrder",
                   {"MDB", "/data/shop.mdb"},
                   {Record("MDB", "/data/shop.mdb", "2026-03-04T05:00:00", "verified", 3000),
                    Record("MDB", "/data/shop.mdb", "2026-02-01T05:00:00", "verified", 1)},
                   "2026/03/04 05:00:00",
                   "2.9 KB",
                   false},
        // PostgreSQL names are case-sensitive: "SHOP"'s backups are not "shop"'s.
        HealthCase{"NameCaseMatters",
                   {"PGSQL", "shop"},
                   {Record("PGSQL", "SHOP", "2026-03-04T05:00:00", "verified", 1)},
                   "",
                   "",
                   false},
        HealthCase{"OtherTypeSameNameDoesNotCount",
                   {"PGSQL", "shop"},
                   {Record("MSSQL", "shop", "2026-03-04T05:00:00", "verified", 1)},
                   "",
                   "",
                   false},
        // A record whose time cannot be read tells nothing about when the backup was.
        HealthCase{"UnreadableTimeCountsAsNone",
                   {"PGSQL", "shop"},
                   {Record("PGSQL", "shop", "garbage", "verified", 1)},
                   "",
                   "",
                   false}),
    [](const auto& info) { return std::string(info.param.label); });

// firstSeen stands in for a backup time when an entry has none. The entry was seen at 2026-03-03
// 09:00, which is 27 hours before now. That is over a 26-hour limit, so the entry is overdue. At a
// 27-hour limit it lies exactly on the line, and like a backup at the limit it is not yet overdue.
TEST(EntryHealthTest, EntryNeverBackedUpCountsFromWhenTheAlarmFirstSawIt) {
    const OverdueAlarm::Entry shop{"PGSQL", "shop"};
    const LocalTime now = LocalTime::Make(2026, 3, 4, 12, 0, 0);
    std::map<OverdueAlarm::Entry, LocalTime> firstSeen{
        {shop, LocalTime::Make(2026, 3, 3, 9, 0, 0)}};
    EXPECT_TRUE(EntryHealth({shop}, {}, now, 26, firstSeen)[0].overdue);
    EXPECT_FALSE(EntryHealth({shop}, {}, now, 27, firstSeen)[0].overdue);
}

// Rows keep the list's order, not the records' order. "new" ended 7 hours before now and is fine.
// "old" (March 1) and "older" (February 1) are past 26 hours, so OverdueCount is 2.
TEST(EntryHealthTest, RowsFollowTheListOrderAndCountTheOverdue) {
    const LocalTime now = LocalTime::Make(2026, 3, 4, 12, 0, 0);
    const std::vector<RunRecord> records = {
        Record("PGSQL", "old", "2026-03-01T05:00:00", "verified", 1),
        Record("PGSQL", "new", "2026-03-04T05:00:00", "verified", 1),
        Record("PGSQL", "older", "2026-02-01T05:00:00", "verified", 1)};
    const auto rows =
        EntryHealth({{"PGSQL", "older"}, {"PGSQL", "new"}, {"PGSQL", "old"}}, records, now, 26);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "older");
    EXPECT_EQ(rows[1].name, "new");
    EXPECT_EQ(rows[2].name, "old");
    EXPECT_EQ(OverdueCount(rows), 2u);
}

// Drill starts from Record with verification "drill" and size 0. It then sets result from done,
// because Record would mark any non-"verified" run as failed. reason holds the drill's failure
// text.
RunRecord Drill(const std::string& name, const std::string& end, bool done,
                const std::string& reason = "") {
    RunRecord r = Record("PGSQL", name, end, "drill", 0);
    r.result = done ? "done" : "failed";
    r.reason = reason;
    return r;
}

// The drill columns show the newest drill, never a backup; a drill neither counts as a verified
// backup nor hides one.
TEST(EntryHealthTest, LastDrillResultTimeAndReason) {
    const LocalTime now = LocalTime::Make(2026, 3, 4, 12, 0, 0);
    const RunRecord backup = Record("PGSQL", "shop", "2026-03-04T05:00:00", "verified", 10);
    // Empty strings mean a blank column. In the cases with only drills, lastVerified stays blank
    // even when a drill is done, so a drill never counts as a verified backup.
    struct Case {
        const char* label;
        std::vector<RunRecord> records;
        const char* result;
        const char* time;
        const char* reason;
        const char* lastVerified;
    } cases[] = {
        {"never drilled", {backup}, "", "", "", "2026/03/04 05:00:00"},
        {"clean",
         {backup, Drill("shop", "2026-03-04T06:00:00", true)},
         kDrillResultDone,
         "2026/03/04 06:00:00",
         "",
         "2026/03/04 05:00:00"},
        {"failed after a clean one",
         {Drill("shop", "2026-03-01T06:00:00", true),
          Drill("shop", "2026-03-04T06:00:00", false, "public.items: source 3, restored 2")},
         kDrillResultFailed,
         "2026/03/04 06:00:00",
         "public.items: source 3, restored 2",
         ""},
        {"newest wins whatever the order",
         {Drill("shop", "2026-03-04T06:00:00", true), Drill("shop", "2026-03-01T06:00:00", false)},
         kDrillResultDone,
         "2026/03/04 06:00:00",
         "",
         ""},
        {"another entry's drill", {Drill("other", "2026-03-04T06:00:00", false)}, "", "", "", ""},
    };
    // SCOPED_TRACE names the failing case. DrillFailed must be true exactly when the result column
    // is kDrillResultFailed, so both a blank result and a done result give false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto rows = EntryHealth({{"PGSQL", "shop"}}, c.records, now, 26);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].drillResult, c.result);
        EXPECT_EQ(rows[0].drillTime, c.time);
        EXPECT_EQ(rows[0].drillReason, c.reason);
        EXPECT_EQ(rows[0].DrillFailed(), std::string(c.result) == kDrillResultFailed);
        EXPECT_EQ(rows[0].lastVerified, c.lastVerified);
    }
}

// The cases show steps of 1024 and one decimal from KB upward. 1536 bytes is 1.5 KB. 1048575 bytes
// is 1023.999 KB; it rounds to 1024.0 and so moves up to "1.0 MB".
TEST(EntryHealthTest, ReadableSizeUnits) {
    const std::pair<std::uintmax_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1.0 MB"},  // rounds up into the next unit, never "1024.0 KB"
        {1024 * 1024, "1.0 MB"},
        {std::uintmax_t(3) << 30, "3.0 GB"},
        {std::uintmax_t(5) << 40, "5.0 TB"},
    };
    // Each byte count is checked on its own, and the count is printed with any failure.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(ReadableSize(bytes), text) << bytes;
}

}  // namespace
}  // namespace vorlund
