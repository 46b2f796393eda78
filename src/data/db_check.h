// Whether a database named in a new backup-list entry can be reached: a connection is opened
// to the configured server with the entry's login and password, and a failure is told by its
// kind (no answer in time, no server there, login refused, no such database) so the operator
// knows what to mend.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/connection.h"

namespace vorlund {

class SettingsFile;

// How the connection attempt of a new entry ended.
enum class DbCheckOutcome {
    Reached,          // the database was opened
    TimedOut,         // the server did not answer within the time-out
    Unreachable,      // no connection to the server (refused, no route, unknown host)
    LoginFailed,      // the server refused the login or its password
    DatabaseMissing,  // the server has no database of that name
    Failed,           // any other refusal (too many connections, no privilege, ...)
};

struct DbCheckResult {
    DbCheckResult() = default;
    DbCheckResult(DbCheckOutcome how, std::string why = {}, std::string where = {})
        : outcome(how), reason(std::move(why)), server(std::move(where)) {}

    DbCheckOutcome outcome = DbCheckOutcome::Failed;
    // The server's own words, or the system's for a connection that was never made (never a
    // password; control characters escaped). Empty for Reached and TimedOut.
    std::string reason;
    // "host:port" as the check addressed it.
    std::string server;
    bool Reached() const { return outcome == DbCheckOutcome::Reached; }
};

// The connection string the check uses. "MSSQL": the SQL Server provider on the server the
// backups use ("MSSQLHost"/"MSSQLPort" and the "SQLDMO" driver, ReadMssqlServerSettings); any
// other type: the PostgreSQL ODBC driver on the "PGHost"/"PGPort" settings of section "Param"
// (defaults 127.0.0.1 and 5432), all of `settings`. Values go in through QuoteConnectionValue.
std::string DBCheckConnectionString(const SettingsFile& settings, const std::string& dbType,
                                    const std::string& dbName, const std::string& login,
                                    const std::string& password);

// Opens that connection once and tells how it went. PostgreSQL: one libpq attempt with the
// values of that string, ended after "PGConnectTimeout" seconds (default 30), the failure told
// by the server's SQLSTATE (28P01/28000 login, 3D000 database) or by how far the attempt got.
// SQL Server: ConnectADO (its time-out and retries), the failure told by the last attempt's
// ODBC states and SQL Server's error numbers. A failure is no error: ErrLogQuiet
// "ConnectADO:" + the string (password masked) with the reason, as ConnectADO writes it.
// Errors: ErrLog "fmInputDBSetting_CheckDBExists", outcome Failed.
DbCheckResult CheckDBConnection(const SettingsFile& settings, const std::string& dbType,
                                const std::string& dbName, const std::string& login,
                                const std::string& password);

// True when CheckDBConnection reaches the database.
bool CheckDBExists(const SettingsFile& settings, const std::string& dbType,
                   const std::string& dbName, const std::string& login,
                   const std::string& password);

// The kind of a failed SQL Server connection from its ODBC error collection: SQL Server's
// 4060 (cannot open the database) before 18456 / SQLSTATE 28000 (login failed), then the
// driver's time-out (HYT00, S1T00) and connection (08…) states; Failed otherwise. The reason
// is the deciding error's text.
DbCheckResult ClassifySqlServerErrors(const std::vector<DbError>& errors);

// The server's error inside a libpq message written with verbose error fields
// ("…failed: FATAL:  28P01: password authentication failed…"): its SQLSTATE and primary text.
// Empty state when the message carries none (a failure of the client or the network).
struct PgServerError {
    std::string sqlState;
    std::string message;
};
PgServerError PgServerErrorOf(const std::string& libpqMessage);

}  // namespace vorlund
