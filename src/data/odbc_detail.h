// ODBC helpers shared by the connection and its result sets: text between UTF-8 and the
// driver's UTF-16, return codes, diagnostic records and the ADO type code of an SQL type.
#pragma once

// The ODBC headers come first: on Windows they bring windows.h in before anything else.
// clang-format off
#include "platform/odbc_headers.h"
// clang-format on

#include <string>
#include <vector>

#include "data/connection.h"

namespace vorlund::odbc {

std::basic_string<SQLWCHAR> ToWide(const std::string& utf8);
std::string FromWide(const SQLWCHAR* w, size_t n);
// FromWide, appended to `out`.
void AppendFromWide(std::string& out, const SQLWCHAR* w, size_t n);
bool Ok(SQLRETURN rc);
// Diagnostic records of a handle.
std::vector<DbError> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle);
// The ADO type code of an ODBC SQL type.
int AdoTypeOf(SQLSMALLINT sqlType, bool isUnsigned);

}  // namespace vorlund::odbc
