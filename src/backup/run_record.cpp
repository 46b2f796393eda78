#include "backup/run_record.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>

#include "backup/manifest.h"
#include "backup/promote.h"
#include "platform/platform.h"
#include "shell/error_log.h"
#include "util/hex_text.h"
#include "util/json_text.h"
#include "util/path_lock.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {

// A reader of the flat objects RunRecordLine writes: string and whole-number values.
class FlatObjectReader {
  public:
    explicit FlatObjectReader(const std::string& text) : s_(text) {}

    bool Read(std::map<std::string, std::string>& fields) {
        Space();
        if (!Take('{')) return false;
        Space();
        if (Take('}')) return End();
        while (true) {
            std::string key, value;
            Space();
            if (!String(key)) return false;
            Space();
            if (!Take(':')) return false;
            Space();
            if (Peek() == '"') {
                if (!String(value)) return false;
            } else if (!Number(value)) {
                return false;
            }
            fields[key] = value;
            Space();
            if (Take('}')) return End();
            if (!Take(',')) return false;
        }
    }

  private:
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool End() {
        Space();
        return i_ == s_.size();
    }
    bool Hex4(unsigned& v) {
        if (i_ + 4 > s_.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = HexDigitValue(s_[i_++]);
            if (digit < 0) return false;
            v = (v << 4) | static_cast<unsigned>(digit);
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.compare(i_, 2, "\\u") == 0) {
                        i_ += 2;
                        unsigned low = 0;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    AppendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool Number(std::string& out) {
        const size_t from = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        out = s_.substr(from, i_ - from);
        return !out.empty();
    }

    const std::string& s_;
    size_t i_ = 0;
};
}  // namespace

std::string RunRecordLine(const RunRecord& r) {
    std::string line = "{";
    const auto field = [&](const char* key, const std::string& value) {
        if (line.size() > 1) line += ',';
        line += JsonString(key) + ':' + JsonString(value);
    };
    field("start", r.start);
    field("end", r.end);
    field("type", r.type);
    field("name", r.name);
    field("result", r.result);
    field("file", r.file);
    line += ",\"size\":" + std::to_string(r.size);
    field("sha256", r.sha256);
    field("verification", r.verification);
    field("reason", r.reason);
    for (size_t i = 0; i < r.offsite.size(); ++i) {
        const std::string n = "offsite_" + std::to_string(i + 1) + "_";
        field((n + "url").c_str(), r.offsite[i].url);
        line += "," + JsonString(n + "size") + ":" + std::to_string(r.offsite[i].size);
        field((n + "sha256").c_str(), r.offsite[i].sha256);
        field((n + "result").c_str(), r.offsite[i].verified ? "verified" : "failed");
    }
    return line + "}";
}

bool ParseRunRecordLine(const std::string& line, RunRecord& r) {
    std::map<std::string, std::string> f;
    if (!FlatObjectReader(line).Read(f)) return false;
    if (!f.count("type") || !f.count("name") || !f.count("result")) return false;
    r = RunRecord{};
    r.start = f["start"];
    r.end = f["end"];
    r.type = f["type"];
    r.name = f["name"];
    r.result = f["result"];
    r.file = f["file"];
    const std::string& size = f["size"];
    r.size = size.empty() || size.size() > 19 ? 0 : std::stoull(size);
    r.sha256 = f["sha256"];
    r.verification = f["verification"];
    r.reason = f["reason"];
    for (size_t i = 1; f.count("offsite_" + std::to_string(i) + "_url"); ++i) {
        const std::string n = "offsite_" + std::to_string(i) + "_";
        OffsiteCopy copy;
        copy.url = f[n + "url"];
        const std::string& bytes = f[n + "size"];
        copy.size = bytes.empty() || bytes.size() > 19 ? 0 : std::stoull(bytes);
        copy.sha256 = f[n + "sha256"];
        copy.verified = f[n + "result"] == "verified";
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

RunRecord RecordOfOutcome(const BackupOutcome& outcome, const LocalTime& start,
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
            const fs::path file(outcome.file);
            const auto entry =
                FindManifestEntry(ReadManifest(file.parent_path().string()), file.filename());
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
    return (fs::path(programFolder) / kRunRecordFile).string();
}

namespace {
constexpr std::size_t kReadPiece = 64 * 1024;
// A cut last line longer than this is no record and is dropped unread.
constexpr std::size_t kLongestRecordLine = 64 * 1024;

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw RunErrorFromErrno(ec.value(), "size of " + path);
    return size;
}

std::string ReadPart(const std::string& path, std::uintmax_t offset, std::size_t length) {
    std::string bytes;
    const platform::FileResult r = platform::ReadFilePart(path, offset, length, bytes);
    if (!r) throw RunErrorFromErrno(r.error, std::string(r.step) + " " + path);
    return bytes;
}

// Calls `take(line, whole)` for every line in the last `tailBytes` of the file, oldest first,
// reading a piece at a time so that a file of any size costs one piece of memory; a line that
// the start of the tail cuts is skipped, and the last line is not `whole` when no line end
// follows it (a write cut short).
void ForEachLineOfTail(const std::string& path, std::uintmax_t tailBytes,
                       const std::function<void(const std::string&, bool)>& take) {
    const std::uintmax_t size = SizeOf(path);
    const std::uintmax_t start = size > tailBytes ? size - tailBytes : 0;
    // From the byte before the tail: the first line counts only when a line end precedes it.
    std::uintmax_t offset = start > 0 ? start - 1 : 0;
    bool skipping = start > 0;
    std::string line;
    while (offset < size) {
        const std::string piece = ReadPart(path, offset, kReadPiece);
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
std::uintmax_t StartOfCutLine(const std::string& path, std::uintmax_t size) {
    std::uintmax_t end = size;
    while (end > 0) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uintmax_t>(end, kReadPiece));
        const std::string piece = ReadPart(path, end - length, length);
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
void MendCutLastLine(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    const std::uintmax_t size = SizeOf(path);
    const std::uintmax_t cut = StartOfCutLine(path, size);
    if (cut == size) return;
    const std::uintmax_t length = size - cut;
    RunRecord whole;
    if (length <= kLongestRecordLine &&
        ParseRunRecordLine(ReadPart(path, cut, static_cast<std::size_t>(length)), whole)) {
        WriteBytesToFile(path, "\n", platform::FileOpen::AppendNoFollow, 0600);
        return;
    }
    if (const int err = platform::TruncateFile(path, cut))
        throw RunErrorFromErrno(err, "cut the unfinished last line of " + path);
    ErrLogQuiet("RunRecord", RunError(kErrPathFileAccess,
                                      "the last line of " + path + " was never finished (" +
                                          std::to_string(length) + " bytes); it was dropped"));
}
}  // namespace

void AppendRunRecord(const std::string& path, const RunRecord& record) {
    // Entries backing up at the same time read and append here: a reader never meets half a
    // line, and a mend never cuts a line another thread is writing.
    const auto lock = LockPath(path);
    MendCutLastLine(path);
    // A link planted at the record's name is refused, never followed.
    WriteBytesToFile(path, RunRecordLine(record) + "\n", platform::FileOpen::AppendNoFollow, 0600);
}

std::vector<RunRecord> ReadRunRecords(const std::string& path) {
    std::vector<RunRecord> records;
    const auto lock = LockPath(path);
    std::error_code ec;
    if (!fs::exists(path, ec)) return records;
    // The newest records within the size the file is trimmed to at start-up: a file that grew
    // far past it (trimming failed) costs no more memory than a trimmed one.
    ForEachLineOfTail(path, kRunRecordLimitBytes, [&](const std::string& line, bool) {
        RunRecord record;
        if (ParseRunRecordLine(line, record)) records.push_back(std::move(record));
    });
    return records;
}

void TrimRunRecords(const std::string& path, std::uintmax_t limitBytes) {
    const auto lock = LockPath(path);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size <= limitBytes) return;
    // The newest whole lines that fit in half the limit, read from the end of the file.
    std::string kept;
    ForEachLineOfTail(path, limitBytes / 2, [&](const std::string& line, bool whole) {
        kept += line;
        if (whole) kept += '\n';
    });
    std::string temp;
    const platform::FileResult w = platform::ReplaceFile(path, kept, 0600, temp);
    if (!w) throw RunErrorFromErrno(w.error, std::string(w.step) + " " + path);
}

}  // namespace vorlund
