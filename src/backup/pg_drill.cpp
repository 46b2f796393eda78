/*
 * Restores a PostgreSQL entry's newest verified dump into a scratch database and compares the row
 * count of each table there with the source database. DrillRun holds the job context, the entry
 * and the prefix by reference and builds the outcome. Run calls Drill, which checks the prefix,
 * the login, the dump and its digest, drops marked leftovers, creates and marks a scratch
 * database, runs pg_restore and counts rows in both databases with psql. Every client program is
 * built by ClientLaunch and run by RunClient, so all of them share the password environment,
 * connection time-out, time limit and message file. Once a scratch database exists, Run drops it
 * after Drill however Drill ended, and EndDrill turns the reason into Done or Failed.
 */
#include "backup/pg_drill.h"

#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "backup/manifest.h"
#include "backup/pg_backup.h"
#include "backup/pg_restore.h"
#include "backup/script_text.h"
#include "entry/backup_entry.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/job_params.h"
#include "shell_base/run_log.h"
#include "shell_base/ui_host.h"
#include "util/hex_text.h"
#include "util/path_helpers.h"
#include "util/process.h"
#include "util/run_error.h"
#include "util/sha256.h"
#include "util/text_file.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
// ASCII ranges only, so the result does not depend on the locale.
bool IsLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An answer that is not valid hex throws, and the whole drill stops with that error instead of
// using a garbled name.
std::string NameFromHex(const std::string& hex) {
    auto name = FromHex(hex);
    if (!name) throw RunError(kErrInvalidArgument, "unexpected answer from psql");
    return *name;
}

// Splits on LF, strips one trailing CR and drops empty lines, so "a\r\n\nb" gives {"a", "b"}; a
// last line without a newline is kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Removes a working file of the drill when the step that used it ends, however it ends.
struct RemoveWhenDone {
    std::string path;
    // Errors are swallowed through the error_code, because a destructor also runs while an
    // exception from the step is propagating.
    ~RemoveWhenDone() {
        std::error_code ec;
        fs::remove(platform::FsPath(path), ec);
    }
};

// The last lines a client program wrote on its standard error, for a reason.
std::string LastMessages(platform::Env& env, const std::string& file, size_t count = 3) {
    const std::vector<std::string> lines =
        Lines(platform::FromAnsi(ReadFileBytesOrEmpty(env, file)));
    std::string text;
    // The loop starts count lines from the end: with 5 lines and count 3 it starts at index 2 and
    // gives "l3 / l4 / l5"; with fewer lines it starts at 0.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        if (!text.empty()) text += " / ";
        text += lines[i];
    }
    return text;
}

// Every ordinary table outside the system schemas with its rows, counted by the server in one
// query: the first statement writes a UNION of one count per table, which psql's \gexec then
// runs. The names are quoted there (format %I, %L) and come back hex-encoded, so no table name
// can change a statement or the parsing of the answer. A database without tables gives no
// statement and no rows.
constexpr const char* kCountRowsScript =
    "SELECT string_agg(format('SELECT %L, count(*) FROM ONLY %I.%I', "
    "encode(convert_to(format('%I.%I', n.nspname, c.relname), 'UTF8'), 'hex'), "
    "n.nspname, c.relname), ' UNION ALL ') "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
    "AND n.nspname !~ '^pg_(toast|temp_)' "
    "AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass "
    "AND d.objid = c.oid AND d.deptype = 'e') \\gexec\n";

// One drill: the entry, the client programs and the scratch database.
class DrillRun {
  public:
    // All three arguments are kept as references and must outlive the DrillRun; DrillPostgres
    // meets this with a temporary that lives only until Run returns.
    DrillRun(const JobContext& ctx, const BackupRequest& entry, const std::string& prefix)
        : ctx_(ctx), entry_(entry), prefix_(prefix), outcome_(kTypePgsql, entry.name) {}

    BackupOutcome Run(const std::vector<RunRecord>& records);

  private:
    std::string Drill(const std::vector<RunRecord>& records);
    platform::ProcessSpec ClientLaunch(std::vector<std::string> argv) const;
    // Runs the program; throws RunError with its exit code and last messages when it fails.
    void RunClient(const platform::ProcessSpec& launch, const std::string& what) const;
    // psql with one statement against `database`; its standard output.
    std::string Psql(const std::string& sql, const std::string& database) const;
    // psql running `input` ({"-c", statement} or {"-f", script}) against `database`.
    std::string PsqlRun(std::vector<std::string> input, const std::string& database) const;
    RowCounts CountRows(const std::string& database) const;
    void DropLeftovers();
    void DropScratch(const std::string& name);

