#include "backup/engines.h"

#include "backup/backup_dir.h"
#include "backup/pg_backup.h"
#include "backuplist/backup_list.h"
#include "shell/app.h"

namespace vorlund {

void RegisterBackupEngines(App& app) {
    // Engines join as they are built; an entry of a type without an engine is passed over.
    app.scheduler.RegisterEngine(
        kTypePgsql, [](const std::string& name, const std::string& login,
                       const std::string& password) { BackupPostgres(name, login, password); });
    app.scheduler.ensureBackupFolders = [] { GetBackupDir(true); };
    app.getBackupDir = [](bool check) { return GetBackupDir(check); };
}

}  // namespace vorlund
