#include "backup/overdue.h"

#include <cstdio>

#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "util/run_error.h"
#include "util/text_file.h"

namespace vorlund {

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long long SecondsOf(const LocalTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}
}  // namespace

std::string OverdueText(int hours) {
    return "超過" + std::to_string(hours) + "小時沒有驗證完成的備份";
}

long long SecondsBetween(const LocalTime& from, const LocalTime& to) {
    return SecondsOf(to) - SecondsOf(from);
}

bool ParseRunRecordTime(const std::string& text, LocalTime& t) {
    int y, mo, d, h, mi, s;
    char tail = 0;
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h,
                                         &mi, &s, &tail) != 6)
        return false;
    t = LocalTime::Make(y, mo, d, h, mi, s);
    return true;
}

std::map<EntryKey, const RunRecord*> NewestVerified(const std::vector<RunRecord>& records) {
    std::map<EntryKey, const RunRecord*> newest;
    for (const auto& r : records) {
        if (r.verification != "verified") continue;
        const RunRecord*& best = newest[{r.type, r.name}];
        if (!best || r.end > best->end) best = &r;  // the fixed-width time sorts as text
    }
    return newest;
}

namespace {
// When an entry without a verified backup was first known to the records (its oldest run, a
// failed one), or `now` when they hold none.
LocalTime FirstRecordOf(const EntryKey& entry, const std::vector<RunRecord>& records,
                        const LocalTime& now) {
    for (const auto& r : records) {
        LocalTime start;
        if (r.type == entry.first && r.name == entry.second && r.verification != "drill" &&
            ParseRunRecordTime(r.start, start))
            return SecondsBetween(start, now) > 0 ? start : now;
    }
    return now;
}
}  // namespace

bool IsOverdue(const LocalTime& since, const LocalTime& now, int hours) {
    return SecondsBetween(since, now) > static_cast<long long>(hours) * 3600;
}

void OverdueAlarm::KeepFirstSeenIn(platform::Env& env, const std::string& path) {
    env_ = &env;
    if (path == firstSeenPath_) return;
    firstSeenPath_ = path;
    firstSeenLoaded_ = false;
}

// One line per entry, in the run record's form: its time in "start", type and name.
void OverdueAlarm::LoadFirstSeen() {
    firstSeenLoaded_ = true;
    if (firstSeenPath_.empty() || env_ == nullptr) return;
    for (const std::string& line : ReadLinesIfExists(*env_, firstSeenPath_)) {
        RunRecord seen;
        LocalTime at;
        if (ParseRunRecordLine(line, seen) && ParseRunRecordTime(seen.start, at))
            firstSeen_.emplace(Entry{seen.type, seen.name}, at);
    }
}

void OverdueAlarm::SaveFirstSeen(const std::vector<Entry>& entries) const {
    if (firstSeenPath_.empty() || env_ == nullptr) return;
    std::string text;
    // Only the entries still listed: the file never outgrows the list.
    for (const auto& entry : entries) {
        const auto seen = firstSeen_.find(entry);
        if (seen == firstSeen_.end()) continue;
        RunRecord line;
        line.start = RunRecordTime(seen->second);
        line.type = entry.first;
        line.name = entry.second;
        text += RunRecordLine(line) + "\n";
    }
    std::string temp;
    const platform::FileStatus w = env_->ReplaceFile(firstSeenPath_, text, 0600, temp);
    if (!w) throw RunErrorFromCode(w.error, std::string(w.step) + " " + firstSeenPath_);
}

std::vector<OverdueAlarm::Entry> OverdueAlarm::Check(const std::vector<Entry>& entries,
                                                     const std::vector<RunRecord>& records,
                                                     const LocalTime& now, int hours, RunLog& log) {
    if (!firstSeenLoaded_) LoadFirstSeen();
    const auto newest = NewestVerified(records);
    std::vector<Entry> reported;
    bool firstSeenChanged = false;
    for (const auto& entry : entries) {
        LocalTime since;
        const auto found = newest.find(entry);
        const std::string key = found == newest.end() ? std::string() : found->second->end;
        if (key.empty() || !ParseRunRecordTime(key, since)) {
            auto seen = firstSeen_.find(entry);
            if (seen == firstSeen_.end()) {
                seen = firstSeen_.emplace(entry, FirstRecordOf(entry, records, now)).first;
                firstSeenChanged = true;
            }
            since = seen->second;
        }
        const bool overdue = IsOverdue(since, now, hours);
        const auto done = reportedSince_.find(entry);
        if (!overdue) {
            if (done != reportedSince_.end()) reportedSince_.erase(done);
            continue;
        }
        if (done != reportedSince_.end() && done->second == key) continue;
        reportedSince_[entry] = key;
        log.WriteFGLog(kKindImportant, entry.first, entry.second, OverdueText(hours));
        reported.push_back(entry);
    }
    if (firstSeenChanged) {
        // The alarm still works from memory when the file cannot be written; the error log
        // says so.
        TrapErrors("OverdueFirstSeen", ErrorReport::Quiet, [&] { SaveFirstSeen(entries); });
    }
    return reported;
}

bool OverdueAlarm::HourlyCheckDue(const LocalTime& now) {
    const std::string hour = FormatTime(now, "YYYYMMDDHH");
    if (hour == lastHour_) return false;
    lastHour_ = hour;
    return true;
}

}  // namespace vorlund
