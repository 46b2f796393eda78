#include "shell/headless.h"

#include <signal.h>
#include <time.h>

#include <iostream>

#include "platform/platform.h"
#include "shell/startup.h"
#include "shell/ui_host.h"

namespace vorlund {
namespace {
ConsoleUiHost gConsoleHost(/*echoRunLog=*/true);

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

int RunHeadless() {
    // SIGINT/SIGTERM are taken synchronously between ticks, so a tick is never cut in half.
    sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    while (true) {
        timespec oneSecond{1, 0};
        int sig = sigtimedwait(&stop, nullptr, &oneSecond);
        if (sig == SIGINT || sig == SIGTERM) break;
    }
    return 0;
}

int RunFront(const CliOptions& options) {
    const bool windowed = options.mode == CliMode::Default;
    SetUiHost(&gConsoleHost);
    gConsoleHost.SetEchoRunLog(options.mode == CliMode::Headless || windowed);

    platform::InstanceLock lock;
    StartUpResult started = StartUp(lock);
    if (started == StartUpResult::AnotherCopyRuns) {
        // The windowed start leaves silently; command-line modes say why they did nothing.
        if (!windowed) {
            std::cerr << "vorlund: another copy is running in " << platform::ProgramFolder()
                      << "\n";
            return 3;
        }
        return 0;
    }
    if (started == StartUpResult::Failed) return 1;
    return RunHeadless();
}

}  // namespace vorlund
