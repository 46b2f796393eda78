// The windowed front: the Qt application, the main window and its event loop.
#pragma once

#include "platform/env.h"
#include "shell_base/program_files.h"

namespace vorlund::gui {

// Creates the Qt application, the application object (on `env` and the program files start-up
// named) and the main window, runs its load handling (which sets the core up), centres it and
// runs the event loop. Returns the exit status.
int RunWindowFront(int argc, char** argv, platform::Env& env, const ProgramFiles& files);

}  // namespace vorlund::gui
