// The hourly customer-support export: the rows that four tables of the customer-support
// database (ZuzaDozu) received since the business day's cut-off, as sections of one CSV file
// in the day folder. Each run rewrites the whole file of the current business day.
#pragma once

#include <string>
#include <vector>

#include "shell_base/job_context.h"
#include "util/clock.h"

namespace vorlund {

inline constexpr const char* kMsgCannotConnectZuzaDozu = "無法連接到ZuzaDozu資料庫:";
// Logged (once per program run) by the scheduler while the export is on but not configured.
inline constexpr const char* kMsgZuzaDozuNotConfigured =
    "未設定ZuzaDozuServer或ZuzaDozuConnect，不進行ZuzaDozu的備份";
// The connection string without the server's name (the setting "ZuzaDozuServer" follows).
inline constexpr const char* kZuzaDozuConnectionPrefix =
    "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=ZuzaDozu;"
    "Data Source=";
// Before this hour the business day is still the day before.
inline constexpr int kBusinessDayStartHour = 6;

// The connection string: "ZuzaDozuConnect" when set (the tables may then live in any database
// an ODBC driver reaches), else the SQL Server string with "ZuzaDozuServer". Empty when neither
// is set.
std::string ZuzaDozuConnectionString(const JobParams& params);
// Whether the export has somewhere to read from.
bool ZuzaDozuConfigured(const JobParams& params);

// The business day of a moment (time of day 00:00:00): its date, or the day before when the
// hour is below 6.
LocalTime BusinessDay(const LocalTime& now);
// "YYYY/MM/DD 06:00:00" of the business day.
std::string CutOffText(const LocalTime& businessDay);
// "YYYYMMDD.csv".
std::string ExportFileName(const LocalTime& businessDay);

// One section of the file: its name line and its query.
struct ExportQuery {
    std::string section;
    std::string sql;
};
// The four queries, in the order the file holds them, with the cut-off literal (the SQL text
// of a date, as QuotDate makes it) in their WHERE clauses.
std::vector<ExportQuery> ZuzaDozuQueries(const std::string& cutOffLiteral);

// The export. False when it could not connect (the run log says so, with the connection
// string's password masked, and no file is touched) or when a query or the file failed
// (error log "fmVorlund_BackupZuzaDozu"; the sections written before stay). A table without
// new rows has no section; with no rows at all the file is empty.
bool BackupZuzaDozu(const JobContext& ctx);

}  // namespace vorlund
