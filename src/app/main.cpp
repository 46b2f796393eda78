// The program's entry: reads the command line and hands over to the chosen front.
//
// Built twice: as "vorlund-window", the window program (VORLUND_HAVE_GUI), and as "vorlund",
// which starts without the window libraries and hands a windowed start over to the window
// program beside it, so that the service and the command-line runs start fast.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/path_text.h"
#include "shell_base/ui_host.h"

#if VORLUND_HAVE_GUI
#include "app/gui/window_front.h"
#endif

namespace {
// Where a routine that cannot go on ends the program (through the screen's EndProgram).
[[noreturn]] void EndProgram(int exitCode) { std::exit(exitCode); }
}  // namespace

int main(int argc, char** argv) {
    vorlund::SetProgramEnd(&EndProgram);
    // The arguments as UTF-8; argv points into them for the rest of main.
    std::vector<std::string> args = vorlund::platform::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = pointers.data();
    // The one place the system's own environment and clock are taken: everything below is
    // handed them.
    vorlund::platform::Env& env = vorlund::platform::DefaultEnv();
    const vorlund::Clock& clock = vorlund::TheSystemClock();
#if VORLUND_HAVE_GUI
    return vorlund::RunCommandLine(
        argc, argv,
        [&](vorlund::platform::Env& frontEnv, const vorlund::ProgramFiles& files) {
            return vorlund::gui::RunWindowFront(argc, argv, frontEnv, files);
        },
        clock, env);
#else
    const std::string window = vorlund::WindowProgramBeside(env);
    if (window.empty()) return vorlund::RunCommandLine(argc, argv, {}, clock, env);
    return vorlund::RunCommandLine(argc, argv, vorlund::WindowProgramFront(window, argc, argv),
                                   clock, env);
#endif
}
