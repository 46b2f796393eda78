#include "backup/pg_backup.h"

#include <filesystem>
#include <system_error>

#include "backup/backup_dir.h"
#include "backup/backup_tools.h"
#include "backup/script_text.h"
#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "shell/error_log.h"
#include "shell/job_params.h"
#include "shell/run_log.h"
#include "shell/ui_host.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"

namespace vorlund {
namespace fs = std::filesystem;

const std::vector<std::string> kBranchDataTables = {
    "ocheck", "prodrpt", "ordersum", "othersum", "paysum", "possum", "rpttimesum", "xxaplog",
};

namespace {
// The exclusions as the batch line has always carried them (two blanks before rpttimesum).
constexpr const char* kBatExclusions =
    " -T ocheck -T prodrpt -T ordersum -T othersum -T paysum -T possum  -T rpttimesum -T xxaplog ";

void PgLog(const JobContext& ctx, const std::string& dbName, const std::string& msg) {
    ctx.log.WriteFGLog(kKindDbBackup, kTypePgsql, dbName, msg);
}

void RemoveIfExists(const std::string& path) {
    if (!FileExists(path)) return;
    std::error_code ec;
    if (!fs::remove(path, ec) || ec) {
        throw RunError(kErrPathFileAccess, "delete " + path + ": " + ec.message());
    }
}

void CopyOver(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "copy " + from + " to " + to);
}
}  // namespace

bool ExcludesBranchData(const std::string& dbName, bool noStoreDD) {
    return noStoreDD && UpperText(dbName).rfind("ZEL", 0) == 0;
}

std::vector<std::string> PgDumpArgs(const PgDumpRequest& r) {
    std::vector<std::string> argv = {r.pgDump, "-F", "c"};
    if (r.excludeBranchData) {
        for (const auto& table : kBranchDataTables) {
            argv.push_back("-T");
            argv.push_back(table);
        }
    }
    // "--" keeps a database name that begins with "-" from being read as an option.
    argv.insert(argv.end(), {"-h", r.host, "-p", r.port, "-U", r.login, "--no-password", "-f",
                             r.tempFile, "--", r.dbName});
    return argv;
}

std::string PgDumpBatCommandLine(const PgDumpRequest& r) {
    std::string line = BatQuote(r.pgDump) + " -F c ";
    if (r.excludeBranchData) line += kBatExclusions;
    line += " -h " + BatArg(r.host) + " -p " + BatArg(r.port) + " -U";
    line += " " + BatArg(r.login);
    line += " -f " + BatQuote(r.tempFile) + " " + BatQuote(r.dbName);
    return line;
}

std::string DoBackupBatText(const PgDumpRequest& r) {
    return platform::ToAnsi(PgDumpBatCommandLine(r) + "\r\n");
}

std::string DoBackupShText(const PgDumpRequest& r) {
    return "#!/bin/sh\nexec " + ShellCommandLine(PgDumpArgs(r)) + "\n";
}

