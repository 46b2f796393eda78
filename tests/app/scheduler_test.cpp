#include "app/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "backup/overdue.h"
#include "backup/pg_backup.h"
#include "backup/pg_drill.h"
#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "jobs/customer_support_export.h"
#include "jobs/source_copy.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "shell_base/run_log.h"
#include "support/program_folder.h"
#include "support/test_settings.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct Call {
    std::string what, name, login, password;
    bool operator==(const Call&) const = default;
};

class SchedulerTest : public ::testing::Test {
  protected:
    SchedulerTest() : scheduler(folder.Context(), list) {
        params.backupTime = "05:00";
        scheduler.reboot = [this] {
            calls.push_back({"reboot"});
            return rebootWorks;
        };
        scheduler.customerSupportExport = [this] {
            calls.push_back({"export"});
            folder.clock.Advance(exportSeconds);
        };
        scheduler.sourceCopy = [this] { calls.push_back({"source"}); };
        scheduler.ensureBackupFolders = [this] { calls.push_back({"folders"}); };
        RegisterPgsqlEngine(scheduler);
        scheduler.RegisterEngine(kTypeMssql, [this](const JobContext&, const BackupRequest& r) {
            calls.push_back({"MSSQL", r.name, r.login, r.password});
            return BackupOutcome{r.type, r.name, BackupResult::Failed, true};
        });
    }

    // A PGSQL engine that notes its call and succeeds.
    void RegisterPgsqlEngine(Scheduler& s) {
        s.RegisterEngine(kTypePgsql, [this](const JobContext&, const BackupRequest& r) {
            calls.push_back({"PGSQL", r.name, r.login, r.password});
            return BackupOutcome{r.type, r.name, BackupResult::Done, true};
        });
    }
    void At(int h, int m, int s, int day = 5) { folder.clock.Set(2022, 3, day, h, m, s); }
    void TickAt(int h, int m, int s, int day = 5) {
        At(h, m, s, day);
        scheduler.Timer1Timer();
    }
    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (auto& c : calls) n += c.what == what;
        return n;
    }
    void AddEntry(const std::string& type, const std::string& name, const std::string& login,
                  const std::string& password) {
        list.Append(
            BackupEntry{type, name, login, ScramblePassword(test::CurrentSettings(), password)});
    }

    test::ProgramFolder folder;
    JobParams& params = folder.params;
    BackupList list;
    Scheduler scheduler;
    std::vector<Call> calls;
    long long exportSeconds = 0;
    bool rebootWorks = true;
};

TEST_F(SchedulerTest, DailyRunHappensOncePerBackupMinute) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    TickAt(4, 59, 59);
    EXPECT_EQ(Count("PGSQL"), 0u);
    TickAt(5, 0, 0);
    EXPECT_EQ(Count("PGSQL"), 1u);
    EXPECT_TRUE(scheduler.mRanThisMinute);
    TickAt(5, 0, 30);  // a ten-second run is over; the same minute runs nothing
    EXPECT_EQ(Count("PGSQL"), 1u);
    TickAt(5, 1, 0);
    EXPECT_FALSE(scheduler.mRanThisMinute);
    EXPECT_EQ(Count("PGSQL"), 1u);
    TickAt(5, 0, 0, 6);  // the next day's backup minute runs again
    EXPECT_EQ(Count("PGSQL"), 2u);
    EXPECT_EQ(scheduler.clockText, "05:00:00");
}

// One daily run per calendar day whatever the clock does: set back over the backup time (a time
// server's step, the end of summer time) it starts no second run, which would turn the day's
// backup into "_OLD" and lose the week-old generation; the next day runs as usual.
TEST_F(SchedulerTest, ClockSetBackOverTheBackupTimeStartsNoSecondRun) {
    struct Tick {
        int h, m, s, day;
    };
    struct Case {
        const char* what;
        std::vector<Tick> ticks;
        size_t runs;
    };
    const Case cases[] = {
        {"stepped back by a time server",
         {{5, 0, 0, 5}, {5, 10, 0, 5}, {4, 55, 0, 5}, {4, 59, 59, 5}, {5, 0, 0, 5}, {5, 1, 0, 5}},
         1},
        {"end of summer time", {{5, 0, 0, 5}, {5, 59, 59, 5}, {5, 0, 0, 5}, {5, 0, 30, 5}}, 1},
        {"the next day", {{5, 0, 0, 5}, {5, 1, 0, 5}, {5, 0, 0, 6}}, 2},
    };
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder.File("runs.jsonl"));
        Scheduler fresh(folder.Context(), list);
        RegisterPgsqlEngine(fresh);
        calls.clear();
        for (const Tick& t : c.ticks) {
            At(t.h, t.m, t.s, t.day);
            fresh.Timer1Timer();
        }
        EXPECT_EQ(Count("PGSQL"), c.runs);
    }
}

