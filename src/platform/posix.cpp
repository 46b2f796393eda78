#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/env.h"
#include "platform/native.h"
#include "platform/native_access.h"
#include "platform/platform.h"

extern char** environ;

namespace vorlund::platform {
namespace fs = std::filesystem;

// The system calls themselves, speaking errno (native.h); native_env.cpp turns their numbers
// into error codes.
namespace native {

namespace {
// The --home override; never destroyed (threads may read it while the process ends).
std::string& HomeOverride() {
    static auto* folder = new std::string;
    return *folder;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string StripTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

std::string ExecutablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

void SetHomeOverride(const std::string& folder) {
    HomeOverride() =
        folder.empty() ? std::string() : fs::absolute(folder).lexically_normal().string();
}

std::string ProgramFolder() {
    if (!HomeOverride().empty()) return StripTrailingSeparators(HomeOverride());
    std::string env = EnvOr("VORLUND_HOME", "");
    if (!env.empty()) return StripTrailingSeparators(fs::absolute(env).lexically_normal().string());
    return fs::path(ExecutablePath()).parent_path().string();
}

}  // namespace native

std::string ProgramName() {
    // Not the executable's name: the window program, the service and the command line share
    // one set of files (settings, logs, lock) in their folder.
    return "vorlund";
}

namespace native {

// ---- Instance lock ---------------------------------------------------------------------------

}  // namespace native

namespace {
void CloseDescriptor(std::intptr_t fd) { ::close(static_cast<int>(fd)); }
}  // namespace

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    NativeAccess::MoveInto(*this, other, CloseDescriptor);
    return *this;
}

// Closing drops the flock.
InstanceLock::~InstanceLock() { NativeAccess::Release(*this, CloseDescriptor); }

namespace native {

std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) {
    std::string path = folder + "/." + ProgramName() + ".lock";
    // Never through a link: one planted at the lock's name would have the program create or
    // lock a file of someone else's choosing.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        // A folder we cannot write to cannot hold a second copy's lock either; let the
        // program start and report its own file errors.
        return InstanceLock();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    InstanceLock lock;
    NativeAccess::SetFd(lock, fd);
    return lock;
}

// ---- System information ------------------------------------------------------------------

std::string ComputerName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return std::string(buf);  // cut at the first zero, like the fixed buffer of the original
}

int CoreCount() {
    // The processors this process may use (a container or taskset may allow fewer than the
    // machine has).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string UserName() {
    if (struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return EnvOr("USER", "");
}

int WaitForSocket(int socket, bool forWrite, int timeoutMs, int& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int rc = ::poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (rc > 0) return 1;
        if (rc == 0) return 0;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

bool NetworkAlive() {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool alive = false;
    for (auto* it = list; it; it = it->ifa_next) {
        if ((it->ifa_flags & IFF_UP) && !(it->ifa_flags & IFF_LOOPBACK) && it->ifa_addr) {
            alive = true;
            break;
        }
    }
    ::freeifaddrs(list);
    return alive;
}

// ---- Character sets ----------------------------------------------------------------------

namespace {
// The code page once found, for every thread; never destroyed, since threads still running at
// exit convert text.
struct CodePageCache {
    std::mutex mutex;
    std::string name;
};
CodePageCache& TheCodePageCache() {
    static CodePageCache* const cache = new CodePageCache;
    return *cache;
}

bool IsUtf8Name(const std::string& cp) {
    std::string up;
    for (char c : cp) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up == "UTF-8" || up == "UTF8";
}

std::string Convert(std::string_view in, const std::string& from, const std::string& to,
                    std::string_view replacement) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ / EINVAL: skip one input byte (or one UTF-8 character) and mark it.
            size_t skip = 1;
            if (from == "UTF-8") {
                unsigned char c = static_cast<unsigned char>(*src);
                skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (skip > srcLeft) skip = srcLeft;
            }
            out.append(replacement);
            src += skip;
            srcLeft -= skip;
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    ::iconv_close(cd);
    return out;
}
}  // namespace

std::string AnsiCodePage() {
    CodePageCache& cache = TheCodePageCache();
    std::lock_guard lock(cache.mutex);
    if (cache.name.empty()) {
        std::string env = EnvOr("VORLUND_CODEPAGE", "");
        if (!env.empty()) {
            cache.name = env;
        } else {
            // The locale as the environment sets it, without touching the process locale.
            locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
            const char* cs = loc ? ::nl_langinfo_l(CODESET, loc) : nullptr;
            cache.name = (cs && *cs && std::strcmp(cs, "ANSI_X3.4-1968") != 0) ? cs : "UTF-8";
            if (loc) ::freelocale(loc);
        }
    }
    return cache.name;
}

void ResetCodePageCache() {
    CodePageCache& cache = TheCodePageCache();
    std::lock_guard lock(cache.mutex);
    cache.name.clear();
}

std::string ToAnsi(std::string_view utf8) {
    std::string cp = AnsiCodePage();
    if (IsUtf8Name(cp)) return std::string(utf8);
    return Convert(utf8, "UTF-8", cp, "?");
}

std::string FromAnsi(std::string_view ansi) {
    std::string cp = AnsiCodePage();
    if (IsUtf8Name(cp)) return std::string(ansi);
    return Convert(ansi, cp, "UTF-8", "\xEF\xBF\xBD");
}

// ---- Processes ---------------------------------------------------------------------------

namespace {
// The one place signal sets are built.
enum class SignalSetOf { None, All, StopRequests };
sigset_t SignalSet(SignalSetOf which) {
    sigset_t set;
    if (which == SignalSetOf::All) {
        sigfillset(&set);
    } else {
        sigemptyset(&set);
        if (which == SignalSetOf::StopRequests) {
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGTERM);
        }
    }
    return set;
}
}  // namespace

}  // namespace native

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    NativeAccess::MoveInto(*this, other, CloseDescriptor);
    return *this;
}

