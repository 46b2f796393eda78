// What a job (a backup engine, a list command, a side job) is given to work with: the job
// parameters, the run log, the screen and the clock of the application that runs it. The
// application object owns them; a job keeps the context only for the length of its call.
#pragma once

#include "shell/job_params.h"
#include "shell/run_log.h"
#include "shell/ui_host.h"
#include "util/clock.h"

namespace vorlund {

struct JobContext {
    JobParams& params;
    RunLog& log;
    UiHost& ui;
    const Clock& clock;
};

}  // namespace vorlund
