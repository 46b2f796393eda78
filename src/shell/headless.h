// The fronts without a window: the headless service loop and the one-shot command-line modes.
#pragma once

#include <functional>

#include "shell/command_line.h"

namespace vorlund {

// Starts up and runs the front the options ask for. Returns the exit status.
int RunFront(const CliOptions& options);

// The headless service: set-up, the auto-start after 30 s and the one-second tick until
// SIGINT or SIGTERM. Returns 0.
class App;
int RunHeadless(App& app);

// The windowed front (the Qt main window), registered by the executable when it is built with
// the window. It runs the set-up and the event loop and returns the exit status.
using WindowFront = std::function<int(App& app, int argc, char** argv)>;
void SetWindowFront(WindowFront front, int argc, char** argv);
// True when a display is there to show a window on ($DISPLAY or $WAYLAND_DISPLAY, or
// QT_QPA_PLATFORM set).
bool DisplayAvailable();

}  // namespace vorlund
