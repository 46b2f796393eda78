// The month sheet behind the calendar window frmFgDate: the days of a month laid out in week
// rows 1 to 6 and columns Sunday (0) to Saturday (6), the month title and the date arithmetic
// of the month arrows.
#pragma once

#include <array>
#include <string>

#include "util/dates.h"

namespace vorlund {

// The title row of the grid: Sunday to Saturday, centred.
inline constexpr const char* kCalendarTitleRow = "^週日|^週一|^週二|^週三|^週四|^週五|^週六";

// 0 = Sunday ... 6 = Saturday.
int WeekdayOf(const Date& date);
// The date `months` months on, the day cut to the last day of a shorter month
// (31 January + 1 = end of February).
Date AddMonths(const Date& date, int months);

struct CalendarMonth {
    int year = 0, month = 0;
    int days = 0;         // days in the month
    int firstColumn = 0;  // weekday of the 1st
    // day[row - 1][column]: the day number in week row 1..6, 0 for an empty cell.
    std::array<std::array<int, 7>, 6> day{};
    int lastRow = 0;  // the week row of the last day
    // The cell of the date the sheet was drawn for.
    int selectedRow = 0, selectedColumn = 0;

    int DayAt(int row, int column) const;
    // "YYYY/MM", the grid's tag.
    std::string Tag() const;
    // Rows share the grid's height in fifths, or in sixths when the month reaches row 6.
    int RowShares() const { return lastRow >= 6 ? 6 : 5; }
};

// The sheet of the month of `date`, with `date`'s day selected.
CalendarMonth BuildCalendarMonth(const Date& date);

// "2024年 5月"; with a display format beginning with "C" (either case) the year is counted
// from the founding of the Republic of China (Gregorian year - 1911): "113年 5月".
std::string CalendarTitle(int year, int month, const std::string& calendarFormat);

// The picked date as the window keeps it: the month tag, "/" and the day in two digits.
std::string PickedDateText(const std::string& monthTag, int day);

}  // namespace vorlund
