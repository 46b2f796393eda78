#include "backup/engines.h"

#include "backup/mdb_backup.h"
#include "backup/mssql_backup.h"
#include "backup/pg_backup.h"
#include "entry/backup_entry.h"

namespace vorlund {

std::map<std::string, BackupEngine> BackupEngines() {
    return {
        {kTypeMdb, &BackupMDB},
        {kTypeMssql,
         [](const JobContext& ctx, const BackupRequest& entry) { return BackupSQL(ctx, entry); }},
        {kTypePgsql, &BackupPostgres},
    };
}

}  // namespace vorlund
