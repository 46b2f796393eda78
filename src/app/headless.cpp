#include "app/headless.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "app/app.h"
#include "app/startup.h"
#include "backup/pg_restore.h"
#include "backup/size_history.h"
#include "backup/verify_backups.h"
#include "backuplist/list_commands.h"
#include "jobs/alerts.h"
#include "offsite/offsite_commands.h"
#include "offsite/offsite_settings.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"

namespace vorlund {
namespace {
// Said on standard error, so that a list that shows fewer entries than its file holds is never
// taken for the whole list. Returns how many lines could not be read.
size_t WarnOfUnreadableLines(const App& app) {
    const size_t unreadable = app.list.Unreadable().size();
    if (unreadable > 0) {
        std::cerr << "vorlund: " << unreadable << " line(s) of " << app.files.list
                  << " could not be read\n";
    }
    return unreadable;
}

// False (said on standard error) when the list file exists but could not be read.
bool ListFileRead(const App& app) {
    if (app.list.FileUnreadable().empty()) return true;
    std::cerr << "vorlund: cannot read " << app.files.list << ": " << app.list.FileUnreadable()
              << "\n";
    return false;
}

int RunNow(App& app) {
    const unsigned long linesLostBefore = app.log.LinesLost();
    app.SetUp({}, /*armAutoStart=*/false);
    const auto outcomes = app.scheduler.RunDailyBackup();
    size_t failed = 0;
    size_t notRecorded = 0;
    for (const auto& o : outcomes) {
        // One line per entry: type, name, result, file, size (and why, when it failed).
        std::cout << "vorlund: " << o.type << "\t" << EscapeControlChars(o.name) << "\t"
                  << ResultWord(o.result) << "\t" << EscapeControlChars(o.file) << "\t" << o.size
                  << "\n";
        if (!o.Complete()) {
            ++failed;
            // A backup in place whose copies or manifest failed is said so, not "not backed
            // up".
            std::cerr << "vorlund: " << (o.Done() ? "backed up incompletely: " : "not backed up: ")
                      << o.type << " " << EscapeControlChars(o.name) << " ("
                      << EscapeControlChars(o.reason) << ")\n";
        }
        // A backup nobody can find in the records is reported: the overdue alarm and the
        // drills go by the records.
        if (o.notRecorded) {
            ++notRecorded;
            std::cerr << "vorlund: not recorded in " << kRunRecordFile << ": " << o.type << " "
                      << EscapeControlChars(o.name) << "\n";
        }
    }
    const unsigned long linesLost = app.log.LinesLost() - linesLostBefore;
    if (linesLost > 0) {
        std::cerr << "vorlund: " << linesLost << " run-log line(s) could not be written\n";
    }
    const size_t unreadable = WarnOfUnreadableLines(app);
    std::cout << "vorlund: " << outcomes.size() - failed << " of " << outcomes.size()
              << " entries backed up\n";
    const bool listRead = ListFileRead(app);
    return failed == 0 && unreadable == 0 && notRecorded == 0 && linesLost == 0 && listRead ? 0 : 1;
}

int DrillCommand(App& app) {
    InitParam(app.Context());
    if (!TrapErrors("InitForm", ErrorReport::Box, [&] { app.LoadList(); })) return 1;
    if (!ListFileRead(app)) return 1;
    const auto outcomes = app.scheduler.RunDrill();
    size_t failed = 0;
    for (const auto& o : outcomes) {
        // One line per entry drilled: type, name, result, the copy drilled, and why it failed.
        std::cout << "vorlund: drill\t" << o.type << "\t" << EscapeControlChars(o.name) << "\t"
                  << ResultWord(o.result) << "\t" << EscapeControlChars(o.file) << "\t"
                  << EscapeControlChars(o.reason) << "\n";
        if (!o.Done()) ++failed;
    }
    std::cout << "vorlund: " << outcomes.size() - failed << " of " << outcomes.size()
              << " entries drilled clean\n";
    return failed == 0 ? 0 : 1;
}

int VerifyCommand(App& app) {
    InitParam(app.Context());
    return VerifyBackups(app.env, app.params, VerifyFolder(app.params), std::cout) == 0 ? 0 : 1;
}

std::string ReadPasswordLine() {
    std::string line;
    std::getline(std::cin, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

int RestoreFromCommandLine(const CliOptions& options, App& app) {
    InitParam(app.Context());
    std::optional<std::string> password;
    if (options.passwordFromStdin) password = ReadPasswordLine();
    return RestoreCommand(app.Context(), options.restoreFile, options.restoreTo,
                          options.restoreRole, password, std::cerr);
}

// Stores the first line of standard input, scrambled, as `setting`, through `store`.
int StoreSecretCommand(const App& app, const char* setting,
                       bool (*store)(const SettingsFile&, const std::string&)) {
    const std::string secret = ReadPasswordLine();
    if (secret.empty()) {
        std::cerr << "vorlund: nothing given on standard input; nothing stored\n";
        return 1;
    }
    if (!store(app.Settings(), secret)) {
        std::cerr << "vorlund: could not store " << setting << " in " << app.files.settings << "\n";
        return 1;
    }
    std::cout << "vorlund: " << setting << " stored in " << app.files.settings << "\n";
    return 0;
}

// The entry's verified backups from the run records, as a table; the type is taken in any case
// and the name as the list stores it.
int HistoryCommand(const CliOptions& options, App& app) {
    InitParam(app.Context());
    const std::string type = UpperText(TrimText(options.type));
    const std::optional<std::vector<SizePoint>> verified = app.VerifiedSizesOf(type, options.name);
    if (!verified) {
        std::cerr << "vorlund: cannot read " << app.files.runRecords << "\n";
        return 1;
    }
    const std::vector<SizePoint>& points = *verified;
    if (points.empty()) {
        std::cerr << "vorlund: no verified backup of " << type << " " << options.name << " in "
                  << kRunRecordFile << "\n";
        return 1;
    }
    PrintSizeHistory(points, app.params.shrinkAlertPercent, std::cout);
    return 0;
}

int ListCommand(const CliOptions& options, App& app) {
    int status = 0;
    bool loaded = TrapErrors("InitForm", ErrorReport::Box, [&] { app.LoadList(); });
    if (!loaded || !ListFileRead(app)) return 1;
    switch (options.mode) {
        case CliMode::List:
            PrintBackupList(app.list, std::cout);
            WarnOfUnreadableLines(app);
            break;
        case CliMode::Add: {
            AddRequest request{options.type, options.name, options.login, {}, options.force};
            if (options.passwordFromStdin) request.password = ReadPasswordLine();
            status = AddEntryCommand(app.Context(), app.list, app.dbExists, request, std::cout,
                                     std::cerr);
            break;
        }
        case CliMode::Delete:
            status = DeleteEntryCommand(app.Context(), app.list, options.type, options.name,
                                        std::cout, std::cerr);
            break;
        default:
            break;
    }
    return status;
}
}  // namespace

int RunHeadless(App& app) {
    // SIGINT/SIGTERM are taken synchronously between ticks, so a tick is never cut in half.
    app.env.BlockStopSignals();
    app.SetUp();
    using SteadyClock = std::chrono::steady_clock;
    const auto autoStartAt = SteadyClock::now() + std::chrono::milliseconds(kAutoStartDelayMs);
    while (true) {
        if (app.env.WaitForStopRequest(1000)) break;
        Scheduler& s = app.scheduler;
        if (s.autoStartArmed && SteadyClock::now() >= autoStartAt) s.TimerStartTimer();
        if (s.tickOn) s.Timer1Timer();
    }
    return 0;
}

int RunFront(const CliOptions& options, const WindowFront& windowFront, const Clock& clock,
             platform::Env& env) {
    const bool windowed = options.mode == CliMode::Default;
    ConsoleUiHost console(options.mode == CliMode::Headless || options.mode == CliMode::RunNow ||
                          options.mode == CliMode::Drill || windowed);
    SetUiHost(&console);

    platform::InstanceLock lock;
    ProgramFiles files;
    // A restore reads the settings only and talks to the database server: it may run while
    // the service keeps this program folder.
    // So do a look at the run records and the off-site copies.
    const bool offsiteOnly = options.mode == CliMode::OffsiteList ||
                             options.mode == CliMode::OffsiteGet ||
                             (options.mode == CliMode::Verify && options.offsite);
    StartUpResult started = StartUp(
        env, files, lock,
        options.mode != CliMode::Restore && options.mode != CliMode::History && !offsiteOnly);
    if (started == StartUpResult::AnotherCopyRuns) {
        // The windowed start leaves silently; command-line modes say why they did nothing.
        if (!windowed) {
            std::cerr << "vorlund: another copy is running in " << env.ProgramFolder() << "\n";
            return 3;
        }
        return 0;
    }
    if (started == StartUpResult::Failed) return 1;

    if (windowed && windowFront && env.DisplayAvailable()) return windowFront(env, files);
    App app(console, clock, env, files);
    switch (options.mode) {
        case CliMode::RunNow:
            return RunNow(app);
        case CliMode::Verify:
            if (options.offsite)
                return VerifyOffsiteCommand(env, LoadOffsiteSettings(app.Settings()), std::cout,
                                            std::cerr);
            return VerifyCommand(app);
        case CliMode::SetSmtpPassword:
            return StoreSecretCommand(app, "SmtpPassword", &StoreSmtpPassword);
        case CliMode::SetSecret:
            return StoreSecretCommand(app, "S3Secret", &StoreS3Secret);
        case CliMode::OffsiteList:
            return OffsiteListCommand(env, LoadOffsiteSettings(app.Settings()), std::cout,
                                      std::cerr);
        case CliMode::OffsiteGet:
            return OffsiteGetCommand(env, LoadOffsiteSettings(app.Settings()),
                                     options.offsiteObject, options.restoreTo, options.identity,
                                     std::cout, std::cerr);
        case CliMode::Drill:
            return DrillCommand(app);
        case CliMode::Restore:
            return RestoreFromCommandLine(options, app);
        case CliMode::History:
            return HistoryCommand(options, app);
        case CliMode::List:
        case CliMode::Add:
        case CliMode::Delete:
            return ListCommand(options, app);
        default:
            return RunHeadless(app);
    }
}

}  // namespace vorlund
