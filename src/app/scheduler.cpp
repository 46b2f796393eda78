#include "app/scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "backup/backup_dir.h"
#include "backup/free_space.h"
#include "backup/mdb_drill.h"
#include "backup/pg_backup.h"
#include "backup/pg_drill.h"
#include "backup/run_record.h"
#include "backup/size_history.h"
#include "jobs/customer_support_export.h"
#include "jobs/source_copy.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/owner_thread.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"

namespace vorlund {

namespace {
// How often the screen's messages run while entries back up on worker threads.
constexpr std::chrono::milliseconds kServeIdleEvery{100};

// The tick runs each of its statements whatever became of the one before. A statement that
// fails leaves a quiet error-log entry under the tick's label and the name of its step.
std::string TickStep(const char* step) { return std::string("fmVorlund_Timer1_Timer:") + step; }

// What an engine is asked to back up (or the drill to restore) for one list entry.
BackupRequest RequestFor(const JobContext& ctx, const BackupEntry& entry, bool mayDefer = false) {
    BackupRequest request{entry.type, entry.name, entry.login, {}, mayDefer};
    if (!entry.scrambledPassword.empty())
        request.password = UnscramblePassword(ctx.Settings(), entry.scrambledPassword);
    return request;
}

// The names an entry's backup files are made from, up to case and extension: two entries that
// share one could write the same files (a list naming one database twice, or two Access files
// of one name in different folders).
std::vector<std::string> SharedFileKeys(const BackupEntry& entry) {
    const auto key = [](const std::string& fileName) {
        const std::string stem = fileName.substr(0, fileName.rfind('.'));
        return UpperText(stem.empty() ? fileName : stem);
    };
    return {key(BackupFileBase(entry.name)), key(GetFileName(entry.name))};
}

// The entries of a daily run, handed to the lanes that back them up at the same time: a lane
// takes the first entry not yet started that shares no file name with a running one, so the
// list order holds where it can and no two runs ever write one file.
class EntryQueue {
  public:
    // Stop requests are asked of `env`.
    EntryQueue(const std::vector<BackupEntry>& entries, platform::Env& env)
        : env_(env), taken_(entries.size(), false) {
        for (const auto& entry : entries) keys_.push_back(SharedFileKeys(entry));
    }

    // The index of the lane's next entry; waits while every entry left shares a file name with
    // a running one. None when every entry has been taken or a stop has been requested.
    std::optional<size_t> Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A stop request ends the run between entries; what is left is not started.
            if (env_.StopRequested()) return std::nullopt;
            bool left = false;
            for (size_t i = 0; i < taken_.size(); ++i) {
                if (taken_[i]) continue;
                left = true;
                if (SharesWithRunning(i)) continue;
                taken_[i] = true;
                for (const auto& key : keys_[i]) running_.insert(key);
                return i;
            }
            if (!left) return std::nullopt;
            // Woken when an entry ends; the stop request is looked at meanwhile.
            freed_.wait_for(lock, kServeIdleEvery);
        }
    }

    // The lane has ended entry `index`.
    void Done(size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& key : keys_[index]) running_.erase(running_.find(key));
        freed_.notify_all();
    }

  private:
    bool SharesWithRunning(size_t index) const {
        for (const auto& key : keys_[index]) {
            if (running_.count(key) > 0) return true;
        }
        return false;
    }

    platform::Env& env_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::vector<std::string>> keys_;
    std::vector<bool> taken_;
    std::multiset<std::string> running_;
};
}  // namespace

Scheduler::Scheduler(const JobContext& ctx, BackupList& list)
    : ctx_(ctx), params_(ctx.params), list_(list) {
    reboot = [this] { return ctx_.env.Reboot(); };
}

void Scheduler::RegisterEngine(const std::string& type, BackupEngine engine) {
    engines_[type] = std::move(engine);
}

void Scheduler::Changed() {
    if (onStateChanged) onStateChanged();
}

void Scheduler::ArmAutoStart() {
    autoStartDelayMs = kAutoStartDelayMs;
    autoStartArmed = true;
    Changed();
}

