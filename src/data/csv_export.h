// Query results written to text files: the program's CSV export format (header line of column
// names, value lines of SQL literals, so that a value line fits the VALUES list of an INSERT
// whose column list is the header) and the tab-separated table dump. Files are in the ANSI code
// page with CR LF line ends.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "data/connection.h"
#include "data/pg_copy_rows.h"

namespace vorlund {

// One value of the current row in the export format, by the field's ADO type code: texts as
// SQLQuote literals, dates 'YYYY/MM/DD hh:mm:ss' (NULL when empty), numbers unquoted (NULL
// gives 0), anything else in its plain text form (booleans True/False). Floating numbers are
// written with at most 15 significant digits; integers and exact decimals keep every digit
// where 15 would lose some (a 17-digit key stays that key). "." is the decimal point whatever
// the process locale.
std::string CsvValue(const Recordset& rs, int field);
// The header line and one value line of the current row (without line end). The first field
// is left out when its name is "RNO" in any letter case.
std::string CsvHeaderLine(const Recordset& rs);
std::string CsvValueLine(const Recordset& rs);
// A number in the general decimal form with at most 15 significant digits (12.5, 0,
// 1.23456789012346E+16), read from the leading number of `text`.
std::string FormatNumber15(const std::string& text);
// An exact decimal's text ("-0012345678901234567.5000"): FormatNumber15 when that keeps every
// significant digit (15 or fewer), otherwise the plain digits without leading zeros before the
// point and trailing zeros after it ("-12345678901234567.5").
std::string FormatExactNumber(const std::string& text);

// Writes the result set from its current row to the end as a CSV file (replacing the file, or
// appending when `append` is true). False without touching the file when the set is already
// at its end. Errors: ErrLog "SaveRST2CSV", the file is closed, false.
bool SaveRST2CSV(Recordset& rs, const std::string& path, std::optional<bool> append = {});
// The same for rows read through COPY: the same bytes for the same query.
bool SaveRST2CSV(PgCopyRows& rows, const std::string& path, std::optional<bool> append = {});

// Writes one section (table name line, header line, value lines) at the end of a file the
// caller opened in binary mode. False when the set is at its end (the name line is written).
// Errors: ErrLog "SaveDDTable", false; the file stays open.
bool SaveDDTable(const std::string& tableName, Recordset& rs, std::ostream& out);
bool SaveDDTable(const std::string& tableName, PgCopyRows& rows, std::ostream& out);

// Runs `sql` on `cn` and writes its rows as SaveRST2CSV does. A PostgreSQL connection's rows
// come through COPY on a connection of their own (OpenCopyRowsLike), which streams them far
// faster than the ODBC driver fetches them; other connections, and queries COPY cannot read,
// run on `cn` itself. Throws RunError when the query fails (as Connection::Execute).
bool SaveQuery2CSV(Connection& cn, const std::string& sql, const std::string& path,
                   std::optional<bool> append = {});
// The same for one section (SaveDDTable); a query without rows writes nothing and gives false.
bool SaveDDQuery(const std::string& tableName, Connection& cn, const std::string& sql,
                 std::ostream& out);

// Writes every row of `tableName` as tab-separated text without a header. `elapsedDays`, when
// given, receives the time taken in days; a NULL field is written empty. Errors (a missing
// table, a file that cannot be created): ErrLog "DumpTable", the file is closed, false.
bool DumpTable(Connection& cn, const std::string& tableName, const std::string& path,
               double* elapsedDays = nullptr);

}  // namespace vorlund
