#include "backup/pg_restore.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

#include "backup/script_text.h"
#include "platform/path_text.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/job_params.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {
namespace {

// "restoreZEL" with this system's command-file extension (".sh"; ".bat" on Windows).
std::string RestoreScriptName() { return "restoreZEL" + platform::CommandFileExtension(); }

std::vector<std::string> RestoreArgs(const RestoreRequest& r) {
    std::vector<std::string> argv = {r.restoreProgram, "-c", "--if-exists", "-v", "-h",
                                     r.host,           "-p", r.port,        "-U", r.role};
    for (std::string& arg : RestoreJobsArgv(r.jobs)) argv.push_back(std::move(arg));
    return argv;
}

}  // namespace

std::string RestoreRole(const SettingsFile& settings) {
    std::string role = TrimText(settings.Read("Param", kRestoreRoleKey));
    return role.empty() ? kRestoreRoleDefault : role;
}

std::string RestoreProgramPath(const std::string& pgDumpPath) {
    return PgProgramBeside(pgDumpPath, "pg_restore");
}

std::vector<std::string> ReadArchiveArgv(const std::string& pgDumpPath,
                                         const std::string& archive) {
    return {RestoreProgramPath(pgDumpPath), "-f", platform::NullDevice(), archive};
}

std::string PgProgramBeside(const std::string& pgDumpPath, const std::string& program) {
    // The separator and the extension follow the configured pg_dump, so a Windows path keeps
    // its form ("C:\...\bin\pg_restore.exe").
    const size_t sep = pgDumpPath.find_last_of("\\/");
    const char separator = sep == std::string::npos ? '/' : pgDumpPath[sep];
    const std::string ext = GetFileExt(GetFileName(pgDumpPath));
    std::string path = GetPath(pgDumpPath) + separator + program;
    if (!ext.empty()) path += "." + ext;
    return path;
}

bool ArchiveAllowsJobs(const std::string& archive) {
    std::error_code ec;
    const std::filesystem::path path = platform::FsPath(archive);
    if (std::filesystem::is_directory(path, ec))
        return std::filesystem::is_regular_file(path / "toc.dat", ec);
    // A custom-format archive begins "PGDMP", three version bytes, the integer and offset
    // sizes and the format: 1 for custom (a tar archive begins otherwise, a plain one is SQL).
    std::ifstream in(path, std::ios::binary);
    char head[11] = {};
    if (!in.read(head, sizeof head)) return false;
    return std::string_view(head, 5) == "PGDMP" && head[10] == 1;
}

int RestoreJobsFor(const JobParams& params, const std::string& archive) {
    return params.restoreJobs > 1 && ArchiveAllowsJobs(archive) ? params.restoreJobs : 1;
}

std::vector<std::string> RestoreJobsArgv(int jobs) {
    if (jobs <= 1) return {};
    return {"--jobs=" + std::to_string(jobs)};
}

std::string RestorePasswordPrompt(const RestoreRequest& request) {
    return "請輸入角色 " + request.role + " 在伺服器 " + request.host + ":" + request.port +
           " 的密碼";
}

std::string ProposedRestoreTarget(const std::string& backupFile) {
    return GetFileNameNoExt(GetFileName(backupFile));
}