// A copy started again within the backup minute (a restart of the service) finds the day's run
// in the run record and does not repeat it.
TEST_F(SchedulerTest, RestartWithinTheBackupMinuteDoesNotRunTheDayAgain) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    TickAt(5, 0, 0);
    ASSERT_EQ(Count("PGSQL"), 1u);
    Scheduler restarted(folder.Context(), list);
    RegisterPgsqlEngine(restarted);
    At(5, 0, 30);
    restarted.Timer1Timer();
    EXPECT_EQ(Count("PGSQL"), 1u);
}

TEST_F(SchedulerTest, EmptyBackupTimeSwitchesOffRunAndRebootButNotTheExport) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    params.backupTime.clear();
    params.rebootTime = "05:00";
    params.sideJobsOn = true;
    TickAt(5, 0, 0);
    EXPECT_EQ(Count("PGSQL"), 0u);
    EXPECT_EQ(Count("reboot"), 0u);
    EXPECT_EQ(Count("export"), 1u);
    EXPECT_TRUE(scheduler.tickOn);
}

// The tick that asks for the restart starts no backup; the restart is asked for once a day,
// and a restart that did not happen is said where the operator looks.
TEST_F(SchedulerTest, RebootOnceADayAndNoBackupInItsTick) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    params.rebootTime = "05:00";
    rebootWorks = false;
    TickAt(5, 0, 0);
    EXPECT_EQ(Count("reboot"), 1u);
    EXPECT_EQ(Count("PGSQL"), 0u);
    EXPECT_EQ(folder.log.Rows().Rows()[0].msg, kMsgRebootFailed);
    TickAt(5, 0, 1);  // still up: the backup of the minute runs, no second restart
    EXPECT_EQ(Count("reboot"), 1u);
    EXPECT_EQ(Count("PGSQL"), 1u);
    folder.clock.Set(2022, 3, 6, 5, 0, 0);  // the next day
    scheduler.Timer1Timer();
    EXPECT_EQ(Count("reboot"), 2u);
}

TEST_F(SchedulerTest, HourlyExportFollowsTheHourAcrossAPause) {
    params.sideJobsOn = true;
    params.backupTime = "23:59";
    scheduler.CmdStartClick();
    TickAt(10, 20, 0);
    EXPECT_EQ(Count("export"), 1u);
    EXPECT_EQ(scheduler.mLastCSHour, "10");
    TickAt(10, 30, 0);
    scheduler.CmdStopClick();  // paused 10:30–10:40: no ticks
    scheduler.CmdStartClick();
    TickAt(10, 40, 0);
    EXPECT_EQ(Count("export"), 1u);
    TickAt(11, 0, 0);
    EXPECT_EQ(Count("export"), 2u);
    EXPECT_THAT(folder.LogText(), HasSubstr("開始進行ZuzaDozu的備份"));
}

TEST_F(SchedulerTest, ExportRunningPastTheFullHourCountsForTheNewHour) {
    params.sideJobsOn = true;
    params.backupTime = "23:59";
    exportSeconds = 7;
    TickAt(10, 59, 58);  // ends 11:00:05
    EXPECT_EQ(scheduler.mLastCSHour, "11");
    exportSeconds = 0;
    TickAt(11, 0, 6);
    EXPECT_EQ(Count("export"), 1u);
}

