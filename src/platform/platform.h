// The operating-system seam: the handles, launch descriptions and constants the system
// environment (env.h) speaks in, and the free functions of the code that is not yet handed an
// Env: each asks the default environment (default_calls.cpp). Core code reaches the OS only
// through an Env, these functions and std::filesystem; posix.cpp implements them for Linux.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlund::platform {

// ---- Program folder and name -------------------------------------------------------------

// Full path of the running executable.
std::string ExecutablePath();
// The program folder: --home DIR (SetHomeOverride) wins, then $VORLUND_HOME, then the folder
// of the executable. Never ends in a separator.
std::string ProgramFolder();
// The program's name, "vorlund", whichever executable runs (the window program included): the
// program files of a folder are named after it.
std::string ProgramName();
// Set by the command line's --home; an empty text clears the override.
void SetHomeOverride(const std::string& folder);
// The separator the program uses when it builds paths.
inline constexpr char kPathSeparator = '/';

// ---- One running copy per program folder -----------------------------------------------------

// Holds an exclusive lock on a file in the program folder for as long as it lives. What it
// holds (a descriptor here, a handle on Windows) stays inside the platform implementation.
class InstanceLock {
  public:
    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();
    bool Held() const { return native_ != kNone; }

  private:
    friend struct NativeAccess;
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
};
// Takes the lock of `folder`; an empty optional means another copy holds it.
std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder);

// ---- System information ------------------------------------------------------------------

std::string ComputerName();
std::string UserName();
// The processors this process may run on (at least 1).
int CoreCount();
// True when a network interface other than loopback is up.
bool NetworkAlive();
// Waits up to `timeoutMs` until the socket `socket` (a client library's descriptor) can be
// read (`forWrite` false) or written. 1 ready, 0 time-out, -1 error (errno-style number in
// `error`).
int WaitForSocket(int socket, bool forWrite, int timeoutMs, int& error);

// ---- Character sets ----------------------------------------------------------------------

// The code page of files written for the operator: $VORLUND_CODEPAGE (e.g. "CP950") or the
// locale's codeset. The program's own text is UTF-8; conversion happens at the file edge.
std::string AnsiCodePage();
// UTF-8 → ANSI code page. Characters the code page lacks become '?'.
std::string ToAnsi(std::string_view utf8);
// ANSI code page → UTF-8. Invalid bytes become U+FFFD.
std::string FromAnsi(std::string_view ansi);
// Forgets the cached code page (tests change VORLUND_CODEPAGE).
void ResetCodePageCache();

// ---- Processes ---------------------------------------------------------------------------

// A file the program holds open: a new file for writing, to be handed to a child program
// (ProcessSpec::inheritFile) so that the child writes into exactly the file the program made,
// never into whatever stands at its name by the time the child opens it; or an existing file
// for reading, named to a library under HeldFileName.
class HeldFile {
  public:
    HeldFile() = default;
    HeldFile(HeldFile&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();
    bool Held() const { return native_ != kNone; }

  private:
    friend struct NativeAccess;
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
};
// Creates `path` exclusively (never through a link, nothing may stand there) with permission
// `mode` whatever the umask, and holds it open for writing. On failure the result holds nothing
// and `error` the errno-style number.
HeldFile CreateHeldFile(const std::string& path, int mode, int& error);
// The name under which a child started with ProcessSpec::inheritFile opens that file (a
// seekable regular file: "/dev/fd/3" here).
std::string InheritedFilePath();
// Opens the existing file `path` for reading and holds it. On failure the result holds
// nothing and `error` the errno-style number.
HeldFile OpenHeldFileForReading(const std::string& path, int& error);
// A name of this process's own under which `file` opens again ("/proc/self/fd/N" here): plain
// ASCII, whatever characters the file's own path holds. Empty when the file is not held or
// the system has no such names.
std::string HeldFileName(const HeldFile& file);

struct ProcessSpec {
    std::vector<std::string> argv;              // argv[0] is the program; searched in PATH
                                                // when it holds no '/'
    std::map<std::string, std::string> setEnv;  // added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;          // removed from the environment
    std::string workDir;                        // empty: the current folder
    std::string stdoutFile;                     // empty: inherited
    bool mergeStderr = false;                   // stderr to the same place as stdout
    std::string stderrFile;                     // empty: inherited (or merged, above)
    // The program and its own children form a process group of their own, so that a time
    // limit or a stop request can end all of them (StopProcess).
    bool ownProcessGroup = false;
    // The program is ended when this process ends, however it ends (killed included), so that
    // no database tool goes on working for a program that is gone.
    bool endWithParent = false;
    // A file the child finds open under InheritedFilePath(); it stays held by the caller.
    const HeldFile* inheritFile = nullptr;
};

// The exit code reported for a program whose end could not be observed (its status was lost,
// for instance because the process was made to ignore SIGCHLD): never taken for success.
inline constexpr int kLostExitStatus = -1;

// A started program, or the reason it could not be started. It only names the process (the
// process id here); copies name the same process, and one of them reaps it (TryReap, WaitFor).
class ProcessHandle {
  public:
    ProcessHandle() = default;
    // True when the program was started.
    bool Started() const { return native_ != kNone; }
    // The errno-style number of a failed start (ENOENT: no such program); 0 once started.
    int StartError() const { return startError_; }

