// Starting other programs and waiting for them.
//
// A command line is never handed to a shell. It is split into an argument vector by one rule
// (SplitCommandLine); callers that build commands from data pass the vector directly.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/platform.h"

namespace vorlund {

// Added to a start error's run-time number to form the start-failure result (0x80040000).
inline constexpr long kStartFailureBase = -2147221504L;
// The timeout result of ShellAndWaitTimeout.
inline constexpr long kWaitTimeout = 258;

// Splits a command line into arguments: blanks separate arguments; a double quote starts or
// ends a quoted stretch in which blanks are part of the argument; two double quotes inside a
// quoted stretch stand for one literal quote. Nothing else is special (no backslash escapes,
// no variables, no redirection).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Window styles 0–6 of the classic process start; out of range gives `fallback`. On this
// system the style has no visible effect (the programs started have no window of ours).
int NormaliseWindowStyle(int style, int fallback);

// Runs the program and waits, letting window messages run every 100 ms (`pumpMessages`, the
// front's message pump; none for a caller without a window). The program ends with this
// process, however it ends.
// Returns the exit code, or kStartFailureBase + the run-time error number when the program
// could not be started (53 for a missing program).
//
// waitpid reports the real exit status, so an exit code of 259 is returned as such; the
// "still active" ambiguity of polling an exit code does not arise here.
// The program is started and waited for through `env`.
long ShellAndWait(platform::Env& env, const std::string& commandLine, int windowStyle = 6,
                  const std::function<void()>& pumpMessages = {});
long ShellAndWait(platform::Env& env, const platform::ProcessSpec& launch, int windowStyle = 6,
                  const std::function<void()>& pumpMessages = {});

// How a supervised run ended.
struct [[nodiscard]] SupervisedRun {
    long exitCode = 0;           // as ShellAndWait gives it
    bool timedOut = false;       // ended by the time limit
    bool stopped = false;        // ended because the program was asked to stop
    std::error_code startError;  // why it could not be started (exitCode: the start-failure code)
    bool Started() const { return !startError; }
};

// A program started in a process group of its own and waited for later, so that other work
// (the next entry's dump) can run meanwhile. Its time limit counts from the start; the group
// is ended when the limit passes or a stop request comes (SIGTERM or SIGINT held back by the
// front): a polite request first, then after a few seconds a forced end. An object destroyed
// before its program was waited for ends the program, and so does the end of this process,
// however it ends. Without `ownProcessGroup` the program stays in the caller's group (it may
// then read the terminal, e.g. ask for a password); only the program itself is ended then.
// The program is started, waited for and ended through `env`, which must outlive the object.
class SupervisedProcess {
  public:
    SupervisedProcess(platform::Env& env, platform::ProcessSpec launch, long long timeLimitMs,
                      bool ownProcessGroup = true);
    ~SupervisedProcess();
    SupervisedProcess(const SupervisedProcess&) = delete;
    SupervisedProcess& operator=(const SupervisedProcess&) = delete;

    // Waits for the end (once), letting window messages run every 100 ms.
    SupervisedRun Wait(const std::function<void()>& pumpMessages = {});

  private:
    platform::Env& env_;
    platform::ProcessHandle process_;
    long long timeLimitMs_;
    std::chrono::steady_clock::time_point start_;
    bool ended_ = false;
    SupervisedRun run_;
};

// Runs the program like ShellAndWait under a SupervisedProcess: in a process group of its own,
// ended when `timeLimitMs` passes (negative: no limit) or a stop request comes.
SupervisedRun RunSupervised(platform::Env& env, platform::ProcessSpec launch, long long timeLimitMs,
                            const std::function<void()>& pumpMessages = {});

// Runs the program and blocks until it ends or `timeoutMs` passes (negative: no limit). Returns
// 0 when it ended, 258 on time-out (the program is left running), or the start-failure code.
// No window messages run meanwhile.
// A program left running is reaped later through `env`, which has to outlive it.
long ShellAndWaitTimeout(platform::Env& env, const std::string& commandLine, int windowStyle = 6,
                         int timeoutMs = -1);
long ShellAndWaitTimeout(platform::Env& env, const platform::ProcessSpec& launch,
                         int windowStyle = 6, int timeoutMs = -1);

// Runs the program and blocks until it ends (no time limit, no window messages; a stop
// request ends it as RunSupervised does). Returns its exit code, or the start-failure code as
// ShellAndWait does (kStartFailureBase + 53 for a program that is not there).
long RunAndWait(platform::Env& env, const platform::ProcessSpec& launch);

// Hands `file` to the desktop's "open" action without waiting; the working folder is the
// file's folder (the program folder when it has none). Returns a value above 32 when the
// request was accepted, as the classic shell call does.
long ShellOpen(platform::Env& env, const std::string& file, int showState = 1,
               const std::string& parameters = {});

// Blocks the thread for the whole milliseconds of `seconds` × 1000 (through the installed
// clock, so a test clock skips the wait).
void SleepSeconds(float seconds);

}  // namespace vorlund
