#include "backup/engines.h"

#include "backup/pg_backup.h"
#include "backuplist/backup_list.h"

namespace vorlund {

std::map<std::string, BackupEngine> BackupEngines() {
    return {
        {kTypePgsql, &BackupPostgres},
    };
}

}  // namespace vorlund
