// The files of a program folder: where the settings, the run log, the error log, the backup
// list and the run records lie. Start-up names them once (InitGlobal); the application object
// holds them and hands them to what it runs through JobContext.
#pragma once

#include <string>

namespace vorlund {

struct ProgramFiles {
    std::string folder;      // the program folder
    std::string settings;    // the settings file
    std::string runLog;      // the program's own run-log file
    std::string errorLog;    // the error-log file
    std::string list;        // the backup list
    std::string runRecords;  // the run records
};

}  // namespace vorlund
