#include "backup/promote.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>

#include "backup/backup_dir.h"
#include "backup/manifest.h"
#include "backup/pg_backup.h"
#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"
#include "util/path_lock.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
void RenameOrThrow(platform::Env& env, const std::string& from, const std::string& to) {
    if (const std::error_code ec = env.RenameFile(from, to))
        throw RunErrorFromCode(ec, "rename " + from + " to " + to);
}

// A rename is only durable once the folder that holds the names is on disk. The files are in
// place whether or not that flush succeeds, so its failure is not the backup's.
void SyncFolderOf(platform::Env& env, const std::string& path) {
    static_cast<void>(env.SyncPath(platform::PathString(platform::FsPath(path).parent_path())));
}

// Size and SHA-256 of a new backup, once its bytes are on disk: hashed on a second thread while
// they go there, so that no name that counts points to them before they are.
FileDigest HashAndFlush(platform::Env& env, const std::string& path) {
    std::future<std::string> hashed =
        std::async(std::launch::async, [&path] { return Sha256File(path); });
    const std::error_code flushError = env.SyncPath(path);
    const std::string digest = hashed.get();
    if (flushError) throw RunErrorFromCode(flushError, "flush " + path);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::FsPath(path), ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "size of " + path);
    return FileDigest{size, digest};
}

// Copies `source` into `temp` beside `target` (created exclusively, owner-only or readable by
// `group`, flushed) and returns the copy's digest. The second folder is the program's own or it
// gets nothing: a link, another user's folder or one others may write in would let them swap
// the copy. Throws RunError; the copy is then gone.
FileDigest CopyBeside(platform::Env& env, const std::string& source, const std::string& target,
                      const std::string& temp, const std::string& group) {
    const std::string folder = platform::PathString(platform::FsPath(target).parent_path());
    if (!env.FolderIsPrivate(folder.empty() ? "." : folder)) {
        throw RunError(kErrPathFileAccess, kMsgFolderTooOpen + folder);
    }
    // A leftover of an interrupted copy is ours to replace; a link planted under that name is
    // removed, never followed.
    static_cast<void>(env.RemoveFile(temp));
    if (const std::error_code err = env.CopyToNewFile(source, temp, 0600)) {
        throw RunErrorFromCode(err, "copy " + source + " to " + temp);
    }
    try {
        const FileDigest copied = DigestOf(temp);
        if (!group.empty()) MakeBackupPrivate(env, temp, false, group);
        return copied;
    } catch (...) {
        static_cast<void>(env.RemoveFile(temp));
        throw;
    }
}

// Puts the copy `temp` (digest `copied`) in place as `target` when it matches `expected`, the
// digest of `source`. Throws RunError; the copy is then gone and the target untouched.
void PlaceCopy(platform::Env& env, const std::string& temp, const std::string& target,
               const FileDigest& copied, const std::string& source, const FileDigest& expected) {
    try {
        if (copied.size != expected.size || copied.sha256 != expected.sha256) {
            throw RunError(kErrPathFileAccess, "the copy " + temp + " differs from " + source +
                                                   " (" + std::to_string(copied.size) + " of " +
                                                   std::to_string(expected.size) + " bytes)");
        }
        RenameOrThrow(env, temp, target);
        SyncFolderOf(env, target);
    } catch (...) {
        static_cast<void>(env.RemoveFile(temp));
        throw;
    }
}

// The local calendar day ("YYYYMMDD") a file was last written; empty when there is no file.
std::string DayWritten(const std::string& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(platform::FsPath(path), ec);
    if (ec || !fs::is_regular_file(platform::FsPath(path), ec)) return {};
    const auto moment = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    return FormatTime(LocalTime::FromTimePoint(moment), "YYYYMMDD");
}
}  // namespace

bool KeepsPreviousGeneration(const BackupFileNames& names, const LocalTime& now) {
    const std::string today = FormatTime(now, "YYYYMMDD");
    if (DayWritten(names.current) != today) return false;
    const std::string oldDay = DayWritten(names.old);
    return !oldDay.empty() && oldDay != today;
}

std::string TemporaryName(const std::string& finalPath) { return finalPath + ".tmp"; }

void MakeBackupPrivate(platform::Env& env, const std::string& path, bool folder,
                       const std::string& group) {
    const std::string known = env.GroupExists(group) ? group : std::string();
    if (const std::error_code err = env.SetBackupPermissions(path, folder, known)) {
        throw RunErrorFromCode(
            err, "permissions of " + path + (known.empty() ? "" : " (group " + known + ")"));
    }
}

