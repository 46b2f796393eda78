// Checking the backup copy of an Access database before it counts as backed up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorlund {

// Texts of the run log's verification row (the driver's own reasons follow in parentheses).
inline constexpr const char* kMsgMdbToolsCannotRead = "MDBTools 無法讀取 ";
inline constexpr const char* kMsgMdbNoCatalogue = "資料表清單中沒有系統目錄 MSysObjects";

// Error number of a copy that is not the database it should be (the database engine's
// "Cannot open database ... the file may be corrupt").
inline constexpr int kErrDatabaseCorrupt = 3049;

class Connection;

// Opens the Access file at `path` read-only through the MDBTools driver and hands the connection
// to `read`. A RunError of either is thrown again with the file named and the driver's own
// reasons (which it prints on standard error) added.
void ReadThroughMdbTools(const std::string& path, const std::function<void(Connection&)>& read);

// Checks the copy at `copyPath`: it is `sourceSize` bytes long, its SHA-256 (lower-case hex,
// Sha256File) is `sourceSha256`, and the MDBTools driver opens it read-only and lists its
// tables, the engine's catalogue MSysObjects among them (a file whose first page looks right but
// whose catalogue is damaged opens, but lists nothing). Returns the table names as listed.
// Throws RunError: 53 for a missing copy, 3049 for a wrong size, digest or table list, the
// driver's number and message when MDBTools cannot open the file.
std::vector<std::string> VerifyAccessCopy(const std::string& copyPath,
                                          const std::string& sourceSha256,
                                          std::uintmax_t sourceSize);

}  // namespace vorlund
