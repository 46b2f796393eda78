#include "support/program_folder.h"

#include "backuplist/backup_list.h"
#include "platform/platform.h"
#include "shell_base/globals.h"
#include "shell_base/job_params.h"
#include "shell_base/run_log.h"
#include "util/settings_store.h"

namespace vorlund::test {

ProgramFolder::ProgramFolder() {
    platform::SetHomeOverride(dir.Str());
    gIniFile = dir.File("vorlund.INI");
    gLogFile = dir.File("vorlund.LOG");
    gErrFile = dir.File("vorlund.ERR");
    gCalendar = "YYYY/MM/DD";
    gDateSep = "/";
    // Backups never go to the machine's own default folder from a test.
    params.defaultBackupFolder = dir.File("default-backups");
}

ProgramFolder::~ProgramFolder() {
    platform::SetHomeOverride("");
    gIniFile.clear();
    gLogFile.clear();
    gErrFile.clear();
}

std::string ProgramFolder::LogText() const { return platform::FromAnsi(ReadBytes(gLogFile)); }

std::string ProgramFolder::ErrText() const { return platform::FromAnsi(ReadBytes(gErrFile)); }

void ProgramFolder::SetParam(const std::string& key, const std::string& value) const {
    WriteINI(gIniFile, "Param", key, value);
}

}  // namespace vorlund::test
