// Each entry's size history: the choice of its verified backups, the usual size and the drop
// against it, the table of --history; and the real program (--run-now against a real cluster)
// after most rows of a source were deleted between runs.
#include "backup/size_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "support/alert_sinks.h"
#include "support/build_paths.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vorlund {
namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// The result follows the verification: "verified" and "drill" both give "done", and anything else
// gives "failed".
RunRecord Record(const std::string& type, const std::string& name, const std::string& start,
                 const std::string& end, std::uintmax_t size,
                 const std::string& verification = "verified") {
    RunRecord r;
    r.start = start;
    r.end = end;
    r.type = type;
    r.name = name;
    r.result = verification == "verified" || verification == "drill" ? "done" : "failed";
    r.size = size;
    r.verification = verification;
    return r;
}

// Point i is dated day i+1 of January 2026, zero-padded below day 10 (i = 0 gives 2026-01-01, i =
// 9 gives 2026-01-10), so the strings sort in index order. Every point lasts 10 seconds.
std::vector<SizePoint> Points(const std::vector<std::uintmax_t>& sizes) {
    std::vector<SizePoint> points;
    for (size_t i = 0; i < sizes.size(); ++i)
        points.push_back(
            {"2026-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "T05:00:00",
             sizes[i], 10});
    return points;
}

TEST(VerifiedSizesTest, OnlyTheEntrysVerifiedBackupsOldestFirstWithTheirDurations) {
    const std::vector<RunRecord> records = {
        Record("PGSQL", "shop", "2026-01-03T05:00:00", "2026-01-03T05:01:30", 300),
        Record("PGSQL", "shop", "2026-01-01T05:00:00", "2026-01-01T05:00:10", 100),
        Record("PGSQL", "shop", "2026-01-02T05:00:00", "2026-01-02T05:00:05", 0, "not verified"),
        Record("PGSQL", "shop", "2026-01-04T05:00:00", "2026-01-04T05:09:00", 300, "drill"),
        Record("PGSQL", "Shop", "2026-01-04T05:00:00", "2026-01-04T05:00:01", 999),
        Record("MSSQL", "shop", "2026-01-04T05:00:00", "2026-01-04T05:00:01", 999),
        Record("PGSQL", "shop", "2026-01-05T05:00:00", "bad time", 500),
    };
    // Three records qualify, sorted by start. The not-verified one, the drill, the one named Shop
    // and the MSSQL one are left out, so type and name must match exactly and a drill does not
    // count. A duration is end minus start, e.g. 05:01:30 − 05:00:00 = 90 s.
    const std::vector<SizePoint> all = VerifiedSizes(records, "PGSQL", "shop");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].size, 100u);
    EXPECT_EQ(all[0].seconds, 10);
    EXPECT_EQ(all[1].size, 300u);
    EXPECT_EQ(all[1].seconds, 90);
    EXPECT_EQ(all[2].size, 500u);  // kept, with no duration to show
    EXPECT_EQ(all[2].seconds, 0);

    // A limit of 2 keeps the newest two points, still oldest first, so the 100-byte backup drops
    // out.
    const std::vector<SizePoint> newest = VerifiedSizes(records, "PGSQL", "shop", 2);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].size, 300u);
    EXPECT_EQ(newest[1].size, 500u);
}

TEST(SizeDropTest, NewSizeAgainstTheMedianOfUpToSevenEarlierBackups) {
    struct Case {
        const char* what;
        std::vector<std::uintmax_t> before;
        std::uintmax_t size;
        int percent;
        std::optional<std::uintmax_t> usual;  // the median shown, when a drop is reported
    } cases[] = {
        {"two earlier backups judge nothing", {1000, 1000}, 1, 50, std::nullopt},
        {"three do", {1000, 1000, 1000}, 499, 50, 1000},
        {"exactly at the share is no drop", {1000, 1000, 1000}, 500, 50, std::nullopt},
        {"the median, not the mean: one huge backup does not count",
         {100, 100, 100000},
         60,
         50,
         std::nullopt},
        {"odd count: the middle one", {900, 100, 1000}, 449, 50, 900},
        {"even count: the mean of the middle two", {100, 200, 300, 400}, 124, 50, 250},
        {"only the newest seven: older large ones are forgotten",
         {9000, 9000, 9000, 100, 100, 100, 100, 100, 100, 100},
         60,
         50,
         std::nullopt},
        {"a higher percentage is stricter", {1000, 1000, 1000}, 899, 90, 1000},
        {"zero percent never reports", {1000, 1000, 1000}, 0, 0, std::nullopt},
        {"growth is never a drop", {1000, 1000, 1000}, 5000, 50, std::nullopt},
        {"sizes near the top of the range do not overflow",
         {UINTMAX_MAX, UINTMAX_MAX, UINTMAX_MAX, UINTMAX_MAX},
         UINTMAX_MAX / 4,
         50,
         UINTMAX_MAX},
    };
    // {900, 100, 1000} sorts to 100, 900, 1000, giving a median of 900, and 449 is below half of
    // that (450). {100, 200, 300, 400} has median (200 + 300) / 2 = 250, and 124 < 125. 500
    // against 1000 at 50% is equal, not below, so nothing is reported. Four UINTMAX_MAX values
    // must be averaged without their sum overflowing.
    for (const Case& c : cases) {
        const std::optional<std::string> text =
            SizeDropText("PGSQL", "shop", c.size, Points(c.before), c.percent);
        ASSERT_EQ(text.has_value(), c.usual.has_value()) << c.what;
        if (!text) continue;
        // The message starts with kMsgSizeDrop and names the entry, the new size and the median.
        // Each number has a space on both sides, so that 1000 cannot match inside 10000.
        EXPECT_EQ(text->rfind(kMsgSizeDrop, 0), 0u) << c.what;
        EXPECT_THAT(*text, HasSubstr("PGSQL shop")) << c.what;
        EXPECT_THAT(*text, HasSubstr(" " + std::to_string(c.size) + " ")) << c.what;
        EXPECT_THAT(*text, HasSubstr(" " + std::to_string(*c.usual) + " ")) << c.what;
    }
}

