// The fronts without a window: the headless service loop and the one-shot command-line modes.
#pragma once

#include <functional>

#include "app/command_line.h"
#include "platform/env.h"
#include "util/clock.h"

namespace vorlund {

// Starts up and runs the front the options ask for; `windowFront` (when the executable has
// one) serves the start without a mode while a display is there. The program's time comes from
// `clock` and the jobs reach the system through `env` (a test passes its own). Returns the exit
// status.
int RunFront(const CliOptions& options, const WindowFront& windowFront, const Clock& clock,
             platform::Env& env);

// The headless service: set-up, the auto-start after 30 s and the one-second tick until
// SIGINT or SIGTERM. Returns 0.
class App;
int RunHeadless(App& app);

}  // namespace vorlund
