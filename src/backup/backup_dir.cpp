#include "backup/backup_dir.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "backup/promote.h"
#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/job_context.h"
#include "util/path_helpers.h"
#include "util/path_lock.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {

void CheckLog(RunLog& log, const std::string& msg) {
    log.WriteFGLog(kKindCheckParams, "", "", msg);
}

// One folder level: a missing parent is not created, so a mistyped path is noticed instead of
// growing a tree somewhere unexpected. Nothing when the folder is there; otherwise why not.
[[nodiscard]] std::optional<RunError> MakeOneFolder(platform::Env& env, const std::string& path,
                                                    const std::string& group) {
    std::error_code ec;
    if (!fs::create_directory(platform::FsPath(path), ec) || ec) {
        if (ec) return RunErrorFromCode(ec, "mkdir " + path);
        if (DirExists(path)) return std::nullopt;
        return RunError(kErrPathFileAccess, "mkdir " + path + ": not a folder");
    }
    // A folder the program makes for backups is private from the start.
    try {
        MakeBackupPrivate(env, path, true, group);
    } catch (const RunError& e) {
        return e;
    }
    if (!DirExists(path)) return RunError(kErrPathNotFound, "mkdir " + path);
    return std::nullopt;
}

// A folder that is there, or made here; one that cannot be made leaves a quiet entry.
bool FolderThere(platform::Env& env, const std::string& path, const std::string& group) {
    if (DirExists(path)) return true;
    const std::optional<RunError> failed = MakeOneFolder(env, path, group);
    if (failed) ErrLogQuiet("fmVorlund_GetBackupDir", *failed);
    return !failed;
}

// Entries backing up at the same time may all find the day folder missing: it is made, and
// made private, before another looks at it.
bool MakeDayFolder(platform::Env& env, const std::string& day, const std::string& group) {
    const auto lock = LockPath(day);
    return FolderThere(env, day, group);
}

// The configured folder, or the program folder when none is set (a bare digit would otherwise
// name a folder relative to wherever the process happens to stand).
// A folder that stands in for a configured one that is missing takes over only while that
// folder stays missing.
std::string BaseFolder(platform::Env& env, const JobParams& params) {
    std::string base = TrimText(params.backupFolder);
    if (!params.backupFolderThisRun.empty() && !base.empty() && !DirExists(base))
        return params.backupFolderThisRun;
    if (base.empty()) base = env.ProgramFolder();
    return base;
}

bool SameFolder(const std::string& a, const std::string& b) {
    return UpperText(TrimText(a)) == UpperText(TrimText(b));
}

// Where the backups go while the configured folder is missing: the default folder (made when
// missing, as it is the program's own), else the program folder.
std::string StandInFolder(platform::Env& env, const JobParams& params) {
    const std::string def = TrimText(DefaultBackupFolder(params));
    if (!def.empty() && FolderThere(env, def, params.backupGroup) && TestDir(env, def)) return def;
    return env.ProgramFolder();
}

void CheckBackupFolder(const JobContext& ctx) {
    platform::Env& env = ctx.env;
    JobParams& params = ctx.params;
    RunLog& log = ctx.log;
    // The backups are then owner-only: said where the operator looks, not found out later.
    if (!params.backupGroup.empty() && !env.GroupExists(params.backupGroup))
        log.WriteFGLog(kKindImportant, "", "", kMsgUnknownBackupGroup + params.backupGroup);
    std::string candidate = TrimText(params.backupFolder);
    params.backupFolderThisRun.clear();
    if (!candidate.empty() && !DirExists(candidate) &&
        !SameFolder(candidate, DefaultBackupFolder(params))) {
        // Most likely a share that is not mounted: making the folder would fill the disk
        // under the mount point, and saving another folder would keep the backups off the
        // share once it is back. This run goes to the stand-in; the setting stays.
        params.backupFolderThisRun = StandInFolder(env, params);
        log.WriteFGLog(kKindImportant, "", "",
                       kMsgBackupPathGoneThisRun + params.backupFolderThisRun);
        return;
    }
    if (candidate.empty()) {
        CheckLog(log, kMsgBackupPathNotSet);
        candidate = DefaultBackupFolder(params);
    }
    if (!DirExists(candidate)) {
        CheckLog(log,
                 std::string(kMsgBackupPathMissingPre) + candidate + kMsgBackupPathMissingPost);
        if (!FolderThere(env, candidate, params.backupGroup)) {
            CheckLog(log, kMsgCannotCreateBackupPath + candidate);
            candidate.clear();
        }
    }
    if (!candidate.empty() && !TestDir(env, candidate)) {
        CheckLog(log, std::string(kMsgNoPermissionPre) + candidate + kMsgNoPermissionPost);
        candidate.clear();
    }
    // Nothing usable: the program folder, also when no folder was set at all, so the change
    // is logged and saved instead of leaving an empty setting behind.
    if (candidate.empty()) candidate = env.ProgramFolder();
    if (SameFolder(candidate, params.backupFolder)) return;

    CheckLog(log, kMsgBackupPathChanged + candidate);
    params.backupFolder = candidate;
    // The folder serves this run whether or not the setting could be saved.
    if (const std::optional<RunError> failed =
            ctx.Settings().Store("Param", "BackupPath", candidate))
        ErrLogQuiet("fmVorlund_GetBackupDir", *failed);
    if (params.onChanged) params.onChanged();
}

}  // namespace

