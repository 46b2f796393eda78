/*
 * Keeps each entry's backup, drill and off-site results in a tab-separated state file beside the
 * settings file. It renders them as a Prometheus text-format file in the folder that "MetricsDir"
 * names. Each record call reads the whole state, changes one entry, and writes everything back
 * atomically and owner-only. The metrics file is regenerated from the state for a given list of
 * entries. The MetricsOn... hooks are the entry points: they do nothing while MetricsDir is empty,
 * and they trap any error quietly, so metrics never interrupt a run.
 */
#include "jobs/metrics.h"

#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/path_text.h"
#include "shell_base/error_log.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"
#include "util/text_file.h"

namespace vorlund {

namespace {

// A field of the tab-separated state file: tabs, line breaks and "\\" written as escapes, so
// that every name comes back exactly as it went in (a changed name would be another entry,
// missing from the metrics).
std::string Field(const std::string& text) {
    // Example: a name with a tab between a and b is written as a, backslash, t, b. A backslash is
    // doubled, so it can never start an escape by accident.
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// Field's text read back. An unknown escape is kept as written.
std::string FieldValue(const std::string& field) {
    // Example: the characters a, backslash, t, b come back as a, tab, b. The characters a,
    // backslash, x, b come back unchanged.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Past the end, next is '\0', which matches no escape, so a trailing backslash is kept.
        const char next = i + 1 < field.size() ? field[i + 1] : '\0';
        if (field[i] != '\\' || (next != '\\' && next != 't' && next != 'n' && next != 'r')) {
            out += field[i];
            continue;
        }
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        ++i;
    }
    return out;
}

}  // namespace

MetricsState ParseMetricsState(const std::string& text) {
    MetricsState state;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the CR of a CR LF line, so a file with Windows line ends still parses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> f;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // Splitting on every tab is safe because fields keep their escapes until FieldValue,
            // so an escaped tab never splits. When no tab is left, npos as the length takes the
            // rest.
            f.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Off-site lines have six fields and start with "offsite". A number that fails to parse
        // drops only that line.
        if (f.size() == 6 && f[0] == "offsite") {
            try {
                OffsiteMetrics& o =
                    state[{FieldValue(f[1]), FieldValue(f[2])}].offsite[FieldValue(f[3])];
                o.lastVerifiedTime = std::stoll(f[4]);
                o.lastDone = f[5] == "1";
            } catch (const std::exception&) {
            }
            continue;
        }
        // Seven fields before drills were counted, nine since; a line of another layout is
        // dropped.
        if (f.size() != 7 && f.size() != 9) continue;
        try {
            EntryMetrics m;
            // All numbers are parsed before the state is touched, so a line with a bad number
            // leaves any existing entry as it was.
            m.lastVerifiedTime = std::stoll(f[2]);
            m.lastVerifiedSize = std::stoull(f[3]);
            m.lastDuration = std::stoll(f[4]);
            m.lastDone = f[5] == "1";
            m.lastRunTime = std::stoll(f[6]);
            // A seven-field line leaves the drill fields at EntryMetrics' defaults.
            if (f.size() == 9) {
                m.lastDrillTime = std::stoll(f[7]);
                m.lastDrillDone = f[8] == "1";
            }
            EntryMetrics& entry = state[{FieldValue(f[0]), FieldValue(f[1])}];
            // Carries over off-site records read before this entry's own line, because the
            // assignment below replaces the whole EntryMetrics. When an entry appears on two
            // lines, the later line wins.
            m.offsite = std::move(entry.offsite);
            entry = std::move(m);
        } catch (const std::exception&) {
        }
    }
    return state;
}

std::string SerialiseMetricsState(const MetricsState& state) {
    std::string out;
    for (const auto& [key, m] : state) {
        // Always writes the nine-field layout, with the entry's off-site lines after it. Entries
        // come in the map's order.
        out += Field(key.first) + "\t" + Field(key.second) + "\t" +
               std::to_string(m.lastVerifiedTime) + "\t" + std::to_string(m.lastVerifiedSize) +
               "\t" + std::to_string(m.lastDuration) + "\t" + (m.lastDone ? "1" : "0") + "\t" +
               std::to_string(m.lastRunTime) + "\t" + std::to_string(m.lastDrillTime) + "\t" +
               (m.lastDrillDone ? "1" : "0") + "\n";
        for (const auto& [target, o] : m.offsite)
            out += "offsite\t" + Field(key.first) + "\t" + Field(key.second) + "\t" +
                   Field(target) + "\t" + std::to_string(o.lastVerifiedTime) + "\t" +
                   (o.lastDone ? "1" : "0") + "\n";
    }
    return out;
}

