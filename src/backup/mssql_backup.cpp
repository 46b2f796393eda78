#include "backup/mssql_backup.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "backup/backup_dir.h"
#include "backup/pg_backup.h"
#include "backup/promote.h"
#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/job_params.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace fs = std::filesystem;

std::unique_ptr<MssqlServer> OdbcMssqlServerFor(const JobParams& params) {
    return CreateOdbcMssqlServer(params.sqlServerDriver, kMssqlLoginTimeoutSeconds,
                                 params.mssqlBackupTimeoutMinutes * 60);
}

std::string MssqlServerBackupFile(const JobParams& params, const std::string& dbName) {
    return AddBackslash(MssqlBackupDir(params)) + BackupFileBase(dbName) + ".BAK";
}

namespace {

void RemoveIfExists(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(platform::FsPath(path), ec))) return;
    if (!fs::remove(platform::FsPath(path), ec) || ec) {
        throw RunError(kErrPathFileAccess, "delete " + path + ": " + ec.message());
    }
}

// One run of the engine: what it has found out so far.
class MssqlBackupRun {
  public:
    MssqlBackupRun(const JobContext& ctx, const BackupRequest& entry,
                   const MssqlServerFactory& makeServer)
        : ctx_(ctx), entry_(entry), makeServer_(makeServer), outcome_(kTypeMssql, entry.name) {}

    BackupOutcome Run();

  private:
    void Log(const std::string& msg) {
        ctx_.log.WriteFGLog(kKindDbBackup, kTypeMssql, entry_.name, msg);
    }
    BackupOutcome Fail(const std::string& reason) {
        outcome_.result = BackupResult::Failed;
        outcome_.reason = reason;
        return outcome_;
    }
    // An unattended step's error: an error-log entry, no box (nobody is there to answer it).
    void Report(const std::exception& e) { ErrLogQuiet(kLabelBackupSQL, ToRunError(e)); }
    // The server's file stays where it is and the run log says so.
    BackupOutcome Kept(const std::string& reason) {
        Log(kMsgTempDumpKept + serverFile_);
        outcome_.file = serverFile_;
        return Fail(reason);
    }

    bool Prepare();
    std::string Verify();  // empty when the server's file is good, else the reason
    void Place();          // into the day folder (and the second folder) once verified

    const JobContext& ctx_;
    const BackupRequest& entry_;
    const MssqlServerFactory& makeServer_;
    BackupOutcome outcome_;
    std::unique_ptr<MssqlServer> server_;
    std::optional<BackupFileNames> names_;
    std::string serverFile_;  // where the server writes the backup
};

// Day folder, file names and the server client; false (the error logged) when one is missing.
bool MssqlBackupRun::Prepare() {
    return TrapErrors(kLabelBackupSQL, ErrorReport::Box,
                      [&] {
                          const std::string dayFolder = GetBackupDir(ctx_, false);
                          if (dayFolder.empty()) return;
                          names_ = BackupNamesFor(kTypeMssql, dayFolder, entry_.name);
                          if (!names_)
                              throw RunError(kErrPathNotFound,
                                             "no backup file name in " + dayFolder);
                          server_ = makeServer_(ctx_.params);
                          if (!server_)
                              throw RunError(429, "ActiveX component can't create object");
                      }) &&
           server_;
}

std::string MssqlBackupRun::Verify() {
    try {
        server_->VerifyBackup(serverFile_);
    } catch (const std::exception& e) {
        return ToRunError(e).Description();
    }
    // The server has read the file; the program must be able to find it too.
    std::error_code ec;
    if (!fs::is_regular_file(platform::FsPath(serverFile_), ec))
        return "no backup file at " + serverFile_;
    if (fs::file_size(platform::FsPath(serverFile_), ec) == 0 || ec)
        return "empty backup file " + serverFile_;
    return {};
}

void MssqlBackupRun::Place() {
    // The finishing step copies the server's file in, checked, under the temporary name; the
    // previous backup becomes "_OLD" only when the new one takes its name.
    FinishRequest finish;
    finish.tempFile = TemporaryName(names_->current);
    finish.names = *names_;
    finish.outsideFile = serverFile_;
    finish.log = [this](const std::string& msg) { Log(msg); };
    finish.errLog = [this](FinishStep, const std::string&, const RunError& error) {
        Report(error);
    };
    FinishBackup(ctx_, finish, outcome_);
}

BackupOutcome MssqlBackupRun::Run() {
    if (TrimText(entry_.name).empty() || TrimText(entry_.login).empty())
        return Fail("no database name or login");
    if (!Prepare()) return Fail("no backup folder or no SQL Server client");
    Log(kMsgBackupStart);

    const JobParams& p = ctx_.params;
    try {
        server_->Connect(p.mssqlHost, p.mssqlPort, entry_.login, entry_.password);
    } catch (const std::exception& e) {
        Log(kMsgConnectFailed);
        Report(e);
        return Fail(kMsgConnectFailed);
    }
    ctx_.ui.PumpMessages();

    try {
        serverFile_ = MssqlServerBackupFile(p, entry_.name);
        // A file left there by an earlier run is no part of this backup.
        RemoveIfExists(serverFile_);
    } catch (const std::exception& e) {
        Report(e);
        return Fail(ToRunError(e).Description());
    }

    try {
        server_->BackupDatabase(entry_.name, serverFile_);
    } catch (const std::exception& e) {
        Log(kMsgBackupFailed);
        Report(e);
        // Whatever the server left is no backup; the generations in the day folder stay.
        BestEffort(kLabelBackupSQL, [&] { RemoveIfExists(serverFile_); });
        outcome_.engineResult = true;
        return Fail(std::string(kMsgBackupFailed) + ": " + ToRunError(e).Description());
    }

    if (const std::string problem = Verify(); !problem.empty()) {
        Log(kMsgVerifyFailed + problem);
        ErrLogQuiet(kLabelBackupSQL, RunError(kErrPathFileAccess,
                                              "verification of " + serverFile_ + ": " + problem));
        outcome_.engineResult = true;
        return Kept(kMsgVerifyFailed + problem);
    }
    Log(kMsgVerified);

    try {
        Place();
    } catch (const std::exception& e) {
        Report(e);
        // The server's file is the only copy of this backup: it stays, and the run log says
        // where (the finishing step removed its copy in the day folder).
        return Kept(ToRunError(e).Description());
    }
    // Left behind only when the folder will not let it go; the next run removes it first.
    BestEffort(kLabelBackupSQL, [&] { RemoveIfExists(serverFile_); });
    return outcome_;
}

}  // namespace

BackupOutcome BackupSQL(const JobContext& ctx, const BackupRequest& entry) {
    return BackupSQL(ctx, entry, &OdbcMssqlServerFor);
}

BackupOutcome BackupSQL(const JobContext& ctx, const BackupRequest& entry,
                        const MssqlServerFactory& makeServer) {
    return MssqlBackupRun(ctx, entry, makeServer).Run();
}

}  // namespace vorlund
