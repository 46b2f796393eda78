#include "backup/run_record.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "backup/manifest.h"
#include "backup/promote.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "util/json_text.h"
#include "util/path_lock.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {

using Json = nlohmann::ordered_json;

// The value of a text field: a text as it is, a number as its digits, anything else empty.
std::string TextField(const nlohmann::json& record, const std::string& key) {
    const auto it = record.find(key);
    if (it == record.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
    return "";
}

// The value of a size field: a whole number that fits, else 0.
std::uintmax_t SizeField(const nlohmann::json& record, const std::string& key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}
}  // namespace

std::string RunRecordLine(const RunRecord& r) {
    // One flat object whose keys keep the order below: a person reading the file sees the
    // same columns in every line.
    Json line = {{"start", r.start},  {"end", r.end},       {"type", r.type},
                 {"name", r.name},    {"result", r.result}, {"file", r.file},
                 {"size", r.size},    {"sha256", r.sha256}, {"verification", r.verification},
                 {"reason", r.reason}};
    for (size_t i = 0; i < r.offsite.size(); ++i) {
        const std::string n = "offsite_" + std::to_string(i + 1) + "_";
        line[n + "url"] = r.offsite[i].url;
        line[n + "size"] = r.offsite[i].size;
        line[n + "sha256"] = r.offsite[i].sha256;
        line[n + "result"] = r.offsite[i].verified ? "verified" : "failed";
    }
    return JsonLine(line);
}

bool ParseRunRecordLine(const std::string& line, RunRecord& r) {
    const nlohmann::json f = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // A record is one flat object of texts and numbers.
    if (!f.is_object()) return false;
    for (const auto& item : f.items())
        if (!item.value().is_string() && !item.value().is_number()) return false;
    if (!f.contains("type") || !f.contains("name") || !f.contains("result")) return false;
    r = RunRecord{};
    r.start = TextField(f, "start");
    r.end = TextField(f, "end");
    r.type = TextField(f, "type");
    r.name = TextField(f, "name");
    r.result = TextField(f, "result");
    r.file = TextField(f, "file");
    r.size = SizeField(f, "size");
    r.sha256 = TextField(f, "sha256");
    r.verification = TextField(f, "verification");
    r.reason = TextField(f, "reason");
    for (size_t i = 1; f.contains("offsite_" + std::to_string(i) + "_url"); ++i) {
        const std::string n = "offsite_" + std::to_string(i) + "_";
        OffsiteCopy copy;
        copy.url = TextField(f, n + "url");
        copy.size = SizeField(f, n + "size");
        copy.sha256 = TextField(f, n + "sha256");
        copy.verified = TextField(f, n + "result") == "verified";
        r.offsite.push_back(copy);
    }
    return true;
}

std::string RunRecordTime(const LocalTime& t) { return FormatTime(t, "YYYY-MM-DDTHH:NN:SS"); }

RunRecord RecordOfOutcomeFields(const BackupOutcome& outcome, const LocalTime& start,
                                const LocalTime& end) {
    RunRecord r;
    r.start = RunRecordTime(start);
    r.end = RunRecordTime(end);
    r.type = outcome.type;
    r.name = outcome.name;
    r.result = ResultWord(outcome.result);
    r.file = outcome.file;
    r.size = outcome.size;
    r.offsite = outcome.offsiteCopies;
    return r;
}

RunRecord RecordOfOutcome(platform::Env& env, const BackupOutcome& outcome, const LocalTime& start,
                          const LocalTime& end) {
    RunRecord r = RecordOfOutcomeFields(outcome, start, end);
    r.verification = outcome.Done() ? "verified" : "not verified";
    if (!outcome.Done()) r.reason = outcome.reason;
    if (outcome.Done() && !outcome.sha256.empty()) {
        // The digest the promotion took of the file it put in place.
        r.sha256 = outcome.sha256;
    } else if (outcome.Done() && !outcome.file.empty()) {
        try {
            // The promotion has put the file's hash into its folder's manifest; the file is
            // read again only when that entry is missing.
            const fs::path file = platform::FsPath(outcome.file);
            const auto entry =
                FindManifestEntry(ReadManifest(env, platform::PathString(file.parent_path())),
                                  platform::PathString(file.filename()));
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(file, ec);
            if (entry && !ec) {
                r.sha256 = entry->sha256;
                r.size = size;
            } else {
                const FileDigest digest = DigestOf(outcome.file);
                r.sha256 = digest.sha256;
                r.size = digest.size;
            }
        } catch (const std::exception&) {
            // The record still says what the run did; the digest is left blank.
        }
    }
    return r;
}

bool RunRecordedSince(const std::vector<RunRecord>& records, const std::string& since) {
    // The fixed-width times sort as text.
    for (const auto& r : records) {
        // A restore drill is no backup run.
        if (r.verification == "drill") continue;
        if (!r.start.empty() && r.start >= since) return true;
    }
    return false;
}

std::string RunRecordPath(const std::string& programFolder) {
    return platform::PathString(platform::FsPath(programFolder) / kRunRecordFile);
}

namespace {
constexpr std::size_t kReadPiece = 64 * 1024;
// A cut last line longer than this is no record and is dropped unread.
constexpr std::size_t kLongestRecordLine = 64 * 1024;

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::FsPath(path), ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "size of " + path);
    return size;
}

