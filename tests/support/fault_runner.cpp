// The program with a fault-injecting system environment, for the trust tests:
//
//   vorlund_fault_runner [FAULT...] -- [the program's own arguments]
//
// FAULT is one of --fill-up FOLDER BYTES, --fail-writes FOLDER, --fail-sync FOLDER,
// --fail-rename FOLDER, --short-writes FOLDER, --never-ending PROGRAM (see FaultEnv). Everything
// after "--" is read as the program reads its command line.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/fault_env.h"

int main(int argc, char** argv) {
    vorlund::test::FaultEnv env;
    int at = 1;
    const auto next = [&]() -> std::string {
        if (at >= argc) {
            std::cerr << "vorlund_fault_runner: a fault lacks its argument\n";
            std::exit(2);
        }
        return argv[at++];
    };
    while (at < argc && std::string(argv[at]) != "--") {
        const std::string fault = next();
        if (fault == "--fill-up") {
            const std::string folder = next();
            env.FillUpAfter(folder, std::stoull(next()));
        } else if (fault == "--fail-writes") {
            env.FailWrites(next());
        } else if (fault == "--fail-sync") {
            env.FailSync(next());
        } else if (fault == "--fail-rename") {
            env.FailRename(next());
        } else if (fault == "--short-writes") {
            env.ShortWrites(next());
        } else if (fault == "--never-ending") {
            env.NeverEnding(next());
        } else {
            std::cerr << "vorlund_fault_runner: unknown fault " << fault << "\n";
            return 2;
        }
    }
    // The program's arguments, behind the runner's own name.
    std::vector<char*> args = {argv[0]};
    for (int i = at + 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    const int status = vorlund::RunCommandLine(static_cast<int>(args.size()) - 1, args.data(), {},
                                               vorlund::TheSystemClock(), env);
    // Said last, so that a test can tell that the faults it asked for were met.
    std::cerr << "vorlund_fault_runner: " << env.Faults() << " fault(s)\n";
    return status;
}