  private:
    friend struct NativeAccess;
    static constexpr std::int64_t kNone = -1;
    std::int64_t native_ = kNone;
    int startError_ = 0;
};

// Starts a process; stdin is /dev/null so that no child can wait for a keyboard.
ProcessHandle StartProcess(const ProcessSpec& launch);
// Non-blocking check. Returns true when the process has ended and stores its exit code
// (128 + signal number for a process killed by a signal).
bool TryReap(const ProcessHandle& process, int& exitCode);
// Blocks up to timeoutMs (negative: no limit). True when the process ended.
bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode);
// Ends a started program (its whole process group when it has one): a polite request first,
// then, after `graceMs`, a forced end. The caller still reaps it.
void StopProcess(const ProcessHandle& process, int graceMs);
// Child processes are reaped by the program itself: SIGCHLD goes back to its default
// disposition, whatever the parent process set, so that every exit status can be read.
void RestoreChildSignal();

// Opens a file with the desktop's default program (xdg-open); does not wait.
bool OpenWithDesktop(const std::string& file, const std::string& workDir);
// Restarts the computer: `systemctl reboot`, falling back to `shutdown -r now`.
bool Reboot();
// The full path of `name` in the first folder of PATH that holds it as a program the caller
// may run (PATH unset: /usr/local/bin, /usr/bin, /bin), or empty.
std::string FindInPath(const std::string& name);

// ---- Defaults that differ per operating system -------------------------------------------

std::string DefaultBackupFolder();
// pg_dump locations to try when none is configured, in order.
std::vector<std::string> PgDumpCandidates();
// The per-user settings file that stands in for the registry.
std::string UserSettingsFile();

// ---- Files ---------------------------------------------------------------------------------

// How WriteFile opens its file. A file it creates gets `mode` less the umask.
enum class FileOpen {
    Truncate,  // create, or empty what is there
    Append,    // create, or write after what is there
    // Append, but a symbolic link at the path is refused (ELOOP), never followed: a log in a
    // folder others can write must not let them redirect the program's lines into a file of
    // their choosing.
    AppendNoFollow,
    CreateNew,  // create; fails when anything stands at the path, a link included
};

// The outcome of a file operation: error 0 on success, else the errno-style number and the step
// that failed ("open", "read", "write", "chmod", "fsync", "close", "create", "rename").
struct FileResult {
    int error = 0;
    const char* step = "";
    explicit operator bool() const { return error == 0; }
};

