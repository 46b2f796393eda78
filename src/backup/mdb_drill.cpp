#include "backup/mdb_drill.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "backup/mdb_compact.h"
#include "backup/mdb_verify.h"
#include "data/connection.h"
#include "platform/path_text.h"
#include "shell_base/error_log.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
constexpr int kTableNameColumn = 2;  // TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, ...
constexpr int kTableTypeColumn = 3;

// The user tables as MDBTools lists them ("TABLE"; its system tables are "SYSTEM TABLE").
std::vector<std::string> UserTables(Connection& cn) {
    std::vector<std::string> names;
    for (auto rs = cn.OpenSchemaTables(); !rs->Eof(); rs->MoveNext()) {
        if (UpperText(TrimText(rs->Text(kTableTypeColumn))) == "TABLE")
            names.push_back(rs->Text(kTableNameColumn));
    }
    return names;
}

// Every row is read: MDBTools answers COUNT(*) from the table's header, which still counts a
// row whose data page marks it deleted.
std::uintmax_t CountEveryRow(Connection& cn, const std::string& table) {
    // The name comes from the file: one that would end its brackets is not put into SQL.
    if (table.find(']') != std::string::npos)
        throw RunError(kErrInvalidArgument, "table name " + table + " cannot be read (\"]\")");
    std::uintmax_t rows = 0;
    for (auto rs = cn.Execute("SELECT * FROM [" + table + "]"); !rs->Eof(); rs->MoveNext()) ++rows;
    return rows;
}
}  // namespace

RowCounts AccessRowCounts(const std::string& path) {
    RowCounts counts;
    ReadThroughMdbTools(path, [&](Connection& cn) {
        for (const std::string& table : UserTables(cn)) counts[table] = CountEveryRow(cn, table);
    });
    return counts;
}

std::string CompareAccessFiles(platform::Env& env, const std::string& livePath,
                               const std::string& copyPath) {
    const RowCounts copy = AccessRowCounts(copyPath);
    RowCounts live;
    // Read as the backup reads it: not while another program holds it or writes to it.
    ReadWhileNotHeld(env, livePath, [&] { live = AccessRowCounts(livePath); });
    return CompareRowCounts(live, copy);
}

BackupOutcome DrillAccess(const JobContext& ctx, const BackupRequest& entry,
                          const std::vector<RunRecord>& records) {
    BackupOutcome outcome(kTypeMdb, entry.name);
    std::string reason;
    try {
        const std::optional<RunRecord> copy = NewestVerifiedDump(records, entry.name, kTypeMdb);
        if (!copy) {
            reason = "no verified copy";
        } else {
            outcome.file = copy->file;
            std::error_code ec;
            outcome.size = fs::file_size(platform::FsPath(copy->file), ec);
            reason = CheckDumpDigest(ctx.env, *copy);
            if (reason.empty() && !FileExists(entry.name))
                reason = "the database file " + entry.name + " is missing";
            if (reason.empty()) reason = CompareAccessFiles(ctx.env, entry.name, copy->file);
        }
    } catch (const std::exception& e) {
        const RunError error = ToRunError(e);
        ErrLogQuiet(kDrillErrLabel + std::string(":") + entry.name, error);
        reason = error.Description();
    }
    return EndDrill(ctx, std::move(outcome), reason);
}

}  // namespace vorlund