void Scheduler::TimerStartTimer() {
    TrapErrors("fmVorlund_TimerStart_Timer", ErrorReport::Box, [&] {
        CmdStartClick();
        autoStartDelayMs = 0;
        autoStartArmed = false;
    });
    Changed();
}

void Scheduler::CmdStartClick() {
    TrapErrors("fmVorlund_cmdStart_Click", ErrorReport::Box, [&] {
        ctx_.ui.ShowStatus("", 0);
        startOffered = false;
        pauseOffered = true;
        ctx_.log.WriteFGLog("作業啟動");
        // A manual start disarms the automatic one, so the scheduler starts once.
        if (autoStartArmed) {
            autoStartArmed = false;
            autoStartDelayMs = 0;
        }
        tickOn = true;
        tickIntervalMs = kTickIntervalMs;
    });
    Changed();
}

void Scheduler::CmdStopClick() {
    TrapErrors("fmVorlund_cmdStop_Click", ErrorReport::Box, [&] {
        ctx_.ui.ShowStatus("", 0);
        pauseOffered = false;
        startOffered = true;
        ctx_.log.WriteFGLog("作業暫停");
        tickOn = false;
    });
    Changed();
}

void Scheduler::ExitSteps() {
    BestEffortEach(
        TickStep("ExitSteps"), [&] { ctx_.ui.SetBusyPointer(false); },
        [&] {
            tickOn = true;
            tickIntervalMs = kTickIntervalMs;
        },
        [&] { ctx_.ui.EnableMainWindow(true); }, [&] { inDailyRun = false; }, [&] { Changed(); },
        [&] { ctx_.ui.PumpMessages(); });
}

std::vector<BackupOutcome> Scheduler::DailyRun() {
    BestEffortEach(
        TickStep("DailyRun"), [&] { mDailyRunDay = FormatTime(ctx_.clock.Now(), "YYYYMMDD"); },
        [&] { ctx_.log.WriteLog("Start Backup..."); }, [&] { ctx_.ui.EnableMainWindow(false); },
        [&] { ctx_.ui.SetBusyPointer(true); },
        [&] {
            tickOn = false;
            tickIntervalMs = 0;
            inDailyRun = true;
            Changed();
        });
    std::vector<BackupOutcome> outcomes;
    BestEffort(TickStep("DailyRun"), [&] { outcomes = WalkList(); });
    BestEffort(TickStep("RunDone"), [&] {
        if (onRunDone && !outcomes.empty()) onRunDone(outcomes);
    });
    HealthChanged();
    return outcomes;
}

BackupOutcome Scheduler::StartEntry(const JobContext& ctx, const BackupEntry& entry,
                                    bool mayDefer) {
    BackupOutcome outcome{entry.type, entry.name};
    outcome.reason = "not backed up";
    BestEffort(TickStep("Entry"), [&] {
        auto engine = engines_.find(entry.type);
        if (engine == engines_.end()) {
            outcome.result = BackupResult::NoEngine;
            outcome.reason = "no engine for this type";
            // Said where the operator looks first, so an entry never vanishes unnoticed.
            ctx.log.WriteFGLog(kKindImportant, entry.type, entry.name,
                               kMsgUnsupportedType + entry.type);
            return;
        }
        BestEffort("FreeSpace",
                   [&] { WarnIfLowOnSpace(ctx, ctx.files.runRecords, entry.type, entry.name); });
        outcome = engine->second(ctx, RequestFor(ctx, entry, mayDefer));
    });
    outcome.type = entry.type;
    outcome.name = entry.name;
    return outcome;
}

void Scheduler::NoteSizeDrop(const BackupOutcome& outcome) {
    std::optional<std::string> text;
    BestEffort("SizeHistory", [&] {
        const std::vector<SizePoint> before =
            VerifiedSizes(ReadRunRecords(ctx_.env, ctx_.files.runRecords), outcome.type,
                          outcome.name, kShrinkMedianMax);
        text = SizeDropText(outcome.type, outcome.name, outcome.size, before,
                            params_.shrinkAlertPercent);
    });
    if (!text) return;
    ctx_.log.WriteFGLog(kKindImportant, outcome.type, outcome.name, *text);
    BestEffort(TickStep("SizeDrop"), [&] {
        if (onSizeDrop) onSizeDrop(outcome, *text);
    });
}