HeldFile::~HeldFile() { NativeAccess::Release(*this, CloseDescriptor); }

namespace native {

namespace {
// Where a child finds the file handed to it.
constexpr int kInheritedFd = 3;
}  // namespace

HeldFile CreateHeldFile(const std::string& path, int mode, int& error) {
    HeldFile file;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        error = errno;
        return file;
    }
    // Kept above the descriptors a child is given, so that handing it over never meets itself.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (high < 0 || ::fchmod(high, static_cast<mode_t>(mode)) != 0) {
        error = errno;
        if (high >= 0) ::close(high);
        ::close(fd);
        ::unlink(path.c_str());
        return file;
    }
    ::close(fd);
    NativeAccess::SetFd(file, high);
    error = 0;
    return file;
}

std::string InheritedFilePath() { return "/dev/fd/" + std::to_string(kInheritedFd); }

HeldFile OpenHeldFileForReading(const std::string& path, int& error) {
    HeldFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return file;
    }
    NativeAccess::SetFd(file, fd);
    return file;
}

std::string HeldFileName(const HeldFile& file) {
    if (!file.Held()) return {};
    // Without /proc (a bare container) there is no such name; callers then use the path.
    const std::string name = "/proc/self/fd/" + std::to_string(NativeAccess::Fd(file));
    struct stat named {};
    return ::stat(name.c_str(), &named) == 0 ? name : std::string();
}

