// The run record: one JSON line per entry per run in "runs.jsonl" in the program folder, so
// that what each run did (and whether its file was verified) can be read back by a person, by
// a monitoring tool, and by the program itself (the overdue alarm, the catch-up run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup_outcome.h"
#include "platform/env.h"
#include "util/clock.h"

namespace vorlund {

inline constexpr const char* kRunRecordFile = "runs.jsonl";
// The records file is cut back to its newest lines when it grows past this size.
inline constexpr std::uintmax_t kRunRecordLimitBytes = 1000u * 1024u;

struct RunRecord {
    std::string start;  // "YYYY-MM-DDTHH:MM:SS", local time
    std::string end;
    std::string type;
    std::string name;
    std::string result;  // "done", "failed", "no engine"
    std::string file;
    std::uintmax_t size = 0;
    std::string sha256;        // of `file`, for a verified backup
    std::string verification;  // "verified" or "not verified"
    std::string reason;
    // The off-site copies, written as "offsite_<n>_url", "…_size", "…_sha256" and "…_result"
    // ("verified" or "failed"), n from 1, so that the line stays one flat object.
    std::vector<OffsiteCopy> offsite;
};

// The record as one JSON object on one line (no line end).
std::string RunRecordLine(const RunRecord& record);

// Reads one line written by RunRecordLine back; false for a line that is not one.
bool ParseRunRecordLine(const std::string& line, RunRecord& record);

// The fields every record takes from an outcome as they stand: times, type, name, result word,
// file and size (no digest, verification or reason).
RunRecord RecordOfOutcomeFields(const BackupOutcome& outcome, const LocalTime& start,
                                const LocalTime& end);

// The record of one entry's outcome; the SHA-256 of a verified file is read from its folder's
// manifest or the file, through `env`.
RunRecord RecordOfOutcome(platform::Env& env, const BackupOutcome& outcome, const LocalTime& start,
                          const LocalTime& end);

std::string RunRecordTime(const LocalTime& t);

// True when a backup's record (a restore drill's does not count) started at or after `since` (a
// run-record time, or its leading part such as "YYYY-MM-DDTHH:MM").
bool RunRecordedSince(const std::vector<RunRecord>& records, const std::string& since);

// "runs.jsonl" in `programFolder`.
std::string RunRecordPath(const std::string& programFolder);

// Appends one line (the file is created owner-only). A last line left without its line end (a
// crash, a full disk) is first completed when it is a whole record, else dropped with an
// error-log entry, so that the new record never runs into it. Throws RunError.
void AppendRunRecord(platform::Env& env, const std::string& path, const RunRecord& record);

// Every readable record among the newest kRunRecordLimitBytes of the file, oldest first (a
// missing file gives none); read a piece at a time. Throws RunError.
std::vector<RunRecord> ReadRunRecords(platform::Env& env, const std::string& path);

// When the file is larger than `limitBytes`, keeps only its newest whole lines that fit in
// half of it (replaced atomically), read from the end a piece at a time. Throws RunError.
void TrimRunRecords(platform::Env& env, const std::string& path, std::uintmax_t limitBytes);

}  // namespace vorlund