platform::HeldFile CreatePrivateFile(platform::Env& env, const std::string& path,
                                     const std::string& group) {
    // A link is removed, never followed; nothing there is fine.
    static_cast<void>(env.RemoveFile(path));
    platform::Result<platform::HeldFile> made = env.CreateHeldFile(path, 0600);
    if (!made) throw RunErrorFromCode(made.error(), "create " + path);
    MakeBackupPrivate(env, path, false, group);
    return std::move(made).value();
}

FileDigest DigestOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::FsPath(path), ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "size of " + path);
    return FileDigest{size, Sha256File(path)};
}

FileDigest PromoteBackup(platform::Env& env, const std::string& tempPath,
                         const std::string& finalPath, const std::string& oldPath,
                         const std::string& group, const std::optional<FileDigest>& flushed) {
    std::error_code ec;
    // Hashed before the renames: the manifest is written for the file that was verified.
    const FileDigest fresh = flushed ? *flushed : HashAndFlush(env, tempPath);
    const std::uintmax_t size = fresh.size;
    const std::string& digest = fresh.sha256;

    const fs::path final = platform::FsPath(finalPath);
    const std::string folder = platform::PathString(final.parent_path());
    const std::string name = platform::PathString(final.filename());
    const std::string oldName = oldPath.empty()
                                    ? std::string()
                                    : platform::PathString(platform::FsPath(oldPath).filename());
    // Entries backing up at the same time share the day folder: its manifest and journal change
    // for one promotion at a time.
    const auto folderLock = LockPath(folder);
    // What an interrupted promotion left is set right first, so the entries moved below are
    // those of the files; then the names are noted before they change.
    RepairManifest(env, folder, group);
    BeginManifestChange(
        env, folder,
        oldName.empty() ? std::vector<std::string>{name} : std::vector<std::string>{name, oldName});

    const bool rotates = !oldPath.empty() && fs::is_regular_file(platform::FsPath(finalPath), ec);
    // The files as they were (nothing renamed): the manifest still describes them. A journal
    // that cannot go only makes the next promotion repair entries that are right already.
    const auto unchanged = [&] {
        BestEffort("PromoteBackup:EndManifestChange", [&] { EndManifestChange(env, folder); });
    };
    try {
        if (rotates) RenameOrThrow(env, finalPath, oldPath);
    } catch (...) {
        unchanged();
        throw;
    }
    try {
        RenameOrThrow(env, tempPath, finalPath);
    } catch (...) {
        // The previous file gets its name back; the generation it replaced under the old name
        // is gone, so the journal stays for the repair.
        if (rotates) static_cast<void>(env.RenameFile(oldPath, finalPath));
        if (!rotates) unchanged();
        throw;
    }
    SyncFolderOf(env, finalPath);
    // The backup is in place whatever happens to the manifest; the journal stays until the
    // manifest says what the files are.
    try {
        RecordPromotionInManifest(
            env, folder, name, digest, rotates ? oldName : std::string(),
            [&] { return rotates ? Sha256File(oldPath) : std::string(); }, group);
        EndManifestChange(env, folder);
    } catch (const std::exception& e) {
        throw ManifestNotWritten(ToRunError(e));
    }
    return FileDigest{size, digest};
}

void CopyVerified(platform::Env& env, const std::string& source, const std::string& target,
                  const FileDigest& expected, const std::string& group) {
    const std::string temp = TemporaryName(target);
    // Two entries whose copies share a name (a PostgreSQL and a SQL Server database of one
    // name) never copy into it at once.
    const auto targetLock = LockPath(target);
    const FileDigest copied = CopyBeside(env, source, target, temp, group);
    PlaceCopy(env, temp, target, copied, source, expected);
}

std::string PreparedCopyName(const std::string& target) { return target + ".new"; }

FinishPreparation::FinishPreparation(platform::Env& env, std::string tempFile,
                                     std::string secondTarget, std::string group)
    : env_(env), secondTarget_(std::move(secondTarget)) {
    digest_ =
        std::async(std::launch::async, [&env, tempFile] { return HashAndFlush(env, tempFile); });
    if (secondTarget_.empty()) return;
    copy_ = std::async(std::launch::async, [&env, tempFile, target = secondTarget_, group] {
        const auto targetLock = LockPath(target);
        return CopyBeside(env, tempFile, target, PreparedCopyName(target), group);
    });
}

FinishPreparation::~FinishPreparation() {
    if (digest_.valid()) digest_.wait();
    if (copy_.valid()) copy_.wait();
    if (placed_ || secondTarget_.empty()) return;
    const auto targetLock = LockPath(secondTarget_);
    static_cast<void>(env_.RemoveFile(PreparedCopyName(secondTarget_)));
}

FileDigest FinishPreparation::NewFileDigest() {
    if (!digest_.valid()) throw RunError(kErrInvalidArgument, "the digest was taken already");
    return digest_.get();
}

