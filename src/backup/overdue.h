// The overdue alarm: an entry whose last verified backup (from the run record) is older than
// the setting "OverdueHours" is reported once in the run log's important rows, and again only
// after a verified backup has come and gone stale once more.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backup/run_record.h"
#include "shell_base/run_log.h"
#include "util/clock.h"

namespace vorlund {

// "超過N小時沒有驗證完成的備份" for N hours.
std::string OverdueText(int hours);

// Seconds from `from` to `to` (local calendar times, taken as they read).
long long SecondsBetween(const LocalTime& from, const LocalTime& to);
// A run-record time back as a LocalTime; false for text that is not one.
bool ParseRunRecordTime(const std::string& text, LocalTime& t);

using EntryKey = std::pair<std::string, std::string>;  // type, name

// The file in the program folder that keeps when each never-verified entry was first seen.
inline constexpr const char* kFirstSeenFile = "first-seen.jsonl";

// The newest verified record of each entry in `records` (pointing into `records`).
std::map<EntryKey, const RunRecord*> NewestVerified(const std::vector<RunRecord>& records);
// Whether an entry whose backup was verified at `since` is overdue at `now`: more than `hours`
// hours have passed.
bool IsOverdue(const LocalTime& since, const LocalTime& now, int hours);

class OverdueAlarm {
  public:
    using Entry = EntryKey;

    // Keeps the first-seen times in the file `path` (program folder, kFirstSeenFile) from the
    // next check on: read once, rewritten when an entry is first seen, so that an entry never
    // verified is overdue across restarts of the program.
    // The file is read and written through `env`, which has to outlive the object.
    void KeepFirstSeenIn(platform::Env& env, const std::string& path);

    // Reports every entry of `entries` whose newest verified record in `records` ended more
    // than `hours` hours before `now` (an entry never verified counts from its first record,
    // a failed run, or else from the first check that saw it) and was not reported yet.
    // Returns the entries reported by this call.
    std::vector<Entry> Check(const std::vector<Entry>& entries,
                             const std::vector<RunRecord>& records, const LocalTime& now, int hours,
                             RunLog& log);

    // True once per clock hour (the first call included): the hourly check is due.
    bool HourlyCheckDue(const LocalTime& now);

    // When each entry without a verified backup was first seen by a check.
    const std::map<Entry, LocalTime>& FirstSeen() const { return firstSeen_; }

  private:
    void LoadFirstSeen();
    void SaveFirstSeen(const std::vector<Entry>& entries) const;

    platform::Env* env_ = nullptr;
    std::string firstSeenPath_;
    bool firstSeenLoaded_ = false;
    std::map<Entry, LocalTime> firstSeen_;
    std::map<Entry, std::string> reportedSince_;  // the verified end it was reported against
    std::string lastHour_;
};

}  // namespace vorlund
