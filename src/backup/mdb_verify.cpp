#include "backup/mdb_verify.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "data/connection.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/path_helpers.h"
#include "util/run_error.h"
#include "util/sha256.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
constexpr int kTableNameColumn = 2;  // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, ...

// The driver's own account of a failure: MDBTools prints its reasons ("Unknown Jet version",
// "Unable to read table MSysObjects") on standard error rather than in its diagnostics.
std::string DriverReasons(const platform::StandardErrorCapture& capture) {
    std::string reasons;
    std::istringstream lines(capture.Text());
    for (std::string line; std::getline(lines, line);) {
        line = TrimText(line);
        if (line.empty()) continue;
        reasons += (reasons.empty() ? "" : "; ") + line;
    }
    return reasons;
}

std::string WithReasons(std::string text, const std::string& reasons) {
    return reasons.empty() ? text : text + " (" + reasons + ")";
}

// The table names MDBTools lists for the file. Throws RunError with the driver's reasons.
std::vector<std::string> TablesThroughMdbTools(const std::string& path) {
    std::vector<std::string> names;
    ReadThroughMdbTools(path, [&](Connection& cn) {
        for (auto rs = cn.OpenSchemaTables(); !rs->Eof(); rs->MoveNext()) {
            names.push_back(rs->Text(kTableNameColumn));
        }
        bool catalogue = false;
        for (const auto& name : names) catalogue = catalogue || UpperText(name) == "MSYSOBJECTS";
        if (!catalogue) throw RunError(kErrDatabaseCorrupt, kMsgMdbNoCatalogue);
    });
    return names;
}
}  // namespace

void ReadThroughMdbTools(const std::string& path, const std::function<void(Connection&)>& read) {
    platform::StandardErrorCapture capture;
    Connection cn;
    cn.SetProvider("Microsoft.Jet.OLEDB.4.0");  // stands for the MDBTools driver here
    cn.SetProperty("Data Source", path);
    try {
        cn.Open();
        read(cn);
    } catch (const RunError& e) {
        throw RunError(e.Number(),
                       WithReasons(kMsgMdbToolsCannotRead + path + ": " + e.Description(),
                                   DriverReasons(capture)));
    }
}

std::vector<std::string> VerifyAccessCopy(const std::string& copyPath,
                                          const std::string& sourceSha256,
                                          std::uintmax_t sourceSize) {
    if (!FileExists(copyPath)) throw RunError(kErrFileNotFound, "File not found: " + copyPath);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::FsPath(copyPath), ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "stat " + copyPath);
    if (size != sourceSize) {
        throw RunError(kErrDatabaseCorrupt, "The copy " + copyPath + " has " +
                                                std::to_string(size) + " bytes, the database " +
                                                std::to_string(sourceSize) + ".");
    }
    if (UpperText(Sha256File(copyPath)) != UpperText(sourceSha256)) {
        throw RunError(kErrDatabaseCorrupt,
                       "The copy " + copyPath + " does not hold the bytes of the database.");
    }
    return TablesThroughMdbTools(copyPath);
}

}  // namespace vorlund
