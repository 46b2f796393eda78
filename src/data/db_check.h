// Whether a database named in a new backup-list entry can be reached: a connection is opened
// to the configured server with the entry's login and password.
#pragma once

#include <string>

namespace vorlund {

// The connection string the check uses. "MSSQL": the SQL Server provider on the server the
// backups use ("MSSQLHost"/"MSSQLPort" and the "SQLDMO" driver, ReadMssqlServerSettings); any
// other type: the PostgreSQL ODBC driver on the "PGHost"/"PGPort" settings of section "Param"
// (defaults 127.0.0.1 and 5432). Values go in through QuoteConnectionValue.
std::string DBCheckConnectionString(const std::string& dbType, const std::string& dbName,
                                    const std::string& login, const std::string& password);

// True when ConnectADO opens that connection (its time-out and retries apply, so a missing
// database takes four attempts). The connection is closed again. Errors: ErrLog
// "fmInputDBSetting_CheckDBExists", false.
bool CheckDBExists(const std::string& dbType, const std::string& dbName, const std::string& login,
                   const std::string& password);

}  // namespace vorlund
