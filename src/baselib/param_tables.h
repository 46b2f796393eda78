// The site-settings and code tables of databases built on this layer, on gCNT:
//   xxPARAM (ParamID, ParamValue, FileDate, UpdDate): one value per parameter identifier;
//   xxCODE (CodeType, Code, Dscp, Remark): code descriptions grouped by code type.
// Values go into the SQL text as literals made by SQLQuote/SQLQuoteStr (quotes doubled, blanks
// at both ends trimmed); FileDate and UpdDate are stamped with gDBNow. On PostgreSQL
// (gDBType "PG_SQL") getParamValue and getCodeDscp compare the identifier in upper case.
#pragma once

#include <string>

namespace vorlund {

// ParamValue of `paramId`; "" when there is no row (or it is NULL). Errors: ErrLog
// "ParamValue", "".
std::string ParamValue(const std::string& paramId);
// True when the row exists and its value is not empty; `value` then holds it. Errors:
// ErrLogQuiet "getParamValue", false.
bool getParamValue(const std::string& paramId, std::string& value);
// Changes the row's value (UpdDate stamped), or adds the row (FileDate stamped) when there is
// none. True when a row was changed or added. Errors: ErrLog "SetParamValue", false.
bool SetParamValue(const std::string& paramId, const std::string& value);
// True when the code exists; `dscp` and, when given, `remark` then hold its texts. Errors:
// ErrLog "getCodeDscp", false.
bool getCodeDscp(const std::string& codeType, const std::string& code, std::string& dscp,
                 std::string* remark = nullptr);
// Remark of the code; "" when there is none. No upper-case variant. Errors: ErrLog
// "getCodeRemark", "".
std::string getCodeRemark(const std::string& codeType, const std::string& code);

}  // namespace vorlund
