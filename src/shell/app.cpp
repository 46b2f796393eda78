#include "shell/app.h"

#include "backup/backup_dir.h"
#include "backup/backup_tools.h"
#include "backup/engines.h"
#include "data/db_check.h"
#include "data/db_connections.h"
#include "jobs/customer_support_export.h"
#include "jobs/source_copy.h"
#include "shell/error_log.h"

namespace vorlund {

App::App(UiHost& uiHost, const Clock& appClock)
    : ui(uiHost),
      clock(appClock),
      log(uiHost, appClock),
      scheduler(JobContext{params, log, uiHost, appClock}, list) {
    SetUiHost(&ui);
    SetClock(&clock);
    SetDataLayerUi(&ui);
    SetDataLayerClock(&clock);
    for (auto& [type, engine] : BackupEngines()) scheduler.RegisterEngine(type, engine);
    scheduler.ensureBackupFolders = [this] { BackupFolder(true); };
    scheduler.customerSupportExport = [this] { BackupZuzaDozu(Context()); };
    scheduler.customerSupportConfigured = [this] { return ZuzaDozuConfigured(params); };
    scheduler.sourceCopy = [this] { BackupSouLW(Context()); };
    scheduler.sourceCopyConfigured = [this] { return SourceCopyConfigured(params); };
    // New SQL Server and PostgreSQL entries are checked by opening a connection.
    dbExists = [this](const std::string& type, const std::string& name, const std::string& login,
                      const std::string& password) {
        return CheckDBExists(type, name, login, password);
    };
}

App::~App() {
    SetDataLayerUi(nullptr);
    SetDataLayerClock(nullptr);
    SetClock(nullptr);
    SetUiHost(nullptr);
}

std::string App::BackupFolder(bool check) { return GetBackupDir(Context(), check); }

void App::SetUp(const std::function<void()>& beforeListLoad, bool armAutoStart) {
    TrapErrors("InitForm", ErrorReport::Box, [&] {
        scheduler.mRanThisMinute = false;
        scheduler.mLastCSHour.clear();
        InitParam(params);
        log.WriteFGLog(kKindImportant, "", "", kMsgRunOnDbHost);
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
        LoadBackupList(list);
        BackupFolder(true);
        scheduler.cmdStopVisible = false;
        scheduler.cmdStartVisible = true;
        BackupFolder(false);
    });
}

}  // namespace vorlund
