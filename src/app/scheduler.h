// The scheduler: the one-second tick that shows the clock, runs the hourly export, restarts
// the computer at the reboot time and, once a day at the backup time, hands every entry of the
// backup list to the engine of its type. The window's timers (or the headless loop) call the
// tick; the scheduler keeps the timers' state so that the fronts only mirror it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_outcome.h"
#include "backup/overdue.h"
#include "backuplist/backup_list.h"
#include "offsite/offsite_run.h"
#include "shell_base/job_context.h"

namespace vorlund {

inline constexpr int kTickIntervalMs = 1000;
inline constexpr const char* kMsgUnsupportedType = "不支援的資料庫類型:";
inline constexpr const char* kMsgRebootFailed = "無法重新開機";
inline constexpr int kAutoStartDelayMs = 30000;
inline constexpr const char* kMsgCatchUp = "補做今天的備份";
inline constexpr const char* kMsgDrillStarted = "還原演練開始";
inline constexpr const char* kMsgDrillChooseEntry =
    "請先在「設定」頁的資料庫清單中選取要演練的資料庫";
inline constexpr const char* kMsgDrillUnsupported = "還原演練只適用於MDB檔與Postgres資料庫";
inline constexpr const char* kMsgListNotRun = "備份清單檔案無法讀取，本次沒有備份任何資料庫";
// The reboot command line of the Windows build; this system restarts through the platform.
inline constexpr const char* kWindowsRebootCommand = "shutdown -t 0 -r -f";

class Scheduler {
  public:
    Scheduler(const JobContext& ctx, BackupList& list);

    // ---- Plug points ------------------------------------------------------------------
    void RegisterEngine(const std::string& type, BackupEngine engine);
    std::function<void()> customerSupportExport;  // the hourly export
    std::function<void()> sourceCopy;             // the copy after the daily run
    // Whether each side job has its settings (unset: it has). A job that has none is not run:
    // the run log says so once (the export once per program run, the copy once per daily run)
    // instead of announcing work that does not happen.
    std::function<bool()> customerSupportConfigured;
    std::function<bool()> sourceCopyConfigured;
    std::function<void()> ensureBackupFolders;  // makes sure the backup folders exist
    std::function<bool()> reboot;               // restarts the computer; false: it could not
    std::function<void()> onStateChanged;       // timers, buttons or clock changed
    // Told of each entry's outcome as it ends, and of all of them at the end of the list walk
    // (alerts, metrics). Their errors are ignored: they never change a backup's result.
    std::function<void(const BackupOutcome&)> onEntryDone;
    // Starts the off-site copies of one daily run: each verified backup is sent after its
    // promotion (before its run record and hooks, which then see the result), the day's
    // manifest after the list walk. Unset or null: no off-site copies.
    std::function<std::unique_ptr<OffsiteRun>()> startOffsiteRun;
    std::function<void(const std::vector<BackupOutcome>&)> onRunDone;
    // Told of a verified backup far smaller than the entry's usual size, with the run-log
    // row's text (alerts). The backup stands: the source may be what shrank.
    std::function<void(const BackupOutcome&, const std::string&)> onSizeDrop;
    // Told of each restore drill's outcome (alerts).
    std::function<void(const BackupOutcome&)> onDrillDone;
    // Told of the entries an overdue check has just reported (never with none).
    std::function<void(const std::vector<OverdueAlarm::Entry>&)> onOverdue;
    // Something the entries' health is read from changed: an entry ended, a run ended, or an
    // overdue check ran (the window refreshes its health columns).
    std::function<void()> onHealthChanged;

    // ---- Timers and buttons -----------------------------------------------------------
    void ArmAutoStart();     // TimerStart: 30 s, one shot
    void TimerStartTimer();  // the auto-start's tick
    void CmdStartClick();    // "啟動"
    void CmdStopClick();     // "暫停"
    void Timer1Timer();      // one tick

    // Steps of the daily run (list walk, source copy), then the exit steps. The tick calls it
    // at the backup time; the command line calls it for a run now. Returns one outcome per
    // entry in list order.
    std::vector<BackupOutcome> RunDailyBackup();

    // The restore drill of every PGSQL and MDB entry in list order, each with its run record and
    // run-log row; `--drill` calls it, the tick after the daily run on the "DrillDay" weekday.
    // Returns one outcome per such entry.
    std::vector<BackupOutcome> RunDrill();
    // The restore drill of one entry (PGSQL or MDB, see Drillable), as RunDrill makes it: the
    // "還原演練開始" row, the drill's own rows, its run record and the hooks. The window's
    // "還原演練" button calls it for the chosen entry; meanwhile the window is disabled with the
    // busy pointer and the tick rests, as during the daily run.
    BackupOutcome DrillEntry(const BackupEntry& entry);

