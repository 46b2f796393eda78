/*
 * Reads and writes xxPARAM and xxCODE on the global connection by building SQL text with quoted
 * literals. Each routine traps its own errors under its own name and returns "" or false on
 * failure. FirstValue takes a column's text from the first row, and OnPostgres decides whether the
 * identifier is compared upper-cased.
 */
#include "baselib/param_tables.h"

#include "data/connection.h"
#include "data/db_connections.h"
#include "shell_base/error_log.h"
#include "util/path_helpers.h"

namespace vorlund {

namespace {

// gDBType is read on every call, so the comparison follows the global's current value.
bool OnPostgres() { return gDBType == "PG_SQL"; }

// The first row's value of `field` ("" for NULL); "" when there is no row.
std::string FirstValue(Recordset& rs, const char* field) {
    if (rs.Eof()) return {};
    const int i = rs.RequiredFieldIndex(field);
    return rs.Text(i);
}

}  // namespace

std::string ParamValue(const std::string& paramId) {
    std::string result;
    TrapErrors("ParamValue", ErrorReport::Box, [&] {
        auto rs = GlobalConnection().Execute("Select * " + std::string(" from xxPARAM") +
                                             " WHERE ParamID = " + SQLQuote(paramId));
        result = FirstValue(*rs, "ParamValue");
    });
    return result;
}

bool getParamValue(const std::string& paramId, std::string& value) {
    bool result = false;
    TrapErrors("getParamValue", ErrorReport::Quiet, [&] {
        std::string sql = "Select * " + std::string(" from xxPARAM");
        if (OnPostgres()) {
            // Both sides are upper-cased, so "abc" finds a row stored as "ABC".
            sql += " WHERE upper(ParamID) = " + SQLQuoteStr(UpperText(paramId));
        } else {
            sql += " WHERE ParamID = " + SQLQuoteStr(paramId);
        }
        auto rs = GlobalConnection().Execute(sql);
        // With no row, `value` keeps the caller's contents. A row whose value is empty still
        // overwrites `value` with "" and answers false.
        if (rs->Eof()) return;
        value = FirstValue(*rs, "ParamValue");
        result = !value.empty();
    });
    return result;
}

bool SetParamValue(const std::string& paramId, const std::string& value) {
    bool result = false;
    TrapErrors("SetParamValue", ErrorReport::Box, [&] {
        Connection& cn = GlobalConnection();
        const long updated = cn.ExecuteCount("Update xxPARAM " + std::string(" Set ParamValue = ") +
                                             SQLQuote(value) + " , UpdDate = " + gDBNow +
                                             " WHERE ParamID = " + SQLQuote(paramId));
        // Any changed row counts as success, so duplicate ParamID rows are all set and nothing is
        // added.
        if (updated >= 1) {
            result = true;
            return;
        }
        // Reached only when the update changed no row. The new row gets FileDate, and UpdDate is
        // not set by this statement.
        const long added = cn.ExecuteCount("INSERT INTO xxPARAM (ParamID, ParamValue, FileDate) " +
                                           std::string(" VALUES ( ") + SQLQuoteStr(paramId) +
                                           " , " + SQLQuoteStr(value) + " , " + gDBNow + ")");
        result = added >= 1;
    });
    return result;
}

bool getCodeDscp(const std::string& codeType, const std::string& code, std::string& dscp,
                 std::string* remark) {
    bool result = false;
    TrapErrors("getCodeDscp", ErrorReport::Box, [&] {
        std::string sql = "Select * " + std::string(" from xxCODE ");
        if (OnPostgres()) {
            sql += " WHERE upper(CodeType) = " + SQLQuoteStr(UpperText(codeType));
        } else {
            sql += " WHERE CodeType = " + SQLQuoteStr(codeType);
        }
        // Code is compared as given on every server; only CodeType is upper-cased on PostgreSQL.
        sql += "   AND Code = " + SQLQuoteStr(code);
        auto rs = GlobalConnection().Execute(sql);
        if (rs->Eof()) return;
        dscp = FirstValue(*rs, "Dscp");
        // Remark comes from the same first row as Dscp.
        if (remark) *remark = FirstValue(*rs, "Remark");
        result = true;
    });
    return result;
}

std::string getCodeRemark(const std::string& codeType, const std::string& code) {
    std::string result;
    TrapErrors("getCodeRemark", ErrorReport::Box, [&] {
        // This uses a plain CodeType comparison even on PostgreSQL, so a type that getCodeDscp
        // finds only by its upper-case form gives "" here.
        auto rs = GlobalConnection().Execute("Select * " + std::string(" from xxCODE ") +
                                             " WHERE CodeType = " + SQLQuoteStr(codeType) +
                                             "   AND Code = " + SQLQuoteStr(code));
        result = FirstValue(*rs, "Remark");
    });
    return result;
}

}  // namespace vorlund
