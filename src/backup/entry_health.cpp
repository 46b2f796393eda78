#include "backup/entry_health.h"

#include <algorithm>
#include <cstdio>

#include "backup/pg_drill.h"

namespace vorlund {

std::string DisplayTime(const std::string& recordTime) {
    std::string text = recordTime;
    std::replace(text.begin(), text.end(), '-', '/');
    std::replace(text.begin(), text.end(), 'T', ' ');
    return text;
}

namespace {

// The newest restore drill's record of each entry.
std::map<EntryKey, const RunRecord*> NewestDrills(const std::vector<RunRecord>& records) {
    std::map<EntryKey, const RunRecord*> newest;
    for (const auto& r : records) {
        if (r.verification != kDrillVerification) continue;
        const RunRecord*& best = newest[{r.type, r.name}];
        if (!best || r.end >= best->end) best = &r;  // the later of two in the same second
    }
    return newest;
}
}  // namespace

std::vector<EntryHealthRow> EntryHealth(const std::vector<OverdueAlarm::Entry>& entries,
                                        const std::vector<RunRecord>& records, const LocalTime& now,
                                        int hours,
                                        const std::map<OverdueAlarm::Entry, LocalTime>& firstSeen) {
    const auto newest = NewestVerified(records);
    const auto drills = NewestDrills(records);
    std::vector<EntryHealthRow> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) {
        EntryHealthRow row{entry.first, entry.second, {}, {}, false, {}, {}, {}};
        LocalTime since = now;
        bool known = false;
        const auto found = newest.find(entry);
        if (found != newest.end() && ParseRunRecordTime(found->second->end, since)) {
            known = true;
            row.lastVerified = DisplayTime(found->second->end);
            row.sizeText = ReadableSize(found->second->size);
        }
        if (!known) {
            const auto seen = firstSeen.find(entry);
            since = seen == firstSeen.end() ? now : seen->second;
        }
        row.overdue = IsOverdue(since, now, hours);
        const auto drill = drills.find(entry);
        if (drill != drills.end()) {
            const bool done = drill->second->result == "done";
            row.drillResult = done ? kDrillResultDone : kDrillResultFailed;
            row.drillTime = DisplayTime(drill->second->end);
            if (!done) row.drillReason = drill->second->reason;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

size_t OverdueCount(const std::vector<EntryHealthRow>& rows) {
    return static_cast<size_t>(
        std::count_if(rows.begin(), rows.end(), [](const EntryHealthRow& r) { return r.overdue; }));
}

std::string ReadableSize(std::uintmax_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Rounded as printed: 1023.96 KB shows as "1.0 MB", not "1024.0 KB".
    while (value >= 1023.95 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace vorlund