namespace {

// Everything the child needs between fork and exec, made ready by the parent: the child may
// only make async-signal-safe calls (the parent has other threads).
struct ChildPlan {
    std::string program;  // the path that is executed
    std::vector<char*> argv, envp;
    const char* stdoutFile = nullptr;
    bool mergeStderr = false;
    const char* stderrFile = nullptr;
    const char* workDir = nullptr;
    bool ownProcessGroup = false;
    bool endWithParent = false;
    int inheritFd = -1;
    pid_t parent = 0;
};

// Puts `fd` at `target` (the original closed when it is another one).
bool MoveFd(int fd, int target) {
    if (fd < 0) return false;
    if (fd == target) return true;
    const bool ok = ::dup2(fd, target) >= 0;
    ::close(fd);
    return ok;
}

// The child's end when it cannot run its program: the reason to the parent, then exit.
[[noreturn]] void ChildFailed(int reportFd, int err) {
    [[maybe_unused]] ssize_t n = ::write(reportFd, &err, sizeof err);
    ::_exit(127);
}

[[noreturn]] void RunChild(const ChildPlan& plan, int reportFd) {
    auto fail = [reportFd](int err) { ChildFailed(reportFd, err); };
    if (plan.endWithParent) {
        // The signal comes when the thread that started the child ends; children are started
        // from one thread that lives as long as the process (SpawnThread). A parent that ended
        // before this line is noticed by its id.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
        if (::getppid() != plan.parent) ::_exit(127);
    }
    if (plan.ownProcessGroup && ::setpgid(0, 0) != 0) fail(errno);
    // Default handling of every signal and none held back, whatever the parent has set.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &standard, nullptr);
    }
    const sigset_t none = SignalSet(SignalSetOf::None);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The handed-over file first: it sits above 9, so nothing opened below can be it.
    if (plan.inheritFd >= 0 && ::dup2(plan.inheritFd, kInheritedFd) < 0) fail(errno);
    if (!MoveFd(::open("/dev/null", O_RDONLY), 0)) fail(errno);
    if (plan.stdoutFile) {
        if (!MoveFd(::open(plan.stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, 0600), 1)) fail(errno);
        if (plan.mergeStderr && ::dup2(1, 2) < 0) fail(errno);
    }
    if (plan.stderrFile &&
        !MoveFd(::open(plan.stderrFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600), 2)) {
        fail(errno);
    }
    if (plan.workDir && ::chdir(plan.workDir) != 0) fail(errno);
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    ChildFailed(reportFd, errno);
}

// Forks and starts the child of `plan`; the child's failure before its program ran comes back
// through a pipe as its errno.
ProcessHandle ForkChild(ChildPlan& plan) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return NativeAccess::Failed(errno);
    plan.parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return NativeAccess::Failed(err);
    }
    if (pid == 0) {
        ::close(report[0]);
        RunChild(plan, report[1]);
    }
    ::close(report[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return NativeAccess::Failed(childError);
    }
    return NativeAccess::Started(pid);
}

// The state of the one thread that starts every child. Never destroyed: the thread may still
// wait on it while the process ends.
struct SpawnState {
    std::mutex callers;  // one request at a time
    std::mutex m;
    std::condition_variable cv;
    const std::function<void()>* job = nullptr;
    bool done = false;
};

std::atomic<SpawnState*> gSpawnState{nullptr};

void RunSpawnThread(SpawnState* s) {
    // Signals meant for the program (a stop request) never land on this thread.
    const sigset_t all = SignalSet(SignalSetOf::All);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(s->m);
    for (;;) {
        s->cv.wait(lock, [s] { return s->job != nullptr; });
        (*s->job)();
        s->job = nullptr;
        s->done = true;
        s->cv.notify_all();
    }
}

// The spawn thread of this process, started on first use. A process forked from this one
// (without exec) has none of its parent's threads and may have inherited the state's locks
// held, so its child handler forgets the parent's state and the child starts its own.
SpawnState* CurrentSpawnState() {
    static const bool forgetInForkedChild = [] {
        ::pthread_atfork(nullptr, nullptr, [] { gSpawnState.store(nullptr); });
        return true;
    }();
    (void)forgetInForkedChild;
    if (SpawnState* s = gSpawnState.load(std::memory_order_acquire)) return s;
    auto* fresh = new SpawnState;
    SpawnState* expected = nullptr;
    if (!gSpawnState.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return expected;
    }
    std::thread(RunSpawnThread, fresh).detach();
    return fresh;
}

// Runs `job` on the one thread that starts every child and lives as long as the process: a
// child that is to end with the program gets its signal when the thread that started it ends,
// and the threads that ask for children may end long before their children do.
void OnSpawnThread(const std::function<void()>& job) {
    SpawnState* state = CurrentSpawnState();
    std::lock_guard one(state->callers);
    std::unique_lock lock(state->m);
    state->done = false;
    state->job = &job;
    state->cv.notify_all();
    state->cv.wait(lock, [state] { return state->done; });
}

}  // namespace

