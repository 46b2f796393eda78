#include "backuplist/backup_list.h"

#include <optional>

#include "platform/platform.h"
#include "shell/error_log.h"
#include "shell/globals.h"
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
    if (onChanged) onChanged();
}

std::string BackupListPath() {
    return AddBackslash(platform::ProgramFolder(), std::string(1, platform::kPathSeparator)) +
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
    std::string bytes;     // the record as it stands in the file, line end included
    bool complete = true;  // false: a quoted field was never closed
};

// Splits the file's text into records of fields; quoted fields may span lines.
std::vector<Record> ParseRecords(const std::string& text) {
    std::vector<Record> records;
    Record record;
    std::string field;
    bool quoted = false, any = false;
    size_t line = 1, start = 0;
    record.firstLine = 1;
    auto finish = [&](size_t end) {
        if (any || !field.empty()) {
            record.fields.push_back(std::move(field));
            record.bytes = text.substr(start, end - start);
            records.push_back(std::move(record));
        }
        record = Record{};
        field.clear();
        any = false;
        start = end;
        record.firstLine = line;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') ++line;
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            record.fields.push_back(std::move(field));
            field.clear();
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
                ++line;
            } else if (c == '\r') {
                ++line;
            }
            finish(i + 1);
        } else {
            field += c;
            any = true;
        }
    }
    record.complete = !quoted;
    finish(text.size());
    return records;
}

// The entry a record holds; nullopt when it cannot be one (wrong number of fields, no type or
// no name, a password field that is no hexadecimal byte string). A type this build has no
// engine for still loads: the daily run reports it.
std::optional<BackupEntry> EntryOf(const Record& record) {
    if (!record.complete || record.fields.size() < 2 || record.fields.size() > 4)
        return std::nullopt;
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
    for (const Record& record : ParseRecords(bytes)) {
        if (auto entry = EntryOf(record)) {
            list.Append(std::move(*entry));
        } else {
            list.KeepUnreadable(UnreadableLine{record.firstLine, list.Count(), record.bytes});
        }
    }
    return list;
}

void LoadBackupList(BackupList& list) {
    const std::string path = BackupListPath();
    if (!FileExists(path)) return;  // a folder of that name is not a list
    BackupList loaded = ParseBackupList(ReadFileBytes(path));
    list.Clear();
    for (const auto& line : loaded.Unreadable()) list.KeepUnreadable(line);
    for (const auto& e : loaded.Entries()) list.Append(e);
}

void SaveBackupList(const BackupList& list) {
    // Replaced in one step: a failed write keeps the old list instead of losing it.
    WriteFileAtomically(BackupListPath(), SerialiseBackupList(list), 0600);
}

std::string Encrypt(const std::string& text, const std::string& key) {
    std::string out;
    TrapErrors("Encrypt", ErrorReport::Quiet, [&] {
        if (text.empty()) return;
        if (key.empty()) throw RunError(kErrInvalidArgument, "empty scrambling key");
        std::string copy = text;
        size_t p = 0;
        for (char& c : copy) {
            c = static_cast<char>(static_cast<unsigned char>(c) ^
                                  static_cast<unsigned char>(key[p]));
            p = (p + 1) % key.size();
        }
        out = std::move(copy);
    });
    return out;
}

std::string ScrambleKey() {
    std::string key = ReadINI(gIniFile, "Param", "ScrambleKey");
    return key.empty() ? kDefaultScrambleKey : key;
}

std::string ScramblePassword(const std::string& clearUtf8) {
    return Encrypt(platform::ToAnsi(clearUtf8), ScrambleKey());
}

std::string UnscramblePassword(const std::string& scrambled) {
    return platform::FromAnsi(Encrypt(scrambled, ScrambleKey()));
}

bool PasswordFitsCodePage(const std::string& clearUtf8) {
    return platform::FromAnsi(platform::ToAnsi(clearUtf8)) == clearUtf8;
}

}  // namespace vorlund