    // The overdue alarm over the list and the run record ("OverdueHours"); the start-up calls
    // it, the tick once an hour.
    void CheckOverdue();
    // The overdue alarm's state (when each never backed-up entry was first seen).
    const OverdueAlarm& Overdue() const { return overdue_; }

    // ---- State the fronts show ----------------------------------------------------------
    // The one-second tick (the window's Timer1) and the one-shot auto-start (TimerStart).
    bool tickOn = false;
    int tickIntervalMs = kTickIntervalMs;
    bool autoStartArmed = false;
    int autoStartDelayMs = 0;
    // Which of start and pause the front offers (the window's cmdStart and cmdStop): one of
    // the two.
    bool startOffered = true;
    bool pauseOffered = false;
    std::string clockText;        // the clock "hh:mm:ss" (the window's lblMode)
    bool mRanThisMinute = false;  // once-per-minute latch of the daily run
    std::string mLastCSHour;      // hour at which the last export ended
    bool mCSNotConfiguredLogged = false;
    bool inDailyRun = false;
    std::string mRebootDay;  // "YYYYMMDD" of the last restart asked for: once a day
    std::string mDrillDay;   // "YYYYMMDD" of the last weekly drill: once a day
    // "YYYYMMDD" of the last daily run: a clock set back over the backup time (a time server's
    // step, the end of summer time) starts no second run that day.
    std::string mDailyRunDay;

  private:
    void Changed();
    void HealthChanged();
    void ExitSteps();
    // The daily run's start ("Start Backup...", window and timer off) and its list walk.
    std::vector<BackupOutcome> DailyRun();
    // One entry handed to its engine with `ctx` (which may leave its verification running, see
    // BackupRequest::mayDefer).
    BackupOutcome StartEntry(const JobContext& ctx, const BackupEntry& entry, bool mayDefer);
    // The end of an entry: its last step waited for (on the thread that backs it up), then its
    // run record and the hooks (on the scheduler's own thread); EndEntry does both.
    BackupOutcome CompleteEntry(BackupOutcome outcome, const LocalTime& started);
    BackupOutcome RecordEntry(BackupOutcome outcome, const LocalTime& started);
    void EndEntry(BackupOutcome outcome, const LocalTime& started,
                  std::vector<BackupOutcome>& outcomes);
    // A verified backup far smaller than the entry's verified backups before it: the important
    // run-log row and the hook. Called before the outcome's own run record is written.
    void NoteSizeDrop(const BackupOutcome& outcome);
    std::vector<BackupOutcome> WalkList();
    // The list's entries one after another, each one's verification beside the next one's dump.
    std::vector<BackupOutcome> BackUpInTurn(const std::vector<BackupEntry>& entries);
    // The list's entries on `lanes` worker threads ("ParallelBackups"), while this thread keeps
    // the screen, the run-log grid, the records and the hooks; outcomes in list order.
    std::vector<BackupOutcome> BackUpAtOnce(const std::vector<BackupEntry>& entries, int lanes);

    JobContext ctx_;
    JobParams& params_;
    std::unique_ptr<OffsiteRun> offsite_;  // while a list walk runs
    std::mutex offsiteMutex_;              // held while it sends
    BackupList& list_;
    std::map<std::string, BackupEngine> engines_;
    OverdueAlarm overdue_;
    // The day ("YYYYMMDD") whose daily run was made or checked for a catch-up ("CatchUp").
    std::string catchUpDay_;
    bool CatchUpDue(const LocalTime& now, const std::string& minute);
    // True when today's daily run has been made already (by this copy, or recorded).
    bool DailyRunMadeToday(const LocalTime& now);
    // After a daily run: the drill, when today is the "DrillDay" weekday and it has not run today.
    void DrillIfDue();
    // One entry's drill; `tellHealth`: the health hook follows (RunDrill tells it once).
    BackupOutcome DrillOne(const BackupEntry& entry, bool tellHealth);
};

// True for the types the restore drill covers (PGSQL, MDB).
bool Drillable(const BackupEntry& entry);

// Why the list's row `row` (none: no row chosen) cannot be drilled on request, or empty.
std::string DrillRefusal(const BackupList& list, std::optional<size_t> row);

}  // namespace vorlund
