// The process-wide values of the shared base library, the only state the program keeps for the
// whole process: the files and general settings InitGlobal reads at start-up, the date display
// format the date routines default to, and the data layer's global connection with the SQL
// dialect that SetDBType chooses. They are the public face of those routines, which read them
// instead of taking them as arguments. Each is made before main and never destroyed, so a
// thread still running at exit never reads a value that has gone.
#pragma once

#include <memory>
#include <string>

namespace vorlund {

class Connection;

// Set by InitGlobal, only read afterwards (gDateQuote is changed again by SetDBType).
extern std::string& gIniFile;         // the settings file
extern std::string& gLogFile;         // the run-log file
extern std::string& gErrFile;         // the error-log file
extern std::string& gCustName;        // "CustName": the message windows' customer label
extern std::string& gCorpName;        // "CorpName"
extern std::string& gCalendar;        // "Calendar": the dates' display format
extern std::string& gDateSep;         // "DateSep": the dates' separator
extern std::string& gLogoFile;        // "LogoFile"
extern std::string& gPrintCheckLogo;  // "PrintCheckLogo", below the program's DAT folder
extern std::string& gUserID;          // "DefUserID", else the user's name: record locks
extern std::string& gComputerName;    // the computer's name: record locks
extern std::string& gAmtFmt;          // "AmtFmt"
extern std::string& gCaptionFile;     // "CaptionFile"
extern std::string& gDateQuote;       // how SQL date literals are quoted: "'", "#" or "TO_DATE"

// The data layer's global connection and its dialect (db_connections.h reads and writes them).
extern std::unique_ptr<Connection>& gCNT;  // the global connection; never closed by the program
extern std::string& gCntStr;               // connection string of gCNT (password part added)
extern std::string& gAPID;                 // application identifier
extern std::string& gDBType;               // "MS_SQL", "ORACLE", "PG_SQL", "ACCESS", "SQL_DB"
extern std::string& gDBNow;                // SQL expression of the server's current time
extern std::string& gLikeWild;             // LIKE wildcard
extern std::string& gIdentitySQL;          // query of the last generated record number

}  // namespace vorlund
