// The environment of this system: the Env every caller is handed, over the native calls of the
// operating system the program was built for (native.h), their errno-style numbers turned into
// error codes here.
#include "platform/env.h"
#include "platform/native.h"

namespace vorlund::platform {
namespace {

// Turns a native FileResult into the FileStatus callers see. The errno-style number is mapped
// through ErrnoCode, and the failing step's text (such as "open" or "rename") is passed along
// unchanged, so callers still learn which stage went wrong.
FileStatus Typed(const FileResult& r) { return FileStatus{ErrnoCode(r.error), r.step}; }

// Each override forwards to the native function of the same name. Only the way a failure is
// reported changes. Native calls report failure in one of three ways: a negative result, a
// sentinel result paired with an `error` out-parameter, or a returned errno-style number. Each is
// turned into an error code here.
class NativeEnv final : public Env {
  public:
    std::string ExecutablePath() override { return native::ExecutablePath(); }
    std::string ProgramFolder() override { return native::ProgramFolder(); }
    void SetHomeOverride(const std::string& folder) override { native::SetHomeOverride(folder); }
    std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) override {
        return native::TryLockProgramFolder(folder);
    }
    // The native probe answers 1 when locked, 0 when not, or a negative errno when the file cannot
    // be opened. The sign is flipped before mapping, so -ELOOP for a refused link becomes the
    // ELOOP code.
    Result<bool> FileLockedByOther(const std::string& path, bool followLink) override {
        const int locked = native::FileLockedByOther(path, followLink);
        if (locked < 0) return ErrnoCode(-locked);
        return locked == 1;
    }
    std::string ComputerName() override { return native::ComputerName(); }
    std::string UserName() override { return native::UserName(); }
    int CoreCount() override { return native::CoreCount(); }
    bool NetworkAlive() override { return native::NetworkAlive(); }
    // Here the return value only says ready (1), time-out (0) or error (-1), and the number
    // travels in `error`. A time-out therefore reaches the caller as false, not as an error.
    Result<bool> WaitForSocket(int socket, bool forWrite, int timeoutMs) override {
        int error = 0;
        const int ready = native::WaitForSocket(socket, forWrite, timeoutMs, error);
        if (ready < 0) return ErrnoCode(error);
        return ready == 1;
    }
    bool DisplayAvailable() override { return native::DisplayAvailable(); }
    std::string AnsiCodePage() override { return native::AnsiCodePage(); }
    std::string ToAnsi(std::string_view utf8) override { return native::ToAnsi(utf8); }
    std::string FromAnsi(std::string_view ansi) override { return native::FromAnsi(ansi); }
    void ResetCodePageCache() override { native::ResetCodePageCache(); }
    // Failure is recognised by the returned file holding nothing, not by `error` being set.
    // HeldFile is move-only, so a held file is moved into the Result and its descriptor or handle
    // stays owned exactly once.
    Result<HeldFile> CreateHeldFile(const std::string& path, int mode) override {
        int error = 0;
        HeldFile file = native::CreateHeldFile(path, mode, error);
        if (!file.Held()) return ErrnoCode(error);
        return file;
    }
    std::string InheritedFilePath() override { return native::InheritedFilePath(); }
    // Same pattern as CreateHeldFile: an empty HeldFile marks failure, and `error` then holds the
    // number.
    Result<HeldFile> OpenHeldFileForReading(const std::string& path) override {
        int error = 0;
        HeldFile file = native::OpenHeldFileForReading(path, error);
        if (!file.Held()) return ErrnoCode(error);
        return file;
    }
    std::string HeldFileName(const HeldFile& file) override { return native::HeldFileName(file); }
    // Passed through untouched: a failed start is not turned into an error code here. It stays
    // inside the handle as StartError(), and the caller checks Started().
    ProcessHandle StartProcess(const ProcessSpec& launch) override {
        return native::StartProcess(launch);
    }
    bool TryReap(const ProcessHandle& process, int& exitCode) override {
        return native::TryReap(process, exitCode);
    }
    bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode) override {
        return native::WaitFor(process, timeoutMs, exitCode);
    }
    void StopProcess(const ProcessHandle& process, int graceMs) override {
        native::StopProcess(process, graceMs);
    }
    void RestoreChildSignal() override { native::RestoreChildSignal(); }
    bool OpenWithDesktop(const std::string& file, const std::string& workDir) override {
        return native::OpenWithDesktop(file, workDir);
    }
    bool Reboot() override { return native::Reboot(); }
    std::string FindInPath(const std::string& name) override { return native::FindInPath(name); }
    // The native call returns only when the replacement failed, so whatever comes back is always
    // an errno-style number to map.
    std::error_code ReplaceProcess(const std::string& program,
                                   const std::vector<std::string>& args) override {
        return ErrnoCode(native::ReplaceProcess(program, args));
    }
    std::string DefaultBackupFolder() override { return native::DefaultBackupFolder(); }
    std::vector<std::string> PgDumpCandidates() override { return native::PgDumpCandidates(); }
    std::string UserSettingsFile() override { return native::UserSettingsFile(); }
    std::string DefaultSourceRoot() override { return native::DefaultSourceRoot(); }
    std::vector<std::string> DefaultSourceDirs() override { return native::DefaultSourceDirs(); }
    // The FileOpen mode and forceMode pass straight through. Typed then maps any failure and keeps
    // the step, for example "write" after a short-write retry gave up.
    FileStatus WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                         bool forceMode) override {
        return Typed(native::WriteFile(path, bytes, how, mode, forceMode));
    }
    FileStatus ReadFile(const std::string& path, std::string& bytes) override {
        return Typed(native::ReadFile(path, bytes));
    }
    FileStatus ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                            std::string& bytes) override {
        return Typed(native::ReadFilePart(path, offset, length, bytes));
    }
    // These int-returning calls give 0 or an errno-style number, and ErrnoCode maps it directly.
    // For example, RemoveFile on a missing file yields the ENOENT code.
    std::error_code TruncateFile(const std::string& path, std::uint64_t size) override {
        return ErrnoCode(native::TruncateFile(path, size));
    }
    FileStatus ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                           std::string& tempPath) override {
        return Typed(native::ReplaceFile(path, bytes, mode, tempPath));
    }
    std::error_code RemoveFile(const std::string& path) override {
        return ErrnoCode(native::RemoveFile(path));
    }
    std::error_code RenameFile(const std::string& from, const std::string& to) override {
        return ErrnoCode(native::RenameFile(from, to));
    }
    std::error_code SetBackupPermissions(const std::string& path, bool folder,
                                         const std::string& group) override {
        return ErrnoCode(native::SetBackupPermissions(path, folder, group));
    }
    // The optional passes through as it is: empty when the owner of `path` cannot be read.
    std::optional<Ownership> OwnerOf(const std::string& path) override {
        return native::OwnerOf(path);
    }
    bool OwnedByCaller(const Ownership& owner) override { return native::OwnedByCaller(owner); }
    bool IsAdministrator() override { return native::IsAdministrator(); }
    std::error_code SetOwner(const std::string& path, const Ownership& owner) override {
        return ErrnoCode(native::SetOwner(path, owner));
    }
    bool GroupExists(const std::string& group) override { return native::GroupExists(group); }
    bool FolderIsPrivate(const std::string& folder) override {
        return native::FolderIsPrivate(folder);
    }
    std::error_code SyncPath(const std::string& path) override {
        return ErrnoCode(native::SyncPath(path));
    }
    std::error_code StartWriteback(const HeldFile& file) override {
        return ErrnoCode(native::StartWriteback(file));
    }
    std::error_code OverwriteFirstByte(const std::string& path, char byte) override {
        return ErrnoCode(native::OverwriteFirstByte(path, byte));
    }
    std::error_code CopyToNewFile(const std::string& source, const std::string& destination,
                                  int mode) override {
        return ErrnoCode(native::CopyToNewFile(source, destination, mode));
    }
    // An empty path is the native failure marker, with the number in `error`. A successful call
    // returns the created file's full path.
    Result<std::string> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                         const std::string& suffix) override {
        int error = 0;
        std::string path = native::CreateUniqueFile(folder, prefix, suffix, error);
        if (path.empty()) return ErrnoCode(error);
        return path;
    }
    // The native call returns 0 or an errno-style number, and fills `bytes` only for the success
    // case. So `bytes` is returned only when no error came back.
    Result<std::uint64_t> FreeSpace(const std::string& folder) override {
        std::uint64_t bytes = 0;
        if (const int error = native::FreeSpace(folder, bytes); error != 0) return ErrnoCode(error);
        return bytes;
    }
    std::tm LocalCalendarTime(std::time_t t) override { return native::LocalCalendarTime(t); }
    void BlockStopSignals() override { native::BlockStopSignals(); }
    // A negative `timeoutMs` waits without limit. True means a held-back stop request arrived, so
    // BlockStopSignals must have been called earlier in this thread or a parent thread.
    bool WaitForStopRequest(int timeoutMs) override {
        return native::WaitForStopRequest(timeoutMs);
    }
    bool StopRequested() override { return native::StopRequested(); }
};

}  // namespace

// The function-local static is initialised once, on the first call, and C++ makes that
// initialisation thread-safe. Every caller therefore receives the same NativeEnv object.
Env& DefaultEnv() {
    // Never destroyed: threads still running while the process ends may use it.
    static Env* const env = new NativeEnv;
    return *env;
}

}  // namespace vorlund::platform
