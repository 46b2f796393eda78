// The data layer's connections: opening connections with time-out and retries, the global
// connection gCNT, the database kind of a connection and the SQL dialect values that other
// routines splice into their SQL text.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "data/connection.h"
#include "util/clock.h"
#include "util/library_globals.h"

namespace vorlund {

// ---- Module state (lives for the whole program) ------------------------------------------

// gCNT, gCntStr, gAPID, gDBType, gDBNow, gLikeWild, gIdentitySQL and gDateQuote live with the
// other process-wide values of the base library (util/library_globals.h).

// The layer's boxes go to the screen of Ui(), its date queries ask the clock of GetClock().
// Its retry lines go to the run log, and the settings it reads are read, through the services
// of the application that runs (SetConnectionServices): these routines are the base library's
// public face and take neither as an argument.

class RunLog;
namespace platform {
class Env;
}

// The run log and the environment of the running application (both kept by the caller while
// set); nullptr for either clears both. Without them no retry line is written and the
// settings read as empty.
void SetConnectionServices(RunLog* log, platform::Env* env);

// gCNT itself; RunError 91 (object variable not set) while it holds no connection.
Connection& GlobalConnection();

// Exit statuses of a program that cannot work without its global connection (InitGCNT).
inline constexpr int kExitNoConnectionString = 3;
inline constexpr int kExitConnectionFailed = 4;

// ---- Opening connections -----------------------------------------------------------------

// Opens `connectionString` into a new connection in `cn` (connection time-out 9 s, command
// time-out `commandTimeout`). A failed open is retried up to 3 times, one second apart, each
// retry logged with WriteLog "Retry count = N"; after the last, ErrLogQuiet
// "ConnectADO:" + connection string (password masked) and false. `cn` then holds the last
// unopened connection.
bool ConnectADO(const std::string& connectionString, std::unique_ptr<Connection>& cn,
                int commandTimeout = 0);
// Up to three ConnectADO calls, half a second apart, letting window messages run between
// them. Errors: ErrLogQuiet "ConnectADO3T:" + connection string (password masked).
bool ConnectADO3T(const std::string& connectionString, std::unique_ptr<Connection>& cn);
// SQL Server by its parts (provider SQLOLEDB, time-out 7 s, no retry). Errors: pointer reset,
// ErrLogQuiet "ConnectSQL" + server + "-" + database.
bool ConnectSQL(const std::string& server, const std::string& database, const std::string& login,
                const std::string& password, std::unique_ptr<Connection>& cn);
// An Access database file (time-out 3 s). Errors: ErrLog "ConnectMDB".
bool ConnectMDB(const std::string& path, std::unique_ptr<Connection>& cn);
// Opens gCNT with the string (time-out 7 s). Errors: ErrLog "ConnectADB". No SetDBType.
bool ConnectADB(const std::string& connectionString);

// ---- Database kind and dialect -----------------------------------------------------------

// The seven-character kind key of a connection: "POSTGRE" when its string mentions
// PostgreSQL (any case), else the first seven characters of its provider in upper case.
std::string DBKindKey(const Connection& cn);
// Sets gDBType, gDBNow, gDateQuote, gLikeWild and gIdentitySQL for `cn` (nullptr: gCNT);
// `kindKey` replaces the derived key. Errors: ErrLog "basADODB_SetDBType".
void SetDBType(const Connection* cn = nullptr, const std::optional<std::string>& kindKey = {});

// The server's current date-time through gCNT; the ODBC bridge answers with the local clock.
// Null for other kinds or when no row comes back. Errors: ErrLog "GetDBServerDate", null.
std::optional<DbDateTime> GetDBServerDate();

// SQL text of a date literal: "NULL" for a value that is no date, else
// "YYYY/MM/DD hh:mm:ss" quoted by gDateQuote, or in TO_DATE(...) for Oracle.
// Text reads as a date in the forms "YYYY/MM/DD", "YYYY-MM-DD" or "YYYYMMDD", optionally
// followed by a blank and "hh:mm" or "hh:mm:ss". Errors: ErrLog "QuotDate".
std::string QuotDate(const std::string& value, const std::string& providerKey = {});
std::string QuotDate(const DbDateTime& value, const std::string& providerKey = {});
std::string QuotDate(const LocalTime& value, const std::string& providerKey = {});
// A local time as a field value.
DbDateTime ToDbDateTime(const LocalTime& t);
// The reading rule of QuotDate for text.
std::optional<DbDateTime> ParseDbDateTime(const std::string& text);

// ---- The global connection ---------------------------------------------------------------

// Development mode: gCNT comes from the INI key "GCNT" of section "PARAM". Off unless a
// front switches it on (the command line's developer switch); there is no automatic check.
bool IsDevEnvironment();
void SetDevEnvironment(bool on);

// Opens gCNT from the per-user settings (application "ZN_TOOLS": section "ADOCntStr" and the
// scrambled password in "DBPWD", key = application identifier). Returns true with gCNT open,
// or ends the program (Ui().EndProgram with kExitNoConnectionString / kExitConnectionFailed)
// after telling the operator why (the boxes show the string with its password masked); where
// the host does not end it, the result is false and nothing more is written. The added
// password part is quoted when it needs to be. `commandTimeout` is text or number; its
// numeric value counts.
// Errors: ErrLog "basADODB_InitGCNT", false.
bool InitGCNT(const std::optional<std::string>& appId = {},
              const std::optional<std::string>& commandTimeout = {});
// Opens gCNT from the INI key "GCNT", asking for a missing password in a secret input box
// (prompt: the string, password masked; offered: INI "DefDBPwd" of section "Param", "mwpb"
// when empty). False on failure (no message). Errors: ErrLogQuiet "basADODB_SetINIGCNT".
bool SetINIGCNT();
// Like SetINIGCNT, but asks for the password only for SQL Server strings and shows why a
// connection failed. Errors: ErrLogQuiet "basADODB_InitINIgCNT".
bool InitINIgCNT();

// The connection's error collection in one critical box; nothing when it is empty.
void ShowADOErrors(const Connection& cn);
// The text ShowADOErrors shows.
std::string ADOErrorsText(const Connection& cn);

}  // namespace vorlund
