// The operating-system seam as an object: everything the program asks of the system (files,
// folders, processes, time, stop requests, locks, the display check, free space) goes through
// an Env that the caller was given. The default environment (DefaultEnv) speaks to this system;
// a ForwardingEnv passes every call on to another one, so that a test environment overrides
// only the calls it wants to fail. Results are typed: an std::error_code (errno turned into one
// inside the seam, never outside), a Result<T>, or a FileStatus that also names the failed step.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vorlund::platform {

// A value, or the reason there is none.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
    Result(std::error_code error) : error_(error) {
        if (!error_)
            error_ = std::make_error_code(std::errc::io_error);  // never "no value, no error"
    }
    explicit operator bool() const { return value_.has_value(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    // Empty (no error) when there is a value.
    std::error_code error() const { return error_; }

  private:
    std::optional<T> value_;
    std::error_code error_;
};

// The outcome of a file operation: no error on success, else the reason and the step that
// failed ("open", "read", "write", "chmod", "fsync", "close", "create", "rename").
struct [[nodiscard]] FileStatus {
    std::error_code error;
    const char* step = "";
    explicit operator bool() const { return !error; }
};

// The error code of an errno-style number (0: none). Only the seam speaks errno.
inline std::error_code ErrnoCode(int err) {
    return err == 0 ? std::error_code() : std::error_code(err, std::generic_category());
}

class Env {
  public:
    virtual ~Env() = default;

    // ---- Program folder (see platform.h for what each call means) ----
    virtual std::string ExecutablePath() = 0;
    virtual std::string ProgramFolder() = 0;
    virtual void SetHomeOverride(const std::string& folder) = 0;

    // ---- Locks ----
    // An empty optional means another copy holds the folder.
    virtual std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) = 0;
    // True when another open file holds an advisory lock on `path`.
    [[nodiscard]] virtual Result<bool> FileLockedByOther(const std::string& path,
                                                         bool followLink) = 0;

    // ---- System information ----
    virtual std::string ComputerName() = 0;
    virtual std::string UserName() = 0;
    virtual int CoreCount() = 0;
    virtual bool NetworkAlive() = 0;
    // True when the socket became ready, false on time-out.
    [[nodiscard]] virtual Result<bool> WaitForSocket(int socket, bool forWrite, int timeoutMs) = 0;
    // True when a display is there to show a window on ($DISPLAY or $WAYLAND_DISPLAY, or
    // QT_QPA_PLATFORM set, here).
    virtual bool DisplayAvailable() = 0;

    // ---- Character sets ----
    virtual std::string AnsiCodePage() = 0;
    virtual std::string ToAnsi(std::string_view utf8) = 0;
    virtual std::string FromAnsi(std::string_view ansi) = 0;
    virtual void ResetCodePageCache() = 0;

    // ---- Processes and held files ----
    [[nodiscard]] virtual Result<HeldFile> CreateHeldFile(const std::string& path, int mode) = 0;
    virtual std::string InheritedFilePath() = 0;
    [[nodiscard]] virtual Result<HeldFile> OpenHeldFileForReading(const std::string& path) = 0;
    virtual std::string HeldFileName(const HeldFile& file) = 0;
    virtual ProcessHandle StartProcess(const ProcessSpec& launch) = 0;
    virtual bool TryReap(const ProcessHandle& process, int& exitCode) = 0;
    virtual bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode) = 0;
    virtual void StopProcess(const ProcessHandle& process, int graceMs) = 0;
    virtual void RestoreChildSignal() = 0;
    virtual bool OpenWithDesktop(const std::string& file, const std::string& workDir) = 0;
    virtual bool Reboot() = 0;
    virtual std::string FindInPath(const std::string& name) = 0;
    // Returns only when the replacement failed.
    [[nodiscard]] virtual std::error_code ReplaceProcess(const std::string& program,
                                                         const std::vector<std::string>& args) = 0;

    // ---- Defaults that differ per system ----
    virtual std::string DefaultBackupFolder() = 0;
    virtual std::vector<std::string> PgDumpCandidates() = 0;
    virtual std::string UserSettingsFile() = 0;
    virtual std::string DefaultSourceRoot() = 0;
    virtual std::vector<std::string> DefaultSourceDirs() = 0;

    // ---- Files and folders ----
    virtual FileStatus WriteFile(const std::string& path, std::string_view bytes, FileOpen how,
                                 int mode, bool forceMode) = 0;
    virtual FileStatus ReadFile(const std::string& path, std::string& bytes) = 0;
    virtual FileStatus ReadFilePart(const std::string& path, std::uint64_t offset,
                                    std::size_t length, std::string& bytes) = 0;
    [[nodiscard]] virtual std::error_code TruncateFile(const std::string& path,
                                                       std::uint64_t size) = 0;
    virtual FileStatus ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                                   std::string& tempPath) = 0;
    [[nodiscard]] virtual std::error_code RemoveFile(const std::string& path) = 0;
    [[nodiscard]] virtual std::error_code RenameFile(const std::string& from,
                                                     const std::string& to) = 0;
    [[nodiscard]] virtual std::error_code SetBackupPermissions(const std::string& path, bool folder,
                                                               const std::string& group) = 0;
    virtual std::optional<Ownership> OwnerOf(const std::string& path) = 0;
    virtual bool OwnedByCaller(const Ownership& owner) = 0;
    virtual bool IsAdministrator() = 0;
    [[nodiscard]] virtual std::error_code SetOwner(const std::string& path,
                                                   const Ownership& owner) = 0;
    virtual bool GroupExists(const std::string& group) = 0;
    virtual bool FolderIsPrivate(const std::string& folder) = 0;
    // Flushes a file, or a folder's entries, to disk.
    [[nodiscard]] virtual std::error_code SyncPath(const std::string& path) = 0;
    // Starts writing what `file` holds so far to disk, without waiting for it.
    [[nodiscard]] virtual std::error_code StartWriteback(const HeldFile& file) = 0;
    [[nodiscard]] virtual std::error_code OverwriteFirstByte(const std::string& path,
                                                             char byte) = 0;
    [[nodiscard]] virtual std::error_code CopyToNewFile(const std::string& source,
                                                        const std::string& destination,
                                                        int mode) = 0;
    // The path of a new empty file of its own name in `folder`.
    [[nodiscard]] virtual Result<std::string> CreateUniqueFile(const std::string& folder,
                                                               const std::string& prefix,
                                                               const std::string& suffix) = 0;
    // The bytes the program may still write on the file system that holds `folder`.
    [[nodiscard]] virtual Result<std::uint64_t> FreeSpace(const std::string& folder) = 0;

    // ---- Time ----
    virtual std::tm LocalCalendarTime(std::time_t t) = 0;

    // ---- Stop requests ----
    virtual void BlockStopSignals() = 0;
    virtual bool WaitForStopRequest(int timeoutMs) = 0;
    virtual bool StopRequested() = 0;
};

