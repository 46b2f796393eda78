#include "backup/mdb_backup.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "backup/backup_dir.h"
#include "backup/mdb_files.h"
#include "backup/mdb_verify.h"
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

namespace {

constexpr int kBackupFileMode = 0600;

// A step that failed: its run-log line is written, its cause is in the error log.
struct StepFailed {
    std::string reason;
};

void RemoveIfExists(platform::Env& env, const std::string& path) {
    if (!FileExists(path)) return;
    if (const std::error_code err = env.RemoveFile(path))
        throw RunErrorFromCode(err, "delete " + path);
}

// One run of the engine for the database file D (the entry's name).
class MdbBackupRun {
  public:
    MdbBackupRun(const JobContext& ctx, const BackupRequest& entry,
                 const MdbCompactorFactory& makeCompactor)
        : ctx_(ctx),
          db_(entry.name),
          makeCompactor_(makeCompactor),
          outcome_(kTypeMdb, entry.name) {}

    BackupOutcome Run();

  private:
    void Log(const std::string& msg) { ctx_.log.WriteFGLog(kKindDbBackup, kTypeMdb, db_, msg); }
    // The label of the engine's error-log entries: the step it was at.
    std::string Label() const { return "BackupMDB:" + stepCode_ + stepText_; }
    void Step(const char* code, const std::string& text = {}) {
        stepCode_ = code;
        stepText_ = text;
    }
    // Writes the run-log line of a failed step and the cause to the error log; ends the run.
    [[noreturn]] void Fail(const std::string& line, const std::exception& cause) {
        ErrLogQuiet(Label(), ToRunError(cause));
        Log(line);
        throw StepFailed{line + " " + ToRunError(cause).Description()};
    }
    BackupOutcome Stop(const std::string& reason) {
        outcome_.result = BackupResult::Failed;
        outcome_.reason = reason;
        return outcome_;
    }

    // The phases, in order.
    bool CheckFile();  // false: the run stops (logged)
    void ClearLock();
    void CompactInPlace(MdbCompactor& compactor);
    void CompactToDayFolder(MdbCompactor& compactor);
    void Verify();
    void Finish();  // promotion and second folder

