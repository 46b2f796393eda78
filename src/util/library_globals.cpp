#include "util/library_globals.h"

namespace vorlund {

// Made with new and never deleted: no destructor runs at exit. Nothing reads them before main.
std::string& gIniFile = *new std::string;
std::string& gLogFile = *new std::string;
std::string& gErrFile = *new std::string;
std::string& gCustName = *new std::string;
std::string& gCorpName = *new std::string;
std::string& gCalendar = *new std::string;
std::string& gDateSep = *new std::string;
std::string& gLogoFile = *new std::string;
std::string& gPrintCheckLogo = *new std::string;
std::string& gUserID = *new std::string;
std::string& gComputerName = *new std::string;
std::string& gAmtFmt = *new std::string;
std::string& gCaptionFile = *new std::string;
std::string& gDateQuote = *new std::string;

std::unique_ptr<Connection>& gCNT = *new std::unique_ptr<Connection>;
std::string& gCntStr = *new std::string;
std::string& gAPID = *new std::string;
std::string& gDBType = *new std::string;
std::string& gDBNow = *new std::string;
std::string& gLikeWild = *new std::string;
std::string& gIdentitySQL = *new std::string;

}  // namespace vorlund
