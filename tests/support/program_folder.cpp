/*
 * Gives tests a program folder as start-up would set it up. FilesIn names the settings, run-log
 * and error-log files inside a folder. ProgramFilesScope saves the base library's global file
 * names and values, then points them, the error log and the home override at those files; its
 * destructor puts them back in the same order. ProgramFolder builds these pieces for one test and
 * wires its run log and environment into the connection routines.
 */
#include "support/program_folder.h"

#include <filesystem>
#include <vector>

#include "app/startup.h"
#include "data/db_connections.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "support/test_settings.h"
#include "util/settings_store.h"

namespace vorlund::test {

ProgramFiles FilesIn(const std::string& folder) {
    // The file names come from the platform's program name, not a fixed string. For folder "/t"
    // and name N, the settings file is "/t/N.INI" and the logs are "/t/N.LOG" and "/t/N.ERR".
    const std::string name = platform::ProgramName();
    const std::string base = folder + platform::kPathSeparator;
    return ProgramFilesOf(folder, base + name + ".INI", base + name + ".LOG", base + name + ".ERR");
}

SettingsFile SettingsAt(const std::string& path) {
    return SettingsFile(platform::DefaultEnv(), path);
}

SettingsFile CurrentSettings() { return SettingsAt(gIniFile); }

namespace {
// The base library's values start-up sets (util/library_globals.h).
std::vector<std::string*> LibraryValues() {
    // The constructor saves these values by position and the destructor restores them by position.
    // Every call must therefore list the same pointers in the same order.
    return {&gIniFile,      &gLogFile, &gErrFile,     &gCustName,       &gCorpName,
            &gCalendar,     &gDateSep, &gLogoFile,    &gPrintCheckLogo, &gUserID,
            &gComputerName, &gAmtFmt,  &gCaptionFile, &gDateQuote};
}
}  // namespace

struct ProgramFilesScope::Saved {
    std::vector<std::string> values;
    std::filesystem::path folder;
};

ProgramFilesScope::ProgramFilesScope(const ProgramFiles& files, platform::Env& env)
    : saved_(std::make_unique<Saved>()) {
    // Each value is saved and then cleared, so any value the scope does not set stays empty while
    // it lives.
    for (std::string* value : LibraryValues()) {
        saved_->values.push_back(*value);
        value->clear();
    }
    std::error_code ec;
    // The error_code form keeps a failure from throwing: the saved folder stays empty and the
    // destructor then leaves the current folder alone.
    saved_->folder = std::filesystem::current_path(ec);
    env.SetHomeOverride(files.folder);
    gIniFile = files.settings;
    gLogFile = files.runLog;
    gErrFile = files.errorLog;
    SetErrorLogFile(env, files.errorLog);
}

ProgramFilesScope::~ProgramFilesScope() {
    const std::vector<std::string*> values = LibraryValues();
    // Values are written back in the order they were saved.
    for (size_t i = 0; i < values.size(); ++i) *values[i] = saved_->values[i];
    // The error log of the scope around this one (or none) takes the entries again.
    if (gErrFile.empty()) {
        ClearErrorLogFile();
    } else {
        SetErrorLogFile(platform::DefaultEnv(), gErrFile);
    }
    platform::SetHomeOverride("");
    std::error_code ec;
    // An empty folder means it could not be read at construction. Any error while changing back is
    // ignored.
    if (!saved_->folder.empty()) std::filesystem::current_path(saved_->folder, ec);
}

// The scope_ member is built before this body runs and has already emptied these values, so they
// are set here, after it.
ProgramFolder::ProgramFolder() {
    // The date routines' formats as InitGlobal gives them an empty settings file.
    gCalendar = "YYYY/MM/DD";
    gDateSep = "/";
    // Backups never go to the machine's own default folder from a test.
    params.defaultBackupFolder = dir.File("default-backups");
    SetConnectionServices(&log, &env);
}

// This body runs before the members are destroyed, so the connection routines stop using log and
// env while both still exist.
ProgramFolder::~ProgramFolder() { SetConnectionServices(nullptr, nullptr); }

std::string ProgramFolder::LogText() const { return platform::FromAnsi(ReadBytes(files.runLog)); }

std::string ProgramFolder::ErrText() const { return platform::FromAnsi(ReadBytes(files.errorLog)); }

void ProgramFolder::SetParam(const std::string& key, const std::string& value) const {
    // Writes into the "Param" section of this folder's settings file.
    WriteINI(env, files.settings, "Param", key, value);
}

}  // namespace vorlund::test