ProcessHandle StartProcess(const ProcessSpec& launch) {
    if (launch.argv.empty()) return NativeAccess::Failed(EINVAL);

    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string_view::npos) continue;
        env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& name : launch.unsetEnv) env.erase(name);
    for (const auto& [k, v] : launch.setEnv) env[k] = v;

    std::vector<std::string> envStrings;
    envStrings.reserve(env.size());
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<std::string> args = launch.argv;

    ChildPlan plan;
    // A bare name is looked up in PATH here: the child must not allocate while it searches.
    plan.program = args[0].find('/') != std::string::npos ? args[0] : FindInPath(args[0]);
    if (plan.program.empty()) return NativeAccess::Failed(ENOENT);
    for (auto& a : args) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (auto& s : envStrings) plan.envp.push_back(s.data());
    plan.envp.push_back(nullptr);
    if (!launch.stdoutFile.empty()) plan.stdoutFile = launch.stdoutFile.c_str();
    plan.mergeStderr = launch.mergeStderr && plan.stdoutFile != nullptr;
    if (!launch.stderrFile.empty()) plan.stderrFile = launch.stderrFile.c_str();
    if (!launch.workDir.empty()) plan.workDir = launch.workDir.c_str();
    plan.ownProcessGroup = launch.ownProcessGroup;
    plan.endWithParent = launch.endWithParent;
    if (launch.inheritFile) {
        if (!launch.inheritFile->Held()) return NativeAccess::Failed(EBADF);
        plan.inheritFd = NativeAccess::Fd(*launch.inheritFile);
    }

    ProcessHandle process;
    OnSpawnThread([&] { process = ForkChild(plan); });
    return process;
}