    // ctx_ must stay declared before folder_, whose initializer reads it.
    const JobContext& ctx_;
    const BackupRequest& entry_;
    const std::string& prefix_;
    BackupOutcome outcome_;
    // Empty until CREATE DATABASE has succeeded; while it is empty, Run has nothing to drop.
    std::string scratch_;
    std::string folder_ = AddBackslash(ctx_.env.ProgramFolder());
};

platform::ProcessSpec DrillRun::ClientLaunch(std::vector<std::string> argv) const {
    platform::ProcessSpec launch;
    launch.argv = std::move(argv);
    launch.workDir = ctx_.env.ProgramFolder();
    launch.stderrFile = folder_ + kDrillMessagesFile;
    PassPgPassword(launch, entry_.password);
    launch.setEnv["PGCONNECT_TIMEOUT"] = std::to_string(ctx_.params.pgConnectTimeoutSeconds);
    launch.setEnv["PGCLIENTENCODING"] = "UTF8";
    return launch;
}

// The entry's backup time limit applies to each client run, and UI messages are pumped while it
// waits. A time-out or stop request is reported before the exit code is looked at.
void DrillRun::RunClient(const platform::ProcessSpec& launch, const std::string& what) const {
    const SupervisedRun run = RunSupervised(ctx_.env, launch, ctx_.params.backupTimeLimitMs,
                                            [&] { ctx_.ui.PumpMessages(); });
    if (run.timedOut) throw RunError(kErrPathFileAccess, what + " stopped by the time limit");
    if (run.stopped) throw RunError(kErrPathFileAccess, what + " stopped on request");
    if (run.exitCode == 0) return;
    const std::string messages = LastMessages(ctx_.env, launch.stderrFile);
    throw RunError(kErrPathFileAccess, what + " exit code " + std::to_string(run.exitCode) +
                                           (messages.empty() ? "" : ": " + messages));
}

std::string DrillRun::Psql(const std::string& sql, const std::string& database) const {
    return PsqlRun({"-c", sql}, database);
}

