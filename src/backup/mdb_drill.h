// The restore drill of an Access entry: its newest verified copy is opened read-only through
// MDBTools, the rows of every user table are counted there and in the live database file, and
// the counts are compared. A copy that no longer opens, or that holds other contents than the
// database it was taken from, is found before the day it is needed.
#pragma once

#include <string>
#include <vector>

#include "backup/backup_outcome.h"
#include "backup/pg_drill.h"
#include "backup/run_record.h"

namespace vorlund {

// The user tables of the Access file at `path` (MDBTools' system tables left out) with the
// number of rows each holds, every row read. Throws RunError when MDBTools cannot open the file
// or read a table; a table whose name cannot be written in its SQL (a "]" inside) is refused.
RowCounts AccessRowCounts(const std::string& path);

// The differences between the live file's counts and the copy's, as a reason (CompareRowCounts:
// "table: source N, restored M"); empty when they agree.
std::string CompareAccessFiles(platform::Env& env, const std::string& livePath,
                               const std::string& copyPath);

// Drills one MDB entry (its name is the database file) with the run records `records`: finds
// the newest verified copy, checks it against its folder's manifest, counts the copy's rows and
// the live file's (read while no other program holds it, as the backup reads it) and compares
// them. Writes the run-log row ("還原演練完成" or "還原演練失敗:" + reason, kind "資料庫備份").
// The outcome is Done for a clean drill, otherwise Failed with the reason; `file` is the copy.
BackupOutcome DrillAccess(const JobContext& ctx, const BackupRequest& entry,
                          const std::vector<RunRecord>& records);

}  // namespace vorlund