TEST_F(SchedulerTest, EmptyListWritesStartLineOnlyAndSkipsSourceCopy) {
    params.sideJobsOn = true;
    TickAt(5, 0, 0);
    EXPECT_THAT(folder.LogText(), HasSubstr("=> Start Backup...\r\n"));
    EXPECT_EQ(Count("folders"), 0u);
    EXPECT_EQ(Count("source"), 0u);
    EXPECT_THAT(folder.LogText(), Not(HasSubstr("Source")));
}

// With a "LogPath" folder the scheduler's own lines go to the same file as the grid's lines.
TEST_F(SchedulerTest, WithALogFolderTheRunLinesAndTheGridLinesShareOneFile) {
    test::TempDir logs;
    folder.SetParam("LogPath", logs.Str());
    params.sideJobsOn = true;
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    scheduler.RegisterEngine(kTypePgsql, [](const JobContext& ctx, const BackupRequest& r) {
        ctx.log.WriteFGLog("資料庫備份", r.type, r.name, "備份完成");
        return BackupOutcome{r.type, r.name, BackupResult::Done, true};
    });
    TickAt(5, 0, 0);
    const std::string log = platform::FromAnsi(test::ReadBytes(logs.File("vorlund.LOG")));
    for (const char* line :
         {"開始進行ZuzaDozu的備份", "Start Backup...", "資料庫備份,shop(PGSQL),備份完成",
          "開始進行Source備份", "Source備份完成"}) {
        EXPECT_THAT(log, HasSubstr(std::string("=> ") + line + "\r\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(gLogFile));
}

TEST_F(SchedulerTest, EntriesRunInListOrderUnknownTypesSkippedPasswordsUnscrambled) {
    params.sideJobsOn = true;
    AddEntry(kTypePgsql, "shop", "bdgj", "s3cret,\"x");
    AddEntry("ORACLE", "other", "sa", "pw");
    AddEntry(kTypeMssql, "ZEL", "sa", "");
    TickAt(5, 0, 0);
    EXPECT_THAT(calls, ElementsAre(Call{"export"}, Call{"folders"},
                                   Call{"PGSQL", "shop", "bdgj", "s3cret,\"x"},
                                   Call{"MSSQL", "ZEL", "sa", ""}, Call{"source"}));
    const std::string log = folder.LogText();
    EXPECT_LT(log.find("開始進行Source備份"), log.find("Source備份完成"));
}

TEST_F(SchedulerTest, DailyRunDisablesWindowAndTimerThenExitStepsRestoreThem) {
    bool enabledDuringRun = true, timerDuringRun = true;
    scheduler.RegisterEngine(kTypePgsql, [&](const JobContext&, const BackupRequest& r) {
        enabledDuringRun = folder.ui.windowEnabled;
        timerDuringRun = scheduler.tickOn;
        EXPECT_TRUE(folder.ui.busyPointer);
        EXPECT_EQ(scheduler.tickIntervalMs, 0);
        return BackupOutcome{r.type, r.name};
    });
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    TickAt(5, 0, 0);
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_FALSE(timerDuringRun);
    EXPECT_TRUE(folder.ui.windowEnabled);
    EXPECT_FALSE(folder.ui.busyPointer);
    EXPECT_TRUE(scheduler.tickOn);
    EXPECT_EQ(scheduler.tickIntervalMs, kTickIntervalMs);
}

TEST_F(SchedulerTest, FailingEngineDoesNotStopTheRun) {
    scheduler.RegisterEngine(kTypeMssql,
                             [](const JobContext&, const BackupRequest&) -> BackupOutcome {
                                 throw RunError(kErrFileNotFound, "boom");
                             });
    AddEntry(kTypeMssql, "A", "sa", "");
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    TickAt(5, 0, 0);
    EXPECT_EQ(Count("PGSQL"), 1u);
    EXPECT_TRUE(scheduler.tickOn);
}

// A step of the tick that fails (an engine that throws, a hook of the window or the alerts) is
// skipped: the run goes on, the exit steps put the window and the timer back, and each failure
// leaves a quiet entry under the tick's label and the step's name.
TEST_F(SchedulerTest, FailingStepsAreSkippedAndLeaveAQuietTrace) {
    scheduler.RegisterEngine(kTypeMssql,
                             [](const JobContext&, const BackupRequest&) -> BackupOutcome {
                                 throw RunError(kErrFileNotFound, "engine gone");
                             });
    scheduler.ensureBackupFolders = [] { throw RunError(kErrPathNotFound, "no folders"); };
    scheduler.onEntryDone = [](const BackupOutcome&) {
        throw RunError(kErrInvalidArgument, "window gone");
    };
    scheduler.onRunDone = [](const std::vector<BackupOutcome>&) {
        throw RunError(kErrInvalidArgument, "alerts gone");
    };
    AddEntry(kTypeMssql, "A", "sa", "");
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    TickAt(5, 0, 0);
    EXPECT_EQ(Count("PGSQL"), 1u);
    EXPECT_TRUE(scheduler.tickOn);
    EXPECT_EQ(scheduler.tickIntervalMs, kTickIntervalMs);
    EXPECT_TRUE(folder.ui.windowEnabled);
    EXPECT_FALSE(folder.ui.busyPointer);
    const std::string err = folder.ErrText();
    for (const char* entry : {"(fmVorlund_Timer1_Timer:BackupFolders)", "     no folders",
                              "(fmVorlund_Timer1_Timer:Entry)", "     engine gone",
                              "(fmVorlund_Timer1_Timer:EntryDone)", "     window gone",
                              "(fmVorlund_Timer1_Timer:RunDone)", "     alerts gone"}) {
        EXPECT_THAT(err, HasSubstr(entry));
    }
    EXPECT_TRUE(folder.ui.boxes.empty());
}

TEST_F(SchedulerTest, ManualStartDisarmsTheAutoStart) {
    scheduler.ArmAutoStart();
    EXPECT_TRUE(scheduler.autoStartArmed);
    EXPECT_EQ(scheduler.autoStartDelayMs, kAutoStartDelayMs);
    scheduler.CmdStartClick();
    EXPECT_FALSE(scheduler.autoStartArmed);
    EXPECT_EQ(scheduler.autoStartDelayMs, 0);
    EXPECT_TRUE(scheduler.tickOn);
    EXPECT_FALSE(scheduler.startOffered);
    EXPECT_TRUE(scheduler.pauseOffered);
    size_t starts = folder.log.Rows().Count();
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(folder.log.Rows().Rows()[0].kind, "作業啟動");
}

TEST_F(SchedulerTest, AutoStartStartsOnceAndPauseStops) {
    scheduler.ArmAutoStart();
    scheduler.TimerStartTimer();
    EXPECT_TRUE(scheduler.tickOn);
    EXPECT_FALSE(scheduler.autoStartArmed);
    scheduler.CmdStopClick();
    EXPECT_FALSE(scheduler.tickOn);
    EXPECT_TRUE(scheduler.startOffered);
    EXPECT_FALSE(scheduler.pauseOffered);
    EXPECT_EQ(folder.log.Rows().Rows()[0].kind, "作業暫停");
    EXPECT_THAT(folder.LogText(), HasSubstr("=> 作業啟動\r\n"));
}

TEST_F(SchedulerTest, RunDailyBackupReportsWhichEntriesCompleted) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    AddEntry(kTypeMssql, "ZEL", "sa", "");
    AddEntry("XYZ", "odd", "", "");
    auto outcomes = scheduler.RunDailyBackup();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].result, BackupResult::Done);
    EXPECT_EQ(outcomes[1].result, BackupResult::Failed);
    EXPECT_EQ(outcomes[2].result, BackupResult::NoEngine);
    EXPECT_EQ(outcomes[2].name, "odd");
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// With the side jobs on but without their settings, nothing claims work that does not happen:
// the export is not started (one line for the whole program run says why), and the copy is
// not started or reported finished (one line per daily run says why).
TEST_F(SchedulerTest, SideJobsWithoutSettingsSayItOnceAndClaimNothing) {
    params.sideJobsOn = true;
    scheduler.customerSupportConfigured = [] { return false; };
    scheduler.sourceCopyConfigured = [] { return false; };
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    for (int hour : {3, 4, 5, 6}) TickAt(hour, 0, 0);
    At(5, 0, 0);
    scheduler.RunDailyBackup();
    EXPECT_EQ(Count("export"), 0u);
    EXPECT_EQ(Count("source"), 0u);
    EXPECT_EQ(Count("PGSQL"), 2u);
    const std::string log = folder.LogText();
    EXPECT_EQ(Occurrences(log, kMsgZuzaDozuNotConfigured), 1u) << log;
    EXPECT_EQ(Occurrences(log, kMsgSourceCopyNotConfigured), 2u) << log;
    EXPECT_THAT(log, Not(HasSubstr("開始進行ZuzaDozu的備份")));
    EXPECT_THAT(log, Not(HasSubstr("開始進行Source備份")));
    EXPECT_THAT(log, Not(HasSubstr("Source備份完成")));
    EXPECT_EQ(scheduler.mLastCSHour, "06");
}

// Once configured (the application's checks say so), both run as before.
TEST_F(SchedulerTest, ConfiguredSideJobsRun) {
    params.sideJobsOn = true;
    scheduler.customerSupportConfigured = [] { return true; };
    scheduler.sourceCopyConfigured = [] { return true; };
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    TickAt(5, 0, 0);
    EXPECT_EQ(Count("export"), 1u);
    EXPECT_EQ(Count("source"), 1u);
    EXPECT_THAT(folder.LogText(), Not(HasSubstr(kMsgZuzaDozuNotConfigured)));
    EXPECT_THAT(folder.LogText(), HasSubstr("Source備份完成"));
}

// The hooks see every entry as it ends (with how long it took by the run's clock), then the
// whole run once; a hook that throws changes no result and stops nothing.
TEST_F(SchedulerTest, HooksSeeEachEntryWithItsDurationThenTheRun) {
    scheduler.RegisterEngine(kTypeMssql, [this](const JobContext&, const BackupRequest& r) {
        folder.clock.Advance(42);
        return BackupOutcome{r.type, r.name, BackupResult::Failed, true};
    });
    AddEntry(kTypeMssql, "ZEL", "sa", "");
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    AddEntry("XYZ", "odd", "", "");
    std::vector<std::string> seen;
    scheduler.onEntryDone = [&](const BackupOutcome& o) {
        seen.push_back(o.name + ":" + std::to_string(o.seconds));
        throw RunError(kErrFileNotFound, "hook failed");
    };
    size_t runs = 0;
    scheduler.onRunDone = [&](const std::vector<BackupOutcome>& all) {
        ++runs;
        EXPECT_EQ(all.size(), 3u);
        throw RunError(kErrFileNotFound, "hook failed");
    };
    const auto outcomes = scheduler.RunDailyBackup();
    EXPECT_THAT(seen, ElementsAre("ZEL:42", "shop:0", "odd:0"));
    EXPECT_EQ(runs, 1u);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].seconds, 42);
    EXPECT_EQ(outcomes[1].result, BackupResult::Done);
}

