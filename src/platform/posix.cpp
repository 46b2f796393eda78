#include <fcntl.h>
#include <iconv.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <net/if.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace vorlund::platform {
namespace fs = std::filesystem;

namespace {
std::string gHomeOverride;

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
    gHomeOverride =
        folder.empty() ? std::string() : fs::absolute(folder).lexically_normal().string();
}

std::string ProgramFolder() {
    if (!gHomeOverride.empty()) return StripTrailingSeparators(gHomeOverride);
    std::string env = EnvOr("VORLUND_HOME", "");
    if (!env.empty()) return StripTrailingSeparators(fs::absolute(env).lexically_normal().string());
    return fs::path(ExecutablePath()).parent_path().string();
}

std::string ProgramName() {
    std::string stem = fs::path(ExecutablePath()).stem().string();
    return stem.empty() ? std::string("vorlund") : stem;
}

// ---- Instance lock ---------------------------------------------------------------------------

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
}

std::optional<InstanceLock> TryLockProgramFolder(const std::string& folder) {
    std::string path = folder + "/." + ProgramName() + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A folder we cannot write to cannot hold a second copy's lock either; let the
        // program start and report its own file errors.
        return InstanceLock();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

// ---- System information ------------------------------------------------------------------

std::string ComputerName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return std::string(buf);  // cut at the first zero, like the fixed buffer of the original
}

std::string UserName() {
    if (struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
    return EnvOr("USER", "");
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
std::mutex gCodePageMutex;
std::string gCodePage;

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
    std::lock_guard lock(gCodePageMutex);
    if (gCodePage.empty()) {
        std::string env = EnvOr("VORLUND_CODEPAGE", "");
        if (!env.empty()) {
            gCodePage = env;
        } else {
            // The locale as the environment sets it, without touching the process locale.
            locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
            const char* cs = loc ? ::nl_langinfo_l(CODESET, loc) : nullptr;
            gCodePage = (cs && *cs && std::strcmp(cs, "ANSI_X3.4-1968") != 0) ? cs : "UTF-8";
            if (loc) ::freelocale(loc);
        }
    }
    return gCodePage;
}

void ResetCodePageCache() {
    std::lock_guard lock(gCodePageMutex);
    gCodePage.clear();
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

pid_t StartProcess(const ProcessSpec& launch) {
    if (launch.argv.empty()) return -EINVAL;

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
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!launch.stdoutFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, launch.stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (launch.mergeStderr) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!launch.workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, launch.workDir.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling even when the parent ignores some.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc;
    if (args[0].find('/') != std::string::npos) {
        rc = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    } else {
        rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -rc;
}

namespace {
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

bool TryReap(pid_t pid, int& exitCode) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        exitCode = DecodeStatus(status);
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        exitCode = 0;
        return true;  // nothing left to wait for
    }
    return false;
}

bool WaitFor(pid_t pid, int timeoutMs, int& exitCode) {
    if (timeoutMs < 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                exitCode = 0;
                return true;
            }
        }
        exitCode = DecodeStatus(status);
        return true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (TryReap(pid, exitCode)) return true;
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
    pid_t pid = StartProcess(launch);
    if (pid <= 0) return false;
    // xdg-open returns quickly after handing over; reap it so no zombie stays behind.
    std::thread([pid] {
        int code;
        WaitFor(pid, -1, code);
    }).detach();
    return true;
}

bool Reboot() {
    int code = -1;
    for (auto argv : {std::vector<std::string>{"systemctl", "reboot"},
                      std::vector<std::string>{"shutdown", "-r", "now"}}) {
        ProcessSpec launch;
        launch.argv = argv;
        pid_t pid = StartProcess(launch);
        if (pid > 0 && WaitFor(pid, -1, code) && code == 0) return true;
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

// ---- File locks and checked copies (database files) --------------------------------------

int FileLockedByOther(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
    constexpr size_t kBufferSize = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    while (err == 0) {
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

std::string DefaultSourceRoot() { return {}; }

std::vector<std::string> DefaultSourceDirs() { return {}; }

}  // namespace vorlund::platform
