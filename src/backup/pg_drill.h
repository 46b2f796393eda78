// The restore drill of a PostgreSQL entry: its newest verified dump is restored into a scratch
// database, the rows of every table are counted there and in the source database, and the
// scratch database is dropped again. A backup that cannot be restored, or that restores to
// other contents than its source, is found before the day it is needed.
//
// Every database name reaches the server as a quoted identifier or a connection-string value,
// and every program is started with an argument vector; the password reaches the client
// programs only through their environment (PGPASSWORD).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_outcome.h"
#include "backup/run_record.h"
#include "entry/backup_entry.h"

namespace vorlund {

inline constexpr const char* kMsgDrillDone = "還原演練完成";
inline constexpr const char* kMsgDrillFailed = "還原演練失敗:";
// The verification word of a drill's run record (a backup's is "verified"/"not verified").
inline constexpr const char* kDrillVerification = "drill";
inline constexpr const char* kDefaultDrillPrefix = "vorlund_drill_";
// Error-log label of the drill.
inline constexpr const char* kDrillErrLabel = "RestoreDrill";
// The client programs' messages of the last drill, in the program folder.
inline constexpr const char* kDrillMessagesFile = "pg_drill.err";
// Differences listed in a failed drill's reason; the rest are counted.
inline constexpr size_t kDrillDiffListLimit = 5;
// PostgreSQL's longest identifier, in bytes.
inline constexpr size_t kPgMaxIdentifier = 63;
// The longest prefix accepted, so that the entry's name and the unique part still fit.
inline constexpr size_t kDrillPrefixMax = 40;

inline constexpr const char* kMsgDrillLeftoverDropped = "刪除還原演練留下的資料庫:";

// The comment a drill gives each scratch database it creates: a marker and the identity of the
// program folder (computer and path). Leftovers are dropped only when they carry this mark, so
// a database that merely shares the prefix, or another folder's drill, is never touched.
std::string DrillScratchMark(const std::string& programFolder);

// True for a prefix that starts an identifier and holds nothing to quote: a letter or "_",
// then letters, digits or "_", at most kDrillPrefixMax bytes.
bool ValidDrillPrefix(const std::string& prefix);

// The scratch database's name: the prefix, the entry's name lowered with every character
// outside [a-z0-9_] replaced by "_" (cut so that the whole fits in 63 bytes), "_" and `unique`.
std::string DrillDatabaseName(const std::string& prefix, const std::string& entryName,
                              const std::string& unique);

// Six random characters of [a-z0-9] for a scratch database's name.
std::string DrillUniquePart();

// A PostgreSQL identifier in double quotes (inner quotes doubled).
std::string QuotePgIdent(const std::string& name);
// A PostgreSQL string literal (inner single quotes doubled; standard strings).
std::string QuotePgLiteral(const std::string& text);

// The newest record of the entry `type` `name` (exact name) whose backup was verified and whose
// file is still there; none when there is no such record.
std::optional<RunRecord> NewestVerifiedDump(const std::vector<RunRecord>& records,
                                            const std::string& name,
                                            const std::string& type = kTypePgsql);

// Checks the dump against its folder's manifest (and the digest its run recorded): empty when
// it is unchanged, otherwise why not.
std::string CheckDumpDigest(platform::Env& env, const RunRecord& dump);

// Rows per table, keyed by the schema-qualified quoted name ("public.items").
using RowCounts = std::map<std::string, std::uintmax_t>;

// The differences between the source's and the restored database's counts, as a reason:
// "table: source N, restored M" (a missing table shows "missing"), "; " between them, at most
// `limit` listed and "… and K more" after. Tables of the source that the dump left out on
// purpose (`leftOut`, bare table names) are not compared. Empty when they agree.
std::string CompareRowCounts(const RowCounts& source, const RowCounts& restored,
                             const std::set<std::string>& leftOut = {},
                             size_t limit = kDrillDiffListLimit);

// Drills one PGSQL entry (clear password) with the run records `records`: finds and checks the
// dump, drops leftover scratch databases of `prefix` that carry this folder's mark (each drop a
// run-log row), creates a new one with the mark, restores into it
// (the connection time-out and the entry time limit of the backup apply), compares the row
// counts, and always drops the scratch database afterwards. Writes the run-log row ("還原演練
// 完成" or "還原演練失敗:" + reason, kind "資料庫備份"). The outcome is Done for a clean drill;
// otherwise Failed with the reason; `file` is the dump drilled.
BackupOutcome DrillPostgres(const JobContext& ctx, const BackupRequest& entry,
                            const std::vector<RunRecord>& records, const std::string& prefix);

// The end of an entry's drill: Done with the run-log row "還原演練完成" when `reason` is empty,
// otherwise Failed with the reason and the row "還原演練失敗:" + reason (kind "資料庫備份").
BackupOutcome EndDrill(const JobContext& ctx, BackupOutcome outcome, const std::string& reason);

// The run record of a drill: result "done"/"failed", file, reason, verification "drill".
RunRecord RecordOfDrill(const BackupOutcome& outcome, const LocalTime& start, const LocalTime& end);

}  // namespace vorlund
