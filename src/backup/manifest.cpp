#include "backup/manifest.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "backup/promote.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "util/hex_text.h"
#include "util/run_error.h"
#include "util/sha256.h"
#include "util/text_file.h"

namespace vorlund {
namespace fs = std::filesystem;

namespace {
std::string ManifestPath(const std::string& folder) {
    return platform::PathString(platform::FsPath(folder) / kManifestFile);
}

std::string JournalPath(const std::string& folder) {
    return platform::PathString(platform::FsPath(folder) / kPromotionJournalFile);
}

void WriteManifest(platform::Env& env, const std::string& folder,
                   const std::vector<ManifestEntry>& entries, const std::string& group) {
    std::string text;
    for (const auto& entry : entries) text += ManifestLine(entry) + "\n";
    const std::string path = ManifestPath(folder);
    std::string temp;
    const platform::FileStatus w = env.ReplaceFile(path, text, 0600, temp);
    if (!w) throw RunErrorFromCode(w.error, std::string(w.step) + " " + path);
    // Whoever may read the backups may check them against their digests.
    if (!group.empty()) MakeBackupPrivate(env, path, false, group);
}

bool IsHash(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
}  // namespace

std::string ManifestLine(const ManifestEntry& entry) {
    const bool escape = entry.name.find_first_of("\\\n\r") != std::string::npos;
    std::string name;
    for (char c : entry.name) {
        if (escape && c == '\\')
            name += "\\\\";
        else if (escape && c == '\n')
            name += "\\n";
        else if (escape && c == '\r')
            name += "\\r";
        else
            name += c;
    }
    return (escape ? "\\" : "") + Lower(entry.sha256) + "  " + name;
}

std::optional<ManifestEntry> ParseManifestLine(const std::string& raw) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) line.erase(0, 1);
    if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*'))
        return std::nullopt;
    ManifestEntry entry;
    entry.sha256 = line.substr(0, 64);
    if (!IsHash(entry.sha256)) return std::nullopt;
    entry.sha256 = Lower(entry.sha256);
    const std::string name = line.substr(66);
    if (!escaped) {
        entry.name = name;
        return entry;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            entry.name += name[i];
            continue;
        }
        if (++i >= name.size()) return std::nullopt;
        if (name[i] == '\\')
            entry.name += '\\';
        else if (name[i] == 'n')
            entry.name += '\n';
        else if (name[i] == 'r')
            entry.name += '\r';
        else
            return std::nullopt;
    }
    return entry;
}

std::vector<ManifestEntry> ReadManifest(platform::Env& env, const std::string& folder) {
    std::vector<ManifestEntry> entries;
    for (const std::string& line : ReadLinesIfExists(env, ManifestPath(folder))) {
        if (auto entry = ParseManifestLine(line)) entries.push_back(*entry);
    }
    return entries;
}

std::optional<ManifestEntry> FindManifestEntry(const std::vector<ManifestEntry>& entries,
                                               const std::string& name) {
    // The last line of a name counts, as it would for a reader going from top to bottom.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->name == name) return *it;
    }
    return std::nullopt;
}

void BeginManifestChange(platform::Env& env, const std::string& folder,
                         const std::vector<std::string>& names) {
    std::string text;
    // The journal holds names only; a line of the manifest's own form keeps any name readable.
    for (const auto& name : names) text += ManifestLine({name, std::string(64, '0')}) + "\n";
    const std::string path = JournalPath(folder);
    std::string temp;
    const platform::FileStatus w = env.ReplaceFile(path, text, 0600, temp);
    if (!w) throw RunErrorFromCode(w.error, std::string(w.step) + " " + path);
    if (const std::error_code err = env.SyncPath(folder))
        throw RunErrorFromCode(err, "flush " + folder);
}

void EndManifestChange(platform::Env& env, const std::string& folder) {
    const std::error_code err = env.RemoveFile(JournalPath(folder));
    if (err && err != std::errc::no_such_file_or_directory)
        throw RunErrorFromCode(err, "delete " + JournalPath(folder));
}

std::vector<std::string> RepairManifest(platform::Env& env, const std::string& folder,
                                        const std::string& group) {
    std::vector<std::string> names;
    const std::string journal = JournalPath(folder);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(platform::FsPath(journal), ec))) return names;
    for (const std::string& line : ReadLinesIfExists(env, journal)) {
        if (auto entry = ParseManifestLine(line)) names.push_back(entry->name);
    }
    std::vector<ManifestEntry> entries;
    for (const auto& entry : ReadManifest(env, folder)) {
        if (std::find(names.begin(), names.end(), entry.name) == names.end())
            entries.push_back(entry);
    }
    for (const auto& name : names) {
        const std::string file =
            platform::PathString(platform::FsPath(folder) / platform::FsPath(name));
        if (fs::is_regular_file(fs::symlink_status(platform::FsPath(file), ec)))
            entries.push_back({name, Sha256File(file)});
    }
    WriteManifest(env, folder, entries, group);
    EndManifestChange(env, folder);
    return names;
}

void RecordPromotionInManifest(platform::Env& env, const std::string& folder,
                               const std::string& name, const std::string& sha256,
                               const std::string& oldName,
                               const std::function<std::string()>& oldDigest,
                               const std::string& group) {
    const std::vector<ManifestEntry> before = ReadManifest(env, folder);
    std::optional<ManifestEntry> previous = FindManifestEntry(before, name);
    if (!previous && oldDigest) {
        const std::string digest = oldDigest();
        if (!digest.empty()) previous = ManifestEntry{name, digest};
    }
    std::vector<ManifestEntry> after;
    for (const auto& entry : before) {
        if (entry.name != name && entry.name != oldName) after.push_back(entry);
    }
    if (previous && !oldName.empty()) after.push_back({oldName, previous->sha256});
    after.push_back({name, sha256});
    WriteManifest(env, folder, after, group);
}

}  // namespace vorlund
