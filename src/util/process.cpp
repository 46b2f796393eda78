#include "util/process.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "util/clock.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    bool quoted = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        char c = commandLine[i];
        if (c == '"') {
            if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) {
                args.push_back(current);
                current.clear();
                inArg = false;
            }
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(current);
    return args;
}

int NormaliseWindowStyle(int style, int fallback) {
    return (style < 0 || style > 6) ? fallback : style;
}

namespace {
platform::ProcessSpec SpecFromCommandLine(const std::string& commandLine) {
    platform::ProcessSpec launch;
    launch.argv = SplitCommandLine(commandLine);
    return launch;
}

long StartFailure(int err) { return kStartFailureBase + ErrorNumberFromErrno(err); }
}  // namespace

long ShellAndWait(platform::Env& env, const platform::ProcessSpec& launch, int windowStyle,
                  const std::function<void()>& pumpMessages) {
    NormaliseWindowStyle(windowStyle, 6);
    if (launch.argv.empty()) return StartFailure(ENOENT);
    // Waited for here, so it has no business going on once this program is gone.
    platform::ProcessSpec waited = launch;
    waited.endWithParent = true;
    const platform::ProcessHandle process = env.StartProcess(waited);
    if (!process.Started()) return StartFailure(process.StartError());
    int exitCode = 0;
    // The end is noticed within milliseconds; window messages run every 100 ms meanwhile.
    while (!env.WaitFor(process, 100, exitCode)) {
        if (pumpMessages) pumpMessages();
    }
    return exitCode;
}

namespace {
// What a time limit counts on. The system's clock is read on its steady side: setting the wall
// clock must neither cut a backup short nor let it run for ever. Another clock the program was
// given (a test's) is read as it tells the time, so that it decides when a limit has passed.
std::chrono::steady_clock::time_point LimitTime() {
    const Clock& clock = GetClock();
    if (dynamic_cast<const SystemClock*>(&clock)) return std::chrono::steady_clock::now();
    const LocalTime t = clock.Now();
    return std::chrono::steady_clock::time_point(std::chrono::seconds(EpochSeconds(t)) +
                                                 std::chrono::milliseconds(t.millisecond));
}
}  // namespace

SupervisedProcess::SupervisedProcess(platform::Env& env, platform::ProcessSpec launch,
                                     long long timeLimitMs, bool ownProcessGroup)
    : env_(env), timeLimitMs_(timeLimitMs), start_(LimitTime()) {
    if (launch.argv.empty()) {
        run_.startError = std::make_error_code(std::errc::no_such_file_or_directory);
        run_.exitCode = StartFailure(ENOENT);
        ended_ = true;
        return;
    }
    launch.ownProcessGroup = ownProcessGroup;
    launch.endWithParent = true;
    process_ = env_.StartProcess(launch);
    if (!process_.Started()) {
        run_.startError = platform::ErrnoCode(process_.StartError());
        run_.exitCode = StartFailure(process_.StartError());
        ended_ = true;
    }
}

SupervisedProcess::~SupervisedProcess() {
    if (ended_) return;
    int exitCode = 0;
    env_.StopProcess(process_, 5000);
    env_.WaitFor(process_, -1, exitCode);
}

SupervisedRun SupervisedProcess::Wait(const std::function<void()>& pumpMessages) {
    if (ended_) return run_;
    int exitCode = 0;
    // The wait itself notices the end within a few milliseconds; the limit, the stop request
    // and the window are looked at every 100 ms.
    while (!env_.WaitFor(process_, 100, exitCode)) {
        const bool overTime =
            timeLimitMs_ >= 0 && LimitTime() - start_ >= std::chrono::milliseconds(timeLimitMs_);
        if (overTime || env_.StopRequested()) {
            run_.timedOut = overTime;
            run_.stopped = !overTime;
            env_.StopProcess(process_, 5000);
            env_.WaitFor(process_, -1, exitCode);
            break;
        }
        if (pumpMessages) pumpMessages();
    }
    ended_ = true;
    run_.exitCode = exitCode;
    return run_;
}

SupervisedRun RunSupervised(platform::Env& env, platform::ProcessSpec launch, long long timeLimitMs,
                            const std::function<void()>& pumpMessages) {
    return SupervisedProcess(env, std::move(launch), timeLimitMs).Wait(pumpMessages);
}

long ShellAndWait(platform::Env& env, const std::string& commandLine, int windowStyle,
                  const std::function<void()>& pumpMessages) {
    return ShellAndWait(env, SpecFromCommandLine(commandLine), windowStyle, pumpMessages);
}

long ShellAndWaitTimeout(platform::Env& env, const platform::ProcessSpec& launch, int windowStyle,
                         int timeoutMs) {
    NormaliseWindowStyle(windowStyle, 6);
    if (launch.argv.empty()) return StartFailure(ENOENT);
    const platform::ProcessHandle process = env.StartProcess(launch);
    if (!process.Started()) return StartFailure(process.StartError());
    int exitCode = 0;
    if (!env.WaitFor(process, timeoutMs, exitCode)) {
        // Left running, as the wait on a handle leaves it; reap it later so it leaves no zombie.
        // That reaping goes through `env` too, which therefore has to outlive the program.
        std::thread([&env, process] {
            int code;
            env.WaitFor(process, -1, code);
        }).detach();
        return kWaitTimeout;
    }
    return 0;
}

long ShellAndWaitTimeout(platform::Env& env, const std::string& commandLine, int windowStyle,
                         int timeoutMs) {
    return ShellAndWaitTimeout(env, SpecFromCommandLine(commandLine), windowStyle, timeoutMs);
}

long RunAndWait(platform::Env& env, const platform::ProcessSpec& launch) {
    return RunSupervised(env, launch, -1).exitCode;
}

long ShellOpen(platform::Env& env, const std::string& file, int showState,
               const std::string& parameters) {
    NormaliseWindowStyle(showState, 6);
    std::string workDir = GetPath(file);
    if (workDir.empty()) workDir = env.ProgramFolder();
    // xdg-open takes the file only; extra parameters have no place on this system.
    (void)parameters;
    return env.OpenWithDesktop(file, workDir) ? 42 : 2;
}

void SleepSeconds(float seconds) {
    long ms = static_cast<long>(seconds * 1000.0f);
    if (ms > 0) GetClock().Sleep(std::chrono::milliseconds(ms));
}

}  // namespace vorlund
