// The free functions of platform.h for code that is not yet handed an Env: each one asks the
// default environment and speaks the errno-style numbers its callers expect.
#include "platform/env.h"
#include "platform/platform.h"

namespace vorlund::platform {
namespace {
// The error's value as an errno-style number, and 0 for an empty code, so every wrapper that
// returns it gives 0 on success. The category is dropped; codes made by ErrnoCode are in the
// generic category, whose values are errno numbers.
int Number(std::error_code error) { return error.value(); }
// Turns a FileStatus into the untyped FileResult of platform.h: the number as Number gives it,
// plus the name of the failed step. The step stays "" on success, so a caller tells success by a
// zero number.
FileResult Untyped(const FileStatus& status) {
    return FileResult{status.error.value(), status.step};
}
}  // namespace

// Each wrapper asks DefaultEnv() anew. That environment is never destroyed, so these wrappers may
// still be called from threads running at exit.
std::string ExecutablePath() { return DefaultEnv().ExecutablePath(); }
std::string ProgramFolder() { return DefaultEnv().ProgramFolder(); }
void SetHomeOverride(const std::string& folder) { DefaultEnv().SetHomeOverride(folder); }

// An empty optional is passed on as it came and means another copy holds the folder.
std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) {
    return DefaultEnv().TryLockProgramFolder(folder);
}

std::string ComputerName() { return DefaultEnv().ComputerName(); }
std::string UserName() { return DefaultEnv().UserName(); }
int CoreCount() { return DefaultEnv().CoreCount(); }
bool NetworkAlive() { return DefaultEnv().NetworkAlive(); }

// Maps the typed result to a three-way return: 1 when ready, 0 on time-out, and -1 on failure with
// `error` set. `error` is left as it was unless the wait failed.
int WaitForSocket(int socket, bool forWrite, int timeoutMs, int& error) {
    const Result<bool> ready = DefaultEnv().WaitForSocket(socket, forWrite, timeoutMs);
    if (!ready) {
        error = Number(ready.error());
        return -1;
    }
    return ready.value() ? 1 : 0;
}

std::string AnsiCodePage() { return DefaultEnv().AnsiCodePage(); }
std::string ToAnsi(std::string_view utf8) { return DefaultEnv().ToAnsi(utf8); }
std::string FromAnsi(std::string_view ansi) { return DefaultEnv().FromAnsi(ansi); }
void ResetCodePageCache() { DefaultEnv().ResetCodePageCache(); }

// `error` is written on both paths. It is 0 when the file was made, because a Result with a value
// has an empty error. It is nonzero otherwise, because Result replaces an empty error with
// io_error. On failure a default HeldFile is returned; on success the value is moved out of the
// Result.
HeldFile CreateHeldFile(const std::string& path, int mode, int& error) {
    Result<HeldFile> made = DefaultEnv().CreateHeldFile(path, mode);
    error = Number(made.error());
    return made ? std::move(made).value() : HeldFile();
}

std::string InheritedFilePath() { return DefaultEnv().InheritedFilePath(); }

// Same convention as CreateHeldFile: `error` is 0 with an open file, and nonzero with a default
// HeldFile.
HeldFile OpenHeldFileForReading(const std::string& path, int& error) {
    Result<HeldFile> opened = DefaultEnv().OpenHeldFileForReading(path);
    error = Number(opened.error());
    return opened ? std::move(opened).value() : HeldFile();
}

std::string HeldFileName(const HeldFile& file) { return DefaultEnv().HeldFileName(file); }
ProcessHandle StartProcess(const ProcessSpec& launch) { return DefaultEnv().StartProcess(launch); }
bool TryReap(const ProcessHandle& process, int& exitCode) {
    return DefaultEnv().TryReap(process, exitCode);
}
bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode) {
    return DefaultEnv().WaitFor(process, timeoutMs, exitCode);
}
void StopProcess(const ProcessHandle& process, int graceMs) {
    DefaultEnv().StopProcess(process, graceMs);
}
void RestoreChildSignal() { DefaultEnv().RestoreChildSignal(); }
bool OpenWithDesktop(const std::string& file, const std::string& workDir) {
    return DefaultEnv().OpenWithDesktop(file, workDir);
}
bool Reboot() { return DefaultEnv().Reboot(); }
std::string FindInPath(const std::string& name) { return DefaultEnv().FindInPath(name); }