BackupOutcome Scheduler::CompleteEntry(BackupOutcome outcome, const LocalTime& started) {
    if (outcome.finish) {
        const std::function<BackupOutcome()> finish = std::move(outcome.finish);
        outcome.finish = nullptr;
        BestEffort(TickStep("Entry"), [&] {
            BackupOutcome done = finish();
            done.type = outcome.type;
            done.name = outcome.name;
            outcome = std::move(done);
        });
    }
    if (offsite_ && outcome.Done()) {
        BestEffort(TickStep("Offsite"), [&] {
            // The off-site run keeps what it sent for the day's manifest: entries ending on
            // several lanes send one after another.
            const std::lock_guard<std::mutex> lock(offsiteMutex_);
            offsite_->Send(outcome);
        });
    }
    outcome.seconds = EpochSeconds(ctx_.clock.Now()) - EpochSeconds(started);
    return outcome;
}

BackupOutcome Scheduler::RecordEntry(BackupOutcome outcome, const LocalTime& started) {
    if (outcome.Done()) NoteSizeDrop(outcome);
    outcome.notRecorded = !BestEffort("RunRecord", [&] {
        AppendRunRecord(ctx_.env, ctx_.files.runRecords,
                        RecordOfOutcome(ctx_.env, outcome, started, ctx_.clock.Now()));
    });
    BestEffort(TickStep("EntryDone"), [&] {
        if (onEntryDone) onEntryDone(outcome);
    });
    HealthChanged();
    BestEffort(TickStep("EntryDone"), [&] { ctx_.ui.PumpMessages(); });
    return outcome;
}

void Scheduler::EndEntry(BackupOutcome outcome, const LocalTime& started,
                         std::vector<BackupOutcome>& outcomes) {
    outcomes.push_back(RecordEntry(CompleteEntry(std::move(outcome), started), started));
}

std::vector<BackupOutcome> Scheduler::BackUpInTurn(const std::vector<BackupEntry>& entries) {
    std::vector<BackupOutcome> outcomes;
    // An entry whose archive is still being verified while the next one dumps (its `finish`
    // is set while it waits).
    BackupOutcome pending;
    LocalTime pendingStarted{};
    for (size_t i = 0; i < entries.size(); ++i) {
        // A stop request ends the run between entries; what is left is not started.
        if (ctx_.env.StopRequested()) break;
        const LocalTime started = ctx_.clock.Now();
        BackupOutcome outcome = StartEntry(ctx_, entries[i], /*mayDefer=*/i + 1 < entries.size());
        if (pending.finish) EndEntry(std::exchange(pending, {}), pendingStarted, outcomes);
        if (outcome.finish) {
            pending = std::move(outcome);
            pendingStarted = started;
        } else {
            EndEntry(std::move(outcome), started, outcomes);
        }
    }
    if (pending.finish) EndEntry(std::move(pending), pendingStarted, outcomes);
    return outcomes;
}

