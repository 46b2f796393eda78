// Restoring a PostgreSQL backup file into a database with pg_restore.
//
// The window picks the file and the target name (its dialogs, its questions); this unit builds
// and writes the restore script and starts it. The script is "restoreZEL.sh" in the program
// folder; it runs pg_restore with every argument single-quoted, so no database name or file
// path can change the command. "restoreZEL.bat", the Windows form, is built by
// RestoreBatText for a Windows build.
//
// The role's password is never written to the script, a log or a command line. The operator
// types it at pg_restore's own prompt in the terminal, or the window passes it in the child's
// environment (PGPASSWORD in RestorePlan::run.setEnv, through WithPassword). Without a terminal
// the script tells pg_restore not to prompt, so it fails at once instead of waiting.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "shell_base/job_context.h"

namespace vorlund {

inline constexpr const char* kCmdRestorePGCaption = "還原ZEL資料庫(PG)";
inline constexpr const char* kRestoreFileFilter =
    "備份檔(*.bak *.backup)|*.backup;*.bak|所有檔案|*";
inline constexpr const char* kMsgRestoreProgramMissing = "沒找到還原程式:";
inline constexpr const char* kMsgConfirmRestoreDb = "請確認要還原的資料庫代號:";
inline constexpr const char* kMsgEnterRestoreDb = "請輸入要還原的資料庫代號";
inline constexpr const char* kRestoreDefaultDb = "ZEL";
inline constexpr const char* kRestoreConfirmTitle = "訊息視窗";
inline constexpr const char* kRestoreOk = "確定";
inline constexpr const char* kRestoreCancel = "取消";
// Shown instead of restoring when the target database name is empty or blank.
inline constexpr const char* kMsgRestoreTargetBlank = "未指定要還原的資料庫代號，不進行還原";
// Label of the restore's error-log entries.
inline constexpr const char* kRestoreErrLabel = "fmVorlund_cmdRestorePG_Click";

// The login role of the restore: setting "RestoreRole" in section "Param" of `settings`,
// default "BDGJ".
inline constexpr const char* kRestoreRoleKey = "RestoreRole";
inline constexpr const char* kRestoreRoleDefault = "BDGJ";
std::string RestoreRole(const SettingsFile& settings);

// pg_restore beside the given pg_dump: its folder, a separator and "pg_restore" with pg_dump's
// own extension (".exe" on Windows). An empty pg_dump location gives "/pg_restore", which does
// not exist.
std::string RestoreProgramPath(const std::string& pgDumpPath);
// pg_restore reading a whole archive into the null device: a truncated or spoilt archive makes
// it fail, which a look at the table of contents (--list) would not.
std::vector<std::string> ReadArchiveArgv(const std::string& pgDumpPath, const std::string& archive);
// Another PostgreSQL client program (`program`: "psql", ...) beside the given pg_dump, the same
// way.
std::string PgProgramBeside(const std::string& pgDumpPath, const std::string& program);

// The target proposed for a chosen backup file: its name without folder and extension
// ("/bak/3/ZEL_OLD.backup" gives "ZEL_OLD").
std::string ProposedRestoreTarget(const std::string& backupFile);

// What the restore runs with: program, file, target and the server of the job parameters.
struct RestoreRequest {
    std::string restoreProgram;  // full path of pg_restore
    std::string backupFile;      // full path of the backup file
    std::string targetDb;        // database to restore into (taken unchanged; never blank)
    std::string role;            // login role
    std::string host = "localhost";
    std::string port = "5432";
    int jobs = 1;  // pg_restore's --jobs (1: the option is left out)
    // "PGConnectTimeout": seconds pg_restore waits for its connection (PGCONNECT_TIMEOUT).
    int connectTimeoutSeconds = 30;
};

// The prompt of the keypad that asks for the restore's password: the role and the server it is
// for ("請輸入角色 BDGJ 在伺服器 localhost:5432 的密碼").
std::string RestorePasswordPrompt(const RestoreRequest& request);

// True for an archive pg_restore can restore with several jobs: a custom-format file or a
// directory archive. A tar or plain-text archive, or a file that cannot be read, is not.
bool ArchiveAllowsJobs(const std::string& archive);
// The jobs for restoring `archive`: "RestoreJobs" when the archive allows several, else 1.
int RestoreJobsFor(const JobParams& params, const std::string& archive);
// "--jobs=N" for more than one job; nothing for one.
std::vector<std::string> RestoreJobsArgv(int jobs);

// False for an empty target or one of blanks, tabs and line breaks only: pg_restore would then
// restore into the database named after the role (and drop its objects first), not into the one the
// operator meant.
bool ValidRestoreTarget(const std::string& targetDb);

// A request from the job parameters and settings: the restore program beside pg_dump,
// RestoreRole(), the PostgreSQL server of the parameters, RestoreJobsFor the file. Throws RunError
// (5) for a target that ValidRestoreTarget refuses.
// The parameters and the settings are the context's.
RestoreRequest MakeRestoreRequest(const JobContext& ctx, const std::string& backupFile,
                                  const std::string& targetDb);

// The Windows batch text, bytes as written (ANSI code page, CR LF): the start line, the
// pg_restore line with the database name and the file path in double quotes, the end line,
// "pause " and one empty line. Throws RunError (5) for a value that a batch line cannot carry
// safely (a double quote, a line break).
std::string RestoreBatText(const RestoreRequest& request);

// The POSIX script text (UTF-8, LF): times before and after, pg_restore with single-quoted
// arguments, a pause only when a terminal is attached, and pg_restore's exit code as its own.
std::string RestoreShText(const RestoreRequest& request);

// pg_restore's command line as it appears in the script (quoted arguments, no password).
std::string RestoreCommandLine(const RestoreRequest& request);

// pg_restore's argument vector: the script's command, with the target as a quoted dbname
// connection value.
std::vector<std::string> RestoreArgv(const RestoreRequest& request);

// pg_restore started directly, with this process's stdout and stderr. A password goes into the
// child's environment (PGPASSWORD) and pg_restore is told never to prompt; without one, any
// PGPASSWORD of this process is kept from the child and pg_restore may prompt on the terminal
// (or take the client's password file).
platform::ProcessSpec RestoreProcess(const RestoreRequest& request,
                                     const std::optional<std::string>& password);

struct RestorePlan {
    RestoreRequest request;
    std::string scriptPath;      // program folder + "/restoreZEL.sh"
    std::string scriptText;      // RestoreShText
    std::string windowsBatText;  // RestoreBatText (kept for reference; not written here)
    // Runs the script without a terminal: /bin/sh + script, working folder the program folder,
    // stdin /dev/null. The window may set stdoutFile/mergeStderr to show the output in its own
    // console.
    platform::ProcessSpec run;
};

// Builds the plan for a backup file and a target database (see MakeRestoreRequest).
RestorePlan BuildRestoreScript(const JobContext& ctx, const std::string& backupFile,
                               const std::string& targetDb);

// Hands a PostgreSQL client program its password in its environment only (PGPASSWORD); an
// empty password removes PGPASSWORD so the client's password file can supply one.
void PassPgPassword(platform::ProcessSpec& launch, const std::string& password);
// The same for the plan's process.
void WithPassword(RestorePlan& plan, const std::string& password);

// Deletes an old script and writes the plan's script (mode 0700). Returns false when it could
// not be written; errors go to ErrLog under kRestoreErrLabel ("WriteTEXT" for the write). The
// caller then starts nothing: an old script left in its place is never run.
bool WriteRestoreScript(platform::Env& env, const RestorePlan& plan);

// The terminal program used for a visible restore (x-terminal-emulator, then xterm), or empty.
std::string FindTerminal(platform::Env& env);

// Starts the written script in a terminal window (terminal -e /bin/sh script) and returns
// without waiting. False when no terminal program exists or it could not be started: the
// window then runs plan.run itself and shows the output in its own console. A script file that
// does not hold the plan's text (not written, or changed since) is not started: false as well,
// with an ErrLog entry under kRestoreErrLabel.
bool RunRestoreInTerminal(platform::Env& env, const RestorePlan& plan);

// The command line's restore: `--restore FILE --to DATABASE [--role ROLE]`. Runs pg_restore
// (beside the configured pg_dump) directly and waits; its output goes to this terminal. Returns
// the exit status: pg_restore's own, 2 for a blank target or role, 1 when the backup file (or
// directory archive) or
// pg_restore is missing or pg_restore could not be started (a message on `err`).
int RestoreCommand(const JobContext& ctx, const std::string& backupFile,
                   const std::string& targetDb, const std::optional<std::string>& role,
                   const std::optional<std::string>& password, std::ostream& err);

}  // namespace vorlund
