// The month sheet of the calendar picker and its date arithmetic.
#include "baselib/calendar.h"

#include <gtest/gtest.h>

namespace vorlund {
namespace {

struct MonthCase {
    Date date;
    int days, firstColumn, lastRow, shares;
    int selectedRow, selectedColumn;
};

void PrintTo(const MonthCase& c, std::ostream* os) {
    *os << c.date.year << "-" << c.date.month << "-" << c.date.day;
}

class MonthSheet : public ::testing::TestWithParam<MonthCase> {};

TEST_P(MonthSheet, DaysFlowFromTheFirstWeekdayAcrossWeekRows) {
    const MonthCase& c = GetParam();
    const CalendarMonth m = BuildCalendarMonth(c.date);
    EXPECT_EQ(m.days, c.days);
    EXPECT_EQ(m.firstColumn, c.firstColumn);
    EXPECT_EQ(m.lastRow, c.lastRow);
    EXPECT_EQ(m.RowShares(), c.shares);
    EXPECT_EQ(m.selectedRow, c.selectedRow);
    EXPECT_EQ(m.selectedColumn, c.selectedColumn);
    EXPECT_EQ(m.DayAt(c.selectedRow, c.selectedColumn), c.date.day);
    // Every day once, in order, one column to the right per day.
    int expected = 1;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 0; column < 7; ++column) {
            const int day = m.DayAt(row, column);
            const bool inside = (row - 1) * 7 + column >= c.firstColumn && expected <= c.days;
            EXPECT_EQ(day, inside ? expected : 0) << row << "," << column;
            if (inside) ++expected;
        }
    }
    EXPECT_EQ(expected, c.days + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Months, MonthSheet,
    ::testing::Values(
        // Begins on a Saturday with 31 days: six week rows, sized in sixths.
        MonthCase{{2022, 10, 31}, 31, 6, 6, 6, 6, 1},
        // Saturday with 30 days reaches row 6 too.
        MonthCase{{2024, 6, 1}, 30, 6, 6, 6, 1, 6},
        // Five rows: fifths.
        MonthCase{{2024, 5, 7}, 31, 3, 5, 5, 2, 2},
        // February of a leap year has 29 days; of 2023, 28; 1900 is no leap year, 2000 is.
        MonthCase{{2024, 2, 29}, 29, 4, 5, 5, 5, 4}, MonthCase{{2023, 2, 1}, 28, 3, 5, 5, 1, 3},
        MonthCase{{1900, 2, 28}, 28, 4, 5, 5, 5, 3}, MonthCase{{2000, 2, 29}, 29, 2, 5, 5, 5, 2},
        // Four rows only (Sunday the 1st, 28 days): still fifths.
        MonthCase{{2015, 2, 14}, 28, 0, 4, 5, 2, 6}));

TEST(AddMonths, KeepsTheDayOrCutsItToTheMonthsEnd) {
    struct Case {
        Date from;
        int months;
        Date to;
    };
    for (const Case& c :
         {Case{{2024, 1, 31}, 1, {2024, 2, 29}}, Case{{2023, 1, 31}, 1, {2023, 2, 28}},
          Case{{2024, 3, 31}, -1, {2024, 2, 29}}, Case{{2024, 1, 15}, -1, {2023, 12, 15}},
          Case{{2023, 12, 31}, 1, {2024, 1, 31}}, Case{{2024, 5, 31}, 1, {2024, 6, 30}},
          Case{{2024, 5, 7}, 0, {2024, 5, 7}}}) {
        const Date d = AddMonths(c.from, c.months);
        EXPECT_EQ(d.year, c.to.year);
        EXPECT_EQ(d.month, c.to.month);
        EXPECT_EQ(d.day, c.to.day) << c.from.year << "-" << c.from.month << "-" << c.from.day;
    }
}

TEST(CalendarTitle, GregorianOrRepublicOfChinaYears) {
    EXPECT_EQ(CalendarTitle(2024, 5, "YYYY/MM/DD"), "2024年 5月");
    EXPECT_EQ(CalendarTitle(2024, 5, "CC/MM/DD"), "113年 5月");
    EXPECT_EQ(CalendarTitle(2024, 12, "ccmmdd"), "113年 12月");
    EXPECT_EQ(CalendarTitle(2024, 5, ""), "2024年 5月");
    EXPECT_EQ(CalendarTitle(2024, 5, "YY.C"), "2024年 5月");  // only the first letter counts
}

TEST(CalendarMonthTag, MonthTagAndPickedDate) {
    const CalendarMonth m = BuildCalendarMonth({2024, 5, 7});
    EXPECT_EQ(m.Tag(), "2024/05");
    EXPECT_EQ(PickedDateText(m.Tag(), 7), "2024/05/07");
    EXPECT_EQ(PickedDateText(m.Tag(), 31), "2024/05/31");
    EXPECT_EQ(m.DayAt(0, 0), 0);
    EXPECT_EQ(m.DayAt(7, 0), 0);
    EXPECT_EQ(m.DayAt(1, 7), 0);
}

TEST(WeekdayOf, SundayIsZero) {
    EXPECT_EQ(WeekdayOf({2024, 5, 5}), 0);
    EXPECT_EQ(WeekdayOf({2024, 5, 11}), 6);
    EXPECT_EQ(WeekdayOf({2000, 1, 1}), 6);
    EXPECT_EQ(WeekdayOf({1911, 10, 10}), 2);
}

}  // namespace
}  // namespace vorlund
