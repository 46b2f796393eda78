/*
 * Lays out a month for the calendar window and supplies its date helpers. BuildCalendarMonth
 * starts at the weekday of the 1st and fills cells left to right, wrapping after Saturday, and
 * marks the given day. The other functions step months and format the texts the window shows.
 */
#include "baselib/calendar.h"

#include <algorithm>
#include <cstdio>

namespace vorlund {

int WeekdayOf(const Date& date) {
    // Sakamoto's method: 0 = Sunday.
    static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the previous year. For 1 March 2024, y = 2024 and
    // the result is 5, a Friday.
    int y = date.year - (date.month < 3 ? 1 : 0);
    return (y + y / 4 - y / 100 + y / 400 + kOffsets[date.month - 1] + date.day) % 7;
}

Date AddMonths(const Date& date, int months) {
    // Counting months in one number lets the division carry the year: January 2024 + 1 gives
    // 24289, which is year 2024, month 2.
    int index = date.year * 12 + (date.month - 1) + months;
    Date out;
    out.year = index / 12;
    out.month = index % 12 + 1;
    out.day = std::min(date.day, DaysInMonth(out.year, out.month));
    return out;
}

int CalendarMonth::DayAt(int row, int column) const {
    // A row or column outside the sheet reads as an empty cell.
    if (row < 1 || row > 6 || column < 0 || column > 6) return 0;
    return day[static_cast<size_t>(row - 1)][static_cast<size_t>(column)];
}

std::string CalendarMonth::Tag() const {
    char text[16];
    std::snprintf(text, sizeof text, "%04d/%02d", year, month);
    return text;
}

CalendarMonth BuildCalendarMonth(const Date& date) {
    CalendarMonth m;
    m.year = date.year;
    m.month = date.month;
    m.days = DaysInMonth(date.year, date.month);
    m.firstColumn = WeekdayOf(Date{date.year, date.month, 1});
    int row = 1, column = m.firstColumn;
    for (int d = 1; d <= m.days; ++d) {
        m.day[static_cast<size_t>(row - 1)][static_cast<size_t>(column)] = d;
        if (d == date.day) {
            m.selectedRow = row;
            m.selectedColumn = column;
        }
        m.lastRow = row;
        if (++column > 6) {
            column = 0;
            ++row;
        }
    }
    return m;
}

std::string CalendarTitle(int year, int month, const std::string& calendarFormat) {
    const bool roc =
        !calendarFormat.empty() && (calendarFormat[0] == 'C' || calendarFormat[0] == 'c');
    return std::to_string(roc ? year - 1911 : year) + "年 " + std::to_string(month) + "月";
}

std::string PickedDateText(const std::string& monthTag, int day) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", day);
    return monthTag + "/" + text;
}

}  // namespace vorlund