// The drill follows the daily run only on the "DrillDay" weekday (2022-03-05 is a Saturday,
// 6), once that day; it drills the PGSQL entries only and records each drill. Here no entry has
// a verified backup, so each drill fails without touching a server.
TEST_F(SchedulerTest, DrillFollowsTheDailyRunOnItsWeekdayOnly) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    AddEntry(kTypeMssql, "ZEL", "sa", "");
    std::vector<BackupOutcome> drilled;
    scheduler.onDrillDone = [&](const BackupOutcome& o) { drilled.push_back(o); };
    struct Case {
        int drillDay;
        size_t drills;
    } cases[] = {{0, 0}, {5, 0}, {7, 0}, {6, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drillDay);
        drilled.clear();
        // Each case is a day of its own for the daily run and the drill.
        scheduler.mDrillDay.clear();
        scheduler.mDailyRunDay.clear();
        std::filesystem::remove(RunRecordPath(folder.Path()));
        params.drillDay = c.drillDay;
        TickAt(4, 59, 0);
        TickAt(5, 0, 0);
        TickAt(5, 0, 30);  // the same minute: no second run, no second drill
        EXPECT_EQ(drilled.size(), c.drills);
    }
    ASSERT_EQ(drilled.size(), 1u);
    EXPECT_EQ(drilled[0].name, "shop");
    EXPECT_EQ(drilled[0].reason, "no verified dump");
    EXPECT_THAT(folder.LogText(), HasSubstr(std::string(kMsgDrillFailed) + "no verified dump"));
    const auto records = ReadRunRecords(platform::DefaultEnv(), RunRecordPath(folder.Path()));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().verification, kDrillVerification);
    EXPECT_EQ(records.back().result, "failed");
    // A catch-up later that day finds the day's backup run, not just the drill.
    EXPECT_TRUE(RunRecordedSince(records, "2022-03-05T05:00"));
}