// This system's environment. It lives as long as the process (it is never destroyed, so that
// threads still running at exit may use it); the program's entry points hand it on.
Env& DefaultEnv();

// Passes every call on to `target`; a test environment derives from it and overrides the calls
// it fails.
class ForwardingEnv : public Env {
  public:
    explicit ForwardingEnv(Env& target) : target_(target) {}
    Env& Target() const { return target_; }

    std::string ExecutablePath() override { return target_.ExecutablePath(); }
    std::string ProgramFolder() override { return target_.ProgramFolder(); }
    void SetHomeOverride(const std::string& folder) override { target_.SetHomeOverride(folder); }
    std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) override {
        return target_.TryLockProgramFolder(folder);
    }
    Result<bool> FileLockedByOther(const std::string& path, bool followLink) override {
        return target_.FileLockedByOther(path, followLink);
    }
    std::string ComputerName() override { return target_.ComputerName(); }
    std::string UserName() override { return target_.UserName(); }
    int CoreCount() override { return target_.CoreCount(); }
    bool NetworkAlive() override { return target_.NetworkAlive(); }
    Result<bool> WaitForSocket(int socket, bool forWrite, int timeoutMs) override {
        return target_.WaitForSocket(socket, forWrite, timeoutMs);
    }
    bool DisplayAvailable() override { return target_.DisplayAvailable(); }
    std::string AnsiCodePage() override { return target_.AnsiCodePage(); }
    std::string ToAnsi(std::string_view utf8) override { return target_.ToAnsi(utf8); }
    std::string FromAnsi(std::string_view ansi) override { return target_.FromAnsi(ansi); }
    void ResetCodePageCache() override { target_.ResetCodePageCache(); }
    Result<HeldFile> CreateHeldFile(const std::string& path, int mode) override {
        return target_.CreateHeldFile(path, mode);
    }
    std::string InheritedFilePath() override { return target_.InheritedFilePath(); }
    Result<HeldFile> OpenHeldFileForReading(const std::string& path) override {
        return target_.OpenHeldFileForReading(path);
    }
    std::string HeldFileName(const HeldFile& file) override { return target_.HeldFileName(file); }
    ProcessHandle StartProcess(const ProcessSpec& launch) override {
        return target_.StartProcess(launch);
    }
    bool TryReap(const ProcessHandle& process, int& exitCode) override {
        return target_.TryReap(process, exitCode);
    }
    bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode) override {
        return target_.WaitFor(process, timeoutMs, exitCode);
    }
    void StopProcess(const ProcessHandle& process, int graceMs) override {
        target_.StopProcess(process, graceMs);
    }
    void RestoreChildSignal() override { target_.RestoreChildSignal(); }
    bool OpenWithDesktop(const std::string& file, const std::string& workDir) override {
        return target_.OpenWithDesktop(file, workDir);
    }
    bool Reboot() override { return target_.Reboot(); }
    std::string FindInPath(const std::string& name) override { return target_.FindInPath(name); }
    std::error_code ReplaceProcess(const std::string& program,
                                   const std::vector<std::string>& args) override {
        return target_.ReplaceProcess(program, args);
    }
    std::string DefaultBackupFolder() override { return target_.DefaultBackupFolder(); }
    std::vector<std::string> PgDumpCandidates() override { return target_.PgDumpCandidates(); }
    std::string UserSettingsFile() override { return target_.UserSettingsFile(); }
    std::string DefaultSourceRoot() override { return target_.DefaultSourceRoot(); }
    std::vector<std::string> DefaultSourceDirs() override { return target_.DefaultSourceDirs(); }
    FileStatus WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                         bool forceMode) override {
        return target_.WriteFile(path, bytes, how, mode, forceMode);
    }
    FileStatus ReadFile(const std::string& path, std::string& bytes) override {
        return target_.ReadFile(path, bytes);
    }
    FileStatus ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                            std::string& bytes) override {
        return target_.ReadFilePart(path, offset, length, bytes);
    }
    std::error_code TruncateFile(const std::string& path, std::uint64_t size) override {
        return target_.TruncateFile(path, size);
    }
    FileStatus ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                           std::string& tempPath) override {
        return target_.ReplaceFile(path, bytes, mode, tempPath);
    }
    std::error_code RemoveFile(const std::string& path) override {
        return target_.RemoveFile(path);
    }
    std::error_code RenameFile(const std::string& from, const std::string& to) override {
        return target_.RenameFile(from, to);
    }
    std::error_code SetBackupPermissions(const std::string& path, bool folder,
                                         const std::string& group) override {
        return target_.SetBackupPermissions(path, folder, group);
    }
    std::optional<Ownership> OwnerOf(const std::string& path) override {
        return target_.OwnerOf(path);
    }
    bool OwnedByCaller(const Ownership& owner) override { return target_.OwnedByCaller(owner); }
    bool IsAdministrator() override { return target_.IsAdministrator(); }
    std::error_code SetOwner(const std::string& path, const Ownership& owner) override {
        return target_.SetOwner(path, owner);
    }
    bool GroupExists(const std::string& group) override { return target_.GroupExists(group); }
    bool FolderIsPrivate(const std::string& folder) override {
        return target_.FolderIsPrivate(folder);
    }
    std::error_code SyncPath(const std::string& path) override { return target_.SyncPath(path); }
    std::error_code StartWriteback(const HeldFile& file) override {
        return target_.StartWriteback(file);
    }
    std::error_code OverwriteFirstByte(const std::string& path, char byte) override {
        return target_.OverwriteFirstByte(path, byte);
    }
    std::error_code CopyToNewFile(const std::string& source, const std::string& destination,
                                  int mode) override {
        return target_.CopyToNewFile(source, destination, mode);
    }
    Result<std::string> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                         const std::string& suffix) override {
        return target_.CreateUniqueFile(folder, prefix, suffix);
    }
    Result<std::uint64_t> FreeSpace(const std::string& folder) override {
        return target_.FreeSpace(folder);
    }
    std::tm LocalCalendarTime(std::time_t t) override { return target_.LocalCalendarTime(t); }
    void BlockStopSignals() override { target_.BlockStopSignals(); }
    bool WaitForStopRequest(int timeoutMs) override {
        return target_.WaitForStopRequest(timeoutMs);
    }
    bool StopRequested() override { return target_.StopRequested(); }

  private:
    Env& target_;
};

}  // namespace vorlund::platform
