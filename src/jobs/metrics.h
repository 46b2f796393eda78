// Metrics for fleet monitoring: after each daily run, a file in the Prometheus text format,
// "vorlund.prom", in the folder of setting "MetricsDir" (node_exporter's textfile collector
// reads it; it is written under a temporary name and renamed, so the collector never sees half
// a file). The time and size of an entry's last verified backup outlive the runs in the state
// file "metrics.state" of the program folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_outcome.h"
#include "util/clock.h"
#include "util/settings_store.h"

namespace vorlund {

inline constexpr const char* kMetricsFileName = "vorlund.prom";
inline constexpr const char* kMetricsStateFileName = "metrics.state";

// What is known of one entry's copies to one off-site target across runs.
struct OffsiteMetrics {
    long long lastVerifiedTime = 0;  // 0: never
    bool lastDone = false;
};

// What is known of one entry across runs.
struct EntryMetrics {
    long long lastVerifiedTime = 0;  // 0: never
    std::uintmax_t lastVerifiedSize = 0;
    long long lastDuration = 0;  // seconds of the last attempt
    bool lastDone = false;
    long long lastRunTime = 0;
    long long lastDrillTime = 0;  // when its last restore drill ended; 0: never drilled
    bool lastDrillDone = false;
    // Per off-site target (its URL): kept in the state file as lines
    // "offsite<TAB>type<TAB>name<TAB>target<TAB>time<TAB>done" beside the entry's line.
    std::map<std::string, OffsiteMetrics> offsite{};
};

using MetricsKey = std::pair<std::string, std::string>;  // type, name
using MetricsState = std::map<MetricsKey, EntryMetrics>;

MetricsState ParseMetricsState(const std::string& text);
std::string SerialiseMetricsState(const MetricsState& state);

// A Prometheus label value with backslash, double quote and line feed escaped; other control
// characters as visible text ("\\x1b", EscapeControlChars), never raw.
std::string PromLabelValue(const std::string& text);
// The text-format exposition of the entries in `entries` (in that order).
std::string MetricsText(const MetricsState& state, const std::vector<MetricsKey>& entries);

// Folds one entry's outcome, ended at `now`, into the state file in `stateFolder`. Errors
// are thrown to the caller's trap.
void RecordEntryMetrics(platform::Env& env, const std::string& stateFolder,
                        const BackupOutcome& outcome, const LocalTime& now);
// Folds one entry's restore drill, ended at `now`, into the state file in `stateFolder`.
void RecordDrillMetrics(platform::Env& env, const std::string& stateFolder,
                        const BackupOutcome& outcome, const LocalTime& now);
// Writes `metricsDir`/vorlund.prom from the state file for the entries of this run, in their
// order. Errors are thrown to the caller's trap.
void WriteMetricsFile(platform::Env& env, const std::string& metricsDir,
                      const std::string& stateFolder, const std::vector<BackupOutcome>& outcomes);
void WriteMetricsFile(platform::Env& env, const std::string& metricsDir,
                      const std::string& stateFolder, const std::vector<MetricsKey>& entries);

// The daily run's hooks, for the settings file `settings`: with "MetricsDir" set, each entry's
// outcome goes into the state file beside the settings, and the end of the run writes the
// metrics file. Errors are logged quietly ("Metrics_RecordEntry", "Metrics_WriteFile").
void MetricsOnEntryDone(const SettingsFile& settings, const BackupOutcome& outcome,
                        const LocalTime& now);
void MetricsOnRunDone(const SettingsFile& settings, const std::vector<BackupOutcome>& outcomes);
// A drill's hook: its outcome goes into the state file and the metrics file is written again
// for `entries` (the list's), so that a drill run on its own shows at once. Errors are logged
// quietly ("Metrics_Drill").
void MetricsOnDrillDone(const SettingsFile& settings, const BackupOutcome& outcome,
                        const LocalTime& now, const std::vector<MetricsKey>& entries);

}  // namespace vorlund