// Writes all of `bytes` to `path`, retrying short writes; with `forceMode` the file gets `mode`
// whatever the umask took away.
FileResult WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                     bool forceMode = false);
// Reads the whole file into `bytes` (a folder gives EISDIR).
FileResult ReadFile(const std::string& path, std::string& bytes);
// Reads up to `length` bytes of `path` from `offset` into `bytes` (fewer at the end of the file,
// none past it), so that a large file can be read a piece at a time. A link is refused (ELOOP).
FileResult ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                        std::string& bytes);
// Cuts the file `path` back to its first `size` bytes; a link is refused (ELOOP). Returns 0 or
// the errno-style number.
int TruncateFile(const std::string& path, std::uint64_t size);
// Replaces `path` by a temporary file in the same folder (named in `tempPath`), synced to disk
// and renamed over it, so the file is either the old or the new one, never half of one. `mode`
// is the new file's permission; a negative value keeps the old file's (0644 for a new file).
FileResult ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                       std::string& tempPath);
// Removes a file (not a folder). Returns 0 or the errno-style number (ENOENT: nothing there).
int RemoveFile(const std::string& path);
// Renames a file, replacing the target. Returns 0 or the errno-style number.
int RenameFile(const std::string& from, const std::string& to);
// Gives a backup file or folder its permissions: owner-only (0600 / 0700), or, with a group
// name, readable by that group too (0640 / 0750, the group set as the file's group).
// Returns 0 or the errno-style number (ENOENT also for a group that does not exist).
int SetBackupPermissions(const std::string& path, bool folder, const std::string& group);
// The user and group that own a file, as the system numbers them.
struct Ownership {
    std::uint64_t user = 0;
    std::uint64_t group = 0;
};
// The owner of `path` itself (a link is not followed); none when it cannot be read.
std::optional<Ownership> OwnerOf(const std::string& path);
// True when the running program's user owns it.
bool OwnedByCaller(const Ownership& owner);
// True when the program runs as the administrator (root), who may give files to others.
bool IsAdministrator();
// Gives `path` (never a link's target) to `owner`. Returns 0 or the errno-style number.
int SetOwner(const std::string& path, const Ownership& owner);
// True when the system knows a group of that name.
bool GroupExists(const std::string& group);
// True when the program may write into `folder` without another user being able to swap what
// it writes there: the folder itself is no symbolic link, belongs to the program's user or to
// root, and no one but its owner may write in it; every folder above it belongs to the
// program's user or to root and, where others may write in it, has the sticky bit (they can
// then rename or remove nothing of the program's). False when the folder cannot be examined.
bool FolderIsPrivate(const std::string& folder);
// The file that swallows what is written to it ("/dev/null").
std::string NullDevice();
// Flushes a file or a folder (its entries) to disk. Returns 0 or the errno-style number.
int SyncPath(const std::string& path);
// Starts writing what has been written to `file` so far to disk, without waiting for it, so that
// a flush at its end finds little left to do. Returns 0 or the errno-style number; where the
// system has no such request it does nothing.
int StartWriteback(const HeldFile& file);

// ---- Time --------------------------------------------------------------------------------

// The local calendar time of `t` in the system's time zone.
std::tm LocalCalendarTime(std::time_t t);

// ---- Stop requests -----------------------------------------------------------------------

// Holds back the stop requests of the service manager and the keyboard (SIGINT, SIGTERM) in
// the calling thread and in the threads it starts afterwards, so they wait for
// WaitForStopRequest instead of ending the process.
void BlockStopSignals();
// Waits up to `timeoutMs` (negative: no limit) for a held-back stop request. True when one
// came.
bool WaitForStopRequest(int timeoutMs);
// True once a held-back stop request has come (it stays true); does not wait.
bool StopRequested();

// ---- Command files and programs of this system -------------------------------------------

// Command files the program writes for the operator and then runs are POSIX shell scripts
// here, run by /bin/sh (a Windows build writes batch files run by cmd.exe).
// The extension of such a file, with its dot (".sh").
std::string CommandFileExtension();
// The argument vector that runs the command file `path` ({"/bin/sh", path}).
std::vector<std::string> CommandFileRunner(const std::string& path);