std::vector<BackupOutcome> Scheduler::BackUpAtOnce(const std::vector<BackupEntry>& entries,
                                                   int lanes) {
    EntryQueue queue(entries, ctx_.env);
    OwnerThreadRelay relay;
    // The lanes' engines see the screen through the relay; the run log hands its rows over by
    // itself (see OnOwnerThread).
    RelayedUiHost laneUi(ctx_.ui, relay);
    const JobContext laneCtx{params_, ctx_.log, laneUi, ctx_.clock, ctx_.env, ctx_.files};
    std::vector<std::optional<BackupOutcome>> results(entries.size());
    std::atomic<int> running{0};
    const auto lane = [&] {
        WorkerThreadScope scope(relay, laneUi);
        BestEffort(TickStep("Lane"), [&] {
            while (const std::optional<size_t> i = queue.Take()) {
                // Each lane runs its entry to the end: the other lanes' dumps run beside its
                // verification.
                BestEffort(TickStep("Entry"), [&] {
                    const LocalTime started = ctx_.clock.Now();
                    BackupOutcome outcome =
                        CompleteEntry(StartEntry(laneCtx, entries[*i], false), started);
                    relay.Run([&] { results[*i] = RecordEntry(std::move(outcome), started); });
                });
                queue.Done(*i);
            }
        });
        --running;
        relay.Wake();
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < lanes; ++n) {
        ++running;
        try {
            threads.emplace_back(lane);
        } catch (const std::system_error&) {
            // No more threads to be had: the lanes that started share the list.
            --running;
            break;
        }
    }
    if (threads.empty()) return BackUpInTurn(entries);
    relay.Serve([&] { return running.load() == 0; },
                [&] { BestEffort(TickStep("Lane"), [&] { ctx_.ui.PumpMessages(); }); },
                kServeIdleEvery);
    for (auto& thread : threads) thread.join();
    std::vector<BackupOutcome> outcomes;
    for (auto& result : results) {
        if (result) outcomes.push_back(std::move(*result));
    }
    return outcomes;
}

std::vector<BackupOutcome> Scheduler::WalkList() {
    std::vector<BackupOutcome> outcomes;
    if (!list_.FileUnreadable().empty()) {
        // Nothing is known of the entries: none runs, and the run does not pass for done.
        ctx_.log.WriteFGLog(kKindImportant, "", "", kMsgListNotRun);
        return outcomes;
    }
    if (list_.Empty()) return outcomes;
    BestEffort(TickStep("BackupFolders"), [&] {
        if (ensureBackupFolders) ensureBackupFolders();
    });
    BestEffort(TickStep("Offsite"), [&] {
        if (startOffsiteRun) offsite_ = startOffsiteRun();
    });
    // Entries are copied first: an engine that pumps messages may let the list change.
    const std::vector<BackupEntry> entries = list_.Entries();
    const int lanes =
        static_cast<int>(std::min<size_t>(std::max(params_.parallelBackups, 1), entries.size()));
    outcomes = lanes > 1 ? BackUpAtOnce(entries, lanes) : BackUpInTurn(entries);
    if (offsite_) {
        BestEffort(TickStep("Offsite"), [&] { offsite_->End(outcomes); });
        offsite_.reset();
    }
    if (!params_.sideJobsOn) return outcomes;
    if (sourceCopyConfigured && !sourceCopyConfigured()) {
        BestEffort(TickStep("SourceCopy"), [&] { ctx_.log.WriteLog(kMsgSourceCopyNotConfigured); });
        return outcomes;
    }
    BestEffortEach(
        TickStep("SourceCopy"), [&] { ctx_.log.WriteLog("開始進行Source備份"); },
        [&] {
            if (sourceCopy) sourceCopy();
        },
        [&] { ctx_.log.WriteLog("Source備份完成"); });
    return outcomes;
}

std::vector<BackupOutcome> Scheduler::RunDailyBackup() {
    std::vector<BackupOutcome> outcomes = DailyRun();
    ExitSteps();
    return outcomes;
}

bool Drillable(const BackupEntry& entry) {
    return entry.type == kTypePgsql || entry.type == kTypeMdb;
}

std::vector<BackupOutcome> Scheduler::RunDrill() {
    std::vector<BackupOutcome> outcomes;
    const std::vector<BackupEntry> entries = list_.Entries();
    for (const auto& entry : entries) {
        if (!Drillable(entry)) continue;
        if (ctx_.env.StopRequested()) break;
        outcomes.push_back(DrillOne(entry, false));
    }
    HealthChanged();
    return outcomes;
}

