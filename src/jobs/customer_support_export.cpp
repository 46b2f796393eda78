/*
 * Exports recent customer-support rows from the ZuzaDozu database into one CSV file per business
 * day. The connection string comes from the job parameters. BusinessDay, CutOffText and
 * ExportFileName turn the clock's current time into the day, the cut-off moment and the file name,
 * and ZuzaDozuQueries builds the four SELECTs around that cut-off. BackupZuzaDozu ties these
 * together: it connects, deletes the day's existing file, creates it owner-only, then writes one
 * section per query.
 */
#include "jobs/customer_support_export.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "backup/backup_dir.h"
#include "data/connection_string.h"
#include "data/csv_export.h"
#include "data/db_connections.h"
#include "platform/path_text.h"
#include "shell_base/error_log.h"
#include "shell_base/run_log.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {
namespace fs = std::filesystem;

// An explicit connection string wins over a server name. Both are trimmed, so a setting of
// whitespace only counts as unset.
std::string ZuzaDozuConnectionString(const JobParams& params) {
    const std::string connect = TrimText(params.zuzaDozuConnect);
    if (!connect.empty()) return connect;
    const std::string server = TrimText(params.zuzaDozuServer);
    if (server.empty()) return {};
    return kZuzaDozuConnectionPrefix + server;
}

bool ZuzaDozuConfigured(const JobParams& params) {
    return !ZuzaDozuConnectionString(params).empty();
}

LocalTime BusinessDay(const LocalTime& now) {
    // Through noon, so that stepping back a day never meets a daylight-saving hour.
    const int back = now.hour < kBusinessDayStartHour ? 1 : 0;
    // Example: 05:59 gives the previous date, and 06:00 keeps the same date. Either way the time
    // of day is then set to 00:00:00.000.
    LocalTime day = LocalTime::Make(now.year, now.month, now.day - back, 12);
    day.hour = day.minute = day.second = day.millisecond = 0;
    return day;
}

std::string CutOffText(const LocalTime& businessDay) {
    return FormatTime(businessDay, "YYYY/MM/DD") + " 06:00:00";
}

std::string ExportFileName(const LocalTime& businessDay) {
    return FormatTime(businessDay, "YYYYMMDD") + ".csv";
}

std::vector<ExportQuery> ZuzaDozuQueries(const std::string& cutOffLiteral) {
    // Each query keeps only the rows whose filedate is later than the cut-off, ordered by RNo. The
    // literal is pasted into the SQL text as given, so it must already be quoted, as QuotDate does
    // in BackupZuzaDozu.
    const std::string where = std::string(" where filedate > ") + cutOffLiteral + " ORDER BY RNo";
    return {
        {"TABLECSV_ServiceLog",
         std::string("SELECT ServNo, RecDate, RecTime,CloseDate, CorpName, CustName, APID,") +
             " ServType, ProcessType, ProcessRmk, FollowRmk," +
             " FollowFlag, UserID, Remark, FileDate," + " UpdDate , Contact, ServiceUser" +
             " From ServiceLog" + where},
        {"TABLECSV_PM_H", std::string("SELECT OrderNo, CorpName, CustName,") +
                              " RecDate, RecTime, OrderDate, SendDate," +
                              " CloseFlag, UserID, Remark, FileDate," +
                              " UpdDate, TotalAmt, UPDUserID, FIBONo," + " FIBOMark , FIBOTerm" +
                              " From PM_H" + where},
        {"TABLECSV_PM_I", std::string("SELECT OrderNo, CorpName, CustName,") +
                              " SendDate, ListNo, STKNo, STKName," + " OrderQty, Qty, Price, Amt," +
                              " Remark , FileDate, UpdDate" + " From PM_I" + where},
        {"TABLECSV_BILL",
         std::string("SELECT BillNo, CorpName, CustName,") +
             " Contact, ZIP, BillAddr1, BillAddr2," + " CustNo, BillDate, Detail1, Detail2," +
             " Detail3, Detail4, Detail5, UserID," + " BillMonthB, BillMonthE, DueDate, PayDate," +
             " PayAmt, BarCode1, BarCode2, BarCode3," + " DSChain, DSStore, DSDate, BillFlag," +
             " Remark, FileDate, UpdDate, BillType," + " CustTitle, WSID, InvFlag, InvNo," +
             " InvDate From Bill" + where},
    };
}

bool BackupZuzaDozu(const JobContext& ctx) {
    // result becomes true only when the whole trapped block completes. out is declared outside the
    // block so it can still be closed after an exception.
    bool result = false;
    std::ofstream out;
    TrapErrors("fmVorlund_BackupZuzaDozu", ErrorReport::Quiet, [&] {
        const std::string connectionString = ZuzaDozuConnectionString(ctx.params);
        std::unique_ptr<Connection> cn;
        if (connectionString.empty() || !ConnectADO(connectionString, cn)) {
            // The string goes to the run log: its password part, if any, is masked.
            ctx.log.WriteLog(kMsgCannotConnectZuzaDozu + MaskConnectionString(connectionString));
            return;
        }

        const LocalTime day = BusinessDay(ctx.clock.Now());
        const std::string folder = GetBackupDir(ctx, false);
        // Without a day folder the name alone would put the file wherever the process stands.
        if (folder.empty()) throw RunError(kErrPathNotFound, "no backup folder for the export");
        // The file name is appended to folder with no separator in between.
        const std::string path = folder + ExportFileName(day);
        // The old file is deleted first, so each run rewrites the day's file whole. If the delete
        // fails, it throws and the export stops before opening anything.
        if (FileExists(path)) {
            std::error_code ec;
            if (!fs::remove(platform::FsPath(path), ec))
                throw RunErrorFromErrno(ec.value(), "delete " + path);
            ctx.ui.PumpMessages();
        }
        const std::string cutOff = QuotDate(CutOffText(day));

        out.open(platform::FsPath(path), std::ios::binary | std::ios::trunc);
        // When errno is 0, EACCES is reported, so the error still carries a cause.
        if (!out) throw RunErrorFromErrno(errno ? errno : EACCES, "open " + path);
        // Customer data: readable by the owner only, like the backups beside it.
        std::error_code ec;
        fs::permissions(platform::FsPath(path), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);

        for (const auto& query : ZuzaDozuQueries(cutOff)) {
            // A failed section is reported by SaveDDTable itself; the next table goes on. A
            // failed query ends the export.
            SaveDDQuery(query.section, *cn, query.sql, out);
        }
        // Closing flushes the buffered rows, so a failed final write shows up here as a stream
        // error.
        out.close();
        if (!out) throw RunError(kErrPathFileAccess, "write " + path);
        result = true;
    });
    // After an exception inside TrapErrors the stream may still be open. Closing it here releases
    // the file.
    if (out.is_open()) out.close();
    return result;
}

}  // namespace vorlund
