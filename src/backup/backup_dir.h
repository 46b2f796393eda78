// The weekday backup folder and the backup file names with their one "_OLD" generation.
#pragma once

#include <optional>
#include <string>

#include "shell_base/job_context.h"

namespace vorlund {

inline constexpr const char* kKindCheckParams = "檢查參數";
inline constexpr const char* kMsgBackupPathNotSet = "未設定備份目錄";
inline constexpr const char* kMsgBackupPathMissingPre = "備份目錄";
inline constexpr const char* kMsgBackupPathMissingPost = "不存在，本程式會嘗試建立它";
inline constexpr const char* kMsgCannotCreateBackupPath = "無法建立備份目錄";
inline constexpr const char* kMsgNoPermissionPre = "對備份目錄";
inline constexpr const char* kMsgNoPermissionPost = "沒有權限";
inline constexpr const char* kMsgBackupPathChanged = "將備份目錄改為";
inline constexpr const char* kMsgCannotCreateDayFolder = "無法建立備份資料夾:";
inline constexpr const char* kMsgUnknownBackupGroup = "備份群組不存在，備份檔只限擁有者讀取:";
inline constexpr const char* kMsgBackupPathGoneThisRun = "備份目錄不存在，本次改用:";
// A folder the program would write into that others may change (FolderIsPrivate).
inline constexpr const char* kMsgFolderTooOpen = "資料夾權限過寬:";
// The write probe's name: "Test" + six random characters + ".txt".
inline constexpr const char* kWriteTestPrefix = "Test";
inline constexpr const char* kWriteTestSuffix = ".txt";
// Whether a file is a write probe: one of that form (left behind when the program was stopped
// between making and removing it), or "Test.txt", the fixed name earlier versions used.
bool IsWriteProbeName(const std::string& name);

// Today's weekday digit: "1" Monday … "7" Sunday.
std::string DayDigit(const Clock& clock);

// The day folder (backup folder + weekday digit), ending in a separator. With `check`, first
// makes sure the configured folder (job parameter backupFolder) exists and is writable,
// falling back to the platform's default folder when none is set and to the program folder
// when it cannot be used; a changed folder is logged, put into the parameters and saved as
// "BackupPath". A configured folder that is missing (an unmounted share) is neither created
// nor replaced in the settings: the default folder (or the program folder) stands in for it
// while it stays missing, announced by an important row. A day folder that cannot be created
// is reported and the backup folder itself is used. A folder that is not the program's own to
// write into (a link, another user's, one others may write in or whose folders above others
// may rename: platform::FolderIsPrivate) is not used: important row "資料夾權限過寬:" and
// the folder, empty result, so that the entries fail instead of writing where someone else
// can swap their files. Errors: ErrLog "fmVorlund_GetBackupDir", empty result.
std::string GetBackupDir(const JobContext& ctx, bool check);

// True when a file can be created in `folder`: a probe file of a new, unique name is created
// exclusively and deleted; whatever already stands in the folder is left alone.
bool TestDir(platform::Env& env, const std::string& folder);

// The name a database's backup file gets inside a folder, from its database name: a path
// separator would take the file out of the folder, so "/" and "\" become "_".
[[nodiscard]] std::string BackupFileBase(const std::string& dbName);

// The two names a database's backup has in a day folder: the current file and its one older
// generation ("_OLD"). Types are "MDB" (the name is the Access file's path: its file name is
// kept), "MSSQL" (".BAK") and "PGSQL" (".backup"), compared exactly; nullopt for another type
// or an empty folder, name or type.
struct BackupFileNames {
    std::string current;
    std::string old;
};
[[nodiscard]] std::optional<BackupFileNames> BackupNamesFor(const std::string& dbType,
                                                            const std::string& folder,
                                                            const std::string& dbName);

// The backup file to write for a database in the day folder `folder`; the file already there
// is first renamed to its "_OLD" name (replacing the previous one). Types are "MDB" (the name
// is the Access file's path), "MSSQL" and "PGSQL", compared exactly. Empty for a missing
// folder, an empty name or type, or another type. Errors: ErrLog "fmVorlund_GetBAKFile",
// empty result.
std::string GetBAKFile(platform::Env& env, const std::string& dbType, const std::string& folder,
                       const std::string& dbName);

}  // namespace vorlund