BackupOutcome Scheduler::DrillEntry(const BackupEntry& entry) {
    // As during the daily run: the window takes no input and the tick rests, so that no run
    // starts inside the drill while it lets window messages run; the tick's state is put back
    // as it was (a paused scheduler stays paused).
    const bool tickWasOn = tickOn;
    const int tickInterval = tickIntervalMs;
    BestEffortEach(
        kDrillErrLabel, [&] { ctx_.ui.EnableMainWindow(false); },
        [&] { ctx_.ui.SetBusyPointer(true); },
        [&] {
            tickOn = false;
            Changed();
        });
    const BackupOutcome outcome = DrillOne(entry, true);
    BestEffortEach(
        kDrillErrLabel, [&] { ctx_.ui.SetBusyPointer(false); },
        [&] {
            tickOn = tickWasOn;
            tickIntervalMs = tickInterval;
            Changed();
        },
        [&] { ctx_.ui.EnableMainWindow(true); });
    return outcome;
}

std::string DrillRefusal(const BackupList& list, std::optional<size_t> row) {
    if (!row || *row >= list.Count()) return kMsgDrillChooseEntry;
    if (!Drillable(list.Entries()[*row])) return kMsgDrillUnsupported;
    return {};
}

BackupOutcome Scheduler::DrillOne(const BackupEntry& entry, bool tellHealth) {
    const std::string recordPath = ctx_.files.runRecords;
    std::vector<RunRecord> records;
    BestEffort(kDrillErrLabel, [&] { records = ReadRunRecords(ctx_.env, recordPath); });
    const LocalTime started = ctx_.clock.Now();
    BackupOutcome outcome{entry.type, entry.name};
    outcome.reason = "not drilled";
    BestEffortEach(
        kDrillErrLabel,
        [&] { ctx_.log.WriteFGLog(kKindDbBackup, entry.type, entry.name, kMsgDrillStarted); },
        [&] { ctx_.ui.PumpMessages(); });
    TrapErrors(kDrillErrLabel, ErrorReport::Quiet, [&] {
        outcome = entry.type == kTypeMdb
                      ? DrillAccess(ctx_, RequestFor(ctx_, entry), records)
                      : DrillPostgres(ctx_, RequestFor(ctx_, entry), records, params_.drillPrefix);
    });
    outcome.seconds = EpochSeconds(ctx_.clock.Now()) - EpochSeconds(started);
    BestEffort("RunRecord", [&] {
        AppendRunRecord(ctx_.env, recordPath, RecordOfDrill(outcome, started, ctx_.clock.Now()));
    });
    BestEffortEach(
        kDrillErrLabel,
        [&] {
            if (onDrillDone) onDrillDone(outcome);
        },
        [&] { ctx_.ui.PumpMessages(); });
    if (tellHealth) HealthChanged();
    return outcome;
}

void Scheduler::DrillIfDue() {
    const LocalTime now = ctx_.clock.Now();
    if (params_.drillDay < 1 || params_.drillDay > 7 || now.isoWeekday != params_.drillDay) return;
    const std::string today = FormatTime(now, "YYYYMMDD");
    if (mDrillDay == today) return;
    mDrillDay = today;
    RunDrill();
}

void Scheduler::CheckOverdue() {
    BestEffort("CheckOverdue", [&] {
        const LocalTime now = ctx_.clock.Now();
        overdue_.KeepFirstSeenIn(ctx_.env, AddBackslash(ctx_.files.folder) + kFirstSeenFile);
        overdue_.HourlyCheckDue(now);
        const std::vector<OverdueAlarm::Entry> reported =
            overdue_.Check(list_.Keys(), ReadRunRecords(ctx_.env, ctx_.files.runRecords), now,
                           params_.overdueHours, ctx_.log);
        BestEffort("CheckOverdue", [&] {
            if (onOverdue && !reported.empty()) onOverdue(reported);
        });
    });
    HealthChanged();
}

void Scheduler::HealthChanged() {
    BestEffort(TickStep("Health"), [&] {
        if (onHealthChanged) onHealthChanged();
    });
}