TEST_F(SchedulerTest, OverdueHookHearsEachStaleEntryOnceAndHealthHookEveryChange) {
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    AddEntry(kTypePgsql, "SHOP", "bdgj", "pw");
    params.overdueHours = 26;
    RunRecord old;
    old.start = old.end = "2022-03-01T05:00:00";
    old.type = kTypePgsql;
    old.name = "shop";
    old.result = "done";
    old.verification = "verified";
    AppendRunRecord(platform::DefaultEnv(), RunRecordPath(folder.Path()), old);
    std::vector<std::vector<OverdueAlarm::Entry>> reports;
    scheduler.onOverdue = [&](const std::vector<OverdueAlarm::Entry>& entries) {
        reports.push_back(entries);
        throw RunError(kErrFileNotFound, "hook failed");
    };
    size_t healthChanges = 0;
    scheduler.onHealthChanged = [&] {
        ++healthChanges;
        throw RunError(kErrFileNotFound, "hook failed");
    };

    At(4, 0, 0);
    scheduler.CheckOverdue();
    // "SHOP" is another database that was never backed up: not overdue yet.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ElementsAre(OverdueAlarm::Entry{kTypePgsql, "shop"}));
    EXPECT_EQ(healthChanges, 1u);
    scheduler.CheckOverdue();  // nothing new: the hook is not called with nothing
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(healthChanges, 2u);

    // Two entries ending and the run's end.
    scheduler.RunDailyBackup();
    EXPECT_EQ(healthChanges, 5u);
    EXPECT_EQ(reports.size(), 1u);
}