std::string DayDigit(const Clock& clock) { return std::to_string(clock.Now().isoWeekday); }

std::string GetBackupDir(const JobContext& ctx, bool check) {
    std::string result;
    TrapErrors("fmVorlund_GetBackupDir", ErrorReport::Box, [&] {
        if (check) CheckBackupFolder(ctx);
        const std::string base = AddBackslash(BaseFolder(ctx.env, ctx.params));
        std::string day = base + DayDigit(ctx.clock);
        if (!MakeDayFolder(ctx.env, day, ctx.params.backupGroup)) {
            CheckLog(ctx.log, kMsgCannotCreateDayFolder + day);
            day = base;
        }
        // A weekday folder planted by another user, or a link to one of theirs, would take
        // the backups; so would a folder whose parent others may rename.
        if (DirExists(day) && !ctx.env.FolderIsPrivate(day)) {
            ctx.log.WriteFGLog(kKindImportant, "", "", kMsgFolderTooOpen + day);
            return;
        }
        result = AddBackslash(day);
    });
    return result;
}

bool IsWriteProbeName(const std::string& name) {
    const std::string prefix = kWriteTestPrefix, suffix = kWriteTestSuffix;
    const bool framed = name.size() >= prefix.size() + suffix.size() &&
                        name.compare(0, prefix.size(), prefix) == 0 &&
                        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    const size_t middle = name.size() - prefix.size() - suffix.size();
    return framed && (middle == 0 || middle == 6);
}

bool TestDir(platform::Env& env, const std::string& folder) {
    // A fixed name could be a link planted by whoever else writes in the folder; a new file of
    // a unique name, made exclusively, proves the same and opens nothing that was there.
    const platform::Result<std::string> probe =
        env.CreateUniqueFile(folder, kWriteTestPrefix, kWriteTestSuffix);
    if (!probe || probe.value().empty()) return false;
    // A probe left behind is harmless: its name marks it as one.
    static_cast<void>(env.RemoveFile(probe.value()));
    return true;
}

std::string BackupFileBase(const std::string& dbName) {
    std::string base = dbName;
    for (char& c : base) {
        if (c == '/' || c == '\\') c = '_';
    }
    return base;
}

std::optional<BackupFileNames> BackupNamesFor(const std::string& dbType, const std::string& folder,
                                              const std::string& dbName) {
    if (TrimText(folder).empty() || TrimText(dbName).empty() || TrimText(dbType).empty())
        return std::nullopt;
    const std::string dir = AddBackslash(folder);
    if (dbType == kTypeMdb) {
        const std::string file = GetFileName(dbName);
        return BackupFileNames{dir + file,
                               dir + GetFileNameNoExt(file) + "_OLD." + GetFileExt(file)};
    }
    if (dbType == kTypeMssql) {
        return BackupFileNames{dir + BackupFileBase(dbName) + ".BAK",
                               dir + BackupFileBase(dbName) + "_OLD.BAK"};
    }
    if (dbType == kTypePgsql) {
        return BackupFileNames{dir + BackupFileBase(dbName) + ".backup",
                               dir + BackupFileBase(dbName) + "_OLD.backup"};
    }
    return std::nullopt;
}

std::string GetBAKFile(platform::Env& env, const std::string& dbType, const std::string& folder,
                       const std::string& dbName) {
    std::string result;
    TrapErrors("fmVorlund_GetBAKFile", ErrorReport::Box, [&] {
        if (!DirExists(folder)) return;
        const auto names = BackupNamesFor(dbType, folder, dbName);
        if (!names) return;
        if (FileExists(names->current)) {
            if (FileExists(names->old)) {
                if (const std::error_code err = env.RemoveFile(names->old))
                    throw RunErrorFromCode(err, "delete " + names->old);
            }
            if (const std::error_code err = env.RenameFile(names->current, names->old)) {
                throw RunErrorFromCode(err, "rename " + names->current + " to " + names->old);
            }
        }
        result = names->current;
    });
    return result;
}

}  // namespace vorlund
