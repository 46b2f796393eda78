// The Access engine: one database file of the backup list compacted (or, without a Jet engine,
// checked and copied), verified and put into the weekday folder, then copied to the second
// folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "backup/backup_outcome.h"
#include "backup/mdb_compact.h"

namespace vorlund {

inline constexpr const char* kMsgMdbMissing = "要備份的檔案不存在";
inline constexpr const char* kMsgMdbBadSize = "要備份的檔案大小有問題";
inline constexpr const char* kMsgMdbNotFound = "檔案找不到:";
inline constexpr const char* kMsgMdbUnlocking = "解除檔案鎖定, 請等候30秒..";
inline constexpr const char* kMsgMdbCannotCompact = "無法壓縮檔案";
inline constexpr const char* kMsgMdbCannotRenameToBak = "無法將原檔名改為.bak檔:";
inline constexpr const char* kMsgMdbCannotRenameCompacted = "無法將壓縮檔改為原檔名:";
inline constexpr const char* kMsgMdbCannotCopy = "無法備份壓縮檔";
inline constexpr const char* kMsgMdbDone = "修復壓縮資料庫完成";

// Makes the compaction the engine uses, once per call.
using MdbCompactorFactory = std::function<std::unique_ptr<MdbCompactor>()>;

// The compaction of this system: CheckedCopyCompactor.
std::unique_ptr<MdbCompactor> DefaultMdbCompactor(platform::Env& env);

// Backs up one Access file (the entry's name is its full path D), with the default compaction.
[[nodiscard]] BackupOutcome BackupMDB(const JobContext& ctx, const BackupRequest& entry);

// The same with the compaction `makeCompactor` makes. Steps: the path, the file and its size
// (2048 bytes or more) are checked; a stale lock file (LockFileName) is cleared after the status
// message; then the compaction:
// - one that replaces the live file writes D + ".tmp" beside D, D becomes D + ".bak" and the
//   compacted file takes D's name (when that last rename fails, D + ".bak" gets D's name back);
//   D is then copied into the day folder under the backup file's temporary name;
// - one that only copies (this system) writes the copy straight to the backup file's temporary
//   name in the day folder; D and the files beside it are not touched.
// The copy is verified (size and SHA-256 of D, the table list through MDBTools), and only then
// does the previous backup become "_OLD" and the new one take its name; the second folder
// receives a checked copy. The outcome is Done, and engineResult true, only for a verified
// backup in place. Errors: steps before the compaction ErrLog "fmVorlund_BackupMDB"; later
// ones ErrLogQuiet "BackupMDB:" + step, each reported by its run-log line.
[[nodiscard]] BackupOutcome BackupMDBWith(const JobContext& ctx, const BackupRequest& entry,
                                          const MdbCompactorFactory& makeCompactor);

}  // namespace vorlund
