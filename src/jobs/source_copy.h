// The source copy after the daily run: each configured product folder is brought up to date in
// a folder of the same name under the destination root. Only newer or missing files are
// copied, attributes kept, every sub-folder (empty ones too) and hidden files included,
// existing copies overwritten, and a file that cannot be copied does not stop the rest.
//
// A Windows build runs XCOPY with the command line of XCopyCommandLine; this system runs rsync
// (Debian package rsync) with the argument vector of RsyncArguments, which means the same.
#pragma once

#include <string>
#include <vector>

#include "shell_base/job_context.h"

namespace vorlund {

inline constexpr const char* kMsgMkdirBakSou = "Mkdir BakSou.";
// Logged by the scheduler (once per daily run) while the copy is on but not configured.
inline constexpr const char* kMsgSourceCopyNotConfigured =
    "未設定SourceRoot或SourceDirs，不進行Source備份";
// Run-log lines of this system's copy (the classic one looked at none of these).
inline constexpr const char* kMsgSourceMissing = "來源資料夾不存在:";
inline constexpr const char* kMsgRsyncExitPre = "rsync結束代碼 ";
inline constexpr const char* kMsgRsyncMissing =
    "找不到rsync程式(Debian套件rsync)，無法進行Source備份";

// Important rows of a source folder the copy refuses, the folder (as configured) following.
inline constexpr const char* kMsgSourceNotAbsolute = "來源資料夾不是完整路徑，不複製:";
inline constexpr const char* kMsgSourceOverlapsRoot = "來源資料夾與SourceRoot重疊，不複製:";
inline constexpr const char* kMsgSourceInBackupFolder = "來源資料夾位於備份目錄內，不複製:";
inline constexpr const char* kMsgDestinationIsLink = "目的資料夾是連結，不複製:";

// Why a source folder must not be copied into `root`, as the important row's text (empty when
// it may): a relative path; a folder whose real path (links and ".." resolved) is the root's,
// holds the root or lies inside it (a copy into itself, nested once more every night); or one
// inside a backup folder (`backupFolders`, the backups are not sources). The root need not
// exist yet.
std::string SourceRefusal(const std::string& source, const std::string& root,
                          const std::vector<std::string>& backupFolders);

// The product folders and the destination root of a Windows site (the settings' defaults
// there; this system has none; never destroyed).
inline constexpr const char* kWindowsSourceRoot = "Z:\\Backup\\_BackupC\\BakSou";
inline const std::vector<std::string>& kWindowsSourceDirs =
    *new const std::vector<std::string>{"D:\\ZEL", "D:\\VA35", "D:\\Tavrin"};

// Whether a destination root and at least one folder are set.
bool SourceCopyConfigured(const JobParams& params);

// The name a source folder has under the destination root: its last path component ("ZEL"
// of "D:\ZEL", of "/srv/ZEL/" too). The copy names a folder by its real path, so that
// "/srv/ZEL/.." is "srv", never "..".
std::string SourceFolderName(const std::string& source);
// The destination folder of a source: root, separator, SourceFolderName.
std::string SourceDestination(const std::string& root, const std::string& source);
// "XCopy " + name + " END...".
std::string SourceEndLine(const std::string& source);

// "XCOPY <source> <destination> /D/K/E/Y/C/I/H " (one trailing blank). A path holding a blank
// is put in double quotes, so XCOPY reads it as one argument.
std::string XCopyCommandLine(const std::string& source, const std::string& destination);

// rsync's argument vector for the same copy: archive mode (sub-folders, times, permissions),
// files newer at the destination left alone, the source's contents into the destination
// folder. Paths are made absolute, so that neither a leading "-" (an option) nor a ":" (a
// remote host) in a setting can change what rsync does.
std::vector<std::string> RsyncArguments(const std::string& source, const std::string& destination);

// The copy. "Mkdir BakSou." and the root's creation (one folder level) when it is missing; then
// for each source in order its copy and its END line. A missing source is logged and skipped, a
// non-zero rsync exit logged with its code; the END line follows either way. A source that
// SourceRefusal refuses, or whose destination folder is a symbolic link, gets an important row
// and is not copied (the run counts as not all copied). A root that cannot
// be made, or no rsync at all, is reported through ErrLog "fmVorlund_BackupSouLW" and ends the
// routine before any copy. Returns true when every source was copied without an error.
bool BackupSouLW(const JobContext& ctx);

}  // namespace vorlund
