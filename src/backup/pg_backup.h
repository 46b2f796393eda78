// The PostgreSQL engine: one database of the backup list dumped with pg_dump into the program
// folder, then copied to the second folder and into the weekday folder.
#pragma once

#include <string>
#include <vector>

#include "backup/backup_outcome.h"

namespace vorlund {

inline constexpr const char* kKindDbBackup = "資料庫備份";
inline constexpr const char* kMsgBackupStart = "開始備份";
inline constexpr const char* kMsgPgNotInstalled = "備份的程式不存在，本機未安裝Postgres資料庫";
inline constexpr const char* kMsgBackupFailed = "無法備份";
inline constexpr const char* kMsgSecondFolder = "備份到第二個資料夾";
inline constexpr const char* kMsgTempDumpKept = "備份檔無法放入備份資料夾，暫存備份檔保留於:";
inline constexpr const char* kMsgVerified = "備份檔驗證完成";
inline constexpr const char* kMsgTimeLimit = "備份超過時間限制，已停止";
inline constexpr const char* kMsgStopped = "收到停止要求，備份已中止";
inline constexpr const char* kMsgVerifyFailed = "備份檔驗證失敗:";
// pg_dump's and pg_restore's messages of the last run, in the program folder.
inline constexpr const char* kPgDumpMessagesFile = "pg_dump.err";
inline constexpr const char* kPgVerifyMessagesFile = "pg_restore.err";
inline constexpr const char* kNoStoreDDCaption = "總部ZEL不備份分店交易資料";
inline constexpr const char* kDoBackupScript = "doBackup.sh";

// The branch transaction tables the head office's database leaves out, in this order (never
// destroyed, like every constant the program keeps for its whole run).
extern const std::vector<std::string>& kBranchDataTables;

// What one dump needs; the password is not part of it.
struct PgDumpRequest {
    std::string pgDump;  // the pg_dump program
    std::string host = "localhost";
    std::string port = "5432";
    std::string login;
    std::string tempFile;  // where pg_dump writes the archive
    std::string dbName;
    bool excludeBranchData = false;
};

// The head office's databases (name beginning "ZEL", any case) leave the branch data out when
// the option is ticked.
bool ExcludesBranchData(const std::string& dbName, bool noStoreDD);

// pg_dump's arguments: custom format, the exclusions, server, login, never a password prompt
// (the run is unattended), the archive file and the database after "--".
std::vector<std::string> PgDumpArgs(const PgDumpRequest& request);

// The Windows command line, as the batch file's command: the quoted program, " -F c ", the
// exclusions, " -h localhost -p 5432 -U", the login, " -f " and the quoted archive and database.
// Throws RunError (5) for a value a batch line cannot carry safely.
std::string PgDumpBatCommandLine(const PgDumpRequest& request);
// "doBackup.bat" of a Windows build, as bytes (ANSI code page, CR LF). It holds the command
// line only: the password reaches pg_dump through the environment the program gives it.
std::string DoBackupBatText(const PgDumpRequest& request);
// "doBackup.sh": the same command with every argument single-quoted, run with exec so the
// script's exit code is pg_dump's.
std::string DoBackupShText(const PgDumpRequest& request);

// Backs up one PostgreSQL database: pg_dump writes a temporary archive in the day folder, the
// archive is verified (a non-empty file that pg_restore reads to its end, unless the setting
// "VerifyBackup" is "N"), and only then does the previous backup become "_OLD" and the new one
// take its name; the second folder receives a checked copy. The outcome is Done only for a
// verified backup in place. Its engineResult is true once the dump was attempted and its phase
// ran to the end (whatever pg_dump's exit code); false when it stopped before (missing name or
// login, no day folder, no pg_dump) or an error was trapped (ErrLogQuiet "BackupPostgres:" +
// step).
[[nodiscard]] BackupOutcome BackupPostgres(const JobContext& ctx, const BackupRequest& entry);

}  // namespace vorlund