bool Scheduler::DailyRunMadeToday(const LocalTime& now) {
    const std::string today = FormatTime(now, "YYYYMMDD");
    if (mDailyRunDay == today) return true;
    // A run of this day recorded at or after the backup time, by this copy before a restart
    // (within the same minute) or before the clock was set back over the backup time.
    bool recorded = false;
    BestEffort("DailyRunMadeToday", [&] {
        recorded = RunRecordedSince(ReadRunRecords(ctx_.env, ctx_.files.runRecords),
                                    FormatTime(now, "YYYY-MM-DDT") + params_.backupTime);
    });
    return recorded;
}

bool Scheduler::CatchUpDue(const LocalTime& now, const std::string& minute) {
    // Checked once a day, on the first tick past the backup minute (a start later in the day,
    // or a clock that jumped over the minute); a run of today recorded since then counts.
    if (!params_.catchUp || minute < params_.backupTime) return false;
    const std::string today = FormatTime(now, "YYYYMMDD");
    if (catchUpDay_ == today) return false;
    catchUpDay_ = today;
    bool ran = true;
    BestEffort("CatchUp", [&] {
        ran = RunRecordedSince(ReadRunRecords(ctx_.env, ctx_.files.runRecords),
                               FormatTime(now, "YYYY-MM-DDT") + params_.backupTime);
    });
    return !ran;
}

void Scheduler::Timer1Timer() {
    const Clock& clock = ctx_.clock;
    // Every statement runs whatever became of the one before; the exit steps always run.
    [&] {
        BestEffortEach(
            TickStep("Clock"), [&] { clockText = FormatTime(clock.Now(), "HH:NN:SS"); },
            [&] {
                if (overdue_.HourlyCheckDue(clock.Now())) CheckOverdue();
            });

        BestEffort(TickStep("Export"), [&] {
            const std::string hour = FormatTime(clock.Now(), "HH");
            const bool due = params_.sideJobsOn && (hour != mLastCSHour || mLastCSHour.empty());
            if (due && customerSupportConfigured && !customerSupportConfigured()) {
                if (!mCSNotConfiguredLogged) {
                    mCSNotConfiguredLogged = true;
                    BestEffort(TickStep("Export"),
                               [&] { ctx_.log.WriteLog(kMsgZuzaDozuNotConfigured); });
                }
                mLastCSHour = hour;
            } else if (due) {
                BestEffortEach(
                    TickStep("Export"), [&] { ctx_.log.WriteLog("開始進行ZuzaDozu的備份"); },
                    [&] {
                        if (customerSupportExport) customerSupportExport();
                    });
                // Taken after the export: an export that runs past the full hour counts for
                // the new hour.
                mLastCSHour = FormatTime(clock.Now(), "HH");
            }
        });

        if (params_.backupTime.empty()) return;
        const std::string minute = clockText.substr(0, 5);

        const std::string today = FormatTime(clock.Now(), "YYYYMMDD");
        if (params_.rebootTime == minute && mRebootDay != today) {
            // Once a day: a computer that does not go down is not asked again every second,
            // and a tick that asked for the restart starts no backup it would cut short.
            mRebootDay = today;
            bool restarted = false;
            BestEffort(TickStep("Reboot"), [&] { restarted = reboot && reboot(); });
            if (!restarted) ctx_.log.WriteFGLog(kKindImportant, "", "", kMsgRebootFailed);
            return;
        }
        if (params_.backupTime != minute) {
            mRanThisMinute = false;
            if (CatchUpDue(clock.Now(), minute)) {
                ctx_.log.WriteFGLog(kMsgCatchUp);
                DailyRun();
                BestEffort(kDrillErrLabel, [&] { DrillIfDue(); });
            }
            return;
        }
        if (mRanThisMinute) return;
        mRanThisMinute = true;
        catchUpDay_ = FormatTime(clock.Now(), "YYYYMMDD");
        if (DailyRunMadeToday(clock.Now())) return;
        DailyRun();
        BestEffort(kDrillErrLabel, [&] { DrillIfDue(); });
    }();
    ExitSteps();
}

}  // namespace vorlund
