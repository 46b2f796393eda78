// Process-wide values. InitGlobal writes them at start-up and they are only read afterwards.
#pragma once

#include <string>

#include "util/dates.h"  // gCalendar, gDateSep

namespace vorlund {

// The program's title: caption of warning boxes and tooltip of the tray icon.
inline constexpr const char* kProgramTitle = "資料庫自動備份作業";

extern std::string gIniFile;
extern std::string gLogFile;
extern std::string gErrFile;
extern std::string gCustName;
extern std::string gCorpName;
extern std::string gLogoFile;
extern std::string gPrintCheckLogo;
extern std::string gUserID;
extern std::string gComputerName;
extern std::string gAmtFmt;
extern std::string gCaptionFile;
extern std::string gDateQuote;

}  // namespace vorlund
