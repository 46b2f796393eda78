// The rules of adding and deleting backup-list entries, shared by the window's commands and the
// command line.
#pragma once

#include <optional>
#include <string>

#include "backuplist/backup_list.h"
#include "data/db_check.h"
#include "shell_base/job_context.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"

namespace vorlund {

inline constexpr const char* kMsgTitle = "訊息視窗";
inline constexpr const char* kMsgDuplicateEntry = "此資料庫已存在於設定檔內，無需再設定一次";
inline constexpr const char* kMsgEnterDbName = "請輸入資料庫名稱";
inline constexpr const char* kMsgDbMissingAddAnyway = "您輸入的資料庫不存在，是否要確定新增此設定?";
// The entry check's other answers: each names what went wrong and asks the same question.
inline constexpr const char* kMsgCheckTimedOut = "資料庫伺服器沒有回應(連線逾時):";
inline constexpr const char* kMsgCheckUnreachable = "無法連線到資料庫伺服器:";
inline constexpr const char* kMsgCheckLoginFailed = "登入失敗，請檢查登入帳號與密碼:";
inline constexpr const char* kMsgCheckFailed = "無法開啟資料庫:";
inline constexpr const char* kMsgAddAnyway = "，是否要確定新增此設定?";
// Refusals of an entry whose password the list file cannot keep, or whose backup files would
// be another entry's.
inline constexpr const char* kMsgPasswordNotInCodePage =
    "登入密碼含有本機字碼頁無法儲存的字元，請改用其他密碼";
inline constexpr const char* kMsgBackupNameTaken = "此資料庫的備份檔名與設定檔內的另一筆設定相同:";

// A typed database name as it enters the list: trimmed; SQL Server names also upper-cased.
// PostgreSQL names keep their case: they are case-sensitive, and an upper-cased name would
// name another database. Access file paths are taken as picked.
std::string NormaliseEntryName(const std::string& type, const std::string& name);

// The question the operator is asked when the entry check did not reach the database: the
// classic "您輸入的資料庫不存在…" for a missing database; for a time-out the server, for a
// server that cannot be reached the server and the system's reason, for a refused login or
// any other refusal the server's own reason, each followed by "，是否要確定新增此設定?".
std::string EntryCheckQuestion(const DbCheckResult& result);

// An empty login becomes the default login (setting "DefLogin", default "BDGJ"); when the
// password is empty as well it becomes the default password (setting "DefPassword", default
// "4719"). A typed login keeps an empty password empty.
void ApplyLoginDefaults(const SettingsFile& settings, std::string& login, std::string& password);

// The first entry that is the same database: type and name equal after trimming and
// upper-casing, PostgreSQL names with their case (login and password play no part).
std::optional<size_t> FindEntry(const BackupList& list, const std::string& type,
                                const std::string& name);

// The first entry whose backup files in a day folder would carry the same name as one of the
// new entry's (the current file or its "_OLD" generation): "a/b" and "a\b" make one file, and
// "col"'s "_OLD" file is "col_OLD"'s current one. Type and name as the entry would be stored.
std::optional<size_t> FindBackupNameClash(const BackupList& list, const std::string& type,
                                          const std::string& name);

// Refuses a duplicate, a password the list file's code page cannot hold (PasswordFitsCodePage)
// and an entry whose backup file names another entry already uses, each with its message
// window; otherwise appends the entry with its password scrambled. Returns true when the entry
// was added. Errors: ErrLog "fmVorlund_CheckSettingExists". The windows are the context's, the
// scrambling key its settings'.
bool CheckSettingExists(const JobContext& ctx, BackupList& list, const std::string& type,
                        const std::string& name, const std::string& login,
                        const std::string& password);

// Saves the list to the context's list file, trapping with the command's label. Returns true
// when the file was written.
bool SaveBackupListTrapped(const JobContext& ctx, const BackupList& list, const std::string& label);

// Removes the entry at `index` (nothing when out of range) and saves the list. Returns true
// when the entry was removed and the file saved. Errors: ErrLog
// "fmVorlund_cmdDeleteSetting_Click", false.
bool DeleteSetting(const JobContext& ctx, BackupList& list, std::optional<size_t> index);

// Shows "登入帳號:" + the entry's login in the status panel; nothing for Access entries or
// an index out of range. The password is never shown. Errors: ErrLog "fmVorlund_FGDBLIST_Click".
void ShowEntryLogin(const JobContext& ctx, const BackupList& list, std::optional<size_t> index);

}  // namespace vorlund
