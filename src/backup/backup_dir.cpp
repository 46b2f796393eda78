#include "backup/backup_dir.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "shell/error_log.h"
#include "shell/globals.h"
#include "shell/job_context.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/settings_store.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {

void CheckLog(RunLog& log, const std::string& msg) {
    log.WriteFGLog(kKindCheckParams, "", "", msg);
}

// One folder level: a missing parent is not created, so a mistyped path is noticed instead of
// growing a tree somewhere unexpected.
bool MakeOneFolder(const std::string& path, const std::string& group) {
    std::error_code ec;
    if (!fs::create_directory(path, ec) || ec) return !ec && DirExists(path);
    // A folder the program makes for backups is private from the start.
    return platform::SetBackupPermissions(path, true, group) == 0 && DirExists(path);
}

// The configured folder, or the program folder when none is set (a bare digit would otherwise
// name a folder relative to wherever the process happens to stand).
std::string BaseFolder(const JobParams& params) {
    std::string base = TrimText(params.txtBackupPath);
    if (base.empty()) base = platform::ProgramFolder();
    return base;
}

void CheckBackupFolder(JobParams& params, RunLog& log) {
    std::string candidate = TrimText(params.txtBackupPath);
    if (candidate.empty()) {
        CheckLog(log, kMsgBackupPathNotSet);
        candidate = DefaultBackupFolder(params);
    }
    if (!DirExists(candidate)) {
        CheckLog(log,
                 std::string(kMsgBackupPathMissingPre) + candidate + kMsgBackupPathMissingPost);
        if (!MakeOneFolder(candidate, params.backupGroup)) {
            CheckLog(log, kMsgCannotCreateBackupPath + candidate);
            candidate.clear();
        }
    }
    if (!candidate.empty() && !TestDir(candidate)) {
        CheckLog(log, std::string(kMsgNoPermissionPre) + candidate + kMsgNoPermissionPost);
        candidate.clear();
    }
    // Nothing usable: the program folder, also when no folder was set at all, so the change
    // is logged and saved instead of leaving an empty setting behind.
    if (candidate.empty()) candidate = platform::ProgramFolder();
    if (UpperText(TrimText(candidate)) == UpperText(TrimText(params.txtBackupPath))) return;

    CheckLog(log, kMsgBackupPathChanged + candidate);
    params.txtBackupPath = candidate;
    WriteINI(gIniFile, "Param", "BackupPath", candidate);
    if (params.onChanged) params.onChanged();
}

}  // namespace

std::string DayDigit(const Clock& clock) { return std::to_string(clock.Now().isoWeekday); }

std::string GetBackupDir(const JobContext& ctx, bool check) {
    std::string result;
    TrapErrors("fmVorlund_GetBackupDir", ErrorReport::Box, [&] {
        if (check) CheckBackupFolder(ctx.params, ctx.log);
        const std::string base = AddBackslash(BaseFolder(ctx.params));
        std::string day = base + DayDigit(ctx.clock);
        if (!DirExists(day) && !MakeOneFolder(day, ctx.params.backupGroup)) {
            CheckLog(ctx.log, kMsgCannotCreateDayFolder + day);
            day = base;
        }
        result = AddBackslash(day);
    });
    return result;
}

bool TestDir(const std::string& folder) {
    const std::string file = AddBackslash(folder) + kWriteTestFile;
    if (!platform::WriteFile(file, {}, platform::FileOpen::Append, 0644)) return false;
    platform::RemoveFile(file);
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

std::string GetBAKFile(const std::string& dbType, const std::string& folder,
                       const std::string& dbName) {
    std::string result;
    TrapErrors("fmVorlund_GetBAKFile", ErrorReport::Box, [&] {
        if (!DirExists(folder)) return;
        const auto names = BackupNamesFor(dbType, folder, dbName);
        if (!names) return;
        if (FileExists(names->current)) {
            if (FileExists(names->old)) {
                if (const int err = platform::RemoveFile(names->old); err != 0)
                    throw RunErrorFromErrno(err, "delete " + names->old);
            }
            if (const int err = platform::RenameFile(names->current, names->old); err != 0) {
                throw RunErrorFromErrno(err, "rename " + names->current + " to " + names->old);
            }
        }
        result = names->current;
    });
    return result;
}

}  // namespace vorlund
