// The system calls of one operating system, speaking errno-style numbers: posix.cpp implements
// them for Linux, the win32 files for Windows (which map Windows' error codes to the same
// numbers). native_env.cpp turns them into the typed results of the Env that every caller
// sees; nothing outside src/platform includes this header.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vorlund::platform::native {

std::string ExecutablePath();
std::string ProgramFolder();
void SetHomeOverride(const std::string& folder);
std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder);
// 1 locked, 0 not locked, a negative errno-style number when the file cannot be asked.
int FileLockedByOther(const std::string& path, bool followLink);

std::string ComputerName();
std::string UserName();
int CoreCount();
bool NetworkAlive();
int WaitForSocket(int socket, bool forWrite, int timeoutMs, int& error);
bool DisplayAvailable();

std::string AnsiCodePage();
std::string ToAnsi(std::string_view utf8);
std::string FromAnsi(std::string_view ansi);
void ResetCodePageCache();

HeldFile CreateHeldFile(const std::string& path, int mode, int& error);
std::string InheritedFilePath();
HeldFile OpenHeldFileForReading(const std::string& path, int& error);
std::string HeldFileName(const HeldFile& file);
ProcessHandle StartProcess(const ProcessSpec& launch);
bool TryReap(const ProcessHandle& process, int& exitCode);
bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode);
void StopProcess(const ProcessHandle& process, int graceMs);
void RestoreChildSignal();
bool OpenWithDesktop(const std::string& file, const std::string& workDir);
bool Reboot();
std::string FindInPath(const std::string& name);
int ReplaceProcess(const std::string& program, const std::vector<std::string>& args);

std::string DefaultBackupFolder();
std::vector<std::string> PgDumpCandidates();
std::string UserSettingsFile();
std::string DefaultSourceRoot();
std::vector<std::string> DefaultSourceDirs();

FileResult WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                     bool forceMode);
FileResult ReadFile(const std::string& path, std::string& bytes);
FileResult ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                        std::string& bytes);
int TruncateFile(const std::string& path, std::uint64_t size);
FileResult ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                       std::string& tempPath);
int RemoveFile(const std::string& path);
int RenameFile(const std::string& from, const std::string& to);
int SetBackupPermissions(const std::string& path, bool folder, const std::string& group);
std::optional<Ownership> OwnerOf(const std::string& path);
bool OwnedByCaller(const Ownership& owner);
bool IsAdministrator();
int SetOwner(const std::string& path, const Ownership& owner);
bool GroupExists(const std::string& group);
bool FolderIsPrivate(const std::string& folder);
int SyncPath(const std::string& path);
int StartWriteback(const HeldFile& file);
int OverwriteFirstByte(const std::string& path, char byte);
int CopyToNewFile(const std::string& source, const std::string& destination, int mode);
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, int& error);
// The bytes an unprivileged writer may still put on the file system of `folder`; 0 or errno.
int FreeSpace(const std::string& folder, std::uint64_t& bytes);

std::tm LocalCalendarTime(std::time_t t);

void BlockStopSignals();
bool WaitForStopRequest(int timeoutMs);
bool StopRequested();

}  // namespace vorlund::platform::native
