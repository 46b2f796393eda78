// The scheduler's health duties over real backups: the overdue alarm, the catch-up run and the
// free-space warning, with the real PostgreSQL engine against a real cluster and the fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/scheduler.h"
#include "backup/free_space.h"
#include "backup/overdue.h"
#include "backup/pg_backup.h"
#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "support/pg_cluster.h"
#include "support/program_folder.h"
#include "support/small_file_system.h"
#include "support/test_settings.h"
#include "util/process.h"

namespace vorlund {
namespace {
namespace fs = std::filesystem;

constexpr const char* kLogin = "vorlund_sched";
constexpr const char* kPassword = "Sched-Pw-5";

class HealthScheduleTest : public ::testing::Test {
  protected:
    HealthScheduleTest() : scheduler(folder.Context(), list) {}

    void SetUp() override {
        pg = &test::PgCluster::Shared();
        pg->CreateRole(kLogin, kPassword);
        pg->CreateDatabase("sched_shop");
        pg->Psql(
            "CREATE TABLE items (id int PRIMARY KEY);"
            "INSERT INTO items SELECT generate_series(1, 20);"
            "GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
                std::string(kLogin) + ";",
            "sched_shop");
        JobParams& p = folder.params;
        p.pgDumpPath = pg->BinDir() + "/pg_dump";
        p.pgHost = pg->Host();
        p.pgPort = std::to_string(pg->Port());
        p.backupFolder = folder.File("bak");
        p.backupTime = "05:00";
        fs::create_directory(p.backupFolder);
        scheduler.RegisterEngine(kTypePgsql, BackupPostgres);
        list.Append(BackupEntry{kTypePgsql, "sched_shop", kLogin,
                                ScramblePassword(test::CurrentSettings(), kPassword)});
        folder.clock.Set(2026, 3, 2, 4, 59, 0);
    }

    size_t RowsWith(const std::string& text) const {
        size_t n = 0;
        for (const auto& row : folder.ui.rows) n += row.find(text) != std::string::npos;
        return n;
    }
    size_t VerifiedRecords() const {
        size_t n = 0;
        for (const auto& r : ReadRunRecords(platform::DefaultEnv(), RunRecordPath(folder.Path())))
            n += r.verification == "verified";
        return n;
    }
    // Ticks once an hour for `hours` hours.
    void HourlyTicks(int hours) {
        for (int i = 0; i < hours; ++i) {
            folder.clock.Advance(3600);
            scheduler.Timer1Timer();
        }
    }