// ---- Several entries at once ("ParallelBackups") ------------------------------------------

// Where engines running on the lanes' threads meet: each that arrives waits (10 s at most)
// until `expected` have arrived, so a test can tell whether they ran at the same time.
class MeetingPoint {
  public:
    explicit MeetingPoint(int expected) : expected_(expected) {}
    // True when all had arrived before the wait ran out.
    bool Arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        arrivedCv_.notify_all();
        return arrivedCv_.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return arrived_ >= expected_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrivedCv_;
    int arrived_ = 0;
    const int expected_;
};

// The rows of entry `name` in the order they were written (ordinary rows go on top).
std::vector<std::string> RowsOf(const RunLog& log, const std::string& name) {
    std::vector<std::string> messages;
    for (const auto& row : log.Rows().Rows()) {
        if (row.dbName == name) messages.insert(messages.begin(), row.msg);
    }
    return messages;
}

// Two lanes back up two entries at the same time; the grid, the screen, the run records and the
// hooks are served on the scheduler's own thread; each entry's rows keep their order; one
// entry's failure leaves the other done; the outcomes come in list order.
TEST_F(SchedulerTest, TwoLanesBackUpAtOnceWhileTheScreenStaysOnItsThread) {
    params.parallelBackups = 2;
    AddEntry(kTypePgsql, "alpha", "bdgj", "pw");
    AddEntry(kTypePgsql, "beta", "bdgj", "pw");
    MeetingPoint meeting(2);
    std::atomic<int> met{0};
    scheduler.RegisterEngine(kTypePgsql, [&](const JobContext& ctx, const BackupRequest& r) {
        if (meeting.Arrive()) ++met;
        for (const char* step : {"one", "two", "three"})
            ctx.log.WriteFGLog(kKindDbBackup, r.type, r.name, step);
        ctx.ui.ShowStatus(r.name, 0);
        ctx.ui.PumpMessages();
        return BackupOutcome{r.type, r.name,
                             r.name == "beta" ? BackupResult::Done : BackupResult::Failed, true};
    });
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread::id> screenThreads;
    folder.log.Rows().onInserted = [&](size_t) {
        screenThreads.push_back(std::this_thread::get_id());
    };
    std::vector<std::string> ended;
    scheduler.onEntryDone = [&](const BackupOutcome& o) {
        screenThreads.push_back(std::this_thread::get_id());
        ended.push_back(o.name);
    };

    const auto outcomes = scheduler.RunDailyBackup();
    EXPECT_EQ(met.load(), 2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].name, "alpha");
    EXPECT_EQ(outcomes[0].result, BackupResult::Failed);
    EXPECT_EQ(outcomes[1].name, "beta");
    EXPECT_EQ(outcomes[1].result, BackupResult::Done);
    EXPECT_THAT(ended, ::testing::UnorderedElementsAre("alpha", "beta"));
    EXPECT_THAT(RowsOf(folder.log, "alpha"), ElementsAre("one", "two", "three"));
    EXPECT_THAT(RowsOf(folder.log, "beta"), ElementsAre("one", "two", "three"));
    ASSERT_FALSE(screenThreads.empty());
    for (const auto& id : screenThreads) EXPECT_EQ(id, self);
    EXPECT_THAT(folder.ui.status, ::testing::AnyOf("alpha", "beta"));
    EXPECT_EQ(ReadRunRecords(platform::DefaultEnv(), RunRecordPath(folder.Path())).size(), 2u);
    EXPECT_TRUE(folder.ui.windowEnabled);  // given back at the end of the run
}

