// The program's core state, as one object both fronts drive: the job parameters, the backup
// list, the run log and the scheduler, with the set-up of the main window's load.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "backuplist/backup_list.h"
#include "shell/job_params.h"
#include "shell/scheduler.h"

namespace vorlund {

inline constexpr const char* kMsgRunOnDbHost = "本作業必需在資料庫主機上執行";
inline constexpr const char* kMsgPgDumpMissing = "PGDUMP.exe不存在，無法備份Postgres資料庫";
inline constexpr const char* kMsgSqlDmoMissing = "SQLDMO.dll不存在，無法備份SQL Server資料庫";
inline constexpr const char* kMsgAutoStartIn30s = "本作業30秒後自動啟動";

class App {
  public:
    static App& Instance();

    JobParams& params;
    BackupList& list;
    Scheduler scheduler;
    // Types whose backup tool is missing (their option is disabled in the window).
    std::set<std::string> disabledTypes;

    // The core steps of the window's set-up, in order: latch cleared, parameters, the
    // "run on the database host" line, tool checks, auto-start armed with its notice,
    // `beforeListLoad` (the window adds its tray icon there), backup list, backup folders.
    // A one-shot run (`armAutoStart` false) skips the auto-start and its notice.
    void SetUp(const std::function<void()>& beforeListLoad = {}, bool armAutoStart = true);

    // The backup folders (day folder check and repair); replaced by the folder logic.
    std::function<std::string(bool)> getBackupDir;

  private:
    App();
};

}  // namespace vorlund