// -X skips psqlrc, -A and -t give bare unaligned rows separated by "|", and ON_ERROR_STOP=1 makes
// the first failing statement a non-zero exit, which RunClient turns into an error. --no-password
// means a wrong password fails instead of prompting.
std::string DrillRun::PsqlRun(std::vector<std::string> input, const std::string& database) const {
    const std::string psql = PgProgramBeside(ctx_.params.pgDumpPath, "psql");
    std::vector<std::string> argv = {psql,
                                     "-X",
                                     "-q",
                                     "-A",
                                     "-t",
                                     "-v",
                                     "ON_ERROR_STOP=1",
                                     "-h",
                                     PgServerHost(ctx_.params),
                                     "-p",
                                     PgServerPort(ctx_.params),
                                     "-U",
                                     entry_.login,
                                     "--no-password"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.push_back("--dbname=" + PgDbNameArg(database));
    platform::ProcessSpec launch = ClientLaunch(std::move(argv));
    launch.stdoutFile = folder_ + "pg_drill.out";
    // The removal runs after the return value has been read from the file, because locals are
    // destroyed only after the return expression is evaluated.
    const RemoveWhenDone removeAfter{launch.stdoutFile};
    RunClient(launch, "psql");
    return ReadFileBytesOrEmpty(ctx_.env, launch.stdoutFile);
}

RowCounts DrillRun::CountRows(const std::string& database) const {
    RowCounts counts;
    const std::string script = folder_ + "pg_drill.sql";
    // Mode 0600 and a fresh write each time, so psql always runs exactly this script.
    WriteFileAtomically(ctx_.env, script, kCountRowsScript, 0600);
    const RemoveWhenDone removeAfter{script};
    // Each line is "<hex name>|<count>"; a line without "|" or with anything but digits after it
    // throws. The hex part holds no "|", so the first bar is the separator.
    for (const std::string& line : Lines(PsqlRun({"-f", script}, database))) {
        const size_t bar = line.find('|');
        const std::string number = bar == std::string::npos ? "" : line.substr(bar + 1);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            throw RunError(kErrInvalidArgument, "unexpected answer from psql: " + line);
        counts[NameFromHex(line.substr(0, bar))] = std::stoull(number);
    }
    return counts;
}

// Connects to the entry's own database, since PostgreSQL cannot drop the database a session is
// connected to. The prefix check means a name not beginning with prefix_ is silently skipped.
void DrillRun::DropScratch(const std::string& name) {
    // Only ever a database of the drill's own prefix.
    if (name.rfind(prefix_, 0) != 0) return;
    Psql("DROP DATABASE IF EXISTS " + QuotePgIdent(name), entry_.name);
    ctx_.log.WriteLog("DROP DATABASE " + QuotePgIdent(name));
}

// Selects every database whose name starts with the prefix; coalesce makes a database without a
// comment give an empty hex part, so each line still holds a "|". prefix_.size() counts bytes
// while left() counts characters; they agree because Drill validates the prefix as ASCII first.
void DrillRun::DropLeftovers() {
    // Names and comments come back hex-encoded: no name can change the parsing of the answer.
    const std::string sql =
        "SELECT encode(convert_to(datname::text, 'UTF8'), 'hex') || '|' || "
        "encode(convert_to(coalesce(shobj_description(oid, 'pg_database'), ''), 'UTF8'), 'hex') "
        "FROM pg_database WHERE left(datname::text, " +
        std::to_string(prefix_.size()) + ") = " + QuotePgLiteral(prefix_);
    const std::string mark = DrillScratchMark(ctx_.env.ProgramFolder());
    for (const std::string& line : Lines(Psql(sql, entry_.name))) {
        const size_t bar = line.find('|');
        if (bar == std::string::npos) throw RunError(kErrInvalidArgument, "unexpected answer");
        const std::string name = NameFromHex(line.substr(0, bar));
        // Only what a drill of this folder made and could not drop itself (it was stopped).
        if (NameFromHex(line.substr(bar + 1)) != mark) continue;
        // One that cannot be dropped (another role's, in use) does not stop this drill.
        if (TrapErrors(kDrillErrLabel, ErrorReport::Quiet, [&] { DropScratch(name); })) {
            ctx_.log.WriteFGLog(kKindDbBackup, kTypePgsql, entry_.name,
                                kMsgDrillLeftoverDropped + name);
        }
    }
}

// Returns the failure reason, empty for a clean drill. Each early return happens before any
// database is created.
std::string DrillRun::Drill(const std::vector<RunRecord>& records) {
    if (!ValidDrillPrefix(prefix_))
        return "DrillPrefix \"" + prefix_ +
               "\" is not usable: it must begin with a letter or \"_\" and hold only letters, "
               "digits and \"_\" (at most " +
               std::to_string(kDrillPrefixMax) + ")";
    if (TrimText(entry_.login).empty()) return "no login";
    const std::optional<RunRecord> dump = NewestVerifiedDump(records, entry_.name);
    if (!dump) return "no verified dump";
    // Set before the digest check, so a failed check still names the dump in the outcome.
    outcome_.file = dump->file;
    if (std::string problem = CheckDumpDigest(ctx_.env, *dump); !problem.empty()) return problem;
    std::error_code ec;
    outcome_.size = fs::file_size(platform::FsPath(dump->file), ec);

    DropLeftovers();
    // The random part keeps two drills of the same entry from choosing the same name.
    const std::string scratch = DrillDatabaseName(prefix_, entry_.name, DrillUniquePart());
    // template0: the restore brings everything, nothing of a customised template1 may clash.
    Psql("CREATE DATABASE " + QuotePgIdent(scratch) + " TEMPLATE template0", entry_.name);
    // Assigned only after CREATE succeeded, so a failed CREATE never drops another database.
    // Because it is set before COMMENT, a failed COMMENT still leads to the drop.
    scratch_ = scratch;  // made by this drill: dropped at its end whatever happens
    Psql("COMMENT ON DATABASE " + QuotePgIdent(scratch_) + " IS " +
             QuotePgLiteral(DrillScratchMark(ctx_.env.ProgramFolder())),
         entry_.name);

    // Objects are owned by the drill's role and keep no grants: the roles of the source need
    // not exist, and the counts do not depend on them.
    std::vector<std::string> restore = {RestoreProgramPath(ctx_.params.pgDumpPath),
                                        "-h",
                                        PgServerHost(ctx_.params),
                                        "-p",
                                        PgServerPort(ctx_.params),
                                        "-U",
                                        entry_.login,
                                        "--no-password",
                                        "--no-owner",
                                        "--no-privileges",
                                        "--exit-on-error"};
    // Parallel jobs are added only when RestoreJobsFor allows them for this archive; otherwise the
    // list is empty.
    for (std::string& jobs : RestoreJobsArgv(RestoreJobsFor(ctx_.params, dump->file)))
        restore.push_back(std::move(jobs));
    restore.push_back("--dbname=" + PgDbNameArg(scratch_));
    restore.push_back(dump->file);
    RunClient(ClientLaunch(std::move(restore)), "pg_restore");

    const RowCounts restored = CountRows(scratch_);
    const RowCounts source = CountRows(entry_.name);
    std::set<std::string> leftOut;
    // A head-office database's dump leaves the branch tables out, so their absence from the
    // restore is expected.
    if (ExcludesBranchData(entry_.name, ctx_.params.skipBranchData))
        leftOut.insert(kBranchDataTables.begin(), kBranchDataTables.end());
    return CompareRowCounts(source, restored, leftOut);
}

// Any exception from Drill becomes the reason after a quiet error-log entry. A failed drop becomes
// the reason only when the drill itself found nothing wrong.
BackupOutcome DrillRun::Run(const std::vector<RunRecord>& records) {
    std::string reason;
    try {
        reason = Drill(records);
    } catch (const std::exception& e) {
        const RunError error = ToRunError(e);
        ErrLogQuiet(kDrillErrLabel + std::string(":") + entry_.name, error);
        reason = error.Description();
    }
    if (!scratch_.empty()) {
        const bool dropped = TrapErrors(kDrillErrLabel + std::string(":") + entry_.name,
                                        ErrorReport::Quiet, [&] { DropScratch(scratch_); });
        if (!dropped && reason.empty()) reason = "scratch database " + scratch_ + " not dropped";
    }
    return EndDrill(ctx_, std::move(outcome_), reason);
}

}  // namespace