std::string DefaultBackupFolder() { return DefaultEnv().DefaultBackupFolder(); }
std::vector<std::string> PgDumpCandidates() { return DefaultEnv().PgDumpCandidates(); }
std::string UserSettingsFile() { return DefaultEnv().UserSettingsFile(); }
std::string DefaultSourceRoot() { return DefaultEnv().DefaultSourceRoot(); }
std::vector<std::string> DefaultSourceDirs() { return DefaultEnv().DefaultSourceDirs(); }

// The file calls from here on return either a FileResult through Untyped or a plain number through
// Number; 0 means success in both.
FileResult WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                     bool forceMode) {
    return Untyped(DefaultEnv().WriteFile(path, bytes, how, mode, forceMode));
}
FileResult ReadFile(const std::string& path, std::string& bytes) {
    return Untyped(DefaultEnv().ReadFile(path, bytes));
}
FileResult ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                        std::string& bytes) {
    return Untyped(DefaultEnv().ReadFilePart(path, offset, length, bytes));
}
int TruncateFile(const std::string& path, std::uint64_t size) {
    return Number(DefaultEnv().TruncateFile(path, size));
}
FileResult ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                       std::string& tempPath) {
    return Untyped(DefaultEnv().ReplaceFile(path, bytes, mode, tempPath));
}
int RemoveFile(const std::string& path) { return Number(DefaultEnv().RemoveFile(path)); }
int RenameFile(const std::string& from, const std::string& to) {
    return Number(DefaultEnv().RenameFile(from, to));
}
int SetBackupPermissions(const std::string& path, bool folder, const std::string& group) {
    return Number(DefaultEnv().SetBackupPermissions(path, folder, group));
}
std::optional<Ownership> OwnerOf(const std::string& path) { return DefaultEnv().OwnerOf(path); }
bool OwnedByCaller(const Ownership& owner) { return DefaultEnv().OwnedByCaller(owner); }
bool IsAdministrator() { return DefaultEnv().IsAdministrator(); }
int SetOwner(const std::string& path, const Ownership& owner) {
    return Number(DefaultEnv().SetOwner(path, owner));
}
bool GroupExists(const std::string& group) { return DefaultEnv().GroupExists(group); }
bool FolderIsPrivate(const std::string& folder) { return DefaultEnv().FolderIsPrivate(folder); }
int SyncPath(const std::string& path) { return Number(DefaultEnv().SyncPath(path)); }
int StartWriteback(const HeldFile& file) { return Number(DefaultEnv().StartWriteback(file)); }

std::tm LocalCalendarTime(std::time_t t) { return DefaultEnv().LocalCalendarTime(t); }

void BlockStopSignals() { DefaultEnv().BlockStopSignals(); }
bool WaitForStopRequest(int timeoutMs) { return DefaultEnv().WaitForStopRequest(timeoutMs); }
bool StopRequested() { return DefaultEnv().StopRequested(); }

// Folds the Result into one int, as native::FileLockedByOther does: 1 when locked, 0 when not, and
// the failure's number negated otherwise, so a failure numbered 13 gives -13.
int FileLockedByOther(const std::string& path, bool followLink) {
    const Result<bool> locked = DefaultEnv().FileLockedByOther(path, followLink);
    if (!locked) return -Number(locked.error());
    return locked.value() ? 1 : 0;
}
int OverwriteFirstByte(const std::string& path, char byte) {
    return Number(DefaultEnv().OverwriteFirstByte(path, byte));
}
int CopyToNewFile(const std::string& source, const std::string& destination, int mode) {
    return Number(DefaultEnv().CopyToNewFile(source, destination, mode));
}

// On failure, returns an empty path and a nonzero `error`. On success, the path is copied out of
// the Result and `error` is 0.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, int& error) {
    Result<std::string> made = DefaultEnv().CreateUniqueFile(folder, prefix, suffix);
    error = Number(made.error());
    return made ? made.value() : std::string();
}

// The Env call returns only when the replacement failed, so a return from here carries that
// failure's number.
int ReplaceProcess(const std::string& program, const std::vector<std::string>& args) {
    return Number(DefaultEnv().ReplaceProcess(program, args));
}

}  // namespace vorlund::platform