namespace {
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

bool TryReap(const ProcessHandle& process, int& exitCode) {
    if (!process.Started()) {
        exitCode = 0;
        return true;  // nothing to wait for
    }
    const pid_t pid = NativeAccess::Pid(process);
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        exitCode = DecodeStatus(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        exitCode = kLostExitStatus;
        return true;  // nothing left to wait for, and nothing known of how it ended
    }
    return false;
}

void StopProcess(const ProcessHandle& process, int graceMs) {
    if (!process.Started()) return;
    const pid_t pid = NativeAccess::Pid(process);
    // A child that leads its own group takes its children with it.
    const pid_t target = ::getpgid(pid) == pid ? -pid : pid;
    ::kill(target, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // Looks without reaping: the caller collects the exit status.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(target, SIGKILL);
}

void RestoreChildSignal() { ::signal(SIGCHLD, SIG_DFL); }

bool WaitFor(const ProcessHandle& process, int timeoutMs, int& exitCode) {
    if (!process.Started()) {
        exitCode = 0;
        return true;
    }
    const pid_t pid = NativeAccess::Pid(process);
    if (timeoutMs < 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                exitCode = kLostExitStatus;
                return true;
            }
        }
        exitCode = DecodeStatus(status);
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (native::TryReap(process, exitCode)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string FindInPath(const std::string& name) {
    std::string path = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool OpenWithDesktop(const std::string& file, const std::string& workDir) {
    ProcessSpec launch;
    launch.argv = {"xdg-open", file};
    launch.workDir = workDir;
    const ProcessHandle process = native::StartProcess(launch);
    if (!process.Started()) return false;
    // xdg-open returns quickly after handing over; reap it so no zombie stays behind.
    std::thread([process] {
        int code;
        native::WaitFor(process, -1, code);
    }).detach();
    return true;
}

bool Reboot() {
    int code = -1;
    for (auto argv : {std::vector<std::string>{"systemctl", "reboot"},
                      std::vector<std::string>{"shutdown", "-r", "now"}}) {
        ProcessSpec launch;
        launch.argv = argv;
        const ProcessHandle process = native::StartProcess(launch);
        if (process.Started() && native::WaitFor(process, -1, code) && code == 0) return true;
    }
    return false;
}

// ---- Defaults ----------------------------------------------------------------------------

std::string DefaultBackupFolder() { return "/var/backups/vorlund"; }

std::vector<std::string> PgDumpCandidates() {
    std::vector<std::pair<int, std::string>> versions;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        versions.emplace_back(std::stoi(name), (entry.path() / "bin" / "pg_dump").string());
    }
    std::sort(versions.begin(), versions.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (auto& v : versions) out.push_back(v.second);
    out.push_back("/usr/bin/pg_dump");
    return out;
}

std::string UserSettingsFile() {
    std::string base = EnvOr("XDG_CONFIG_HOME", "");
    if (base.empty()) base = EnvOr("HOME", "/tmp") + "/.config";
    return base + "/vorlund/registry.ini";
}

// ---- Files ---------------------------------------------------------------------------------

namespace {
// Writes all of `bytes` to `fd`, retrying short and interrupted writes. 0 or errno.
int WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

FileResult Failed(int error, const char* step) { return FileResult{error, step}; }
}  // namespace

FileResult WriteFile(const std::string& path, std::string_view bytes, FileOpen how, int mode,
                     bool forceMode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    switch (how) {
        case FileOpen::Truncate:
            flags |= O_TRUNC;
            break;
        case FileOpen::Append:
            flags |= O_APPEND;
            break;
        case FileOpen::AppendNoFollow:
            flags |= O_APPEND | O_NOFOLLOW;
            break;
        case FileOpen::CreateNew:
            flags |= O_EXCL | O_NOFOLLOW;
            break;
    }
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    if (fd < 0) return Failed(errno, "open");
    int err = WriteAll(fd, bytes);
    if (err != 0) {
        ::close(fd);
        return Failed(err, "write");
    }
    if (forceMode && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        err = errno;
        ::close(fd);
        return Failed(err, "chmod");
    }
    if (::close(fd) != 0) return Failed(errno, "close");
    return {};
}

FileResult ReadFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed(errno, "open");
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Failed(EISDIR, "open");
    }
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Failed(err, "read");
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

FileResult ReadFilePart(const std::string& path, std::uint64_t offset, std::size_t length,
                        std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Failed(errno, "open");
    bytes.resize(length);
    size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            bytes.clear();
            return Failed(err, "read");
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    ::close(fd);
    return {};
}

int TruncateFile(const std::string& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    int err = ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    return err;
}

FileResult ReplaceFile(const std::string& path, std::string_view bytes, int mode,
                       std::string& tempPath) {
    fs::path target(path);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    if (mode < 0) {
        struct stat st {};
        mode = ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : 0644;
    }
    tempPath = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tempPath.data());
    if (fd < 0) return Failed(errno, "create");
    FileResult result;
    int err = 0;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        result = Failed(errno, "chmod");
    } else if ((err = WriteAll(fd, bytes)) != 0) {
        result = Failed(err, "write");
    } else if (::fsync(fd) != 0) {
        result = Failed(errno, "fsync");
    }
    if (::close(fd) != 0 && result) result = Failed(errno, "close");
    if (result && ::rename(tempPath.c_str(), path.c_str()) != 0) result = Failed(errno, "rename");
    if (!result) ::unlink(tempPath.c_str());
    return result;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int RenameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace native

std::string NullDevice() { return "/dev/null"; }

namespace native {

int SetBackupPermissions(const std::string& path, bool folder, const std::string& group) {
    mode_t mode = folder ? 0700 : 0600;
    if (!group.empty()) {
        struct group grp {};
        struct group* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getgrnam_r(group.c_str(), &grp, buffer.data(), buffer.size(), &found) != 0 || !found)
            return ENOENT;
        if (::lchown(path.c_str(), static_cast<uid_t>(-1), found->gr_gid) != 0) return errno;
        mode = folder ? 0750 : 0640;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return ELOOP;  // never the target of a planted link
    return ::chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

std::optional<Ownership> OwnerOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Ownership{st.st_uid, st.st_gid};
}

bool OwnedByCaller(const Ownership& owner) { return owner.user == ::geteuid(); }

bool IsAdministrator() { return ::geteuid() == 0; }

int SetOwner(const std::string& path, const Ownership& owner) {
    return ::lchown(path.c_str(), static_cast<uid_t>(owner.user),
                    static_cast<gid_t>(owner.group)) == 0
               ? 0
               : errno;
}

bool GroupExists(const std::string& group) {
    struct group grp {};
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    return !group.empty() &&
           ::getgrnam_r(group.c_str(), &grp, buffer.data(), buffer.size(), &found) == 0 && found;
}

bool FolderIsPrivate(const std::string& folder) {
    std::error_code ec;
    const std::string path =
        StripTrailingSeparators(fs::absolute(folder, ec).lexically_normal().string());
    if (ec || path.empty()) return false;
    const uid_t me = ::geteuid();
    const auto trusted = [me](const struct stat& st) { return st.st_uid == me || st.st_uid == 0; };
    const mode_t othersWrite = S_IWGRP | S_IWOTH;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (!trusted(st) || (st.st_mode & othersWrite) != 0) return false;
    // Whoever may rename a folder above can put another tree in this one's place.
    for (fs::path up = fs::path(path).parent_path();; up = up.parent_path()) {
        if (::stat(up.c_str(), &st) != 0 || !trusted(st)) return false;
        if ((st.st_mode & othersWrite) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
        if (up == up.root_path() || !up.has_relative_path()) break;
    }
    return true;
}

int SyncPath(const std::string& path) {
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int FreeSpace(const std::string& folder, std::uint64_t& bytes) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return errno;
    // What an unprivileged writer may still use (the blocks kept for root not counted).
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return 0;
}

int StartWriteback(const HeldFile& file) {
    if (!file.Held()) return EBADF;
    return ::sync_file_range(NativeAccess::Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
}

// ---- Time --------------------------------------------------------------------------------

std::tm LocalCalendarTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

// ---- Stop requests -----------------------------------------------------------------------

void BlockStopSignals() {
    const sigset_t stop = SignalSet(SignalSetOf::StopRequests);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

namespace {
// A stop request, once taken, stays taken: the backup that was running when it came and the
// loop around it both get to see it.
std::atomic<bool> gStopRequested{false};
}  // namespace

bool WaitForStopRequest(int timeoutMs) {
    if (gStopRequested) return true;
    const sigset_t stop = SignalSet(SignalSetOf::StopRequests);
    int sig = -1;
    if (timeoutMs < 0) {
        ::sigwait(&stop, &sig);
    } else {
        timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
        sig = ::sigtimedwait(&stop, nullptr, &wait);
    }
    if (sig == SIGINT || sig == SIGTERM) gStopRequested = true;
    return gStopRequested;
}

bool StopRequested() { return WaitForStopRequest(0); }

// ---- Command files and programs of this system -------------------------------------------

}  // namespace native

std::string CommandFileExtension() { return ".sh"; }

std::vector<std::string> CommandFileRunner(const std::string& path) { return {"/bin/sh", path}; }

std::vector<std::string> TerminalPrograms() { return {"x-terminal-emulator", "xterm"}; }

std::vector<std::string> TerminalCommand(const std::string& terminal,
                                         const std::vector<std::string>& argv) {
    std::vector<std::string> out = {terminal, "-e"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

std::vector<std::string> SqlServerDriverCandidates() {
    // Debian's multiarch library folders, then the plain one.
    return {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
            "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/odbc/libtdsodbc.so"};
}

namespace native {

// ---- File locks and checked copies (database files) --------------------------------------

int FileLockedByOther(const std::string& path, bool followLink) {
    int fd = ::open(path.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return -errno;
    int result = 0;
    // Open-file-description record locks conflict with every lock but their own description's,
    // so the question covers classic fcntl locks of other processes and OFD locks alike.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    if (::fcntl(fd, F_OFD_GETLK, &query) == 0) {
        if (query.l_type != F_UNLCK) result = 1;
    } else {
        // Kernels without OFD locks: the classic query still sees other processes' locks.
        query = {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK) result = 1;
    }
    // flock has no query: an exclusive attempt fails while anybody holds a lock of either kind.
    if (result == 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) result = 1;
        } else {
            ::flock(fd, LOCK_UN);
        }
    }
    ::close(fd);
    return result;
}

int OverwriteFirstByte(const std::string& path, char byte) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else if (::pwrite(fd, &byte, 1, 0) != 1) {
        err = errno ? errno : EIO;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

int CopyToNewFile(const std::string& source, const std::string& destination, int mode) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return errno;
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     static_cast<mode_t>(mode));
    if (out < 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    if (::fchmod(out, static_cast<mode_t>(mode)) != 0) err = errno;
    // The kernel copies from file to file without the bytes passing through this process; a
    // file system or kernel that cannot do it for these two files says so at the first call,
    // and the bytes are then read and written here.
    // (`copied`: some bytes went that way, so the rest must too.)
    bool copied = false;
    while (err == 0) {
        const ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (got > 0) {
            copied = true;
            continue;
        }
        if (got == 0) break;  // the end; at the start, the reads below make sure of it
        if (errno == EINTR) continue;
        if (copied || (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP &&
                       errno != EINVAL && errno != EBADF)) {
            err = errno;
        }
        break;
    }
    constexpr size_t kBufferSize = 1 << 20;
    std::unique_ptr<char[]> buffer(copied ? nullptr : new char[kBufferSize]);
    while (err == 0 && !copied) {
        ssize_t got = ::read(in, buffer.get(), kBufferSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got && err == 0;) {
            ssize_t put = ::write(out, buffer.get() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno != EINTR) err = errno;
            } else {
                done += put;
            }
        }
    }
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    ::close(in);
    if (err != 0) {
        ::unlink(destination.c_str());
        return err;
    }
    // The new name must survive a crash as well as the bytes.
    std::string folder = fs::path(destination).parent_path().string();
    if (folder.empty()) folder = ".";
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace native

StandardErrorCapture::StandardErrorCapture() {
    std::fflush(stderr);
    const std::string folder = fs::temp_directory_path().string();
    captureFd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (captureFd_ < 0) {
        std::string tmpl = folder + "/vorlund-stderr-XXXXXX";
        captureFd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (captureFd_ >= 0) ::unlink(tmpl.c_str());
    }
    if (captureFd_ < 0) return;
    savedFd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedFd_ < 0 || ::dup2(captureFd_, STDERR_FILENO) < 0) {
        if (savedFd_ >= 0) ::close(savedFd_);
        ::close(captureFd_);
        savedFd_ = captureFd_ = -1;
    }
}

StandardErrorCapture::~StandardErrorCapture() {
    if (captureFd_ < 0) return;
    std::fflush(stderr);
    ::dup2(savedFd_, STDERR_FILENO);
    ::close(savedFd_);
    ::close(captureFd_);
}

std::string StandardErrorCapture::Text() const {
    if (captureFd_ < 0) return {};
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t got = ::pread(captureFd_, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

}  // namespace vorlund::platform

// ---- Side jobs and the data layer's number text ------------------------------------------

namespace vorlund::platform {

PlainNumberLocale::PlainNumberLocale() {
    locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
    if (base == static_cast<locale_t>(0)) return;
    locale_t plain = ::newlocale(LC_NUMERIC_MASK, "C", base);
    if (plain == static_cast<locale_t>(0)) {
        ::freelocale(base);
        return;
    }
    locale_ = plain;  // newlocale took `base` over
}

PlainNumberLocale::~PlainNumberLocale() {
    if (locale_) ::freelocale(static_cast<locale_t>(locale_));
}

PlainNumberLocale::Scope::Scope(const PlainNumberLocale& locale) {
    if (locale.locale_) previous_ = ::uselocale(static_cast<locale_t>(locale.locale_));
}

PlainNumberLocale::Scope::~Scope() {
    if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

namespace native {

std::string DefaultSourceRoot() { return {}; }

std::vector<std::string> DefaultSourceDirs() { return {}; }

}  // namespace native

}  // namespace vorlund::platform

// ---- Log appends and the folder write probe ----------------------------------------------

namespace vorlund::platform::native {

std::string CreateUniqueFile(const std::string& folder, const std::string& prefix,
                             const std::string& suffix, int& error) {
    error = 0;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    std::string pattern = base + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemps opens with O_CREAT | O_EXCL, which fails on anything at the name, links too.
    const int fd = ::mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return {};
    }
    ::close(fd);
    return std::string(buffer.data());
}

}  // namespace vorlund::platform::native

// ---- The window program ------------------------------------------------------------------

namespace vorlund::platform::native {

int ReplaceProcess(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return errno;
}

}  // namespace vorlund::platform::native
