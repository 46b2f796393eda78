// Each backup-list entry's health as the window shows it: when its newest verified backup
// ended, how large that file was, whether the entry is overdue by the overdue alarm's rule, and
// how its last restore drill went.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backup/overdue.h"
#include "backup/run_record.h"
#include "util/clock.h"

namespace vorlund {

inline constexpr const char* kDrillResultDone = "完成";
inline constexpr const char* kDrillResultFailed = "失敗";

struct EntryHealthRow {
    std::string type;
    std::string name;
    std::string lastVerified;  // "YYYY/MM/DD HH:MM:SS" of the newest verified backup's end
    std::string sizeText;      // that file's size in a readable unit; both empty: none yet
    bool overdue = false;
    // The last restore drill: kDrillResultDone or kDrillResultFailed, when it ended (the same
    // form as lastVerified) and why it failed; all empty when the entry was never drilled.
    std::string drillResult;
    std::string drillTime;
    std::string drillReason;
    bool DrillFailed() const { return drillResult == kDrillResultFailed; }
};

// One row per entry, in the entries' order. An entry is overdue when its newest verified
// record (type and name matched exactly) ended more than `hours` hours before `now`; an entry
// without one counts from `firstSeen` (when the overdue alarm first saw it), or from `now`
// when the alarm has not seen it yet.
std::vector<EntryHealthRow> EntryHealth(
    const std::vector<OverdueAlarm::Entry>& entries, const std::vector<RunRecord>& records,
    const LocalTime& now, int hours,
    const std::map<OverdueAlarm::Entry, LocalTime>& firstSeen = {});

// How many of the rows are overdue.
size_t OverdueCount(const std::vector<EntryHealthRow>& rows);

// A run-record time "YYYY-MM-DDTHH:MM:SS" as the run-log grid writes its times.
std::string DisplayTime(const std::string& recordTime);

// A byte count in a readable unit: "512 B", "1.5 KB", "20.0 MB", "3.2 GB" (units of 1024).
std::string ReadableSize(std::uintmax_t bytes);

}  // namespace vorlund
