#include "app/app.h"

#include "backup/backup_dir.h"
#include "backup/backup_tools.h"
#include "backup/engines.h"
#include "backuplist/settings_commands.h"
#include "data/db_check.h"
#include "data/db_connections.h"
#include "jobs/alerts.h"
#include "jobs/customer_support_export.h"
#include "jobs/metrics.h"
#include "jobs/source_copy.h"
#include "offsite/offsite_settings.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {

App::App(UiHost& uiHost, const Clock& appClock, platform::Env& appEnv, ProgramFiles appFiles)
    : ui(uiHost),
      clock(appClock),
      env(appEnv),
      files(std::move(appFiles)),
      log(uiHost, appClock, appEnv, files),
      scheduler(JobContext{params, log, uiHost, appClock, appEnv, files}, list) {
    SetUiHost(&ui);
    SetClock(&clock);
    SetErrorLogFile(env, files.errorLog);
    SetConnectionServices(&log, &env);
    for (auto& [type, engine] : BackupEngines()) scheduler.RegisterEngine(type, engine);
    scheduler.ensureBackupFolders = [this] { BackupFolder(true); };
    scheduler.customerSupportExport = [this] { BackupZuzaDozu(Context()); };
    scheduler.customerSupportConfigured = [this] { return ZuzaDozuConfigured(params); };
    scheduler.sourceCopy = [this] { BackupSouLW(Context()); };
    scheduler.sourceCopyConfigured = [this] { return SourceCopyConfigured(params); };
    // Metrics and alerts read their settings when they are due: a changed setting counts at
    // once.
    scheduler.onEntryDone = [this](const BackupOutcome& outcome) {
        MetricsOnEntryDone(Settings(), outcome, clock.Now());
        Alerter(Context(), LoadAlertSettings(Settings())).OnEntryDone(outcome);
    };
    scheduler.onRunDone = [this](const std::vector<BackupOutcome>& outcomes) {
        MetricsOnRunDone(Settings(), outcomes);
        Alerter(Context(), LoadAlertSettings(Settings())).OnRunDone(outcomes);
    };
    scheduler.startOffsiteRun = [this] {
        return std::make_unique<OffsiteRun>(Context(), LoadOffsiteSettings(Settings()));
    };
    scheduler.onSizeDrop = [this](const BackupOutcome& outcome, const std::string& text) {
        Alerter(Context(), LoadAlertSettings(Settings()))
            .OnSizeDrop(outcome.type, outcome.name, text);
    };
    scheduler.onDrillDone = [this](const BackupOutcome& outcome) {
        MetricsOnDrillDone(Settings(), outcome, clock.Now(), list.Keys());
        Alerter(Context(), LoadAlertSettings(Settings())).OnDrillDone(outcome);
    };
    scheduler.onOverdue = [this](const std::vector<OverdueAlarm::Entry>& entries) {
        OnOverdue(entries);
    };
    // New SQL Server and PostgreSQL entries are checked by opening a connection.
    dbExists = [this](const std::string& type, const std::string& name, const std::string& login,
                      const std::string& password) {
        return CheckDBConnection(Settings(), type, name, login, password);
    };
}

App::~App() {
    SetConnectionServices(nullptr, nullptr);
    SetClock(nullptr);
    ClearErrorLogFile();
    SetUiHost(nullptr);
}

std::string App::BackupFolder(bool check) { return GetBackupDir(Context(), check); }

void App::LoadList() {
    try {
        LoadBackupList(env, files.list, list);
    } catch (const std::exception& e) {
        if (list.FileUnreadable().empty()) throw;
        // Not an empty list: said where the operator looks, logged, and sent as an alert; the
        // scheduler then runs nothing and says why.
        const std::string& path = files.list;
        log.WriteFGLog(kKindImportant, "", "",
                       kMsgListFileUnreadable + path + " (" + list.FileUnreadable() + ")");
        ErrLogQuiet("LoadBackupList", ToRunError(e));
        BestEffort("LoadBackupList", [&] {
            Alerter(Context(), LoadAlertSettings(Settings()))
                .OnListUnreadable(path, list.FileUnreadable());
        });
        return;
    }
    for (const UnreadableLine& line : list.Unreadable()) {
        const std::string n = std::to_string(line.lineNumber);
        log.WriteFGLog(kKindImportant, "", "", kMsgListLinePre + n + kMsgListLinePost);
        ErrLogQuiet("LoadBackupList",
                    RunError(kErrInvalidArgument, "line " + n + " of " + files.list +
                                                      " cannot be read; it is kept as it is"));
    }
}