std::string PromLabelValue(const std::string& text) {
    // The text format knows three escapes: "\\", "\"" and "\n" (a line feed, read back
    // exactly). Any other control character is written as the run log shows it ("\x1b"), its
    // backslash escaped, so that the collector reads that text and never the raw byte.
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find('\n', start);
        // When no LF is left, lf - start is still huge, and substr takes the rest. Example: a, a
        // quote, b, line feed, c is written as a\"b\nc.
        for (char ch : EscapeControlChars(text.substr(start, lf - start))) {
            if (ch == '\\' || ch == '"') out += '\\';
            out += ch;
        }
        if (lf == std::string::npos) break;
        out += "\\n";
        start = lf + 1;
    }
    return out;
}

// Only the entries passed in are shown, in that order. Entries missing from state are skipped, and
// state for entries not passed in is left out. Off-site families come first, then the entry
// families. Each family writes its HELP and TYPE lines even when it has no samples.
std::string MetricsText(const MetricsState& state, const std::vector<MetricsKey>& entries) {
    struct Family {
        const char* name;
        const char* type;
        const char* help;
        std::string (*value)(const EntryMetrics&);
        bool drill = false;  // shown only for entries drilled at least once
    };
    // The lambdas capture nothing, so they convert to the function pointers, which lets the table
    // be constexpr.
    static constexpr Family families[] = {
        {"vorlund_backup_last_verified_timestamp_seconds", "gauge",
         "Time of the entry's last verified backup (0: none yet).",
         [](const EntryMetrics& m) { return std::to_string(m.lastVerifiedTime); }},
        {"vorlund_backup_last_verified_size_bytes", "gauge",
         "Size of the entry's last verified backup file.",
         [](const EntryMetrics& m) { return std::to_string(m.lastVerifiedSize); }},
        {"vorlund_backup_last_duration_seconds", "gauge",
         "How long the entry's last backup attempt took.",
         [](const EntryMetrics& m) { return std::to_string(m.lastDuration); }},
        {"vorlund_backup_last_success", "gauge",
         "1 when the entry's last attempt gave a verified backup, else 0.",
         [](const EntryMetrics& m) { return std::string(m.lastDone ? "1" : "0"); }},
        {"vorlund_backup_last_run_timestamp_seconds", "gauge",
         "Time the entry's last backup attempt ended.",
         [](const EntryMetrics& m) { return std::to_string(m.lastRunTime); }},
        {"vorlund_drill_last_success", "gauge",
         "1 when the entry's last restore drill found its backup whole and equal to the source.",
         [](const EntryMetrics& m) { return std::string(m.lastDrillDone ? "1" : "0"); }, true},
        {"vorlund_drill_last_timestamp_seconds", "gauge",
         "Time the entry's last restore drill ended.",
         [](const EntryMetrics& m) { return std::to_string(m.lastDrillTime); }, true},
    };
    struct OffsiteFamily {
        const char* name;
        const char* help;
        std::string (*value)(const OffsiteMetrics&);
    };
    static constexpr OffsiteFamily offsiteFamilies[] = {
        {"vorlund_offsite_last_success",
         "1 when the entry's last backup went to the off-site target and was verified there.",
         [](const OffsiteMetrics& o) { return std::string(o.lastDone ? "1" : "0"); }},
        {"vorlund_offsite_last_verified_timestamp_seconds",
         "Time of the entry's last verified copy on the off-site target (0: none yet).",
         [](const OffsiteMetrics& o) { return std::to_string(o.lastVerifiedTime); }},
    };
    std::string out;
    for (const auto& f : offsiteFamilies) {
        out += std::string("# HELP ") + f.name + " " + f.help + "\n";
        // Off-site values are always gauges, so this table has no type column.
        out += std::string("# TYPE ") + f.name + " gauge\n";
        for (const auto& key : entries) {
            auto it = state.find(key);
            if (it == state.end()) continue;
            for (const auto& [target, o] : it->second.offsite)
                out += std::string(f.name) + "{type=\"" + PromLabelValue(key.first) + "\",name=\"" +
                       PromLabelValue(key.second) + "\",target=\"" + PromLabelValue(target) +
                       "\"} " + f.value(o) + "\n";
        }
    }
    for (const auto& f : families) {
        out += std::string("# HELP ") + f.name + " " + f.help + "\n";
        out += std::string("# TYPE ") + f.name + " " + f.type + "\n";
        for (const auto& key : entries) {
            auto it = state.find(key);
            // The drill families skip an entry whose lastDrillTime is 0, meaning it was never
            // drilled. That way its default success value of 0 does not read as a failed drill.
            if (it == state.end() || (f.drill && it->second.lastDrillTime == 0)) continue;
            out += std::string(f.name) + "{type=\"" + PromLabelValue(key.first) + "\",name=\"" +
                   PromLabelValue(key.second) + "\"} " + f.value(it->second) + "\n";
        }
    }
    return out;
}

namespace {
std::string StatePath(const std::string& stateFolder) {
    return platform::PathString(platform::FsPath(stateFolder) / kMetricsStateFileName);
}
}  // namespace

