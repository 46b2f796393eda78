#include "shell/app.h"

#include "backup/backup_tools.h"
#include "backup/engines.h"
#include "backuplist/list_commands.h"
#include "data/db_check.h"
#include "shell/error_log.h"
#include "shell/run_log.h"

namespace vorlund {

App& App::Instance() {
    static App app;
    return app;
}

App::App() : params(Params()), list(BackupListRows()), scheduler(params, list) {
    RegisterBackupEngines(*this);
    // New SQL Server and PostgreSQL entries are checked by opening a connection.
    DbExistsChecker() = [](const std::string& type, const std::string& name,
                           const std::string& login, const std::string& password) {
        return CheckDBExists(type, name, login, password);
    };
}

void App::SetUp(const std::function<void()>& beforeListLoad, bool armAutoStart) {
    TrapErrors("InitForm", ErrorReport::Box, [&] {
        scheduler.mRanThisMinute = false;
        scheduler.mLastCSHour.clear();
        InitParam(params);
        WriteFGLog(kKindImportant, "", "", kMsgRunOnDbHost);
        if (!CheckBakLib(kTypePgsql)) {
            disabledTypes.insert(kTypePgsql);
            WriteFGLog(kKindImportant, "", "", kMsgPgDumpMissing);
        }
        if (!CheckBakLib(kTypeMssql)) {
            disabledTypes.insert(kTypeMssql);
            WriteFGLog(kKindImportant, "", "", kMsgSqlDmoMissing);
        }
        if (armAutoStart) {
            scheduler.ArmAutoStart();
            DispElaMsg(kMsgAutoStartIn30s);
        }
        if (beforeListLoad) beforeListLoad();
        LoadBackupList(list);
        if (getBackupDir) getBackupDir(true);
        scheduler.cmdStopVisible = false;
        scheduler.cmdStartVisible = true;
        if (getBackupDir) getBackupDir(false);
    });
}

}  // namespace vorlund
