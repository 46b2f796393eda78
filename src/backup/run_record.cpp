#include "backup/run_record.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "backup/manifest.h"
#include "backup/promote.h"
#include "platform/platform.h"
#include "util/hex_text.h"
#include "util/json_text.h"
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

void AppendRunRecord(const std::string& path, const RunRecord& record) {
    // A link planted at the record's name is refused, never followed.
    WriteBytesToFile(path, RunRecordLine(record) + "\n", platform::FileOpen::AppendNoFollow, 0600);
}

std::vector<RunRecord> ReadRunRecords(const std::string& path) {
    std::vector<RunRecord> records;
    for (const std::string& line : ReadLinesIfExists(path)) {
        RunRecord record;
        if (ParseRunRecordLine(line, record)) records.push_back(record);
    }
    return records;
}

void TrimRunRecords(const std::string& path, std::uintmax_t limitBytes) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size <= limitBytes) return;
    std::string bytes;
    const platform::FileResult r = platform::ReadFile(path, bytes);
    if (!r) throw RunErrorFromErrno(r.error, std::string(r.step) + " " + path);
    // Whole lines only, counted back from the end until half the limit is reached.
    size_t keepFrom = bytes.size();
    const size_t budget = static_cast<size_t>(limitBytes / 2);
    while (keepFrom > 0) {
        const size_t lineEnd = keepFrom - 1;  // the '\n' ending the line before
        const size_t prev = lineEnd == 0 ? std::string::npos : bytes.rfind('\n', lineEnd - 1);
        const size_t start = prev == std::string::npos ? 0 : prev + 1;
        if (bytes.size() - start > budget) break;
        keepFrom = start;
    }
    std::string temp;
    const platform::FileResult w = platform::ReplaceFile(path, bytes.substr(keepFrom), 0600, temp);
    if (!w) throw RunErrorFromErrno(w.error, std::string(w.step) + " " + path);
}

}  // namespace vorlund
