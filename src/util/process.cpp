#include "util/process.h"

#include <cerrno>
#include <chrono>
#include <thread>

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

long ShellAndWait(const platform::ProcessSpec& launch, int windowStyle,
                  const std::function<void()>& pumpMessages) {
    NormaliseWindowStyle(windowStyle, 6);
    if (launch.argv.empty()) return StartFailure(ENOENT);
    pid_t pid = platform::StartProcess(launch);
    if (pid < 0) return StartFailure(static_cast<int>(-pid));
    int exitCode = 0;
    while (!platform::TryReap(pid, exitCode)) {
        if (pumpMessages) pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return exitCode;
}

long ShellAndWait(const std::string& commandLine, int windowStyle,
                  const std::function<void()>& pumpMessages) {
    return ShellAndWait(SpecFromCommandLine(commandLine), windowStyle, pumpMessages);
}

long ShellAndWaitTimeout(const platform::ProcessSpec& launch, int windowStyle, int timeoutMs) {
    NormaliseWindowStyle(windowStyle, 6);
    if (launch.argv.empty()) return StartFailure(ENOENT);
    pid_t pid = platform::StartProcess(launch);
    if (pid < 0) return StartFailure(static_cast<int>(-pid));
    int exitCode = 0;
    if (!platform::WaitFor(pid, timeoutMs, exitCode)) {
        // Left running, as the wait on a handle leaves it; reap it later so it leaves no zombie.
        std::thread([pid] {
            int code;
            platform::WaitFor(pid, -1, code);
        }).detach();
        return kWaitTimeout;
    }
    return 0;
}

long ShellAndWaitTimeout(const std::string& commandLine, int windowStyle, int timeoutMs) {
    return ShellAndWaitTimeout(SpecFromCommandLine(commandLine), windowStyle, timeoutMs);
}

long RunAndWait(const platform::ProcessSpec& launch) {
    if (launch.argv.empty()) return StartFailure(ENOENT);
    pid_t pid = platform::StartProcess(launch);
    if (pid < 0) return StartFailure(static_cast<int>(-pid));
    int exitCode = 0;
    platform::WaitFor(pid, -1, exitCode);
    return exitCode;
}

long ShellOpen(const std::string& file, int showState, const std::string& parameters) {
    NormaliseWindowStyle(showState, 6);
    std::string workDir = GetPath(file);
    if (workDir.empty()) workDir = platform::ProgramFolder();
    // xdg-open takes the file only; extra parameters have no place on this system.
    (void)parameters;
    return platform::OpenWithDesktop(file, workDir) ? 42 : 2;
}

void SleepSeconds(float seconds) {
    long ms = static_cast<long>(seconds * 1000.0f);
    if (ms > 0) GetClock().Sleep(std::chrono::milliseconds(ms));
}

}  // namespace vorlund
