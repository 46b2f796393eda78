// A throwaway program folder: settings, logs and list live in a fresh temporary folder, the
// process-wide paths point there, the screen is a RecordingUi and the clock a FakeClock.
#pragma once

#include <string>

#include "shell_base/job_context.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace vorlund::test {

class ProgramFolder {
  public:
    ProgramFolder();
    ~ProgramFolder();
    std::string Path() const { return dir.Str(); }
    std::string File(const std::string& name) const { return dir.File(name); }
    std::string LogText() const;  // the run-log file as UTF-8
    std::string ErrText() const;  // the error-log file as UTF-8
    void SetParam(const std::string& key, const std::string& value) const;

    // What a job is given: these parameters, this run log, the recording screen, the fake
    // clock and the system's environment.
    JobContext Context() { return JobContext{params, log, ui, clock, platform::DefaultEnv()}; }

    TempDir dir;
    RecordingUi ui;
    FakeClock clock;
    JobParams params;
    RunLog log{ui, clock, platform::DefaultEnv()};
};

}  // namespace vorlund::test