TEST(SizeHistoryTableTest, ShowsTheNewestThirtyAndMarksDropsJudgedWithEarlierOnes) {
    // Of forty 1000-byte points, only the newest thirty (indices 10 to 39) appear below a header.
    // Index 10 is marked because its seven earlier points (3 to 9) are all 1000 and 10 < 500.
    // Index 39 compares 400 with 1000. Later rows have one 10 among their seven, which leaves the
    // median at 1000.
    std::vector<std::uintmax_t> sizes(40, 1000);
    sizes[2] = 10;   // judged on two earlier points only: not marked (and not shown)
    sizes[10] = 10;  // the first shown: judged with the points before it, which are not shown
    sizes[39] = 400;
    std::ostringstream out;
    PrintSizeHistory(Points(sizes), 50, out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + kSizeHistoryShown);
    EXPECT_THAT(lines[0], HasSubstr("bytes"));
    EXPECT_THAT(lines[1], HasSubstr("10"));
    EXPECT_THAT(lines[1], HasSubstr("< 50% of 1000"));
    EXPECT_THAT(lines.back(), HasSubstr("400"));
    EXPECT_THAT(lines.back(), HasSubstr("< 50% of 1000"));
    for (size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_THAT(lines[i], Not(HasSubstr("<")));
}

// ---- The real program ---------------------------------------------------------------------

constexpr const char* kLogin = "vorlund_sizes";
constexpr const char* kPassword = "Sizes-Pw-5";

class SizeDropProgramTest : public test::PgProgramTest {
  protected:
    SizeDropProgramTest() : PgProgramTest(kLogin, kPassword) {}
    // Runs the built program's --history for one entry against this fixture's home folder and
    // captures its output in a file.
    test::ProgramResult History(const std::string& type, const std::string& name) const {
        return test::RunCapturing({VORLUND_EXECUTABLE, "--home", home, "--history", type, name},
                                  dir.File("history.out"));
    }
};

TEST_F(SizeDropProgramTest, MostRowsDeletedBetweenRunsIsReportedAndTheBackupKept) {
    SampleDb("sizes_shop", 20000);
    ListDatabase("sizes_shop");
    test::HttpListenerFake http;
    Param("AlertWebhook", http.Url());
    // Three good runs give the three verified backups that the drop check needs before it judges.
    // None of these runs may raise the message or call the webhook.
    for (int run = 0; run < 3; ++run) {
        const test::ProgramResult r = Run("--run-now");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    EXPECT_THAT(LogText(), Not(HasSubstr(kMsgSizeDrop)));
    EXPECT_TRUE(http.Requests().empty());

    // Removing every item above id 1000 of the 20000 makes the next dump much smaller than the
    // three before it. The run still succeeds, and the webhook receives exactly one size-drop
    // request.
    pg->Psql("DELETE FROM items WHERE id > 1000;", "sizes_shop");
    const test::ProgramResult r = Run("--run-now");
    // The backup is good and kept: only the source is suspect.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("PGSQL\tsizes_shop\tdone\t"));
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr(std::string(kMsgSizeDrop) + "PGSQL sizes_shop 本次 "));
    // The log names the median of the three earlier backups.
    EXPECT_THAT(log, HasSubstr("前 3 次中位數"));
    ASSERT_EQ(http.Requests().size(), 1u);
    EXPECT_THAT(http.Requests()[0].body, HasSubstr("\"result\":\"size drop\""));
    EXPECT_THAT(http.Requests()[0].body, HasSubstr("\"name\":\"sizes_shop\""));

    // The type in any case; one line per verified backup, the last one marked.
    const test::ProgramResult history = History("pgsql", "sizes_shop");
    EXPECT_EQ(history.status, 0) << history.out;
    std::vector<std::string> rows;
    std::istringstream in(history.out);
    // Only lines starting with the year are data rows. There are four verified backups: the newest
    // is marked, and the third, having only two earlier ones, is left plain.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("20", 0) == 0) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << history.out;
    EXPECT_THAT(rows.back(), HasSubstr("< 50% of "));
    EXPECT_THAT(rows[2], Not(HasSubstr("<")));

    // An entry with no verified backup makes --history exit with 1 and a message naming it.
    const test::ProgramResult none = History("PGSQL", "other_db");
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.out, HasSubstr("no verified backup of PGSQL other_db"));
}

}  // namespace
}  // namespace vorlund
