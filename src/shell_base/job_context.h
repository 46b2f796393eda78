// What a job (a backup engine, a list command, a side job) is given to work with: the job
// parameters, the run log, the screen, the clock, the system environment and the program files
// of the application that runs it. The application object owns or was given them; a job keeps the
// context only for the length of its call.
#pragma once

#include "platform/env.h"
#include "shell_base/job_params.h"
#include "shell_base/program_files.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/clock.h"
#include "util/settings_store.h"

namespace vorlund {

struct JobContext {
    JobParams& params;
    RunLog& log;
    UiHost& ui;
    const Clock& clock;
    // Files, folders and programs: the system's own, or a test's that fails chosen calls.
    platform::Env& env;
    // The settings file, the logs, the list and the run records of the program folder.
    const ProgramFiles& files;

    // The settings file, read and written through `env`.
    SettingsFile Settings() const { return SettingsFile(env, files.settings); }
};

}  // namespace vorlund