    test::ProgramFolder folder;
    BackupList list;
    Scheduler scheduler;
    test::PgCluster* pg = nullptr;
};

TEST_F(HealthScheduleTest, OverdueRowAppearsOnceWhenTheLastVerifiedBackupIsTooOld) {
    const std::string overdue = "sched_shop(PGSQL)," + OverdueText(26);
    folder.clock.Set(2026, 3, 2, 5, 0, 0);
    scheduler.Timer1Timer();  // the daily run at the backup minute
    ASSERT_EQ(VerifiedRecords(), 1u);
    folder.params.backupTime.clear();  // no further daily runs while the clock moves on

    scheduler.CheckOverdue();  // the start-up's check
    HourlyTicks(26);           // 26 hours after the backup: not yet overdue
    EXPECT_EQ(RowsWith(overdue), 0u);
    HourlyTicks(1);  // 27 hours
    EXPECT_EQ(RowsWith(overdue), 1u);
    HourlyTicks(5);
    scheduler.CheckOverdue();  // a restart of the program does not repeat it
    EXPECT_EQ(RowsWith(overdue), 1u);

    // A verified backup clears it; once that one is too old the alarm comes back once.
    scheduler.RunDailyBackup();
    ASSERT_EQ(VerifiedRecords(), 2u);
    HourlyTicks(26);
    EXPECT_EQ(RowsWith(overdue), 1u);
    HourlyTicks(2);
    EXPECT_EQ(RowsWith(overdue), 2u);
}

TEST_F(HealthScheduleTest, EntryNeverBackedUpIsOverdueCountedFromTheFirstCheck) {
    folder.params.backupTime.clear();
    folder.params.overdueHours = 3;
    scheduler.CheckOverdue();
    HourlyTicks(3);
    EXPECT_EQ(RowsWith(OverdueText(3)), 0u);
    HourlyTicks(1);
    EXPECT_EQ(RowsWith("sched_shop(PGSQL)," + OverdueText(3)), 1u);
}

// When an entry without a verified backup was first seen is kept on disk: a restarted program
// (a daily reboot, cron's --run-now) still finds it overdue "OverdueHours" after it was first
// listed, or after its first failed run.
TEST_F(HealthScheduleTest, NeverVerifiedEntryIsOverdueAcrossRestarts) {
    folder.params.backupTime.clear();
    folder.params.overdueHours = 3;
    scheduler.CheckOverdue();  // first listed now
    folder.clock.Advance(4 * 3600);
    Scheduler restarted(folder.Context(), list);
    restarted.CheckOverdue();
    EXPECT_EQ(RowsWith("sched_shop(PGSQL)," + OverdueText(3)), 1u);

    // Another entry whose only run failed five hours ago is overdue at its first check.
    fs::remove(folder.File(kFirstSeenFile));
    list.Append(BackupEntry{kTypePgsql, "sched_gone", kLogin,
                            ScramblePassword(test::CurrentSettings(), kPassword)});
    RunRecord failed;
    failed.start = RunRecordTime(folder.clock.Now().PlusSeconds(-5 * 3600));
    failed.end = failed.start;
    failed.type = kTypePgsql;
    failed.name = "sched_gone";
    failed.result = "failed";
    AppendRunRecord(platform::DefaultEnv(), RunRecordPath(folder.Path()), failed);
    Scheduler again(folder.Context(), list);
    again.CheckOverdue();
    EXPECT_EQ(RowsWith("sched_gone(PGSQL)," + OverdueText(3)), 1u);
}

TEST_F(HealthScheduleTest, StartAfterTheBackupMinuteCatchesUpOnceADay) {
    folder.clock.Set(2026, 3, 2, 8, 0, 0);
    scheduler.Timer1Timer();  // the first tick after a start at 08:00
    EXPECT_EQ(VerifiedRecords(), 1u);
    EXPECT_EQ(RowsWith(kMsgCatchUp), 1u);
    HourlyTicks(3);
    EXPECT_EQ(VerifiedRecords(), 1u);

    // A second start the same day finds today's run in the record and runs nothing.
    Scheduler again(folder.Context(), list);
    again.RegisterEngine(kTypePgsql, BackupPostgres);
    again.Timer1Timer();
    HourlyTicks(1);
    EXPECT_EQ(VerifiedRecords(), 1u);
    EXPECT_EQ(RowsWith(kMsgCatchUp), 1u);

    // The next day the regular run at 05:00 happens; no catch-up follows it.
    folder.clock.Set(2026, 3, 3, 4, 59, 59);
    again.Timer1Timer();
    folder.clock.Set(2026, 3, 3, 5, 0, 0);
    again.Timer1Timer();
    folder.clock.Set(2026, 3, 3, 5, 1, 0);
    again.Timer1Timer();
    EXPECT_EQ(VerifiedRecords(), 2u);
    EXPECT_EQ(RowsWith(kMsgCatchUp), 1u);
}

TEST_F(HealthScheduleTest, ClockJumpingOverTheBackupMinuteCatchesUp) {
    folder.clock.Set(2026, 3, 2, 4, 58, 0);
    scheduler.Timer1Timer();
    folder.clock.Set(2026, 3, 2, 5, 30, 0);  // suspended over the backup minute
    scheduler.Timer1Timer();
    scheduler.Timer1Timer();
    EXPECT_EQ(VerifiedRecords(), 1u);
    EXPECT_EQ(RowsWith(kMsgCatchUp), 1u);
}

TEST_F(HealthScheduleTest, CatchUpOffRunsOnlyAtTheBackupMinute) {
    folder.params.catchUp = false;
    folder.clock.Set(2026, 3, 2, 8, 0, 0);
    scheduler.Timer1Timer();
    EXPECT_EQ(VerifiedRecords(), 0u);
    EXPECT_EQ(RowsWith(kMsgCatchUp), 0u);
}

using test::SmallFileSystem;

TEST_F(HealthScheduleTest, FolderWithLessThanTwiceThePreviousBackupFreeIsReportedAndTried) {
    pg->Psql(
        "CREATE TABLE filler AS SELECT g, md5(g::text) || md5((g * 7)::text) AS t "
        "FROM generate_series(1, 3000) g;"
        "GRANT SELECT ON filler TO " +
            std::string(kLogin) + ";",
        "sched_shop");
    scheduler.RunDailyBackup();  // on a roomy disk: no warning
    ASSERT_EQ(VerifiedRecords(), 1u);
    const auto records = ReadRunRecords(platform::DefaultEnv(), RunRecordPath(folder.Path()));
    const std::uintmax_t previous = PreviousBackupSize(records, kTypePgsql, "sched_shop");
    ASSERT_GT(previous, 40u * 1024u);
    EXPECT_EQ(RowsWith(kMsgLowSpace), 0u);

    // A backup folder with room for the new file, but not for twice the previous one.
    const std::string small = folder.File("small");
    SmallFileSystem tmpfs(small, static_cast<int>(previous * 3 / 2 / 1024) + 4);
    if (!tmpfs.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    folder.params.backupFolder = small;
    scheduler.RunDailyBackup();
    EXPECT_EQ(RowsWith("sched_shop(PGSQL)," + std::string(kMsgLowSpace) + small), 1u);
    // The backup was still tried: the run left its record.
    EXPECT_EQ(ReadRunRecords(platform::DefaultEnv(), RunRecordPath(folder.Path())).size(), 2u);
}

}  // namespace
}  // namespace vorlund
