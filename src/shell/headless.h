// The fronts without a window: the headless service loop and the one-shot command-line modes.
#pragma once

#include <functional>

#include "shell/command_line.h"
#include "util/clock.h"

namespace vorlund {

// Starts up and runs the front the options ask for; `windowFront` (when the executable has
// one) serves the start without a mode while a display is there. Returns the exit status.
// The program's time comes from `clock` (a test passes its own).
int RunFront(const CliOptions& options, const WindowFront& windowFront = {},
             const Clock& clock = TheSystemClock());

// The headless service: set-up, the auto-start after 30 s and the one-second tick until
// SIGINT or SIGTERM. Returns 0.
class App;
int RunHeadless(App& app);
// True when a display is there to show a window on ($DISPLAY or $WAYLAND_DISPLAY, or
// QT_QPA_PLATFORM set).
bool DisplayAvailable();

}  // namespace vorlund
