// A throwaway program folder: settings, logs, list and run records live in a fresh temporary
// folder, the screen is a RecordingUi and the clock a FakeClock. ProgramFilesScope is the one
// helper that points the process-wide hooks (the error log, the base library's file names, the
// program folder) at a test's files for its life and puts them back afterwards.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"
#include "shell_base/job_context.h"
#include "shell_base/program_files.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "util/settings_store.h"

namespace vorlund::test {

// The files start-up names for the program folder `folder` ("vorlund.INI", "vorlund.LOG" and
// "vorlund.ERR" in it, the list and the run records beside them).
ProgramFiles FilesIn(const std::string& folder);

// What start-up changes, for a test's program files: while it lives, the error log goes to
// `files.errorLog` through `env`, the base library's file names (gIniFile, gLogFile, gErrFile)
// name `files` and its other values are empty, and the program folder is `files.folder`. When
// it ends all of them, and the current folder, are as they were before. Scopes nest.
class ProgramFilesScope {
  public:
    explicit ProgramFilesScope(const ProgramFiles& files,
                               platform::Env& env = platform::DefaultEnv());
    ~ProgramFilesScope();
    ProgramFilesScope(const ProgramFilesScope&) = delete;
    ProgramFilesScope& operator=(const ProgramFilesScope&) = delete;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// While it lives, its run log and the system's environment are those of the global
// connection's routines too (SetConnectionServices), as an application's are.
class ProgramFolder {
  public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    std::string Path() const { return dir.Str(); }
    std::string File(const std::string& name) const { return dir.File(name); }
    std::string LogText() const;  // the run-log file as UTF-8
    std::string ErrText() const;  // the error-log file as UTF-8
    void SetParam(const std::string& key, const std::string& value) const;
    // The settings file, read and written through the system's environment.
    SettingsFile Settings() const { return SettingsFile(env, files.settings); }

    // What a job is given: these parameters, this run log, the recording screen, the fake
    // clock, the system's environment and the folder's files.
    JobContext Context() { return ContextWith(params); }
    // The same with other parameters.
    JobContext ContextWith(JobParams& other) {
        return JobContext{other, log, ui, clock, env, files};
    }

    TempDir dir;
    platform::Env& env = platform::DefaultEnv();
    const ProgramFiles files = FilesIn(dir.Str());
    RecordingUi ui;
    FakeClock clock;
    JobParams params;
    RunLog log{ui, clock, env, files};

  private:
    ProgramFilesScope scope_{files, env};
};

}  // namespace vorlund::test
