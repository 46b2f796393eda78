#include "util/clock.h"

#include <ctime>
#include <thread>

#include "platform/platform.h"

namespace vorlund {
namespace {
LocalTime FromTm(const std::tm& tm, int ms) {
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = ms;
    t.isoWeekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    return t;
}

std::tm ToTm(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return tm;
}

// The installed clock; nullptr: the system clock.
const Clock* gClock = nullptr;

std::string Pad(int v, int width) {
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}
}  // namespace

LocalTime LocalTime::FromTimePoint(std::chrono::system_clock::time_point tp) {
    std::time_t tt = std::chrono::system_clock::to_time_t(tp);
    const std::tm tm = platform::LocalCalendarTime(tt);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()) % 1000;
    return FromTm(tm, static_cast<int>(ms.count()));
}

LocalTime LocalTime::Make(int year, int month, int day, int hour, int minute, int second) {
    LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t.PlusSeconds(0);
}

LocalTime LocalTime::PlusSeconds(long long seconds) const {
    std::tm tm = ToTm(*this);
    tm.tm_sec += static_cast<int>(seconds);
    std::mktime(&tm);
    return FromTm(tm, millisecond);
}

LocalTime SystemClock::Now() const {
    return LocalTime::FromTimePoint(std::chrono::system_clock::now());
}

void SystemClock::Sleep(std::chrono::milliseconds duration) const {
    std::this_thread::sleep_for(duration);
}

const Clock& TheSystemClock() {
    // Never destroyed: threads still running at exit may ask it for the time.
    static const SystemClock* const clock = new SystemClock;
    return *clock;
}

const Clock& GetClock() { return gClock ? *gClock : TheSystemClock(); }
void SetClock(const Clock* clock) { gClock = clock; }

std::string FormatTime(const LocalTime& t, const std::string& pattern) {
    std::string out;
    size_t i = 0;
    auto starts = [&](const char* tok) {
        return pattern.compare(i, std::char_traits<char>::length(tok), tok) == 0;
    };
    while (i < pattern.size()) {
        if (starts("YYYY")) {
            out += Pad(t.year, 4);
            i += 4;
        } else if (starts("YY")) {
            out += Pad(t.year % 100, 2);
            i += 2;
        } else if (starts("MM")) {
            out += Pad(t.month, 2);
            i += 2;
        } else if (starts("DD")) {
            out += Pad(t.day, 2);
            i += 2;
        } else if (starts("HH")) {
            out += Pad(t.hour, 2);
            i += 2;
        } else if (starts("NN")) {
            out += Pad(t.minute, 2);
            i += 2;
        } else if (starts("SS")) {
            out += Pad(t.second, 2);
            i += 2;
        } else if (starts("ZZZ")) {
            out += Pad(t.millisecond, 3);
            i += 3;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

long long EpochSeconds(const LocalTime& t) {
    std::tm tm = ToTm(t);
    return static_cast<long long>(std::mktime(&tm));
}

}  // namespace vorlund
