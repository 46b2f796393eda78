/*
 * Reads the configured pg_dump path or SQL Server driver path from the job parameters, each inside
 * its own TrapErrors. CheckBakLib uses them to tell whether the tool a database type needs is set
 * and present as a file.
 */
#include "backup/backup_tools.h"

#include "entry/backup_entry.h"
#include "shell_base/error_log.h"
#include "shell_base/job_params.h"
#include "util/path_helpers.h"

namespace vorlund {

std::string GetPostgresDumpEXE(const JobParams& params) {
    std::string path;
    TrapErrors("fmVorlund_GetPostgresDumpEXE", ErrorReport::Box, [&] { path = params.pgDumpPath; });
    return path;
}

std::string GetSQLBackupDLL(const JobParams& params) {
    std::string path;
    TrapErrors("fmVorlund_GetSQLBackupDLL", ErrorReport::Box,
               [&] { path = params.sqlServerDriver; });
    return path;
}

bool CheckBakLib(const JobParams& params, const std::string& dbType) {
    bool ok = false;
    TrapErrors("fmVorlund_CheckBakLib", ErrorReport::Box, [&] {
        // Only kTypePgsql selects the dump program; any other type, MDB included, checks the SQL
        // backup driver.
        const std::string file =
            dbType == kTypePgsql ? GetPostgresDumpEXE(params) : GetSQLBackupDLL(params);
        ok = !file.empty() && FileExists(file);
    });
    return ok;
}

}  // namespace vorlund
