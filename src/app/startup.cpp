/*
 * Prepares the process before any window opens. StartUp may first take a lock on the program
 * folder: when the lock is not free it returns AnotherCopyRuns. It then makes the program folder
 * current, creates the folder's LOG subfolder and calls InitGlobal. InitGlobal names the settings
 * file and logs, either inside a given folder or in DAT and LOG folders beside the program folder.
 * It copies those names into the base library's globals, trims oversized logs and run records, and
 * reads the PARAM section into process-wide globals, with defaults for some empty values. Both
 * functions run their work inside TrapErrors, which reports a thrown error.
 */
#include "app/startup.h"

#include <filesystem>
#include <system_error>

#include "backup/run_record.h"
#include "backuplist/backup_list.h"
#include "platform/path_text.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
// A file that is missing, cannot be measured or cannot be deleted stays as it is, and nothing
// is reported: the log files are what would report it.
void LimitFileSize(const std::string& path, int sizeKB) noexcept {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::FsPath(path), ec);
    // A negative sizeKB never deletes. Otherwise the limit is in bytes: with 1000, a file of
    // 1,024,001 bytes is removed and one of 1,024,000 stays.
    if (!ec && sizeKB >= 0 && size > static_cast<std::uintmax_t>(sizeKB) * 1024u)
        fs::remove(platform::FsPath(path), ec);
}

void ChangeToProgramFolder(platform::Env& env) {
    const std::string folder = env.ProgramFolder();
    std::error_code ec;
    fs::current_path(platform::FsPath(folder), ec);
    // The throw ends the TrapErrors block of the caller, so none of its later steps run.
    if (ec) throw RunErrorFromErrno(ec.value(), "chdir " + folder);
}
}  // namespace

std::string LeftChars(const std::string& utf8, size_t count) {
    size_t i = 0, chars = 0;
    while (i < utf8.size() && chars < count) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the character's length. For example, "日本x" with count 2 advances 3+3
        // bytes and returns "日本".
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++chars;
    }
    // The min keeps substr in range when a last lead byte promises more bytes than remain. A lone
    // 0xE6 sets i to 3 but returns just the one byte.
    return utf8.substr(0, std::min(i, utf8.size()));
}

ProgramFiles ProgramFilesOf(const std::string& programFolder, const std::string& settings,
                            const std::string& runLog, const std::string& errorLog) {
    return ProgramFiles{programFolder,
                        settings,
                        runLog,
                        errorLog,
                        BackupListPath(programFolder),
                        RunRecordPath(programFolder)};
}

void LimitLogFileSize(const ProgramFiles& files, int sizeKB) {
    LimitFileSize(files.runLog, sizeKB);
}
void LimitErrFileSize(const ProgramFiles& files, int sizeKB) {
    LimitFileSize(files.errorLog, sizeKB);
}

std::string GetComputerNameText(platform::Env& env) { return env.ComputerName(); }
std::string GetUserNameText(platform::Env& env) { return env.UserName(); }