    const JobContext& ctx_;
    const std::string& db_;
    const MdbCompactorFactory& makeCompactor_;
    BackupOutcome outcome_;
    std::string stepCode_, stepText_;
    std::optional<BackupFileNames> names_;
    std::string tempFile_;  // the new backup in the day folder until it is verified
};

bool MdbBackupRun::CheckFile() {
    bool goOn = false;
    TrapErrors("fmVorlund_BackupMDB", ErrorReport::Box, [&] {
        Log(kMsgBackupStart);
        if (!FileExists(db_)) {
            Log(kMsgMdbMissing);
            outcome_.reason = kMsgMdbMissing;
            return;
        }
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(platform::FsPath(db_), ec);
        if (ec) throw RunErrorFromErrno(ec.value(), "stat " + db_);
        if (size < kMdbMinimumSize) {
            Log(kMsgMdbBadSize);
            outcome_.reason = kMsgMdbBadSize;
            return;
        }
        // The names only: the previous backup keeps its name until the new one is verified.
        names_ = BackupNamesFor(kTypeMdb, GetBackupDir(ctx_, false), db_);
        goOn = true;
    });
    if (!goOn && outcome_.reason.empty()) outcome_.reason = "error (see the error log)";
    return goOn;
}

void MdbBackupRun::ClearLock() {
    ctx_.ui.SetBusyPointer(true);
    const std::string lock = LockFileName(db_);
    Step("11.", lock);
    if (!LockFileExists(lock)) return;
    ctx_.log.DispElaMsg(kMsgMdbUnlocking);
    // Deleted, or its first byte set to 4; one that another program holds is left alone.
    ClearStaleLockFile(ctx_.env, lock);
}

void MdbBackupRun::CompactInPlace(MdbCompactor& compactor) {
    const std::string compacted = db_ + ".tmp";
    const std::string previous = db_ + ".bak";
    Step("12.", compacted);
    // What stays in the way makes the compaction or the renaming fail, which is reported then;
    // the error log also says why it stayed.
    BestEffort(Label(), [&] { RemoveIfExists(ctx_.env, compacted); });
    BestEffort(Label(), [&] { RemoveIfExists(ctx_.env, previous); });
    try {
        compactor.Compact(db_, compacted);
    } catch (const std::exception& e) {
        Fail(kMsgMdbCannotCompact, e);
    }
    Step("13.", previous);
    if (const std::error_code err = ctx_.env.RenameFile(db_, previous)) {
        Fail(kMsgMdbCannotRenameToBak + previous,
             RunErrorFromCode(err, "rename " + db_ + " to " + previous));
    }
    Step("14.", compacted);
    if (const std::error_code err = ctx_.env.RenameFile(compacted, db_)) {
        // The live database is never left missing: the uncompacted file gets its name back.
        const RunError cause = RunErrorFromCode(err, "rename " + compacted + " to " + db_);
        static_cast<void>(ctx_.env.RenameFile(previous, db_));
        Fail(kMsgMdbCannotRenameCompacted + compacted, cause);
    }
    Step("15.", tempFile_);
    try {
        if (!names_) throw RunError(kErrPathNotFound, "no backup folder for " + db_);
        RemoveIfExists(ctx_.env, tempFile_);
        if (const std::error_code err = ctx_.env.CopyToNewFile(db_, tempFile_, kBackupFileMode))
            throw RunErrorFromCode(err, "copy " + db_ + " to " + tempFile_);
    } catch (const std::exception& e) {
        Fail(kMsgMdbCannotCopy, e);
    }
}

void MdbBackupRun::CompactToDayFolder(MdbCompactor& compactor) {
    // The copy is the backup: it goes straight into the day folder, and the live file and the
    // files beside it stay as they are.
    Step("12.", tempFile_);
    try {
        if (!names_) throw RunError(kErrPathNotFound, "no backup folder for " + db_);
        RemoveIfExists(ctx_.env, tempFile_);  // what an earlier unverified run left
    } catch (const std::exception& e) {
        Fail(kMsgMdbCannotCopy, e);
    }
    try {
        compactor.Compact(db_, tempFile_);
    } catch (const std::exception& e) {
        Fail(kMsgMdbCannotCompact, e);
    }
}

void MdbBackupRun::Verify() {
    Step("20.", tempFile_);
    try {
        const FileDigest source = DigestOf(db_);
        VerifyAccessCopy(tempFile_, source.sha256, source.size);
    } catch (const std::exception& e) {
        const RunError cause = ToRunError(e);
        ErrLogQuiet(Label(), cause);
        Log(kMsgVerifyFailed + cause.Description());
        // Not a backup: it stays under its temporary name until this entry's next run.
        Log(kMsgTempDumpKept + tempFile_);
        outcome_.file = tempFile_;
        throw StepFailed{kMsgVerifyFailed + cause.Description()};
    }
    Log(kMsgVerified);
}

void MdbBackupRun::Finish() {
    Step("21.", names_->current);
    FinishRequest finish;
    finish.tempFile = tempFile_;
    finish.names = *names_;
    finish.log = [this](const std::string& msg) { Log(msg); };
    finish.errLog = [this](FinishStep step, const std::string& path, const RunError& error) {
        // A failed copy to the second folder shows in the outcome only.
        if (step == FinishStep::Manifest) ErrLogQuiet("BackupMDB:21." + path, error);
    };
    try {
        FinishBackup(ctx_, finish, outcome_);
    } catch (const std::exception& e) {
        ErrLogQuiet(Label(), ToRunError(e));
        Log(kMsgMdbCannotCopy);
        if (FileExists(tempFile_)) {
            Log(kMsgTempDumpKept + tempFile_);
            outcome_.file = tempFile_;
        }
        throw StepFailed{std::string(kMsgMdbCannotCopy) + " " + ToRunError(e).Description()};
    }
}

BackupOutcome MdbBackupRun::Run() {
    if (TrimText(db_).empty()) return Stop("no database file");
    if (!CheckFile()) return Stop(outcome_.reason);
    try {
        Step("10.");
        std::unique_ptr<MdbCompactor> compactor = makeCompactor_ ? makeCompactor_() : nullptr;
        if (!FileExists(db_)) {
            ctx_.log.DispElaMsg(kMsgMdbNotFound + db_);
            return Stop(kMsgMdbNotFound + db_);
        }
        ClearLock();
        if (names_) tempFile_ = TemporaryName(names_->current);
        if (!compactor) {
            Fail(kMsgMdbCannotCompact, RunError(kErrPathFileAccess, "no database engine"));
        }
        if (compactor->ReplacesLiveFile()) {
            CompactInPlace(*compactor);
        } else {
            CompactToDayFolder(*compactor);
        }
        Verify();
        Finish();
        ctx_.ui.ShowStatus(kMsgMdbDone, 0);
    } catch (const StepFailed& failed) {
        return Stop(failed.reason);
    } catch (const std::exception& e) {
        ErrLogQuiet(Label(), ToRunError(e));
        if (outcome_.result != BackupResult::Done) return Stop(ToRunError(e).Description());
    }
    return outcome_;
}

}  // namespace

std::unique_ptr<MdbCompactor> DefaultMdbCompactor(platform::Env& env) {
    return std::make_unique<CheckedCopyCompactor>(env);
}

BackupOutcome BackupMDB(const JobContext& ctx, const BackupRequest& entry) {
    return BackupMDBWith(ctx, entry, [&ctx] { return DefaultMdbCompactor(ctx.env); });
}

BackupOutcome BackupMDBWith(const JobContext& ctx, const BackupRequest& entry,
                            const MdbCompactorFactory& makeCompactor) {
    return MdbBackupRun(ctx, entry, makeCompactor).Run();
}

}  // namespace vorlund
