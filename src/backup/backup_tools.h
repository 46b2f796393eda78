// The configured backup tools and the check that they exist.
#pragma once

#include <string>

#include "shell_base/job_params.h"

namespace vorlund {

// The pg_dump location of the job parameters, untouched.
std::string GetPostgresDumpEXE(const JobParams& params);
// The SQL Server client library location of the job parameters, untouched.
std::string GetSQLBackupDLL(const JobParams& params);
// "PGSQL": the pg_dump file exists; any other type: the SQL Server library exists. An empty
// location is false. Errors: ErrLog "fmVorlund_CheckBakLib".
bool CheckBakLib(const JobParams& params, const std::string& dbType);

}  // namespace vorlund
