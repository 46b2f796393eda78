// Date display in the forms used in Taiwan: Gregorian years with four or two digits, or the
// year of the Republic of China calendar (CC = Gregorian year − 1911, at least two digits).
#pragma once

#include <optional>
#include <string>

#include "util/library_globals.h"

namespace vorlund {

// The calendar and the date separator dates are shown with (gCalendar, gDateSep) are set at
// start-up from the settings ("Calendar", "DateSep"), in util/library_globals.h.

struct Date {
    int year = 0, month = 0, day = 0;
};

// Gregorian leap years, and the days of a month (1 to 12) in a year.
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Reads "YYYY/MM/DD", "YYYY-MM-DD" or "YYYYMMDD", optionally followed by a time of day, and
// checks that the day exists. Anything else is not a date.
std::optional<Date> ParseDate(const std::string& text);
// Today's date from the program's clock.
Date Today();

// The date in `format` ("CCMMDD", "CC/MM/DD", "YYYY/MM/DD", "YY/MM/DD" with gDateSep; any other
// text is a date pattern); without a format gCalendar is used. Not a date: empty text.
std::string DBDateDisp(const std::optional<Date>& value,
                       const std::optional<std::string>& format = std::nullopt);
std::string DBDateDisp(const std::string& value,
                       const std::optional<std::string>& format = std::nullopt);

// CC year followed by "MMDD" (5 March 2022 → 1110305); without a date, today.
std::string ROCDate6(const std::optional<Date>& date = std::nullopt);
std::string ROCSDate(const std::optional<Date>& date = std::nullopt);
// CC year, "/", "MM/DD" (5 March 2022 → 111/03/05); without a date, today.
std::string ROCDate8(const std::optional<Date>& date = std::nullopt);

}  // namespace vorlund
