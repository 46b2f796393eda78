// The windowed front: the Qt application, the main window and its event loop.
#pragma once

namespace vorlund {
class App;
}

namespace vorlund::gui {

// Creates the application and the main window, runs its load handling (which sets the core
// up), centres it and runs the event loop. Returns the exit status.
int RunWindowFront(App& app, int argc, char** argv);

// Makes the program open its window when started without a mode and a display is there.
void RegisterWindowFront(int argc, char** argv);

}  // namespace vorlund::gui