std::string ReadPart(platform::Env& env, const std::string& path, std::uintmax_t offset,
                     std::size_t length) {
    std::string bytes;
    const platform::FileStatus r = env.ReadFilePart(path, offset, length, bytes);
    if (!r) throw RunErrorFromCode(r.error, std::string(r.step) + " " + path);
    return bytes;
}

// Calls `take(line, whole)` for every line in the last `tailBytes` of the file, oldest first,
// reading a piece at a time so that a file of any size costs one piece of memory; a line that
// the start of the tail cuts is skipped, and the last line is not `whole` when no line end
// follows it (a write cut short).
void ForEachLineOfTail(platform::Env& env, const std::string& path, std::uintmax_t tailBytes,
                       const std::function<void(const std::string&, bool)>& take) {
    const std::uintmax_t size = SizeOf(path);
    const std::uintmax_t start = size > tailBytes ? size - tailBytes : 0;
    // From the byte before the tail: the first line counts only when a line end precedes it.
    std::uintmax_t offset = start > 0 ? start - 1 : 0;
    bool skipping = start > 0;
    std::string line;
    while (offset < size) {
        const std::string piece = ReadPart(env, path, offset, kReadPiece);
        if (piece.empty()) break;
        offset += piece.size();
        for (size_t at = 0; at < piece.size();) {
            const size_t end = piece.find('\n', at);
            if (end == std::string::npos) {
                if (!skipping) line.append(piece, at, std::string::npos);
                break;
            }
            if (!skipping) {
                line.append(piece, at, end - at);
                take(line, true);
            }
            skipping = false;
            line.clear();
            at = end + 1;
        }
    }
    if (!skipping && !line.empty()) take(line, false);
}

// Where the last line of a file that does not end in a line end begins (the file's size when it
// does end in one).
std::uintmax_t StartOfCutLine(platform::Env& env, const std::string& path, std::uintmax_t size) {
    std::uintmax_t end = size;
    while (end > 0) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uintmax_t>(end, kReadPiece));
        const std::string piece = ReadPart(env, path, end - length, length);
        if (end == size && !piece.empty() && piece.back() == '\n') return size;
        const size_t brk = piece.rfind('\n');
        if (brk != std::string::npos) return end - length + brk + 1;
        end -= length;
    }
    return 0;
}

// A last line without its line end (a crash or a full disk cut the write short) would swallow
// the next record. A whole record is completed with its line end; anything else is dropped,
// and the loss goes to the error log.
void MendCutLastLine(platform::Env& env, const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(platform::FsPath(path), ec))) return;
    const std::uintmax_t size = SizeOf(path);
    const std::uintmax_t cut = StartOfCutLine(env, path, size);
    if (cut == size) return;
    const std::uintmax_t length = size - cut;
    RunRecord whole;
    if (length <= kLongestRecordLine &&
        ParseRunRecordLine(ReadPart(env, path, cut, static_cast<std::size_t>(length)), whole)) {
        WriteBytesToFile(env, path, "\n", platform::FileOpen::AppendNoFollow, 0600);
        return;
    }
    if (const std::error_code err = env.TruncateFile(path, cut))
        throw RunErrorFromCode(err, "cut the unfinished last line of " + path);
    ErrLogQuiet("RunRecord", RunError(kErrPathFileAccess,
                                      "the last line of " + path + " was never finished (" +
                                          std::to_string(length) + " bytes); it was dropped"));
}
}  // namespace

void AppendRunRecord(platform::Env& env, const std::string& path, const RunRecord& record) {
    // Entries backing up at the same time read and append here: a reader never meets half a
    // line, and a mend never cuts a line another thread is writing.
    const auto lock = LockPath(path);
    MendCutLastLine(env, path);
    // A link planted at the record's name is refused, never followed.
    WriteBytesToFile(env, path, RunRecordLine(record) + "\n", platform::FileOpen::AppendNoFollow,
                     0600);
}

std::vector<RunRecord> ReadRunRecords(platform::Env& env, const std::string& path) {
    std::vector<RunRecord> records;
    const auto lock = LockPath(path);
    std::error_code ec;
    if (!fs::exists(platform::FsPath(path), ec)) return records;
    // The newest records within the size the file is trimmed to at start-up: a file that grew
    // far past it (trimming failed) costs no more memory than a trimmed one.
    ForEachLineOfTail(env, path, kRunRecordLimitBytes, [&](const std::string& line, bool) {
        RunRecord record;
        if (ParseRunRecordLine(line, record)) records.push_back(std::move(record));
    });
    return records;
}

void TrimRunRecords(platform::Env& env, const std::string& path, std::uintmax_t limitBytes) {
    const auto lock = LockPath(path);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(platform::FsPath(path), ec);
    if (ec || size <= limitBytes) return;
    // The newest whole lines that fit in half the limit, read from the end of the file.
    std::string kept;
    ForEachLineOfTail(env, path, limitBytes / 2, [&](const std::string& line, bool whole) {
        kept += line;
        if (whole) kept += '\n';
    });
    std::string temp;
    const platform::FileStatus w = env.ReplaceFile(path, kept, 0600, temp);
    if (!w) throw RunErrorFromCode(w.error, std::string(w.step) + " " + path);
}

}  // namespace vorlund
