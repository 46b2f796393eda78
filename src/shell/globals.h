// Process-wide values, written once by InitGlobal at start-up and only read afterwards.
#pragma once

#include <string>

namespace vorlund {

// The program's title: caption of warning boxes and tooltip of the tray icon.
inline constexpr const char* kProgramTitle = "資料庫自動備份作業";

extern std::string gIniFile;
extern std::string gLogFile;
extern std::string gErrFile;
extern std::string gCustName;
extern std::string gCorpName;
extern std::string gCalendar;
extern std::string gDateSep;
extern std::string gLogoFile;
extern std::string gPrintCheckLogo;
extern std::string gUserID;
extern std::string gComputerName;
extern std::string gAmtFmt;
extern std::string gCaptionFile;
extern std::string gDateQuote;
// Scratch text of the logging routines: the last run-log text.
extern std::string gMsg;

}  // namespace vorlund
