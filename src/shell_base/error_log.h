// The error log and the error-trap convention.
//
// Every labelled routine runs its body through TrapErrors: a RunError (or any other exception)
// skips the rest of the body, writes one entry with the routine's label through the chosen
// writer, and the routine then returns what it held.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/env.h"
#include "shell_base/ui_host.h"
#include "util/run_error.h"

namespace vorlund {

// Where the error log's entries go: the file `path`, written through `env` (which has to outlive
// the setting). Start-up sets it as soon as it has named the program files, and the application
// object for its life, like the screen and the clock; an empty path (the state before start-up)
// drops the entries. The trap convention reaches it from every layer, without a context.
void SetErrorLogFile(platform::Env& env, const std::string& path);
// Drops the entries again.
void ClearErrorLogFile();

// The entry without its time line (lines 2–6), as the warning box shows it.
std::string ErrorEntryText(const std::string& label, const RunError& error);
// The whole entry, time line first, every line ending in CR LF.
std::string ErrorEntry(const std::string& label, const RunError& error);

// Entry, one beep before, warning box after, pointer back to normal.
void ErrLog(const std::string& label, const RunError& error);
// Entry only.
void ErrLogQuiet(const std::string& label, const RunError& error);
// Like ErrLog; returns the box's answer (the box has only OK).
BoxAnswer ErrLogBox(const std::string& label, const RunError& error);

enum class ErrorReport { Box, Quiet };

// Runs `body`; on an exception logs it under `label` with ErrLog (Box) or ErrLogQuiet (Quiet).
// Returns true when the body ran to its end.
template <class Body>
bool TrapErrors(const std::string& label, ErrorReport report, Body&& body) {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        RunError err = ToRunError(e);
        if (report == ErrorReport::Box) {
            ErrLog(label, err);
        } else {
            ErrLogQuiet(label, err);
        }
        return false;
    }
}

// Runs `body` with every error ignored and no trace left. Only for what must not report at all:
// the error log's own writers, and routines that answer a failure with their result alone and
// write nothing (GetNextRNo's 0, the keypads' entry calls). Everything else that must not stop
// what follows is a BestEffort step.
template <class Body>
void IgnoreErrors(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

// A step whose failure must not stop what follows it (clean-up after a failed backup, a hook
// that tells the window or the alerts, a statement of the scheduler's tick): its error goes
// quietly into the error log under `label`, so that an unattended host keeps a trace of it, and
// the caller goes on. Returns true when the step ran to its end.
template <class Body>
bool BestEffort(const std::string& label, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        IgnoreErrors([&] { ErrLogQuiet(label, ToRunError(e)); });
    } catch (...) {
        IgnoreErrors([&] { ErrLogQuiet(label, RunError(kErrInvalidArgument, "unknown error")); });
    }
    return false;
}

// Statements that run one by one, each whatever became of the one before, as one named step:
// every one that fails leaves its own entry under `label`.
template <class... Statements>
void BestEffortEach(const std::string& label, Statements&&... statements) noexcept {
    (BestEffort(label, std::forward<Statements>(statements)), ...);
}

}  // namespace vorlund
