// The fronts without a window: the headless service loop and the one-shot command-line modes.
#pragma once

#include "shell/command_line.h"

namespace vorlund {

// Starts up and runs the front the options ask for. Returns the exit status.
int RunFront(const CliOptions& options);

// The headless service: the one-second tick until SIGINT or SIGTERM. Returns 0.
int RunHeadless();

}  // namespace vorlund
