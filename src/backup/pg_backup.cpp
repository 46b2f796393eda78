#include "backup/pg_backup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "backup/backup_dir.h"
#include "backup/backup_tools.h"
#include "backup/pg_restore.h"
#include "backup/promote.h"
#include "backup/script_text.h"
#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/job_params.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"
#include "util/path_lock.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {
namespace fs = std::filesystem;

const std::vector<std::string>& kBranchDataTables = *new const std::vector<std::string>{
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
    if (!fs::remove(platform::FsPath(path), ec) || ec) {
        throw RunError(kErrPathFileAccess, "delete " + path + ": " + ec.message());
    }
}

// Moves `from` over `to`; when it cannot, `from` goes, so no file of one run is left behind.
void RenameOrRemove(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(platform::FsPath(from), platform::FsPath(to), ec);
    if (ec) fs::remove(platform::FsPath(from), ec);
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
    // The database goes in as a connection-string value, so no name (one beginning with "-"
    // or one holding "=") can act as an option or as connection settings.
    argv.insert(argv.end(), {"-h", r.host, "-p", r.port, "-U", r.login, "--no-password", "-f",
                             r.tempFile, "--dbname=" + PgDbNameArg(r.dbName)});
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

namespace {

// One run of the engine: what it has found out so far, and the step code of its error-log
// entry.
class PgBackupRun {
  public:
    PgBackupRun(const JobContext& ctx, const BackupRequest& entry)
        : ctx_(ctx),
          name_(entry.name),
          login_(entry.login),
          password_(entry.password),
          outcome_(kTypePgsql, entry.name) {}

    // Dumps and starts the verification of the archive. Returns the outcome when the entry
    // has ended already (nothing to verify, or a failure); otherwise Finish() completes it.
    std::optional<BackupOutcome> Start();
    // Waits for the verification, then promotes and copies.
    BackupOutcome Finish();

  private:
    void Step(const char* code, const std::string& text) {
        stepCode_ = code;
        stepText_ = text;
    }
    void Log(const std::string& msg) { PgLog(ctx_, name_, msg); }
    // The label of the engine's error-log entries: the step it was at.
    std::string Label() const { return "BackupPostgres:" + stepCode_ + stepText_; }
    BackupOutcome Fail(const std::string& reason) {
        outcome_.result = BackupResult::Failed;
        outcome_.reason = reason;
        return outcome_;
    }

    // The phases, in order. Each throws RunError for the error trap.
    PgDumpRequest PrepareDump(const std::string& dayFolder);
    void Dump(const PgDumpRequest& request);
    void StartVerification();
    std::string VerificationResult();  // empty when the new archive is good, else the reason
    void FinishVerified();             // promotion and second folder
    // An archive that is no backup: logged, kept under its temporary name.
    BackupOutcome FailVerification(const std::string& problem);
    // The error trap's end of either half.
    BackupOutcome Trapped(const std::exception& e);

    // Copies: a deferred Finish() runs after the caller's request has gone.
    JobContext ctx_;
    std::string name_;
    std::string login_;
    std::string password_;
    BackupOutcome outcome_;
    std::string stepCode_, stepText_;
    std::optional<BackupFileNames> names_;
    std::string tempFile_;         // the new archive, in the day folder until it is verified
    platform::HeldFile tempHeld_;  // ... as the program created it, handed to pg_dump
    std::string commandLine_;
    std::string dumpMessages_;  // the last lines pg_dump wrote on its standard error
    std::unique_ptr<SupervisedProcess> verification_;  // pg_restore reading the archive
    // The digest and the second folder's copy, made while the archive is read.
    std::unique_ptr<FinishPreparation> prepared_;
    std::string verifyMessages_;         // its standard error
    long exitCode_ = kStartFailureBase;  // no dump attempted yet
    bool timedOut_ = false;              // pg_dump was stopped by the time limit
    bool stopped_ = false;               // ... or because the program was asked to stop
};

// The last lines a program wrote on its standard error, for the error log.
std::string LastLinesOf(platform::Env& env, const std::string& file, size_t count = 5) {
    std::string text =
        FileExists(file) ? platform::FromAnsi(ReadFileBytes(env, file)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t start = text.size();
    for (size_t lines = 0; start > 0 && lines < count;) {
        --start;
        if (text[start] == '\n' && ++lines == count) {
            ++start;
            break;
        }
    }
    return text.substr(start);
}

PgDumpRequest PgBackupRun::PrepareDump(const std::string& dayFolder) {
    names_ = BackupNamesFor(kTypePgsql, dayFolder, name_);
    if (!names_) throw RunError(kErrPathNotFound, "no backup file name in " + dayFolder);
    Step("21.", "BAKFile:" + names_->current);

    // pg_dump writes straight into the day folder under a temporary name: the archive is
    // verified where it will stay, and one rename puts it in place.
    tempFile_ = TemporaryName(names_->current);
    Step("22.", "BAKFileTemp:" + tempFile_);
    tempHeld_ = CreatePrivateFile(ctx_.env, tempFile_, ctx_.params.backupGroup);
    const std::string programFolder = AddBackslash(ctx_.env.ProgramFolder());

    PgDumpRequest request;
    request.pgDump = GetPostgresDumpEXE(ctx_.params);
    request.host = PgServerHost(ctx_.params);
    request.port = PgServerPort(ctx_.params);
    request.login = login_;
    request.tempFile = tempFile_;
    request.dbName = name_;
    request.excludeBranchData = ExcludesBranchData(name_, ctx_.params.skipBranchData);
    commandLine_ = ShellCommandLine(PgDumpArgs(request));
    Step("23.", commandLine_);
    ctx_.log.WriteLog("CMD:" + commandLine_);
    // The script is for the operator to read and run again; the program starts pg_dump
    // itself with the same arguments, so no file in a folder others might write is executed.
    // The password is in neither: it reaches pg_dump only through its environment. It holds
    // the command of the entry that started last; entries starting at the same time take
    // turns at removing and writing it.
    const std::string script = programFolder + kDoBackupScript;
    const auto scriptLock = LockPath(script);
    RemoveIfExists(script);
    WriteCommandFile(ctx_.env, script, DoBackupShText(request));
    return request;
}

void PgBackupRun::Dump(const PgDumpRequest& request) {
    platform::ProcessSpec launch;
    // pg_dump writes into the file the program created, open since then: a name someone
    // swapped for a link meanwhile is never opened. It stays a regular file, so the archive
    // gets the data offsets a parallel restore needs (which a pipe would not give it).
    PgDumpRequest handedOver = request;
    handedOver.tempFile = ctx_.env.InheritedFilePath();
    launch.argv = PgDumpArgs(handedOver);
    launch.inheritFile = &tempHeld_;
    launch.workDir = ctx_.env.ProgramFolder();
    // pg_dump's messages go to a file of this run's own (another entry's pg_dump may be
    // writing its own meanwhile); they end under the fixed name once read.
    const std::string kept = AddBackslash(ctx_.env.ProgramFolder()) + kPgDumpMessagesFile;
    const platform::Result<std::string> own =
        ctx_.env.CreateUniqueFile(ctx_.env.ProgramFolder(), "pg_dump.", ".err");
    const std::string messages = own ? own.value() : kept;
    launch.stderrFile = messages;
    PassPgPassword(launch, password_);
    launch.setEnv["PGCONNECT_TIMEOUT"] = std::to_string(ctx_.params.pgConnectTimeoutSeconds);
    BestEffort(Label(), [&] {
        // The archive goes to disk while pg_dump writes it, so the flush that must come before
        // it counts finds little left (a failure here only leaves more for that flush).
        const SupervisedRun run =
            RunSupervised(ctx_.env, launch, ctx_.params.backupTimeLimitMs, [&] {
                ctx_.ui.PumpMessages();
                static_cast<void>(ctx_.env.StartWriteback(tempHeld_));
            });
        exitCode_ = run.exitCode;
        timedOut_ = run.timedOut;
        stopped_ = run.stopped;
    });
    tempHeld_ = platform::HeldFile();
    Step("24.", std::to_string(exitCode_));
    BestEffort(Label(), [&] { dumpMessages_ = LastLinesOf(ctx_.env, messages); });
    // The messages of the last dump stay for the operator under the fixed name.
    if (messages != kept) BestEffort(Label(), [&] { RenameOrRemove(messages, kept); });
}

void PgBackupRun::StartVerification() {
    if (!ctx_.params.verifyBackup) return;
    // The reader's messages have a file of their own: the next entry's pg_dump may be writing
    // its own meanwhile.
    platform::ProcessSpec read;
    read.argv = ReadArchiveArgv(ctx_.params.pgDumpPath, tempFile_);
    // A file of this entry's own: the next entry's verification starts before this one's
    // result is read.
    const platform::Result<std::string> own =
        ctx_.env.CreateUniqueFile(ctx_.env.ProgramFolder(), "pg_restore.", ".err");
    verifyMessages_ =
        own ? own.value() : AddBackslash(ctx_.env.ProgramFolder()) + kPgVerifyMessagesFile;
    read.stderrFile = verifyMessages_;
    verification_ =
        std::make_unique<SupervisedProcess>(ctx_.env, read, ctx_.params.backupTimeLimitMs);
}

std::string PgBackupRun::VerificationResult() {
    if (!verification_) return {};
    const SupervisedRun run = verification_->Wait([&] { ctx_.ui.PumpMessages(); });
    verification_.reset();
    const std::string messages = LastLinesOf(ctx_.env, verifyMessages_);
    BestEffort(Label(), [&] { RemoveIfExists(verifyMessages_); });
    const long code = run.exitCode;
    if (run.timedOut) return "pg_restore stopped by the time limit";
    if (run.stopped) return "stopped on request";
    // No reader beside pg_dump is a setup fault to name, not an archive's exit code.
    if (!run.Started())
        return "pg_restore could not be started: " +
               PgProgramBeside(ctx_.params.pgDumpPath, "pg_restore") + " (" +
               run.startError.message() + ")";
    if (code == 0) return {};
    return "pg_restore exit code " + std::to_string(code) +
           (messages.empty() ? std::string() : ": " + messages);
}

void PgBackupRun::FinishVerified() {
    FinishRequest finish;
    finish.tempFile = tempFile_;
    finish.names = *names_;
    finish.prepared = prepared_.get();
    // A dump that did not reach the second folder is this engine's failure, as it has been.
    finish.secondCopyFailsEngine = true;
    finish.log = [this](const std::string& msg) { Log(msg); };
    finish.errLog = [this](FinishStep step, const std::string& path, const RunError& error) {
        Step(step == FinishStep::SecondCopy ? "31." : "25.", path);
        ErrLogQuiet(Label(), error);
    };
    Step("25.", names_->current);
    FinishBackup(ctx_, finish, outcome_);
    prepared_.reset();
    Step("39.", "");
}

std::optional<BackupOutcome> PgBackupRun::Start() {
    if (TrimText(name_).empty() || TrimText(login_).empty())
        return Fail("no database name or login");
    try {
        const std::string dayFolder = GetBackupDir(ctx_, false);
        if (dayFolder.empty()) return Fail("no backup folder");
        Step("10.", dayFolder);

        Log(kMsgBackupStart);
        if (!CheckBakLib(ctx_.params, kTypePgsql)) {
            Log(kMsgPgNotInstalled);
            return Fail(kMsgPgNotInstalled);
        }
        Step("20.", "CheckBakLib Done.");
        ctx_.ui.PumpMessages();

        Dump(PrepareDump(dayFolder));
        if (timedOut_ || stopped_) {
            Log(timedOut_ ? kMsgTimeLimit : kMsgStopped);
            ErrLogQuiet(Label(),
                        RunError(kErrPathFileAccess, timedOut_ ? "pg_dump stopped by the time limit"
                                                               : "pg_dump stopped on request"));
            BestEffort(Label(), [&] { RemoveIfExists(tempFile_); });
            outcome_.engineResult = true;
            return Fail(timedOut_ ? kMsgTimeLimit : kMsgStopped);
        }
        if (exitCode_ != 0) {
            ctx_.log.WriteLog(std::string(kMsgBackupFailed) + ", CMD:[" + commandLine_ + "]");
            Log(kMsgBackupFailed);
            ErrLogQuiet(Label(), RunError(kErrPathFileAccess,
                                          "pg_dump exit code " + std::to_string(exitCode_) +
                                              (dumpMessages_.empty() ? "" : ": " + dumpMessages_)));
            // Whatever pg_dump left is no backup; the generations in the day folder stay.
            BestEffort(Label(), [&] { RemoveIfExists(tempFile_); });
            outcome_.engineResult = true;
            return Fail("pg_dump exit code " + std::to_string(exitCode_));
        }
        // pg_dump has been seen to exit 0 after failing to write its output (a full disk), so
        // the exit code alone is not trusted.
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(platform::FsPath(tempFile_), ec);
        if (ec || size == 0) return FailVerification("pg_dump left no archive");
        StartVerification();
        // The other core hashes, flushes and copies the archive meanwhile; none of it counts
        // before the verification has passed.
        prepared_ = PrepareFinish(ctx_, kTypePgsql, name_, tempFile_, *names_);
        return std::nullopt;
    } catch (const std::exception& e) {
        return Trapped(e);
    }
}

BackupOutcome PgBackupRun::Finish() {
    try {
        if (const std::string problem = VerificationResult(); !problem.empty()) {
            // No copy of an archive that is no backup stays in the second folder.
            prepared_.reset();
            if (ctx_.env.StopRequested()) {
                // Stopped, not spoilt: nothing to keep.
                BestEffort(Label(), [&] { RemoveIfExists(tempFile_); });
                Log(kMsgStopped);
                outcome_.engineResult = true;
                return Fail(kMsgStopped);
            }
            return FailVerification(problem);
        }
        Log(kMsgVerified);
        FinishVerified();
    } catch (const std::exception& e) {
        return Trapped(e);
    }
    return outcome_;
}

BackupOutcome PgBackupRun::FailVerification(const std::string& problem) {
    Log(kMsgVerifyFailed + problem);
    ErrLogQuiet(Label(),
                RunError(kErrPathFileAccess, "verification of " + tempFile_ + ": " + problem));
    // Not a backup: it stays under its temporary name, beside the generations it did not
    // replace, until this entry's next run.
    Log(kMsgTempDumpKept + tempFile_);
    outcome_.file = tempFile_;
    outcome_.engineResult = true;
    return Fail(kMsgVerifyFailed + problem);
}

BackupOutcome PgBackupRun::Trapped(const std::exception& e) {
    prepared_.reset();  // a backup that was not put in place leaves no second-folder copy
    ErrLogQuiet(Label(), ToRunError(e));
    outcome_.engineResult = false;
    if (outcome_.result != BackupResult::Done) {
        outcome_.reason = ToRunError(e).Description();
        // A verified archive that could not be put in place is the only copy of this backup:
        // say where it is.
        if (!tempFile_.empty() && FileExists(tempFile_)) {
            Log(kMsgTempDumpKept + tempFile_);
            outcome_.file = tempFile_;
        }
    }
    return outcome_;
}

}  // namespace

BackupOutcome BackupPostgres(const JobContext& ctx, const BackupRequest& entry) {
    auto run = std::make_shared<PgBackupRun>(ctx, entry);
    if (std::optional<BackupOutcome> ended = run->Start()) return *ended;
    if (!entry.mayDefer) return run->Finish();
    // The archive is read while the caller starts the next entry's dump.
    BackupOutcome pending(kTypePgsql, entry.name);
    pending.reason = "verification not finished";
    pending.finish = [run] { return run->Finish(); };
    return pending;
}

}  // namespace vorlund
