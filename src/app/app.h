// The program's core state, as one object both fronts drive: the job parameters, the backup
// list, the run log and the scheduler, with the set-up of the main window's load. It holds the
// screen, the clock, the system environment and the program files it was given; jobs get them
// from it through a JobContext.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/scheduler.h"
#include "backup/entry_health.h"
#include "backup/size_history.h"
#include "backuplist/backup_list.h"
#include "backuplist/list_commands.h"
#include "shell_base/job_context.h"

namespace vorlund {

inline constexpr const char* kMsgRunOnDbHost = "本作業必需在資料庫主機上執行";
inline constexpr const char* kMsgPgDumpMissing = "PGDUMP.exe不存在，無法備份Postgres資料庫";
inline constexpr const char* kMsgSqlDmoMissing = "SQLDMO.dll不存在，無法備份SQL Server資料庫";
inline constexpr const char* kMsgAutoStartIn30s = "本作業30秒後自動啟動";
inline constexpr const char* kMsgBadTime = "備份時間格式錯誤:";

// True for a 24-hour "HH:MM" (the form the tick compares with its clock).
bool IsClockTime(const std::string& text);
inline constexpr const char* kMsgListLinePre = "備份清單第";
inline constexpr const char* kMsgListLinePost = "行無法讀取";
inline constexpr const char* kMsgListFileUnreadable = "備份清單檔案無法讀取:";

class App {
  public:
    // The screen, the clock and the error-log file become the process's for the error log and
    // the logs' time stamps while the object lives (one application object at a time), and the
    // run log and `env` those of the global connection's routines. Jobs reach the system
    // through `env` and the program folder's files through `files`.
    App(UiHost& ui, const Clock& clock, platform::Env& env, ProgramFiles files);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    UiHost& ui;
    const Clock& clock;
    platform::Env& env;
    const ProgramFiles files;
    JobParams params;
    RunLog log;
    BackupList list;
    Scheduler scheduler;
    // Types whose backup tool is missing (their option is disabled in the window).
    std::set<std::string> disabledTypes;
    // Checks that a new entry's database can be reached (the connection check by default).
    DbExistsCheck dbExists;

    JobContext Context() { return JobContext{params, log, ui, clock, env, files}; }
    // The settings file, read and written through `env`.
    SettingsFile Settings() const { return SettingsFile(env, files.settings); }

    // The core steps of the window's set-up, in order: latch cleared, parameters, the
    // "run on the database host" line, tool checks, auto-start armed with its notice,
    // `beforeListLoad` (the window adds its tray icon there), backup list, backup folders.
    // A one-shot run (`armAutoStart` false) skips the auto-start and its notice.
    void SetUp(const std::function<void()>& beforeListLoad = {}, bool armAutoStart = true);

    // The day folder, after making sure the backup folder exists when `check` is set.
    std::string BackupFolder(bool check);

    // Loads the backup list and reports each line it could not read ("重要訊息" row and an
    // error-log entry with the line number). A list file that exists but cannot be read is
    // reported the same way and sent as an alert; the list then holds nothing and says so
    // (BackupList::FileUnreadable). Other errors are thrown to the caller's trap.
    void LoadList();

    // Each list entry's health by the run record and the app's clock (the window's health
    // columns); an unreadable run record counts as no record (quiet error-log entry).
    std::vector<EntryHealthRow> Health();

    // The entry's verified backups from the run record, oldest first: those `--history` and the
    // window's chart show, with the ones before them that judge their drops. None when the run
    // record cannot be read (quiet error-log entry "SizeHistory").
    std::optional<std::vector<SizePoint>> VerifiedSizesOf(const std::string& type,
                                                          const std::string& name);

    // What the overdue check's reported entries become: the notification-area balloon (title
    // the program's, text the run-log row's text then "TYPE NAME" per entry) and one alert
    // each.
    void OnOverdue(const std::vector<OverdueAlarm::Entry>& entries);

  private:
    // A "重要訊息" row for each of the program, backup and second folder that others may
    // write in.
    void WarnOfOpenFolders();
};

}  // namespace vorlund
