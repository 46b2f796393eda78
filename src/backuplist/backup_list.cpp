#include "backuplist/backup_list.h"

#include <functional>
#include <optional>

#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "util/hex_text.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {

std::vector<std::pair<std::string, std::string>> BackupList::Keys() const {
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(entries_.size());
    for (const auto& e : entries_) keys.emplace_back(e.type, e.name);
    return keys;
}

void BackupList::Append(BackupEntry entry) {
    entries_.push_back(std::move(entry));
    if (onChanged) onChanged();
}

void BackupList::RemoveAt(size_t index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<long>(index));
    for (auto& line : unreadable_) {
        if (line.entriesBefore > index) --line.entriesBefore;
    }
    if (onChanged) onChanged();
}

void BackupList::Clear() {
    entries_.clear();
    unreadable_.clear();
    fileUnreadable_.clear();
    if (onChanged) onChanged();
}

std::string BackupListPath(const std::string& programFolder) {
    return AddBackslash(programFolder, std::string(1, platform::kPathSeparator)) +
           kBackupListFileName;
}

namespace {
std::string QuoteField(const std::string& field) {
    bool needs = field.find_first_of(",\"\r\n") != std::string::npos ||
                 (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    return needs ? Enclosed(field, '"', '"') : field;
}

std::string PasswordBytes(const std::string& field) {
    auto bytes = FromHex(field);
    if (!bytes) throw RunError(kErrInvalidArgument, "bad password field in list");
    return *bytes;
}

struct Record {
    std::vector<std::string> fields;
    size_t firstLine = 0;
    std::string bytes;  // the record as it stands in the file, line end included
};

// The end of the physical line that starts at `at` (past its CR LF, LF or CR).
size_t LineEnd(const std::string& text, size_t at) {
    const size_t brk = text.find_first_of("\r\n", at);
    if (brk == std::string::npos) return text.size();
    return text.compare(brk, 2, "\r\n") == 0 ? brk + 2 : brk + 1;
}

// Reads one record from `at`: fields separated by commas, a field either bare or enclosed in
// double quotes from its first character (inner quotes doubled; only such a field may hold a
// line break), a closing quote followed by a comma or the line's end. Returns the end of the
// record, or npos when the text from `at` is no such record (a quote inside a bare field, text
// after a closing quote, a quote never closed).
size_t ReadRecord(const std::string& text, size_t at, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    size_t i = at;
    while (true) {
        if (i < text.size() && text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) return std::string::npos;
                if (text[i] != '"') {
                    field += text[i];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                return std::string::npos;
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') return std::string::npos;
                field += text[i++];
            }
        }
        fields.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        return LineEnd(text, i);
    }
}

size_t LinesIn(const std::string& text, size_t from, size_t to) {
    size_t lines = 0;
    for (size_t i = from; i < to; i = LineEnd(text, i)) ++lines;
    return lines;
}

// Splits the file's text into records. A record that cannot be read costs its first line only:
// that line becomes a record of its own (which no entry takes), and reading goes on at the next
// line, so a stray quote never swallows the entries after it.
std::vector<Record> ParseRecords(const std::string& text,
                                 const std::function<bool(const Record&)>& readable) {
    std::vector<Record> records;
    size_t line = 1;
    for (size_t at = 0; at < text.size();) {
        Record record;
        record.firstLine = line;
        size_t end = ReadRecord(text, at, record.fields);
        record.bytes = text.substr(at, end == std::string::npos ? 0 : end - at);
        if (end == std::string::npos || !readable(record)) {
            end = LineEnd(text, at);
            record.fields.clear();
            record.bytes = text.substr(at, end - at);
        }
        line += LinesIn(text, at, end);
        // A blank line is no record.
        if (record.bytes.find_first_not_of("\r\n") != std::string::npos)
            records.push_back(std::move(record));
        at = end;
    }
    return records;
}

// The entry a record holds; nullopt when it cannot be one (wrong number of fields, no type or
// no name, a password field that is no hexadecimal byte string). A type this build has no
// engine for still loads: the daily run reports it.
std::optional<BackupEntry> EntryOf(const Record& record) {
    if (record.fields.size() < 2 || record.fields.size() > 4) return std::nullopt;
    std::vector<std::string> f = record.fields;
    f.resize(4);
    try {
        BackupEntry e{platform::FromAnsi(f[0]), platform::FromAnsi(f[1]), platform::FromAnsi(f[2]),
                      PasswordBytes(f[3])};
        if (TrimText(e.type).empty() || TrimText(e.name).empty()) return std::nullopt;
        return e;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

std::string SerialiseBackupList(const BackupList& list) {
    std::string out;
    const auto& entries = list.Entries();
    const auto& unreadable = list.Unreadable();
    auto keep = [&](const UnreadableLine& line) {
        out += line.bytes;
        // A kept line that ended the file without a line end gets one, so the next record
        // does not run into it.
        if (!line.bytes.empty() && line.bytes.back() != '\n' && line.bytes.back() != '\r')
            out += kCrLf;
    };
    auto keptLinesBefore = [&](size_t index) {
        for (const auto& line : unreadable) {
            if (line.entriesBefore == index) keep(line);
        }
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        keptLinesBefore(i);
        const BackupEntry& e = entries[i];
        out += platform::ToAnsi(QuoteField(e.type) + "," + QuoteField(e.name) + "," +
                                QuoteField(e.login) + ",");
        out += ToHex(e.scrambledPassword);
        out += kCrLf;
    }
    for (const auto& line : unreadable) {
        if (line.entriesBefore >= entries.size()) keep(line);
    }
    return out;
}

BackupList ParseBackupList(const std::string& bytes) {
    BackupList list;
    const auto readable = [](const Record& record) { return EntryOf(record).has_value(); };
    for (const Record& record : ParseRecords(bytes, readable)) {
        if (auto entry = EntryOf(record)) {
            list.Append(std::move(*entry));
        } else {
            list.KeepUnreadable(UnreadableLine{record.firstLine, list.Count(), record.bytes});
        }
    }
    return list;
}

void LoadBackupList(platform::Env& env, const std::string& path, BackupList& list) {
    if (!FileExists(path)) return;  // a folder of that name is not a list
    std::string bytes;
    try {
        bytes = ReadFileBytes(env, path);
    } catch (const std::exception& e) {
        list.Clear();
        list.SetFileUnreadable(ToRunError(e).Description());
        throw;
    }
    BackupList loaded = ParseBackupList(bytes);
    list.Clear();
    for (const auto& line : loaded.Unreadable()) list.KeepUnreadable(line);
    for (const auto& e : loaded.Entries()) list.Append(e);
}

void SaveBackupList(platform::Env& env, const std::string& path, const BackupList& list) {
    if (!list.FileUnreadable().empty()) {
        throw RunError(kErrPermissionDenied, path + " could not be read (" + list.FileUnreadable() +
                                                 "); it is not written over");
    }
    const std::optional<platform::Ownership> owner = env.OwnerOf(path);
    const bool othersFile = owner && !env.OwnedByCaller(*owner);
    if (othersFile && !env.IsAdministrator()) {
        throw RunError(kErrPermissionDenied,
                       path + " belongs to another user; run the command as that user");
    }
    // Replaced in one step: a failed write keeps the old list instead of losing it.
    WriteFileAtomically(env, path, SerialiseBackupList(list), 0600);
    if (othersFile) {
        if (const std::error_code err = env.SetOwner(path, *owner))
            throw RunErrorFromCode(err, "give " + path + " back to its owner");
    }
}

}  // namespace vorlund