bool ValidRestoreTarget(const std::string& targetDb) {
    return targetDb.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

RestoreRequest MakeRestoreRequest(const JobContext& ctx, const std::string& backupFile,
                                  const std::string& targetDb) {
    const JobParams& params = ctx.params;
    if (!ValidRestoreTarget(targetDb))
        throw RunError(kErrInvalidArgument, "restore target database name is blank");
    RestoreRequest r;
    r.restoreProgram = RestoreProgramPath(params.pgDumpPath);
    r.backupFile = backupFile;
    r.targetDb = targetDb;
    r.role = RestoreRole(ctx.Settings());
    r.host = PgServerHost(params);
    r.port = PgServerPort(params);
    r.jobs = RestoreJobsFor(params, backupFile);
    r.connectTimeoutSeconds = params.pgConnectTimeoutSeconds;
    return r;
}

std::string RestoreBatText(const RestoreRequest& r) {
    // The target and the file are quoted: unquoted, a blank or "&" in either would split or
    // extend the command.
    std::string text;
    text += "@echo Start: %date% %time% \r\n";
    text += BatQuote(r.restoreProgram) + " -c --if-exists -v -h " + BatArg(r.host) + " -p " +
            BatArg(r.port) + " " + " -U " + BatArg(r.role) +
            (r.jobs > 1 ? " --jobs=" + std::to_string(r.jobs) : std::string()) + " -d " +
            BatQuote(r.targetDb) + " " + BatQuote(r.backupFile) + "\r\n";
    text += "@echo   End: %date% %time% \r\n";
    text += "pause \r\n";
    text += "\r\n";
    return platform::ToAnsi(text);
}

namespace {
// The options, `extra` options, then the target database and the file.
std::vector<std::string> RestoreArgvWith(const RestoreRequest& r,
                                         std::initializer_list<const char*> extra) {
    std::vector<std::string> argv = RestoreArgs(r);
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-d", PgDbNameArg(r.targetDb), r.backupFile});
    return argv;
}
}  // namespace

std::vector<std::string> RestoreArgv(const RestoreRequest& r) { return RestoreArgvWith(r, {}); }

std::string RestoreCommandLine(const RestoreRequest& r) { return ShellCommandLine(RestoreArgv(r)); }

platform::ProcessSpec RestoreProcess(const RestoreRequest& r,
                                     const std::optional<std::string>& password) {
    platform::ProcessSpec launch;
    launch.setEnv["PGCONNECT_TIMEOUT"] = std::to_string(r.connectTimeoutSeconds);
    // A wrong password must end the restore, not turn into a prompt.
    launch.argv = password ? RestoreArgvWith(r, {"--no-password"}) : RestoreArgv(r);
    if (password) {
        launch.setEnv["PGPASSWORD"] = *password;
    } else {
        launch.unsetEnv.push_back("PGPASSWORD");
    }
    return launch;
}

std::string RestoreShText(const RestoreRequest& r) {
    std::string text;
    text += "#!/bin/sh\n";
    text += "echo \"Start: $(date '+%Y/%m/%d %H:%M:%S')\"\n";
    // pg_restore asks for the password on the terminal; with none attached it must not wait
    // for an answer that cannot come.
    text += "if [ -t 0 ]; then prompt=; else prompt=--no-password; fi\n";
    text += ShellCommandLine(RestoreArgs(r)) + " $prompt " +
            ShellCommandLine({"-d", PgDbNameArg(r.targetDb), r.backupFile}) + "\n";
    text += "rc=$?\n";
    text += "echo \"  End: $(date '+%Y/%m/%d %H:%M:%S')\"\n";
    text += "if [ -t 0 ]; then printf '%s' '請按 Enter 鍵繼續 . . . '; read -r _; fi\n";
    text += "exit $rc\n";
    return text;
}

RestorePlan BuildRestoreScript(const JobContext& ctx, const std::string& backupFile,
                               const std::string& targetDb) {
    RestorePlan plan;
    plan.request = MakeRestoreRequest(ctx, backupFile, targetDb);
    const std::string folder = ctx.env.ProgramFolder();
    plan.scriptPath = AddBackslash(folder) + RestoreScriptName();
    plan.scriptText = RestoreShText(plan.request);
    try {
        plan.windowsBatText = RestoreBatText(plan.request);
    } catch (const RunError&) {
        // A value a batch line cannot carry; the POSIX script carries it all the same.
        plan.windowsBatText.clear();
    }
    plan.run.argv = platform::CommandFileRunner(plan.scriptPath);
    plan.run.workDir = folder;
    // A server that never answers must not keep the restore waiting for ever.
    plan.run.setEnv["PGCONNECT_TIMEOUT"] = std::to_string(plan.request.connectTimeoutSeconds);
    return plan;
}

void PassPgPassword(platform::ProcessSpec& launch, const std::string& password) {
    if (password.empty()) {
        launch.setEnv.erase("PGPASSWORD");
        launch.unsetEnv.push_back("PGPASSWORD");
    } else {
        launch.setEnv["PGPASSWORD"] = password;
    }
}

void WithPassword(RestorePlan& plan, const std::string& password) {
    PassPgPassword(plan.run, password);
}

bool WriteRestoreScript(platform::Env& env, const RestorePlan& plan) {
    bool removed = TrapErrors(kRestoreErrLabel, ErrorReport::Box, [&] {
        std::error_code ec;
        if (FileExists(plan.scriptPath) &&
            !std::filesystem::remove(platform::FsPath(plan.scriptPath), ec)) {
            throw RunError(kErrPathFileAccess, "delete " + plan.scriptPath + ": " + ec.message());
        }
    });
    if (!removed) return false;
    return WriteCommandFile(env, plan.scriptPath, plan.scriptText);
}

std::string FindTerminal(platform::Env& env) {
    for (const std::string& name : platform::TerminalPrograms()) {
        std::string path = env.FindInPath(name);
        if (!path.empty()) return path;
    }
    return {};
}

bool RunRestoreInTerminal(platform::Env& env, const RestorePlan& plan) {
    const std::string terminal = FindTerminal(env);
    if (terminal.empty()) return false;
    const bool current = TrapErrors(kRestoreErrLabel, ErrorReport::Box, [&] {
        if (ReadFileBytes(env, plan.scriptPath) != plan.scriptText)
            throw RunError(kErrPathFileAccess, "not the restore just prepared: " + plan.scriptPath);
    });
    if (!current) return false;
    platform::ProcessSpec launch = plan.run;
    launch.argv = platform::TerminalCommand(terminal, platform::CommandFileRunner(plan.scriptPath));
    launch.stdoutFile.clear();
    const platform::ProcessHandle process = env.StartProcess(launch);
    if (!process.Started()) return false;
    // The restore runs on its own; reap the terminal when it closes so no zombie stays (through
    // `env`, which outlives it).
    std::thread([&env, process] {
        int code = 0;
        env.WaitFor(process, -1, code);
    }).detach();
    return true;
}

int RestoreCommand(const JobContext& ctx, const std::string& backupFile,
                   const std::string& targetDb, const std::optional<std::string>& role,
                   const std::optional<std::string>& password, std::ostream& err) {
    if (!ValidRestoreTarget(targetDb)) {
        err << "vorlund: " << kMsgRestoreTargetBlank << " (--to '" << targetDb << "')\n";
        return 2;
    }
    if (role && TrimText(*role).empty()) {
        err << "vorlund: --role needs a role name\n";
        return 2;
    }
    // A directory archive (pg_dump -F d) is a folder holding toc.dat.
    if (!FileExists(backupFile) &&
        !FileExists(platform::PathString(platform::FsPath(backupFile) / "toc.dat"))) {
        err << "vorlund: no such backup file: " << backupFile << "\n";
        return 1;
    }
    const JobParams& params = ctx.params;
    RestoreRequest request = MakeRestoreRequest(ctx, backupFile, targetDb);
    if (role) request.role = *role;
    if (!FileExists(request.restoreProgram)) {
        err << "vorlund: " << kMsgRestoreProgramMissing << " " << request.restoreProgram
            << " (pg_restore is looked for beside the PG_Dump setting)\n";
        return 1;
    }
    // Ended by the time limit, by SIGTERM/SIGINT (held back from the start) and with this
    // program. Without a password pg_restore may ask on the terminal, which only the
    // terminal's own process group may read: it stays in this program's group then.
    const SupervisedRun run =
        SupervisedProcess(ctx.env, RestoreProcess(request, password), params.backupTimeLimitMs,
                          /*ownProcessGroup=*/password.has_value())
            .Wait();
    if (!run.Started()) {
        err << "vorlund: pg_restore could not be started: " << request.restoreProgram << "\n";
        return 1;
    }
    if (run.timedOut || run.stopped) {
        err << "vorlund: pg_restore stopped "
            << (run.timedOut ? "by the time limit (BackupTimeLimit)" : "on request") << "\n";
        return 1;
    }
    return static_cast<int>(run.exitCode);
}

}  // namespace vorlund
