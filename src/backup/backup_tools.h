// The configured backup tools and the check that they exist.
#pragma once

#include <string>

namespace vorlund {

// The pg_dump location of the job parameters, untouched.
std::string GetPostgresDumpEXE();
// The SQL Server client library location of the job parameters, untouched.
std::string GetSQLBackupDLL();
// "PGSQL": the pg_dump file exists; any other type: the SQL Server library exists. An empty
// location is false. Errors: ErrLog "fmVorlund_CheckBakLib".
bool CheckBakLib(const std::string& dbType);

}  // namespace vorlund