BackupOutcome BackupPostgres(const JobContext& ctx, const BackupRequest& entry) {
    const std::string& dbName = entry.name;
    const std::string& login = entry.login;
    const std::string& password = entry.password;
    BackupOutcome outcome{kTypePgsql, dbName};
    auto fail = [&](const std::string& reason) {
        outcome.result = BackupResult::Failed;
        outcome.reason = reason;
        return outcome;
    };
    if (TrimText(dbName).empty() || TrimText(login).empty())
        return fail("no database name or login");

    bool result = false;
    long exitCode = kStartFailureBase;  // no dump attempted yet
    std::string stepCode, stepText;
    std::string bakFile, tempFile;
    auto step = [&](const char* code, const std::string& text) {
        stepCode = code;
        stepText = text;
    };

    try {
        const std::string dayFolder = GetBackupDir(ctx, false);
        if (dayFolder.empty()) return fail("no backup folder");
        step("10.", dayFolder);

        PgLog(ctx, dbName, kMsgBackupStart);
        if (!CheckBakLib(ctx.params, kTypePgsql)) {
            PgLog(ctx, dbName, kMsgPgNotInstalled);
            return fail(kMsgPgNotInstalled);
        }
        step("20.", "CheckBakLib Done.");
        ctx.ui.PumpMessages();

        bakFile = GetBAKFile(kTypePgsql, dayFolder, dbName);
        step("21.", "BAKFile:" + bakFile);

        const std::string programFolder = platform::ProgramFolder();
        tempFile = AddBackslash(programFolder) + BackupFileBase(dbName) + ".BAK";
        step("22.", "BAKFileTemp:" + tempFile);
        RemoveIfExists(tempFile);
        const std::string script = AddBackslash(programFolder) + kDoBackupScript;
        RemoveIfExists(script);

        const JobParams& params = ctx.params;
        PgDumpRequest request;
        request.pgDump = GetPostgresDumpEXE(params);
        request.host = PgServerHost(params);
        request.port = PgServerPort(params);
        request.login = login;
        request.tempFile = tempFile;
        request.dbName = dbName;
        request.excludeBranchData = ExcludesBranchData(dbName, params.chkNoStoreDD);
        const std::string commandLine = ShellCommandLine(PgDumpArgs(request));
        step("23.", commandLine);
        WriteLog("CMD:" + commandLine);
        // The password is not in the script: it reaches pg_dump only through its environment.
        WriteCommandFile(script, DoBackupShText(request));

        platform::ProcessSpec launch;
        launch.argv = {"/bin/sh", script};
        launch.workDir = programFolder;
        if (password.empty()) {
            launch.unsetEnv.push_back("PGPASSWORD");
        } else {
            launch.setEnv["PGPASSWORD"] = password;
        }
        IgnoreErrors([&] { exitCode = ShellAndWait(launch, 6, [&] { ctx.ui.PumpMessages(); }); });
        step("24.", std::to_string(exitCode));

        if (exitCode != 0) {
            WriteLog(std::string(kMsgBackupFailed) + ", CMD:[" + commandLine + "]");
            PgLog(ctx, dbName, kMsgBackupFailed);
        } else {
            PgLog(ctx, dbName, kMsgBackupDone);
        }

        step("30.", "");
        const std::string secondFolder = TrimText(params.txtBackupPath2);
        if (exitCode == 0 && FileExists(tempFile) && !secondFolder.empty()) {
            step("31.", "");
            const std::string target = AddBackslash(secondFolder) + GetFileName(tempFile);
            step("31.", target);
            CopyOver(tempFile, target);
            PgLog(ctx, dbName, kMsgSecondFolder);
        }
        step("39.", "");
        result = true;
    } catch (const std::exception& e) {
        ErrLogQuiet("BackupPostgres:" + stepCode + stepText, ToRunError(e));
        result = false;
    }

    IgnoreErrors([&] {
        if (tempFile.empty() || exitCode != 0 || !FileExists(tempFile)) return;
        if (!bakFile.empty() && !FileExists(bakFile)) {
            std::error_code ec;
            fs::copy_file(tempFile, bakFile, ec);
            if (!ec) fs::remove(tempFile, ec);
        }
        // A good dump that did not reach the day folder is the only copy of this backup: say
        // where it is rather than leave it to be overwritten by the next run unnoticed.
        if (FileExists(tempFile)) PgLog(ctx, dbName, kMsgTempDumpKept + tempFile);
    });
    outcome.engineResult = result;
    if (exitCode == 0 && result && FileExists(bakFile) && !FileExists(tempFile)) {
        outcome.result = BackupResult::Done;
        outcome.file = bakFile;
        std::error_code ec;
        outcome.size = fs::file_size(bakFile, ec);
    } else {
        outcome.result = BackupResult::Failed;
        outcome.file = FileExists(tempFile) ? tempFile : std::string();
        outcome.reason = exitCode != 0 ? "pg_dump exit code " + std::to_string(exitCode)
                                       : "backup not in place";
    }
    return outcome;
}

}  // namespace vorlund
