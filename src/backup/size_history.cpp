/*
 * Turns run records into an entry's history of verified backup sizes, and judges each backup's
 * size against the median of the verified backups before it. VerifiedSizes filters the records
 * into SizePoints and sorts them. UsualSize takes the median of the newest few points of a prefix,
 * and SizeDropped compares a size with a percentage of that median. SizeDropText,
 * DropsAgainstEarlier and ShownSizeHistory build on these two for the run log, the table and the
 * chart. Points must be oldest first, because every judgement reads the tail of the points before
 * a backup.
 */
#include "backup/size_history.h"

#include <algorithm>
#include <iomanip>

#include "backup/overdue.h"

namespace vorlund {

std::vector<SizePoint> VerifiedSizes(const std::vector<RunRecord>& records, const std::string& type,
                                     const std::string& name, size_t limit) {
    std::vector<SizePoint> points;
    for (const RunRecord& r : records) {
        // Only records of this exact type and name whose verification is exactly "verified" become
        // points.
        if (r.type != type || r.name != name || r.verification != "verified") continue;
        SizePoint p{r.end, r.size, 0};
        LocalTime start, end;
        if (ParseRunRecordTime(r.start, start) && ParseRunRecordTime(r.end, end))
            p.seconds = std::max(0LL, SecondsBetween(start, end));
        points.push_back(std::move(p));
    }
    // Records are appended as entries end; a clock set back can still put them out of order.
    std::stable_sort(points.begin(), points.end(),
                     [](const SizePoint& a, const SizePoint& b) { return a.end < b.end; });
    // Keeps the newest `limit` points: with 40 points and a limit of 30, the first 10 are erased.
    if (points.size() > limit) points.erase(points.begin(), points.end() - limit);
    return points;
}

std::optional<std::uintmax_t> UsualSize(const std::vector<SizePoint>& before) {
    const size_t count = std::min(before.size(), kShrinkMedianMax);
    if (count < kShrinkMedianMin) return std::nullopt;
    std::vector<std::uintmax_t> sizes;
    // Reads only the tail: with 10 points before and a window of 7, points 3 to 9 are used.
    for (auto it = before.end() - count; it != before.end(); ++it) sizes.push_back(it->size);
    std::sort(sizes.begin(), sizes.end());
    // With a count of 4, mid is 2, so indices 1 and 2 are averaged, rounding down: sizes 3 and 6
    // give 1 + 3 + (1 + 0) / 2 = 4.
    const size_t mid = count / 2;
    if (count % 2 == 1) return sizes[mid];
    // Halves added apart: two sizes near the top of the range do not overflow.
    return sizes[mid - 1] / 2 + sizes[mid] / 2 + (sizes[mid - 1] % 2 + sizes[mid] % 2) / 2;
}

bool SizeDropped(std::uintmax_t size, std::uintmax_t usual, int percent) {
    // A percent of zero or below turns the check off.
    if (percent <= 0) return false;
    // size < usual * percent / 100, without the product overflowing.
    const long double threshold = static_cast<long double>(usual) * percent / 100.0L;
    // With a usual size of 1000 and percent 50 the threshold is 500: a size of 499 counts as a
    // drop, and 500 does not.
    return static_cast<long double>(size) < threshold;
}

std::optional<std::string> SizeDropText(const std::string& type, const std::string& name,
                                        std::uintmax_t size, const std::vector<SizePoint>& before,
                                        int percent) {
    const std::optional<std::uintmax_t> usual = UsualSize(before);
    if (!usual || !SizeDropped(size, *usual, percent)) return std::nullopt;
    // Recomputes the same window UsualSize used, so the message names how many backups the median
    // came from.
    const size_t count = std::min(before.size(), kShrinkMedianMax);
    return std::string(kMsgSizeDrop) + type + " " + name + " 本次 " + std::to_string(size) +
           " 位元組，前 " + std::to_string(count) + " 次中位數 " + std::to_string(*usual) +
           " 位元組";
}

std::vector<std::optional<std::uintmax_t>> DropsAgainstEarlier(const std::vector<SizePoint>& points,
                                                               int percent) {
    std::vector<std::optional<std::uintmax_t>> drops(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // Each point is judged only against the points before it, so the first kShrinkMedianMin
        // points can never show a drop.
        const std::vector<SizePoint> before(points.begin(), points.begin() + i);
        const std::optional<std::uintmax_t> usual = UsualSize(before);
        if (usual && SizeDropped(points[i].size, *usual, percent)) drops[i] = usual;
    }
    return drops;
}

SizeHistory ShownSizeHistory(const std::vector<SizePoint>& points, int percent) {
    SizeHistory shown;
    // Drops are computed over all points before trimming, so a shown point is still judged against
    // earlier points that are cut from view.
    const auto drops = DropsAgainstEarlier(points, percent);
    // With 45 points the first shown point is index 15; with 30 or fewer, every point is shown.
    const size_t first = points.size() > kSizeHistoryShown ? points.size() - kSizeHistoryShown : 0;
    shown.points.assign(points.begin() + first, points.end());
    shown.drops.assign(drops.begin() + first, drops.end());
    return shown;
}

void PrintSizeHistory(const std::vector<SizePoint>& points, int percent, std::ostream& out) {
    const SizeHistory shown = ShownSizeHistory(points, percent);
    out << std::left << std::setw(21) << "time" << std::right << std::setw(16) << "bytes"
        << std::setw(10) << "seconds"
        << "\n";
    for (size_t i = 0; i < shown.points.size(); ++i) {
        const SizePoint& p = shown.points[i];
        out << std::left << std::setw(21) << p.end << std::right << std::setw(16) << p.size
            << std::setw(10) << p.seconds;
        // A marked line gives the percent and the usual size that the backup fell below.
        if (shown.drops[i]) out << "  < " << percent << "% of " << *shown.drops[i];
        out << "\n";
    }
}

}  // namespace vorlund
