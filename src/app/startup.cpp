#include "app/startup.h"

#include <filesystem>
#include <system_error>

#include "backup/run_record.h"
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
    if (!ec && sizeKB >= 0 && size > static_cast<std::uintmax_t>(sizeKB) * 1024u)
        fs::remove(platform::FsPath(path), ec);
}

void ChangeToProgramFolder() {
    const std::string folder = platform::ProgramFolder();
    std::error_code ec;
    fs::current_path(platform::FsPath(folder), ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "chdir " + folder);
}
}  // namespace

std::string LeftChars(const std::string& utf8, size_t count) {
    size_t i = 0, chars = 0;
    while (i < utf8.size() && chars < count) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++chars;
    }
    return utf8.substr(0, std::min(i, utf8.size()));
}

void LimitLogFileSize(int sizeKB) { LimitFileSize(gLogFile, sizeKB); }
void LimitErrFileSize(int sizeKB) { LimitFileSize(gErrFile, sizeKB); }

std::string GetComputerNameText() { return platform::ComputerName(); }
std::string GetUserNameText() { return platform::UserName(); }

void InitGlobal(const std::optional<std::string>& iniFile,
                const std::optional<std::string>& folder) {
    TrapErrors("InitGlobal", ErrorReport::Box, [&] {
        ChangeToProgramFolder();
        const std::string name = iniFile ? *iniFile : "DORERIV.INI";
        const std::string program = platform::ProgramFolder();
        const std::string programName = platform::ProgramName();
        const char sep = platform::kPathSeparator;
        // No separator is added or removed: a folder ending in one gives a doubled separator,
        // which the file system accepts.
        if (folder) {
            gIniFile = *folder + sep + name;
            gLogFile = *folder + sep + programName + ".LOG";
            gErrFile = *folder + sep + programName + ".ERR";
        } else {
            const std::string dat = program + sep + ".." + sep + "DAT" + sep;
            const std::string log = program + sep + ".." + sep + "LOG" + sep;
            gIniFile = dat + name;
            gLogFile = log + programName + ".LOG";
            gErrFile = log + programName + ".ERR";
        }
        LimitLogFileSize(1000);
        LimitErrFileSize(1000);
        // The run log in the operator's "LogPath" folder obeys the same size rule.
        if (const std::string runLog = GetLogFile(); runLog != gLogFile)
            LimitFileSize(runLog, 1000);
        BestEffort("RunRecord",
                   [&] { TrimRunRecords(RunRecordPath(program), kRunRecordLimitBytes); });

        auto param = [](const char* key) { return ReadINI(gIniFile, "PARAM", key); };
        gCustName = param("CustName");
        gCorpName = param("CorpName");
        gCalendar = param("Calendar");
        if (gCalendar.empty()) gCalendar = "YYYY/MM/DD";
        gDateSep = param("DateSep");
        if (gDateSep.empty()) gDateSep = "/";
        gLogoFile = param("LogoFile");
        gPrintCheckLogo = param("PrintCheckLogo");
        if (!gPrintCheckLogo.empty())
            gPrintCheckLogo = program + sep + ".." + sep + "DAT" + sep + gPrintCheckLogo;
        gUserID = param("DefUserID");
        if (gUserID.empty()) gUserID = LeftChars(GetUserNameText(), 20);
        gComputerName = GetComputerNameText();
        gAmtFmt = param("AmtFmt");
        if (gAmtFmt.empty()) gAmtFmt = "#,##0";
        gCaptionFile = param("CaptionFile");
        gDateQuote = "'";
    });
}

StartUpResult StartUp(platform::InstanceLock& lock, bool exclusive) {
    const std::string folder = platform::ProgramFolder();
    if (exclusive) {
        auto held = platform::TryLockProgramFolder(folder);
        if (!held) return StartUpResult::AnotherCopyRuns;
        lock = std::move(*held);
    }
    bool ok = TrapErrors("sub_Main", ErrorReport::Box, [&] {
        ChangeToProgramFolder();
        const std::string logFolder = folder + platform::kPathSeparator + "LOG";
        if (!DirExists(logFolder)) {
            std::error_code ec;
            const bool made = fs::create_directory(platform::FsPath(logFolder), ec);
            if (!made && ec) throw RunErrorFromErrno(ec.value(), "mkdir " + logFolder);
            // The program's own folder: owner-only whatever the umask.
            if (made)
                fs::permissions(platform::FsPath(logFolder), fs::perms::owner_all,
                                fs::perm_options::replace, ec);
        }
        InitGlobal(platform::ProgramName() + ".INI", folder);
    });
    return ok ? StartUpResult::Started : StartUpResult::Failed;
}

}  // namespace vorlund
