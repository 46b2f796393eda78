// The time source of the core. Production code uses the system clock; tests install a fake
// so that the scheduler and the log formats can be checked at chosen moments.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vorlund {

// A local calendar time, broken down.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0;
    // ISO weekday: 1 Monday … 7 Sunday.
    int isoWeekday = 4;

    static LocalTime FromTimePoint(std::chrono::system_clock::time_point tp);
    // Builds a time from its fields and fills in the weekday.
    static LocalTime Make(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0);
    // The same moment shifted by a number of seconds (normalised through mktime).
    LocalTime PlusSeconds(long long seconds) const;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
    // Waits inside the program (retry pauses, the status flash) go through the clock, so a
    // test clock can let its time pass instead of sleeping.
    virtual void Sleep(std::chrono::milliseconds duration) const = 0;
};

class SystemClock : public Clock {
  public:
    LocalTime Now() const override;
    void Sleep(std::chrono::milliseconds duration) const override;
};

// The system clock, for owners that are given no other.
const Clock& TheSystemClock();

// The clock of the logs' time stamps and of SleepSeconds: the one the application object
// installed (the system clock until then).
const Clock& GetClock();
// Installs another clock (tests); nullptr restores the system clock. Not owned.
void SetClock(const Clock* clock);

// Formats with a pattern of "YYYY", "YY", "MM", "DD", "HH", "NN" (minutes), "SS", "ZZZ"
// (milliseconds); every other character is copied.
std::string FormatTime(const LocalTime& t, const std::string& pattern);

// Seconds since 1970-01-01 UTC of a local time.
long long EpochSeconds(const LocalTime& t);

}  // namespace vorlund
