// The settings tabs' commands: the backup time typed on the keypad, the three folders picked
// with the folder browser, the two tool locations picked with the file dialog. Each checks
// the new value, writes it at once into the settings file and puts it into the job parameters
// (the boxes the rest of the program reads). The windows only pick and show messages.
#pragma once

#include <functional>
#include <string>

#include "shell_base/job_params.h"
#include "util/settings_store.h"

namespace vorlund {

inline constexpr const char* kBackupTimeHeading = "請輸入備份時間(四碼數字)";
// Always offered, whatever the current setting is.
inline constexpr const char* kBackupTimeDefault = "0500";
inline constexpr const char* kMsgBackupTimeLength = "備份時間請輸入四碼數字(24小時制)";
inline constexpr const char* kMsgBackupTimeNumeric = "備份時間一定要是數字";
inline constexpr const char* kMsgBackupTimeHour = "備份時間的前二碼(小時)要在0-23之間";
inline constexpr const char* kMsgBackupTimeMinute = "備份時間的後二碼(分鐘)要在0-59之間";
inline constexpr const char* kMsgFolderNotFound = "找不到您所設定的目錄";
inline constexpr int kFolderNotFoundSeconds = 10;

// The tool pickers' filters. The Windows forms name the executable and the library by their
// extensions; on Linux pg_dump has none and the SQL Server driver is a shared object, so there
// the choices are the program's own name and "*.so", each with an all-files choice.
inline constexpr const char* kFilterPgDumpWindows = "PG_Dump執行檔(*.exe)|*.exe";
inline constexpr const char* kFilterSqlDmoWindows = "SQLDMO函式庫(*.dll)|*.dll";
inline constexpr const char* kFilterPgDumpLinux = "PG_Dump執行檔(pg_dump)|pg_dump|所有檔案|*";
inline constexpr const char* kFilterSqlDmoLinux = "SQLDMO函式庫(*.so)|*.so|所有檔案|*";
#ifdef _WIN32
inline constexpr const char* kFilterPgDump = kFilterPgDumpWindows;
inline constexpr const char* kFilterSqlDmo = kFilterSqlDmoWindows;
#else
inline constexpr const char* kFilterPgDump = kFilterPgDumpLinux;
inline constexpr const char* kFilterSqlDmo = kFilterSqlDmoLinux;
#endif

// The outcome of a typed backup time: the "HH:MM" value, or the message that refuses it.
struct BackupTimeCheck {
    std::string value;
    std::string message;
    bool Ok() const { return message.empty(); }
};

// Four characters, all digits, hour 00–23, minutes 00–59; "0530" gives "05:30".
BackupTimeCheck CheckBackupTimeInput(const std::string& input);

// Checks the typed text and, when it passes, writes "BackupTime" and sets the box. Returns the
// refusal message (empty when the time was set). Errors: ErrLog "fmVorlund_cmdBackupTime_Click".
std::string SetBackupTime(JobParams& params, const SettingsFile& settings,
                          const std::string& input);

enum class FolderSetting { BackupPath, BackupPath2, LogPath };

enum class FolderOutcome {
    Written,   // the box's folder exists and was written
    KeptOld,   // the box ended up empty: the old text is back, nothing written
    NotFound,  // the folder does not exist: message shown, old text back, nothing written
    Failed,    // a run-time error, logged under the command's label
};

struct FolderCommandInfo {
    const char* section;
    const char* key;
    const char* label;
    std::string JobParams::*box;
    bool emptyAfterTrim;  // the run-log folder counts an all-blank box as empty
};
const FolderCommandInfo& FolderCommand(FolderSetting which);

// The rest of a folder command once the browser has closed: `picked` is the chosen folder,
// empty when the operator cancelled (the box then keeps its text and that text is checked and
// written again). `showNotFound` shows the not-found message while the box still holds the
// refused text.
FolderOutcome ApplyFolderChoice(JobParams& params, const SettingsFile& settings,
                                FolderSetting which, const std::string& picked,
                                const std::function<void()>& showNotFound);

// The not-found message with the folder it could not find on a line of its own: with three
// folder settings the operator must know which one is meant.
std::string FolderNotFoundText(const std::string& folder);

enum class ToolSetting { PgDump, SqlDmo };

struct ToolCommandInfo {
    const char* section;
    const char* key;
    const char* label;
    const char* filter;
    std::string JobParams::*box;
};
const ToolCommandInfo& ToolCommand(ToolSetting which);

// A file picked for a tool location: written, then put into the box. An empty `picked` (the
// dialog was cancelled) changes nothing. Returns true when the value was written.
bool ApplyToolChoice(JobParams& params, const SettingsFile& settings, ToolSetting which,
                     const std::string& picked);

}  // namespace vorlund
