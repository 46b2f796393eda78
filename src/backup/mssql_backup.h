// The SQL Server engine: one database of the backup list backed up by the server itself into
// a file, checked by the server, then copied into the weekday folder and the second folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "backup/backup_outcome.h"
#include "backup/mssql_server.h"

namespace vorlund {

inline constexpr const char* kMsgConnectFailed = "連線失敗";
// The label of the engine's error-log entries.
inline constexpr const char* kLabelBackupSQL = "fmVorlund_BackupSQL";
// How long a login may take, in seconds (the data layer's login time-out).
inline constexpr int kMssqlLoginTimeoutSeconds = 15;

// Makes the server client the engine talks through, for these parameters.
using MssqlServerFactory = std::function<std::unique_ptr<MssqlServer>(const JobParams&)>;

// The real client: the ODBC driver the "SQLDMO" setting names, the data layer's login
// time-out and "MSSQLBackupTimeout" for each statement.
std::unique_ptr<MssqlServer> OdbcMssqlServerFor(const JobParams& params);

// Where the server writes the backup of `dbName` before it is copied: MSSQLBackupDir + the
// database's file name + ".BAK".
std::string MssqlServerBackupFile(const JobParams& params, const std::string& dbName);

// Backs up one SQL Server database: connect ("MSSQLHost", "MSSQLPort", the entry's login and
// password), let the server write a full backup into MSSQLBackupDir and verify it there on the
// same connection, copy it checked into the day folder under a temporary name, and only then
// let the previous backup become "_OLD" and the new one take its name; the second folder
// receives a checked copy. The outcome is Done only for a verified backup in place. Its
// engineResult is true once the connection succeeded and the backup phase ran to its end
// (whatever the server answered); false when it stopped before (missing name or login, no day
// folder, no connection) or an error was trapped. Error-log entries carry the label
// "fmVorlund_BackupSQL" with the server's error number and messages.
[[nodiscard]] BackupOutcome BackupSQL(const JobContext& ctx, const BackupRequest& entry);
[[nodiscard]] BackupOutcome BackupSQL(const JobContext& ctx, const BackupRequest& entry,
                                      const MssqlServerFactory& makeServer);

}  // namespace vorlund
