// The operating-system seam. Core code reaches the OS only through these functions (and
// std::filesystem); posix.cpp implements them for Linux.
#pragma once

#include <sys/types.h>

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
// The executable's file name without extension ("vorlund").
std::string ProgramName();
// Set by the command line's --home; an empty text clears the override.
void SetHomeOverride(const std::string& folder);
// The separator the program uses when it builds paths.
inline constexpr char kPathSeparator = '/';

// ---- One running copy per program folder -----------------------------------------------------

// Holds an exclusive lock on a file in the program folder for as long as it lives.
class InstanceLock {
  public:
    InstanceLock() = default;
    explicit InstanceLock(int fd) : fd_(fd) {}
    InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};
// Takes the lock of `folder`; an empty optional means another copy holds it.
std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder);

// ---- System information ------------------------------------------------------------------

std::string ComputerName();
std::string UserName();
// True when a network interface other than loopback is up.
bool NetworkAlive();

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

struct ProcessSpec {
    std::vector<std::string> argv;              // argv[0] is the program; searched in PATH
                                                // when it holds no '/'
    std::map<std::string, std::string> setEnv;  // added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;          // removed from the environment
    std::string workDir;                        // empty: the current folder
    std::string stdoutFile;                     // empty: inherited
    bool mergeStderr = false;                   // stderr to the same place as stdout
};

// Starts a process; stdin is /dev/null so that no child can wait for a keyboard. Returns the
// process id, or a negative errno when the program could not be started.
pid_t StartProcess(const ProcessSpec& launch);
// Non-blocking check. Returns true when the process has ended and stores its exit code
// (128 + signal number for a process killed by a signal).
bool TryReap(pid_t pid, int& exitCode);
// Blocks up to timeoutMs (negative: no limit). True when the process ended.
bool WaitFor(pid_t pid, int timeoutMs, int& exitCode);

// Opens a file with the desktop's default program (xdg-open); does not wait.
bool OpenWithDesktop(const std::string& file, const std::string& workDir);
// Restarts the computer: `systemctl reboot`, falling back to `shutdown -r now`.
bool Reboot();
// The first program of `names` found in PATH, or empty.
std::string FindInPath(const std::string& name);

// ---- Defaults that differ per operating system -------------------------------------------

std::string DefaultBackupFolder();
// pg_dump locations to try when none is configured, in order.
std::vector<std::string> PgDumpCandidates();
// The per-user settings file that stands in for the registry.
std::string UserSettingsFile();

// ---- File locks and checked copies (database files) --------------------------------------

// Whether another open file holds an advisory lock on `path`: a flock lock (any open file
// description but the probe's own) or an fcntl record lock of another process or another open
// file description, shared or exclusive, anywhere in the file. The probe takes no record lock;
// it takes and drops an flock lock at once when none is held. 1 locked, 0 not locked, a negative
// errno when the file cannot be opened to ask.
int FileLockedByOther(const std::string& path);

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
