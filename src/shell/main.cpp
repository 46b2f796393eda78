// The program's entry: reads the command line and hands over to the chosen front.
#include "shell/command_line.h"

#if VORLUND_HAVE_GUI
#include "shell/gui/window_front.h"
#endif

int main(int argc, char** argv) {
#if VORLUND_HAVE_GUI
    return vorlund::RunCommandLine(argc, argv,
                                   [&] { return vorlund::gui::RunWindowFront(argc, argv); });
#else
    return vorlund::RunCommandLine(argc, argv);
#endif
}
