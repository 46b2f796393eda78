/*
 * Turns the program's arguments into a CliOptions and starts the matching front. ParseCommandLine
 * reads every flag in one loop and only then rejects options given with a mode they do not belong
 * to. RunCommandLine prints a usage error, the help or the version itself and otherwise hands the
 * options to RunFront. Before that it rewrites the caller's relative paths against the current
 * folder, because start-up later works in the program folder, and it adjusts how the process
 * treats child and stop signals. WindowProgramBeside and WindowProgramFront let this executable
 * replace itself with the separate window program.
 */
#include "app/command_line.h"

#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/headless.h"
#include "app/startup.h"
#include "app/version.h"
#include "backuplist/backup_list.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"

namespace vorlund {

// Printed by RunCommandLine on stdout for --help, and on stderr after the reason for a usage
// error; an indented option belongs to the mode line above it, as the checks after
// ParseCommandLine's loop require.
std::string UsageText() {
    return "Usage: vorlund [OPTIONS]\n"
           "\n"
           "Without a mode option the window starts (headless when no display is present).\n"
           "\n"
           "Modes:\n"
           "  --headless               run the scheduler without a window until SIGINT/SIGTERM\n"
           "  --run-now                run the daily backup once, now, and exit\n"
           "  --verify                 check every backup file against its day folder's\n"
           "                           MANIFEST.sha256 and its engine's verification\n"
           "      --offsite            check the off-site copies instead: every object of this\n"
           "                           host on every target against its day's MANIFEST.tsv\n"
           "                           (there, size and SHA-256)\n"
           "  --drill                  restore each PGSQL entry's newest verified backup into a\n"
           "                           scratch database, open each MDB entry's newest verified\n"
           "                           copy read-only, and compare their row counts with the\n"
           "                           source database\n"
           "  --list                   print the backup list (type, name, login)\n"
           "  --history TYPE NAME      print the entry's last 30 verified backups (time, size,\n"
           "                           seconds); a drop below ShrinkAlertPercent is marked\n"
           "  --add TYPE NAME          add an entry (TYPE: MDB, MSSQL or PGSQL)\n"
           "      --login LOGIN        login for the entry\n"
           "      --password-stdin     read the entry's password from the first line of stdin\n"
           "      --force              add even when the database cannot be reached\n"
           "  --delete TYPE NAME       delete an entry\n"
           "  --restore FILE --to DB   restore a PostgreSQL backup file into database DB with\n"
           "                           pg_restore (beside the PG_Dump setting); its output\n"
           "                           shows here and its exit status is the program's\n"
           "      --role ROLE          login role (default: setting RestoreRole, else BDGJ)\n"
           "      --password-stdin     read the role's password from the first line of stdin;\n"
           "                           without it pg_restore may ask on the terminal\n"
           "  --set-smtp-password      read the SMTP password from the first line of stdin\n"
           "                           and store it (scrambled) as SmtpPassword\n"
           "  --set-secret s3          read the object store's secret key from the first\n"
           "                           line of stdin and store it (scrambled) as S3Secret\n"
           "  --offsite-list           print what each off-site target holds of this host\n"
           "                           (day, name, size)\n"
           "  --offsite-get DAY/NAME --to FILE\n"
           "                           download an off-site copy, check it against that day's\n"
           "                           manifest and write it to FILE (which must not exist)\n"
           "      --identity FILE      decrypt it with the age identity in FILE\n"
           "  --version                print the version\n"
           "  --help                   print this text\n"
           "\n"
           "Options:\n"
           "  --home DIR               program folder (settings, list, logs); default: the\n"
           "                           folder of the executable, or $VORLUND_HOME\n"
           "\n"
           "Exit status: 0 success, 1 a backup or command failed, 2 usage error,\n"
           "3 another copy runs in the same program folder.\n";
}

// Combinations are checked only after the loop, so options such as --to, --login or --home may
// stand before or after their mode flag. Every failure sets `error` and returns at once, and no
// arguments at all give the Default mode. Example:
// {"--add","MDB","a.mdb","--login","sa","--force"} gives mode Add, type MDB, name a.mdb, login sa
// and force set.
std::optional<CliOptions> ParseCommandLine(const std::vector<std::string>& args,
                                           std::string& error) {
    CliOptions opt;
    // Kept apart from restoreTo, so a --to with an empty value still counts as given;
    // identityGiven does the same for the plain identity string.
    bool toGiven = false;
    bool identityGiven = false;
    // Every mode flag goes through here, --help and --version included, so any second mode fails,
    // even the same flag twice as in --list --list.
    auto setMode = [&](CliMode mode, const std::string& flag) {
        if (opt.mode != CliMode::Default) {
            error = "only one mode may be given (" + flag + ")";
            return false;
        }
        opt.mode = mode;
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value and moves the loop index past it; a flag that comes
        // last is an error. The value is taken as it is, even when it starts with --, so "--home
        // --list" sets home to --list.
        auto needValue = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (a == "--headless") {
            if (!setMode(CliMode::Headless, a)) return std::nullopt;
        } else if (a == "--run-now") {
            if (!setMode(CliMode::RunNow, a)) return std::nullopt;
        } else if (a == "--verify") {
            if (!setMode(CliMode::Verify, a)) return std::nullopt;
        } else if (a == "--drill") {
            if (!setMode(CliMode::Drill, a)) return std::nullopt;
        } else if (a == "--set-smtp-password") {
            if (!setMode(CliMode::SetSmtpPassword, a)) return std::nullopt;
        } else if (a == "--set-secret") {
            if (!setMode(CliMode::SetSecret, a)) return std::nullopt;
            // The mode is set before the kind is read, so a --set-secret with nothing after it
            // fails with the needs-a-value message.
            if (!needValue(opt.secretKind)) return std::nullopt;
            if (opt.secretKind != "s3") {
                error = "--set-secret knows only s3";
                return std::nullopt;
            }
        } else if (a == "--offsite-list") {
            if (!setMode(CliMode::OffsiteList, a)) return std::nullopt;
        } else if (a == "--offsite-get") {
            if (!setMode(CliMode::OffsiteGet, a)) return std::nullopt;
            if (!needValue(opt.offsiteObject)) return std::nullopt;
        } else if (a == "--offsite") {
            // Only a switch here; whether it fits the chosen mode is checked after the loop.
            opt.offsite = true;
        } else if (a == "--identity") {
            if (!needValue(opt.identity)) return std::nullopt;
            identityGiven = true;
        } else if (a == "--list") {
            if (!setMode(CliMode::List, a)) return std::nullopt;
        } else if (a == "--add" || a == "--delete" || a == "--history") {
            const CliMode mode = a == "--add"      ? CliMode::Add
                                 : a == "--delete" ? CliMode::Delete
                                                   : CliMode::History;
            if (!setMode(mode, a)) return std::nullopt;
            // Both TYPE and NAME must follow: i + 2 must still be an index, so "--add MDB" at the
            // end fails.
            if (i + 2 >= args.size()) {
                error = a + " needs TYPE and NAME";
                return std::nullopt;
            }
            opt.type = args[++i];
            opt.name = args[++i];
        } else if (a == "--restore") {
            if (!setMode(CliMode::Restore, a)) return std::nullopt;
            if (!needValue(opt.restoreFile)) return std::nullopt;
        } else if (a == "--to") {
            if (!needValue(opt.restoreTo)) return std::nullopt;
            toGiven = true;
        } else if (a == "--role") {
            // Read into a local because restoreRole and login are optional; a present value, even
            // an empty one, marks the option as given for the checks below.
            std::string v;
            if (!needValue(v)) return std::nullopt;
            opt.restoreRole = v;
        } else if (a == "--login") {
            std::string v;
            if (!needValue(v)) return std::nullopt;
            opt.login = v;
        } else if (a == "--password-stdin") {
            opt.passwordFromStdin = true;
        } else if (a == "--force") {
            opt.force = true;
        } else if (a == "--home") {
            if (!needValue(opt.home)) return std::nullopt;
        } else if (a == "--version") {
            if (!setMode(CliMode::Version, a)) return std::nullopt;
        } else if (a == "--help" || a == "-h") {
            if (!setMode(CliMode::Help, a)) return std::nullopt;
        } else {
            error = "unknown option: " + a;
            return std::nullopt;
        }
    }
    // The checks run in this fixed order, and only the first that fails is reported.
    if ((opt.login || opt.force) && opt.mode != CliMode::Add) {
        error = "--login and --force belong to --add";
        return std::nullopt;
    }
    if (opt.passwordFromStdin && opt.mode != CliMode::Add && opt.mode != CliMode::Restore) {
        error = "--password-stdin belongs to --add or --restore";
        return std::nullopt;
    }
    if ((toGiven && opt.mode != CliMode::Restore && opt.mode != CliMode::OffsiteGet) ||
        (opt.restoreRole && opt.mode != CliMode::Restore)) {
        error = "--to belongs to --restore or --offsite-get, --role to --restore";
        return std::nullopt;
    }
    if (opt.offsite && opt.mode != CliMode::Verify) {
        error = "--offsite belongs to --verify";
        return std::nullopt;
    }
    if (identityGiven && opt.mode != CliMode::OffsiteGet) {
        error = "--identity belongs to --offsite-get";
        return std::nullopt;
    }
    // Here a --to value that TrimText leaves empty also fails, whereas --restore below only needs
    // --to to have appeared.
    if (opt.mode == CliMode::OffsiteGet && (!toGiven || TrimText(opt.restoreTo).empty())) {
        error = "--offsite-get needs --to FILE";
        return std::nullopt;
    }
    if (opt.mode == CliMode::Restore && !toGiven) {
        error = "--restore needs --to DATABASE";
        return std::nullopt;
    }
    if (opt.mode == CliMode::Restore && opt.restoreFile.empty()) {
        error = "--restore needs a backup file";
        return std::nullopt;
    }
    // Paths are still as the caller typed them; RunCommandLine makes them absolute before start-up
    // changes folder.
    return opt;
}

// Rewrites in place each path field the chosen mode uses, against `callerFolder`. Example:
// callerFolder /home/u and name ../data/a.mdb give /home/data/a.mdb, since lexically_normal folds
// the .. without looking at the disk.
void MakeCallerPathsAbsolute(CliOptions& options, const std::string& callerFolder) {
    auto absolute = [&](std::string& path) {
        // A blank path stays as it is instead of becoming the caller's folder itself, and an
        // absolute path is kept unchanged.
        if (TrimText(path).empty()) return;
        const std::filesystem::path p = platform::FsPath(path);
        if (p.is_absolute()) return;
        path = platform::PathString((platform::FsPath(callerFolder) / p).lexically_normal());
    };
    // --delete names the file as --add stored it.
    const bool listMode = options.mode == CliMode::Add || options.mode == CliMode::Delete ||
                          options.mode == CliMode::History;
    // The type passes through TrimText and UpperText before it is compared with kTypeMdb, so only
    // an MDB entry, whose name is a file, is rewritten; a server entry's name stays as typed.
    if (listMode && UpperText(TrimText(options.type)) == kTypeMdb) absolute(options.name);
    if (options.mode == CliMode::Restore) absolute(options.restoreFile);
    // The file to write and the identity file are both the caller's; the DAY/NAME object is not a
    // local path and is left alone.
    if (options.mode == CliMode::OffsiteGet) {
        absolute(options.restoreTo);
        absolute(options.identity);
    }
}

// Looks for kWindowProgramName in the running executable's own folder. The non-throwing
// is_regular_file overload turns a missing file, a folder of that name or a file-system error into
// the empty answer, as an empty executable path does.
std::string WindowProgramBeside(platform::Env& env) {
    const std::string self = env.ExecutablePath();
    if (self.empty()) return {};
    const std::filesystem::path window = platform::FsPath(self).parent_path() / kWindowProgramName;
    std::error_code ec;
    return std::filesystem::is_regular_file(window, ec) ? platform::PathString(window)
                                                        : std::string();
}

// The front keeps the pointer and the count, not copies of the strings, so argv must still be
// valid when the front is called.
WindowFront WindowProgramFront(const std::string& program, int argc, char** argv) {
    return [program, argc, argv](platform::Env& env, const ProgramFiles&) {
        // argv[0] becomes the window program's path, so that program sees the same options under
        // its own name; with argc 0 its path is the only argument.
        std::vector<std::string> args(argv, argv + argc);
        if (args.empty()) args.push_back(program);
        args[0] = program;
        // The instance lock is not inherited: the window program takes it again itself.
        const std::error_code err = env.ReplaceProcess(program, args);
        // Reaching this line means the process was not replaced; the error code's value is passed
        // to strerror as an errno number.
        std::cerr << "vorlund: cannot start " << program << " (" << std::strerror(err.value())
                  << ")\n";
        return 1;
    };
}

// The order of the steps matters: parse, answer --help and --version before `env` is touched, fix
// the caller's paths while the current folder is still the caller's, set the home override,
// prepare the signals, then run the front.
int RunCommandLine(int argc, char** argv, const WindowFront& windowFront, const Clock& clock,
                   platform::Env& env) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto opt = ParseCommandLine(args, error);
    if (!opt) {
        // A usage error prints the reason, a blank line and the whole usage text on stderr, and
        // the status is 2.
        std::cerr << "vorlund: " << error << "\n\n" << UsageText();
        return 2;
    }
    if (opt->mode == CliMode::Help) {
        std::cout << UsageText();
        return 0;
    }
    if (opt->mode == CliMode::Version) {
        std::cout << "vorlund " << VORLUND_VERSION_MAJOR << "." << VORLUND_VERSION_MINOR << "."
                  << VORLUND_VERSION_PATCH << "\n";
        return 0;
    }
    // Start-up moves into the program folder; relative paths are the caller's.
    std::error_code ec;
    // The non-throwing current_path overload is used: when the folder cannot be read, the relative
    // paths are passed on unchanged instead of failing.
    const std::filesystem::path callerFolder = std::filesystem::current_path(ec);
    if (!ec) MakeCallerPathsAbsolute(*opt, platform::PathString(callerFolder));
    // An empty --home sets no override.
    if (!opt->home.empty()) env.SetHomeOverride(opt->home);
    // Every backup is judged by its program's exit status, which a SIGCHLD ignored by whoever
    // started this process would hide.
    env.RestoreChildSignal();
    // Only the scheduler, the one-off run, the drill and the restore get their stop signals
    // blocked here; the other modes are not covered by this call.
    if (opt->mode == CliMode::Headless || opt->mode == CliMode::RunNow ||
        opt->mode == CliMode::Drill || opt->mode == CliMode::Restore) {
        // A stop request must end the program cleanly whenever it comes: held back from here
        // on, it is taken between ticks, or while a backup program runs, which is then stopped
        // and its temporary file removed before the program ends.
        env.BlockStopSignals();
    }
    return RunFront(*opt, windowFront, clock, env);
}

}  // namespace vorlund
