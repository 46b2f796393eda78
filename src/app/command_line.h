// The command line of the program and the fronts it starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "shell_base/program_files.h"
#include "util/clock.h"

namespace vorlund {

enum class CliMode {
    Default,
    Headless,
    RunNow,
    List,
    Add,
    Delete,
    Version,
    Help,
    Verify,
    Drill,
    Restore,
    SetSmtpPassword,
    SetSecret,
    OffsiteList,
    OffsiteGet,
    History,
};

struct CliOptions {
    CliMode mode = CliMode::Default;
    std::string home;
    std::string type;  // --add / --delete / --history
    std::string name;  // --add / --delete / --history
    std::optional<std::string> login;
    bool passwordFromStdin = false;          // --add / --restore
    bool force = false;                      // --add even when the database cannot be reached
    std::string restoreFile;                 // --restore
    std::string restoreTo;                   // --to (required with --restore, --offsite-get)
    std::optional<std::string> restoreRole;  // --role
    std::string secretKind;                  // --set-secret KIND ("s3")
    std::string offsiteObject;               // --offsite-get DAY/NAME (its file: --to)
    std::string identity;                    // --identity (with --offsite-get)
    bool offsite = false;                    // --offsite (with --verify): the off-site copies
};

// Parses the arguments (without argv[0]). On a usage error returns nullopt and sets `error`.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& error);
std::string UsageText();

// Paths the caller gave relative to its current folder (`callerFolder`) made absolute: the
// program works in its own folder, where they would name other files. These are the --add MDB
// file (and --delete MDB's, which names it as stored) and the --restore backup file.
void MakeCallerPathsAbsolute(CliOptions& options, const std::string& callerFolder);

// The windowed front (the Qt main window) of an executable built with the window: it makes its
// own application object on the environment and the program files start-up gives it, runs the
// set-up and the event loop and returns the exit status.
using WindowFront = std::function<int(platform::Env& env, const ProgramFiles& files)>;

// The window lives in a program of its own beside this one, so that the service and the
// command line start without loading the window libraries.
inline constexpr const char* kWindowProgramName = "vorlund-window";
// The window program beside the running executable (as `env` finds it), or empty when there
// is none.
std::string WindowProgramBeside(platform::Env& env);
// A front that replaces this process with the window program, given the same arguments.
// It returns only when that failed (exit status 1, said on stderr).
WindowFront WindowProgramFront(const std::string& program, int argc, char** argv);

// The whole program: parse, start up, run the chosen front, its time from `clock` and the system
// reached through `env` (the program's entry hands on the system's own, a test its own).
// Returns the exit status.
int RunCommandLine(int argc, char** argv, const WindowFront& windowFront, const Clock& clock,
                   platform::Env& env);

}  // namespace vorlund