// Terminal programs that can show a command running, in the order they are tried.
std::vector<std::string> TerminalPrograms();
// The argument vector that runs `argv` in a window of `terminal` (terminal -e argv...).
std::vector<std::string> TerminalCommand(const std::string& terminal,
                                         const std::vector<std::string>& argv);

// Where the SQL Server ODBC driver library (FreeTDS) may be installed, in the order tried.
std::vector<std::string> SqlServerDriverCandidates();

// ---- File locks and checked copies (database files) --------------------------------------

// Whether another open file holds an advisory lock on `path`: a flock lock (any open file
// description but the probe's own) or an fcntl record lock of another process or another open
// file description, shared or exclusive, anywhere in the file. The probe takes no record lock;
// it takes and drops an flock lock at once when none is held. 1 locked, 0 not locked, a negative
// errno when the file cannot be opened to ask. Without `followLink` a symbolic link at `path`
// is not opened (-ELOOP): a lock file planted as a link must not make the program open the
// file it points to.
int FileLockedByOther(const std::string& path, bool followLink = true);

// Writes `byte` over the first byte of the existing regular file `path`, the rest unchanged;
// never through a symbolic link (ELOOP) and never into anything but a regular file (EINVAL).
// 0 or the errno-style number.
int OverwriteFirstByte(const std::string& path, char byte);

// Copies `source` byte for byte into the new file `destination` (created exclusively, never
// through a symbolic link, permission `mode` whatever the umask), flushed to disk together
// with its folder entry before it returns. 0 on success, else the errno of the failing step;
// a destination this call created is removed again on failure.
int CopyToNewFile(const std::string& source, const std::string& destination, int mode);

// Sends the process's standard error to a private temporary file for as long as it lives, so
// that what a library prints there instead of reporting it (the MDBTools driver's reasons) can
// be read back; the old standard error comes back when it ends. Meant for a single thread's
// call into such a library: whatever any thread writes meanwhile is captured. When the
// redirection cannot be set up nothing is captured and standard error stays as it was.
class StandardErrorCapture {
  public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    // What was written to standard error since the capture began.
    std::string Text() const;

  private:
    int savedFd_ = -1;
    int captureFd_ = -1;
};

}  // namespace vorlund::platform

// ---- Side jobs and the data layer's number text ------------------------------------------

namespace vorlund::platform {

// A copy of the process locale with "." as its decimal point (LC_NUMERIC "C"), taken when the
// object is made. Database drivers format and read number text through the C library, which
// follows the locale a window set from the environment ("12,5" under de_DE); the data layer
// puts its calls to a driver inside a Scope so that numbers keep their "." whatever the locale.
class PlainNumberLocale {
  public:
    PlainNumberLocale();
    ~PlainNumberLocale();
    PlainNumberLocale(const PlainNumberLocale&) = delete;
    PlainNumberLocale& operator=(const PlainNumberLocale&) = delete;

    // The calling thread uses the locale while the scope lives.
    class Scope {
      public:
        explicit Scope(const PlainNumberLocale& locale);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        void* previous_ = nullptr;
    };

  private:
    void* locale_ = nullptr;  // locale_t; null when it could not be made (the scope is a no-op)
};

// Where the source copy puts its folders, and the folders it copies, when the settings name
// none: the product folders of a Windows site; none on this system.
std::string DefaultSourceRoot();
std::vector<std::string> DefaultSourceDirs();

}  // namespace vorlund::platform

// ---- Log appends and the folder write probe ----------------------------------------------

namespace vorlund::platform {

// Creates a new empty file with a name of its own in `folder` ("<prefix>XXXXXX<suffix>", the X
// replaced by random characters) exclusively: nothing that stands at the name, a link
// included, is opened. Returns its path, or empty when no file can be created there (errno-
// style number in `error`).
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, int& error);

}  // namespace vorlund::platform

// ---- The window program ------------------------------------------------------------------

namespace vorlund::platform {

// Replaces the running program with `program`, given `args` (args[0] first). Returns only
// when that failed, with the errno-style number.
int ReplaceProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace vorlund::platform