void RecordEntryMetrics(platform::Env& env, const std::string& stateFolder,
                        const BackupOutcome& outcome, const LocalTime& now) {
    const std::string path = StatePath(stateFolder);
    MetricsState state = ParseMetricsState(ReadFileBytesOrEmpty(env, path));
    // Indexing creates the entry on its first outcome.
    EntryMetrics& m = state[{outcome.type, outcome.name}];
    const long long end = EpochSeconds(now);
    m.lastDone = outcome.Done();
    m.lastDuration = outcome.seconds;
    m.lastRunTime = end;
    // The verified time and size change only on a Done outcome, so a failed attempt keeps the last
    // good backup's values. lastDone, the duration and the run time follow every attempt.
    if (outcome.Done()) {
        m.lastVerifiedTime = end;
        m.lastVerifiedSize = outcome.size;
    }
    for (const OffsiteCopy& copy : outcome.offsiteCopies) {
        // A copy is keyed by its target name, or by its URL when the target is empty. Its verified
        // time moves only when the copy was verified.
        OffsiteMetrics& o = m.offsite[copy.target.empty() ? copy.url : copy.target];
        o.lastDone = copy.verified;
        if (copy.verified) o.lastVerifiedTime = end;
    }
    WriteFileAtomically(env, path, SerialiseMetricsState(state), 0600);
}

void RecordDrillMetrics(platform::Env& env, const std::string& stateFolder,
                        const BackupOutcome& outcome, const LocalTime& now) {
    const std::string path = StatePath(stateFolder);
    MetricsState state = ParseMetricsState(ReadFileBytesOrEmpty(env, path));
    // Only the drill fields change; the backup fields stay as the last entry record left them.
    EntryMetrics& m = state[{outcome.type, outcome.name}];
    m.lastDrillTime = EpochSeconds(now);
    m.lastDrillDone = outcome.Done();
    WriteFileAtomically(env, path, SerialiseMetricsState(state), 0600);
}

void WriteMetricsFile(platform::Env& env, const std::string& metricsDir,
                      const std::string& stateFolder, const std::vector<BackupOutcome>& outcomes) {
    std::vector<MetricsKey> entries;
    // The metrics cover only the entries of this run's outcomes.
    for (const auto& o : outcomes) entries.emplace_back(o.type, o.name);
    WriteMetricsFile(env, metricsDir, stateFolder, entries);
}

void WriteMetricsFile(platform::Env& env, const std::string& metricsDir,
                      const std::string& stateFolder, const std::vector<MetricsKey>& entries) {
    const MetricsState state = ParseMetricsState(ReadFileBytesOrEmpty(env, StatePath(stateFolder)));
    // Readable by the collector, which usually runs as another user.
    WriteFileAtomically(env, platform::PathString(platform::FsPath(metricsDir) / kMetricsFileName),
                        MetricsText(state, entries), 0644);
}

namespace {
std::string MetricsDirOf(const SettingsFile& settings) {
    return TrimText(settings.Read("Param", "MetricsDir"));
}
std::string StateFolderOf(const SettingsFile& settings) {
    // A settings path with no folder part gives ".", the current folder.
    const std::filesystem::path folder = platform::FsPath(settings.Path()).parent_path();
    return folder.empty() ? std::string(".") : platform::PathString(folder);
}
}  // namespace

// The state is recorded only while MetricsDir is set, even though it goes beside the settings file
// rather than into MetricsDir.
void MetricsOnEntryDone(const SettingsFile& settings, const BackupOutcome& outcome,
                        const LocalTime& now) {
    TrapErrors("Metrics_RecordEntry", ErrorReport::Quiet, [&] {
        if (MetricsDirOf(settings).empty()) return;
        RecordEntryMetrics(settings.Env(), StateFolderOf(settings), outcome, now);
    });
}

// Rewrites the metrics file once, at the end of a run.
void MetricsOnRunDone(const SettingsFile& settings, const std::vector<BackupOutcome>& outcomes) {
    TrapErrors("Metrics_WriteFile", ErrorReport::Quiet, [&] {
        const std::string dir = MetricsDirOf(settings);
        if (dir.empty()) return;
        WriteMetricsFile(settings.Env(), dir, StateFolderOf(settings), outcomes);
    });
}

// Records the drill, then rewrites the metrics file at once for the entries the caller passes. The
// drill's result shows without waiting for a run to end.
void MetricsOnDrillDone(const SettingsFile& settings, const BackupOutcome& outcome,
                        const LocalTime& now, const std::vector<MetricsKey>& entries) {
    TrapErrors("Metrics_Drill", ErrorReport::Quiet, [&] {
        const std::string dir = MetricsDirOf(settings);
        if (dir.empty()) return;
        RecordDrillMetrics(settings.Env(), StateFolderOf(settings), outcome, now);
        WriteMetricsFile(settings.Env(), dir, StateFolderOf(settings), entries);
    });
}

}  // namespace vorlund