ProgramFiles InitGlobal(platform::Env& env, const std::optional<std::string>& iniFile,
                        const std::optional<std::string>& folder) {
    ProgramFiles files;
    TrapErrors("InitGlobal", ErrorReport::Box, [&] {
        ChangeToProgramFolder(env);
        // StartUp always passes ProgramName() + ".INI", so this default applies only to callers
        // that pass no name.
        const std::string name = iniFile ? *iniFile : "DORERIV.INI";
        const std::string program = env.ProgramFolder();
        const std::string programName = platform::ProgramName();
        const char sep = platform::kPathSeparator;
        // No separator is added or removed: a folder ending in one gives a doubled separator,
        // which the file system accepts.
        if (folder) {
            // With folder "/opt/x" and program name "P", the logs are "/opt/x/P.LOG" and
            // "/opt/x/P.ERR".
            files =
                ProgramFilesOf(program, *folder + sep + name, *folder + sep + programName + ".LOG",
                               *folder + sep + programName + ".ERR");
        } else {
            // The ".." is kept in the text: program "/srv/app/bin" gives "/srv/app/bin/../DAT/".
            const std::string dat = program + sep + ".." + sep + "DAT" + sep;
            const std::string log = program + sep + ".." + sep + "LOG" + sep;
            files = ProgramFilesOf(program, dat + name, log + programName + ".LOG",
                                   log + programName + ".ERR");
        }
        // The base library's routines know the files by these names.
        gIniFile = files.settings;
        gLogFile = files.runLog;
        gErrFile = files.errorLog;
        // The error log is redirected before the size limits and the settings read, so their
        // errors land in the file.
        SetErrorLogFile(env, files.errorLog);
        // The header's default is 100 KB; here the limit is 1000 KB, that is 1,024,000 bytes.
        LimitLogFileSize(files, 1000);
        LimitErrFileSize(files, 1000);
        const SettingsFile settings(env, files.settings);
        // The run log in the operator's "LogPath" folder obeys the same size rule.
        if (const std::string runLog = GetLogFile(settings, files.runLog); runLog != files.runLog)
            LimitFileSize(runLog, 1000);
        BestEffort("RunRecord",
                   [&] { TrimRunRecords(env, files.runRecords, kRunRecordLimitBytes); });

        auto param = [&](const char* key) { return settings.Read("PARAM", key); };
        gCustName = param("CustName");
        gCorpName = param("CorpName");
        gCalendar = param("Calendar");
        if (gCalendar.empty()) gCalendar = "YYYY/MM/DD";
        gDateSep = param("DateSep");
        if (gDateSep.empty()) gDateSep = "/";
        gLogoFile = param("LogoFile");
        gPrintCheckLogo = param("PrintCheckLogo");
        // The logo is looked for in the DAT folder beside the program folder even when `folder`
        // put the settings elsewhere; an empty value stays empty.
        if (!gPrintCheckLogo.empty())
            gPrintCheckLogo = program + sep + ".." + sep + "DAT" + sep + gPrintCheckLogo;
        gUserID = param("DefUserID");
        // LeftChars cuts by characters, so a long multi-byte user name is never split inside a
        // character.
        if (gUserID.empty()) gUserID = LeftChars(GetUserNameText(env), 20);
        gComputerName = GetComputerNameText(env);
        gAmtFmt = param("AmtFmt");
        if (gAmtFmt.empty()) gAmtFmt = "#,##0";
        gCaptionFile = param("CaptionFile");
        gDateQuote = "'";
    });
    return files;
}

StartUpResult StartUp(platform::Env& env, ProgramFiles& files, platform::InstanceLock& lock,
                      bool exclusive) {
    const std::string folder = env.ProgramFolder();
    if (exclusive) {
        auto held = env.TryLockProgramFolder(folder);
        if (!held) return StartUpResult::AnotherCopyRuns;
        // The lock moves into the caller's object, so it stays held for as long as the caller
        // keeps `lock`.
        lock = std::move(*held);
    }
    bool ok = TrapErrors("sub_Main", ErrorReport::Box, [&] {
        ChangeToProgramFolder(env);
        // This LOG folder lies inside the program folder. InitGlobal below is given the program
        // folder itself, so the logs it names go there, not here.
        const std::string logFolder = folder + platform::kPathSeparator + "LOG";
        if (!DirExists(logFolder)) {
            std::error_code ec;
            const bool made = fs::create_directory(platform::FsPath(logFolder), ec);
            // create_directory gives false with no error when the folder already stands, for
            // example when it was made meanwhile. Only a real error throws.
            if (!made && ec) throw RunErrorFromErrno(ec.value(), "mkdir " + logFolder);
            // The program's own folder: owner-only whatever the umask.
            if (made)
                fs::permissions(platform::FsPath(logFolder), fs::perms::owner_all,
                                fs::perm_options::replace, ec);
        }
        files = InitGlobal(env, platform::ProgramName() + ".INI", folder);
    });
    // Files keeps whatever InitGlobal returned, or stays untouched when an earlier step threw.
    return ok ? StartUpResult::Started : StartUpResult::Failed;
}

}  // namespace vorlund