// Includes the computer name and the folder, so drills of two folders or two machines sharing a
// server never take each other's databases for leftovers.
std::string DrillScratchMark(const std::string& programFolder) {
    return "vorlund restore drill scratch database of " + platform::ComputerName() + ":" +
           programFolder;
}

// "vorlund_drill_" passes; "1x" fails at the first character, and "a-b" fails in the loop.
bool ValidDrillPrefix(const std::string& prefix) {
    if (prefix.empty() || prefix.size() > kDrillPrefixMax) return false;
    if (!IsLetter(prefix[0]) && prefix[0] != '_') return false;
    for (char c : prefix) {
        if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

// Example: prefix "vorlund_drill_" (14 bytes) and unique "abc123" give fixed = 14 + 1 + 6 = 21, so
// the middle keeps at most 42 bytes, and "Shop-A" gives "vorlund_drill_shop_a_abc123". Each byte
// of a non-ASCII character becomes its own "_".
std::string DrillDatabaseName(const std::string& prefix, const std::string& entryName,
                              const std::string& unique) {
    std::string middle;
    for (unsigned char c : entryName) {
        const char lower = static_cast<char>(std::tolower(c));
        middle += c < 0x80 && (IsLowerAlnum(lower) || lower == '_') ? lower : '_';
    }
    const size_t fixed = prefix.size() + 1 + unique.size();
    // With a prefix of at most kDrillPrefixMax and a six-character unique part, fixed is at most
    // 47, so this branch needs longer inputs than the drill passes.
    if (fixed >= kPgMaxIdentifier) return (prefix + "_" + unique).substr(0, kPgMaxIdentifier);
    middle = middle.substr(0, kPgMaxIdentifier - fixed);
    return prefix + middle + "_" + unique;
}

std::string DrillUniquePart() {
    // 36 characters, matching the inclusive range 0 to 35 of the distribution.
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 35);
    std::string part;
    for (int i = 0; i < 6; ++i) part += kChars[pick(device)];
    return part;
}

std::string QuotePgIdent(const std::string& name) { return Enclosed(name, '"', '"'); }

std::string QuotePgLiteral(const std::string& text) { return Enclosed(text, '\'', '\''); }

// The walk goes from the back, so "newest" means the last matching record in the vector. A drill's
// own records carry "drill" and never match "verified".
std::optional<RunRecord> NewestVerifiedDump(const std::vector<RunRecord>& records,
                                            const std::string& name, const std::string& type) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->type != type || it->name != name || it->verification != "verified") continue;
        if (it->file.empty() || !FileExists(it->file)) continue;
        return *it;
    }
    return std::nullopt;
}

