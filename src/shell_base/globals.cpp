/*
 * Defines the process-wide strings declared through the base library's globals header; each starts
 * empty until assigned.
 */
#include "shell_base/globals.h"

namespace vorlund {

std::string gIniFile;
std::string gLogFile;
std::string gErrFile;
std::string gCustName;
std::string gCorpName;
std::string gLogoFile;
std::string gPrintCheckLogo;
std::string gUserID;
std::string gComputerName;
std::string gAmtFmt;
std::string gCaptionFile;
std::string gDateQuote;

}  // namespace vorlund
