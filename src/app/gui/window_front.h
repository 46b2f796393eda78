// The windowed front: the Qt application, the main window and its event loop.
#pragma once

namespace vorlund::gui {

// Creates the Qt application, the application object and the main window, runs its load
// handling (which sets the core up), centres it and runs the event loop. Returns the exit
// status.
int RunWindowFront(int argc, char** argv);

}  // namespace vorlund::gui
