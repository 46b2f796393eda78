// A private ODBC driver list for tests: an odbcinst.ini in a temporary folder naming the
// drivers by their library paths ("PostgreSQL Unicode", "FreeTDS", "SQLite3", "MDBTools"), and
// ODBCSYSINI/ODBCINI pointing there, so tests do not depend on the machine's ODBC settings.
#pragma once

#include <string>

namespace vorlund::test {

// Writes the files and sets the environment once per process; later calls do nothing. Throws
// std::runtime_error naming the Debian package of a driver library that is missing.
void UsePrivateOdbcDrivers();
// The folder holding odbcinst.ini.
std::string OdbcSysIniDir();

class PgCluster;
// An ODBC connection string for the cluster's database, in the form the backup list's check
// builds ("DRIVER={PostgreSQL Unicode};PORT=...;SERVER=...;DATABASE=...;UID=...;PWD=...;").
std::string PgOdbcString(const PgCluster& pg, const std::string& database);
std::string PgOdbcString(const PgCluster& pg, const std::string& database, const std::string& user,
                         const std::string& password);

}  // namespace vorlund::test