// The manifest is read from the dump's own folder and searched by bare file name. The digest
// stored in the run record is compared only when the record has one.
std::string CheckDumpDigest(platform::Env& env, const RunRecord& dump) {
    const fs::path file = platform::FsPath(dump.file);
    const auto entry =
        FindManifestEntry(ReadManifest(env, platform::PathString(file.parent_path())),
                          platform::PathString(file.filename()));
    if (!entry) return dump.file + ": no entry in " + kManifestFile;
    const std::string digest = Sha256File(dump.file);
    if (digest != entry->sha256)
        return dump.file + ": SHA-256 differs from " + kManifestFile +
               " (changed after the backup)";
    if (!dump.sha256.empty() && digest != dump.sha256)
        return dump.file + ": SHA-256 differs from the one its backup recorded";
    return {};
}

// Example: source {public.a: 3, public.b: 5}, restored {public.a: 2} and leftOut {"b"} give
// "public.a: source 3, restored 2". A left-out table that was restored with other counts is still
// reported.
std::string CompareRowCounts(const RowCounts& source, const RowCounts& restored,
                             const std::set<std::string>& leftOut, size_t limit) {
    auto leftOutOnPurpose = [&](const std::string& table) {
        const size_t dot = table.rfind('.');
        return leftOut.count(dot == std::string::npos ? table : table.substr(dot + 1)) > 0;
    };
    std::vector<std::string> diffs;
    for (const auto& [table, rows] : source) {
        const auto there = restored.find(table);
        if (there == restored.end()) {
            if (!leftOutOnPurpose(table))
                diffs.push_back(table + ": source " + std::to_string(rows) + ", restored missing");
        } else if (there->second != rows) {
            diffs.push_back(table + ": source " + std::to_string(rows) + ", restored " +
                            std::to_string(there->second));
        }
    }
    // Tables found only in the restored database are reported as well, so extra contents also fail
    // the drill.
    for (const auto& [table, rows] : restored) {
        if (!source.count(table))
            diffs.push_back(table + ": source missing, restored " + std::to_string(rows));
    }
    std::string reason;
    for (size_t i = 0; i < diffs.size() && i < limit; ++i) {
        if (!reason.empty()) reason += "; ";
        reason += diffs[i];
    }
    // Example: seven differences with limit 5 list five, then "; … and 2 more".
    if (diffs.size() > limit) reason += "; … and " + std::to_string(diffs.size() - limit) + " more";
    return reason;
}

BackupOutcome DrillPostgres(const JobContext& ctx, const BackupRequest& entry,
                            const std::vector<RunRecord>& records, const std::string& prefix) {
    return DrillRun(ctx, entry, prefix).Run(records);
}

BackupOutcome EndDrill(const JobContext& ctx, BackupOutcome outcome, const std::string& reason) {
    // True for Done and Failed alike: the drill ran to its end even when it found a problem.
    outcome.engineResult = true;
    if (reason.empty()) {
        outcome.result = BackupResult::Done;
        ctx.log.WriteFGLog(kKindDbBackup, outcome.type, outcome.name, kMsgDrillDone);
    } else {
        outcome.result = BackupResult::Failed;
        outcome.reason = reason;
        ctx.log.WriteFGLog(kKindDbBackup, outcome.type, outcome.name, kMsgDrillFailed + reason);
    }
    return outcome;
}

RunRecord RecordOfDrill(const BackupOutcome& outcome, const LocalTime& start,
                        const LocalTime& end) {
    RunRecord r = RecordOfOutcomeFields(outcome, start, end);
    // The "drill" word keeps NewestVerifiedDump from ever choosing a drill's record as a dump to
    // restore.
    r.verification = kDrillVerification;
    r.reason = outcome.reason;
    return r;
}

}  // namespace vorlund
