// Each entry's size history, read from the run records: the sizes and durations of its verified
// backups, and the check that a new verified backup is not far smaller than the ones before it.
// A backup can verify perfectly and still hold a source that lost most of its rows (a table
// emptied by mistake or by ransomware); the drop in size is how that shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "backup/run_record.h"

namespace vorlund {

inline constexpr const char* kMsgSizeDrop = "備份檔大小異常:";
// "ShrinkAlertPercent": a new backup smaller than this share of the usual size is reported.
inline constexpr int kDefaultShrinkAlertPercent = 50;
// The usual size is the median of this many verified backups before the new one, at most ...
inline constexpr size_t kShrinkMedianMax = 7;
// ... and at least: with fewer, nothing is judged yet.
inline constexpr size_t kShrinkMedianMin = 3;
// How many verified backups `--history` (and the window's chart) show.
inline constexpr size_t kSizeHistoryShown = 30;

// One verified backup of an entry.
struct SizePoint {
    std::string end;  // run-record time it ended
    std::uintmax_t size = 0;
    long long seconds = 0;  // how long it took (0 when its times cannot be read)
};

// The entry's verified backups in `records` (a drill's record does not count), oldest first,
// the newest `limit` of them.
std::vector<SizePoint> VerifiedSizes(const std::vector<RunRecord>& records, const std::string& type,
                                     const std::string& name, size_t limit = kSizeHistoryShown);

// The median size of the newest kShrinkMedianMax points of `before` (the mean of the middle
// two for an even count); none with fewer than kShrinkMedianMin points.
std::optional<std::uintmax_t> UsualSize(const std::vector<SizePoint>& before);

// True when `size` is smaller than `percent` percent of `usual`.
bool SizeDropped(std::uintmax_t size, std::uintmax_t usual, int percent);

// The size drop of a new verified backup of `size` bytes against the entry's verified backups
// `before` it: the run-log text (kMsgSizeDrop, the entry, both sizes), or none when the size is
// as usual or there is too little history to judge.
std::optional<std::string> SizeDropText(const std::string& type, const std::string& name,
                                        std::uintmax_t size, const std::vector<SizePoint>& before,
                                        int percent);

// For each point, the usual size it dropped below (against the points before it), or none.
std::vector<std::optional<std::uintmax_t>> DropsAgainstEarlier(const std::vector<SizePoint>& points,
                                                               int percent);

// What `--history` prints and the window's chart draws: the newest kSizeHistoryShown of the
// points, each with the usual size it dropped below (judged against every point before it, shown
// or not), or none.
struct SizeHistory {
    std::vector<SizePoint> points;
    std::vector<std::optional<std::uintmax_t>> drops;
};
SizeHistory ShownSizeHistory(const std::vector<SizePoint>& points, int percent);

// The history as a table for a terminal: a header line, then one line per backup (time, bytes,
// seconds), oldest first, the newest kSizeHistoryShown of `points`; a drop against the backups
// before it is marked with the usual size (earlier points, when given, only serve to judge).
void PrintSizeHistory(const std::vector<SizePoint>& points, int percent, std::ostream& out);

}  // namespace vorlund