void FinishPreparation::PlaceSecondCopy(const std::string& source, const FileDigest& expected) {
    if (!copy_.valid()) throw RunError(kErrInvalidArgument, "no copy for " + secondTarget_);
    const FileDigest copied = copy_.get();
    const auto targetLock = LockPath(secondTarget_);
    PlaceCopy(env_, PreparedCopyName(secondTarget_), secondTarget_, copied, source, expected);
    placed_ = true;
}

}  // namespace vorlund

namespace vorlund {

SecondCopyPlan SecondCopyOf(const JobParams& params, const std::string& type,
                            const std::string& entryName, const BackupFileNames& names) {
    const std::string folder = TrimText(params.secondBackupFolder);
    if (folder.empty()) return {};
    if (type != kTypeMdb) return {AddBackslash(folder) + BackupFileBase(entryName) + ".BAK", {}};
    if (!FileExists(entryName)) return {};
    const std::string target =
        AddBackslash(folder) + platform::PathString(platform::FsPath(names.current).filename());
    return {target, target};
}

std::unique_ptr<FinishPreparation> PrepareFinish(const JobContext& ctx, const std::string& type,
                                                 const std::string& entryName,
                                                 const std::string& tempFile,
                                                 const BackupFileNames& names) {
    return std::make_unique<FinishPreparation>(
        ctx.env, tempFile, SecondCopyOf(ctx.params, type, entryName, names).target,
        ctx.params.backupGroup);
}

namespace {
// Copies a backup written outside the day folder to its temporary name there, checked against
// the original; returns the copy's digest (flushed with it).
FileDigest BringIn(platform::Env& env, const std::string& outside, const std::string& tempFile) {
    const FileDigest digest = DigestOf(outside);
    CopyVerified(env, outside, tempFile, digest);
    return digest;
}

// Puts the new file in place; returns its digest. A manifest that could not be written leaves
// the file in place: the backup counts, the run does not pass.
FileDigest Promote(const JobContext& ctx, const FinishRequest& request, BackupOutcome& outcome) {
    const std::string& group = ctx.params.backupGroup;
    std::optional<FileDigest> flushed;
    try {
        if (!request.outsideFile.empty())
            flushed = BringIn(ctx.env, request.outsideFile, request.tempFile);
        MakeBackupPrivate(ctx.env, request.tempFile, false, group);
        const bool keepOld = KeepsPreviousGeneration(request.names, ctx.clock.Now());
        if (request.prepared) flushed = request.prepared->NewFileDigest();
        return PromoteBackup(ctx.env, request.tempFile, request.names.current,
                             keepOld ? std::string() : request.names.old, group, flushed);
    } catch (const ManifestNotWritten& e) {
        outcome.manifestFailed = true;
        outcome.reason = "manifest: " + e.Description();
        if (request.errLog) request.errLog(FinishStep::Manifest, kManifestFile, e);
        ctx.log.WriteFGLog(kKindImportant, outcome.type, outcome.name,
                           kMsgManifestNotWritten + e.Description());
        return DigestOf(request.names.current);
    } catch (...) {
        // A copy this step made itself is no one's to keep: the engine's file stays.
        if (!request.outsideFile.empty()) static_cast<void>(ctx.env.RemoveFile(request.tempFile));
        throw;
    }
}
}  // namespace

void FinishBackup(const JobContext& ctx, const FinishRequest& request, BackupOutcome& outcome) {
    const FileDigest promoted = Promote(ctx, request, outcome);
    outcome.file = request.names.current;
    outcome.size = promoted.size;
    outcome.sha256 = promoted.sha256;
    outcome.result = BackupResult::Done;
    outcome.engineResult = true;
    if (request.log) request.log(kMsgBackupDone);

    SecondCopyPlan second = SecondCopyOf(ctx.params, outcome.type, outcome.name, request.names);
    // A copy prepared beforehand goes where it was made for.
    if (request.prepared) second.target = request.prepared->SecondTarget();
    if (second.target.empty()) return;
    try {
        const FileDigest expected{outcome.size, outcome.sha256};
        if (request.prepared) {
            request.prepared->PlaceSecondCopy(outcome.file, expected);
        } else {
            CopyVerified(ctx.env, outcome.file, second.target, expected, ctx.params.backupGroup);
        }
        ctx.log.WriteFGLog(kKindDbBackup, outcome.type,
                           second.logName.empty() ? outcome.name : second.logName,
                           kMsgSecondFolder);
    } catch (const std::exception& e) {
        outcome.secondCopyFailed = true;
        if (request.secondCopyFailsEngine) outcome.engineResult = false;
        outcome.reason = "second folder: " + ToRunError(e).Description();
        if (request.errLog) request.errLog(FinishStep::SecondCopy, second.target, ToRunError(e));
    }
}

}  // namespace vorlund