// Entries whose backup files could share a name (one database twice, in another case, or under
// another type with the same second-folder name) never run at the same time; the others go
// beside them.
TEST_F(SchedulerTest, LanesNeverRunTwoEntriesThatShareFileNames) {
    params.parallelBackups = 3;
    AddEntry(kTypePgsql, "shop", "bdgj", "pw");
    AddEntry(kTypePgsql, "SHOP", "bdgj", "pw");
    AddEntry(kTypeMssql, "shop", "sa", "pw");
    AddEntry(kTypePgsql, "other", "bdgj", "pw");
    std::mutex mutex;
    int shopRunning = 0, shopMost = 0, running = 0, most = 0;
    const BackupEngine engine = [&](const JobContext&, const BackupRequest& r) {
        const bool shop = UpperText(r.name) == "SHOP";
        {
            std::lock_guard<std::mutex> lock(mutex);
            shopMost = std::max(shopMost, shopRunning += shop);
            most = std::max(most, ++running);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            std::lock_guard<std::mutex> lock(mutex);
            shopRunning -= shop;
            --running;
        }
        return BackupOutcome{r.type, r.name, BackupResult::Done, true};
    };
    scheduler.RegisterEngine(kTypePgsql, engine);
    scheduler.RegisterEngine(kTypeMssql, engine);

    const auto outcomes = scheduler.RunDailyBackup();
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[1].name, "SHOP");
    EXPECT_EQ(outcomes[3].name, "other");
    EXPECT_EQ(shopMost, 1);
    EXPECT_EQ(most, 2);
}

}  // namespace
}  // namespace vorlund

#include "app/app.h"
#include "shell_base/error_log.h"

namespace vorlund {
namespace {

// The set-up checks the two times the tick compares with its clock.
TEST(ClockTimeTest, OnlyTwentyFourHourHoursAndMinutes) {
    const std::pair<const char*, bool> cases[] = {
        {"05:00", true},  {"23:59", true}, {"00:00", true},   {"24:00", false}, {"5:00", false},
        {"05:60", false}, {"0500", false}, {"05:00 ", false}, {"ab:cd", false}, {"", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(IsClockTime(text), ok) << text;
}

// An error description with line breaks of its own keeps the error log's CR LF.
TEST(ErrorEntryTextTest, LineBreaksOfADescriptionBecomeCrLf) {
    const std::string text = ErrorEntryText("X", RunError(75, "first\nsecond\r\nthird"));
    EXPECT_THAT(text, HasSubstr("first\r\nsecond\r\nthird\r\n"));
    EXPECT_THAT(text, Not(HasSubstr("\r\r")));
}

}  // namespace
}  // namespace vorlund
