// The fronts without a window: the headless service loop and the one-shot command-line modes.
#pragma once

#include "shell/command_line.h"

namespace vorlund {

// Starts up and runs the front the options ask for. Returns the exit status.
int RunFront(const CliOptions& options);

// The headless service: set-up, the auto-start after 30 s and the one-second tick until
// SIGINT or SIGTERM. Returns 0.
class App;
int RunHeadless(App& app);

}  // namespace vorlund