void App::SetUp(const std::function<void()>& beforeListLoad, bool armAutoStart) {
    TrapErrors("InitForm", ErrorReport::Box, [&] {
        scheduler.mRanThisMinute = false;
        scheduler.mLastCSHour.clear();
        InitParam(Context());
        log.WriteFGLog(kKindImportant, "", "", kMsgRunOnDbHost);
        // A time the tick can never match would switch the run off without a word.
        for (const std::string& time : {params.backupTime, params.rebootTime}) {
            if (!time.empty() && !IsClockTime(time))
                log.WriteFGLog(kKindImportant, "", "", kMsgBadTime + time);
        }
        if (!CheckBakLib(params, kTypePgsql)) {
            disabledTypes.insert(kTypePgsql);
            log.WriteFGLog(kKindImportant, "", "", kMsgPgDumpMissing);
        }
        if (!CheckBakLib(params, kTypeMssql)) {
            disabledTypes.insert(kTypeMssql);
            log.WriteFGLog(kKindImportant, "", "", kMsgSqlDmoMissing);
        }
        if (armAutoStart) {
            scheduler.ArmAutoStart();
            log.DispElaMsg(kMsgAutoStartIn30s);
        }
        if (beforeListLoad) beforeListLoad();
        LoadList();
        BackupFolder(true);
        scheduler.pauseOffered = false;
        scheduler.startOffered = true;
        BackupFolder(false);
        WarnOfOpenFolders();
        scheduler.CheckOverdue();
    });
}

std::vector<EntryHealthRow> App::Health() {
    std::vector<RunRecord> records;
    BestEffort("EntryHealth", [&] { records = ReadRunRecords(env, files.runRecords); });
    return EntryHealth(list.Keys(), records, clock.Now(), params.overdueHours,
                       scheduler.Overdue().FirstSeen());
}

std::optional<std::vector<SizePoint>> App::VerifiedSizesOf(const std::string& type,
                                                           const std::string& name) {
    std::vector<RunRecord> records;
    if (!BestEffort("SizeHistory", [&] { records = ReadRunRecords(env, files.runRecords); }))
        return std::nullopt;
    return VerifiedSizes(records, type, name, kSizeHistoryShown + kShrinkMedianMax);
}

void App::OnOverdue(const std::vector<OverdueAlarm::Entry>& entries) {
    const std::string row = OverdueText(params.overdueHours);
    std::string text = row;
    for (const auto& [type, name] : entries) text += "\n" + type + " " + name;
    BestEffort("CheckOverdue", [&] { ui.TrayMessage(kProgramTitle, text); });
    Alerter alerter(Context(), LoadAlertSettings(Settings()));
    for (const auto& [type, name] : entries) alerter.OnOverdue(type, name, row);
}

bool IsClockTime(const std::string& text) {
    // "HH:MM": the window's rule for a typed "HHMM".
    return text.size() == 5 && text[2] == ':' &&
           CheckBackupTimeInput(text.substr(0, 2) + text.substr(3)).Ok();
}

void App::WarnOfOpenFolders() {
    // Another local user who can write in these folders can swap a backup, a setting, the
    // list, a log line or the metrics under the program's feet.
    for (const std::string& folder :
         {env.ProgramFolder(), TrimText(params.backupFolder), TrimText(params.secondBackupFolder),
          TrimText(params.logFolder), TrimText(Settings().Read("Param", "MetricsDir"))}) {
        if (!folder.empty() && DirExists(folder) && !env.FolderIsPrivate(folder))
            log.WriteFGLog(kKindImportant, "", "", kMsgFolderTooOpen + folder);
    }
}

}  // namespace vorlund
