// The calendar picker frmFgDate, driven through its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "baselib/gui/frm_fg_date.h"
#include "dialogs/gui/modal_seam.h"
#include "shell_base/globals.h"
#include "support/program_folder.h"

namespace vorlund::gui {
namespace {

// Searches the window it is given: the shared frmFgDate() by default, or the window a queued modal
// action receives.
QTableWidget* Cal(QWidget* w = &frmFgDate()) { return w->findChild<QTableWidget*>("fgCal"); }
QString LabelText(const char* name) { return frmFgDate().findChild<QLabel*>(name)->text(); }

// The day numbers of the grid, row by row ("" for an empty cell).
std::vector<std::vector<QString>> Days() {
    // Six week rows of seven columns; a cell with no item stays an empty string.
    std::vector<std::vector<QString>> days(6, std::vector<QString>(7));
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            if (QTableWidgetItem* item = Cal()->item(r, c)) days[r][c] = item->text();
        }
    }
    return days;
}

void ClickDay(QTableWidget* grid, int row, int column) {
    // The click goes to the viewport at the centre of the cell's rectangle, because the table's
    // cells are drawn in its viewport.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, column)).center());
}

class CalendarWindowTest : public ::testing::Test {
  protected:
    // Clears queued modal actions and the record of unexpected modals, then fixes "today" at 7 May
    // 2024 09:00:00 on the fake clock.
    void SetUp() override {
        ClearModalActions();
        ClearUnexpectedModals();
        folder.clock.Set(2024, 5, 7, 9, 0, 0);
    }
    void TearDown() override {
        // Every queued action must have been used, no unexpected modal may have opened, and
        // nothing may have been logged as an error.
        EXPECT_EQ(PendingModalActions(), 0u);
        EXPECT_TRUE(UnexpectedModals().isEmpty()) << UnexpectedModals().join(", ").toStdString();
        EXPECT_EQ(folder.ErrText(), "");
    }
    test::ProgramFolder folder;  // gCalendar "YYYY/MM/DD", the fake clock
};

TEST_F(CalendarWindowTest, AMonthFromSaturdayWith31DaysFillsSixRowsInSixths) {
    // Shown, so that the grid's area below its title row is laid out.
    frmFgDate().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frmFgDate()));
    // 1 October 2022 is a Saturday, so day 1 sits in column 6 of row 0, and the 30th and 31st fall
    // in row 5. Rows get a sixth of the viewport's height and columns a seventh of its width. The
    // tag holds the shown month, and the current cell is the given day.
    frmFgDate().DoCalendar({2022, 10, 1});
    const auto days = Days();
    EXPECT_EQ(days[0][6], "1");
    EXPECT_EQ(days[0][5], "");
    EXPECT_EQ(days[1][0], "2");
    EXPECT_EQ(days[5][0], "30");
    EXPECT_EQ(days[5][1], "31");
    EXPECT_EQ(days[5][2], "");
    const int area = Cal()->viewport()->height();
    EXPECT_EQ(Cal()->rowHeight(0), area / 6);
    EXPECT_EQ(Cal()->columnWidth(3), Cal()->viewport()->width() / 7);
    EXPECT_EQ(Cal()->property("tag").toString(), "2022/10");
    EXPECT_EQ(Cal()->currentRow(), 0);
    EXPECT_EQ(Cal()->currentColumn(), 6);

    // A five-row month is sized in fifths.
    frmFgDate().DoCalendar({2024, 5, 7});
    // May 2024 needs five rows, so row 5 stays empty and rows are a fifth high. The 7th is at row
    // 1, column 2.
    EXPECT_EQ(Cal()->rowHeight(0), area / 5);
    EXPECT_EQ(Days()[5][0], "");
    EXPECT_EQ(Cal()->currentRow(), 1);
    EXPECT_EQ(Cal()->currentColumn(), 2);
    frmFgDate().hide();
}

TEST_F(CalendarWindowTest, TheTitleRowNamesTheWeekdaysFromSunday) {
    // Header titles run from Sunday to Saturday.
    frmFgDate().DoCalendar({2024, 5, 7});
    QStringList titles;
    for (int c = 0; c < 7; ++c) titles << Cal()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles.join("|"), "週日|週一|週二|週三|週四|週五|週六");
    EXPECT_EQ(frmFgDate().windowTitle(), "選取日期");
}

TEST_F(CalendarWindowTest, LeapFebruaryShows29Days) {
    struct Case {
        Date date;
        const char* last;
    };
    // The last non-empty cell gives the month's length: 2024 and 2000 are leap years, 2023 and
    // 1900 are not.
    for (const Case& c : {Case{{2024, 2, 10}, "29"}, Case{{2023, 2, 10}, "28"},
                          Case{{2000, 2, 10}, "29"}, Case{{1900, 2, 10}, "28"}}) {
        frmFgDate().DoCalendar(c.date);
        QString last;
        for (const auto& row : Days()) {
            for (const QString& day : row) {
                if (!day.isEmpty()) last = day;
            }
        }
        EXPECT_EQ(last, c.last) << c.date.year;
    }
}

TEST_F(CalendarWindowTest, TheTitleCountsRepublicOfChinaYearsForACFormat) {
    frmFgDate().DoCalendar({2024, 5, 7});
    EXPECT_EQ(LabelText("Label1"), "2024年 5月");
    // A format starting with C in either case counts Republic of China years: 2024 − 1911 = 113.
    gCalendar = "CC/MM/DD";
    frmFgDate().DoCalendar({2024, 5, 7});
    EXPECT_EQ(LabelText("Label1"), "113年 5月");
    gCalendar = "cCMMDD";
    frmFgDate().DoCalendar({2024, 12, 1});
    EXPECT_EQ(LabelText("Label1"), "113年 12月");
}

TEST_F(CalendarWindowTest, MonthArrowsMoveOneMonthAndCutTheDay) {
    auto* next = frmFgDate().findChild<QToolButton*>("imgNext");
    auto* prev = frmFgDate().findChild<QToolButton*>("imgPrev");
    // Going forward from 31 January gives 29 February. The cut day then carries on: March shows
    // the 29th, and three steps back reach 29 December 2023.
    frmFgDate().DoCalendar({2024, 1, 31});
    EXPECT_EQ(LabelText("lblDate"), "2024/01/31");
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(LabelText("lblDate"), "2024/02/29");
    EXPECT_EQ(LabelText("Label1"), "2024年 2月");
    EXPECT_EQ(frmFgDate().Month().days, 29);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(LabelText("lblDate"), "2024/03/29");
    QTest::mouseClick(prev, Qt::LeftButton);
    QTest::mouseClick(prev, Qt::LeftButton);
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(LabelText("lblDate"), "2023/12/29");
    EXPECT_EQ(LabelText("Label1"), "2023年 12月");
}

// Pixels of `arrow` as drawn that stand out from its face (the colour most of its middle has).
int InkPixels(QToolButton* arrow) {
    const QImage image = arrow->grab().toImage();
    const QRect middle(image.width() / 4, image.height() / 4, image.width() / 2,
                       image.height() / 2);
    QHash<QRgb, int> counts;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) ++counts[image.pixel(x, y)];
    // The colour with the highest count in the middle is taken as the button face.
    QRgb face = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(face)) face = it.key();
    int ink = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(face)) > 96) ++ink;
    return ink;
}

// What the arrows were drawn in: the window's white text on a white button face; and a dark
// desktop theme.
QPalette WhiteOnWhite() {
    // Sets all three background roles and all three text roles to white, so text and face have no
    // contrast.
    QPalette pal = QApplication::style()->standardPalette();
    for (auto role : {QPalette::Button, QPalette::Window, QPalette::Base})
        pal.setColor(role, Qt::white);
    for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        pal.setColor(role, Qt::white);
    return pal;
}
QPalette Dark() {
    // Face colour 0x303030, with text one and a half times lighter.
    QPalette pal = QApplication::style()->standardPalette();
    for (auto role : {QPalette::Button, QPalette::Window, QPalette::Base})
        pal.setColor(role, QColor(0x30, 0x30, 0x30));
    for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        pal.setColor(role, QColor(0x30, 0x30, 0x30).lighter(150));
    return pal;
}

// Each installed style is tried with three palettes, each on a fresh window, and each arrow must
// show at least 6 ink pixels. The application's style and palette are put back afterwards, since
// they outlast the test.
TEST_F(CalendarWindowTest, MonthArrowsShowInEveryStyleAndPalette) {
    const QString styleBefore = QApplication::style()->name();
    const QPalette paletteBefore = QApplication::palette();
    for (const QString& style : QStyleFactory::keys()) {
        QApplication::setStyle(style);
        const std::pair<const char*, QPalette> palettes[] = {
            {"style's own", QApplication::style()->standardPalette()},
            {"white on white", WhiteOnWhite()},
            {"dark", Dark()}};
        for (const auto& [name, palette] : palettes) {
            QApplication::setPalette(palette);
            FrmFgDate window;
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            for (const char* arrow : {"imgPrev", "imgNext"}) {
                EXPECT_GE(InkPixels(window.findChild<QToolButton*>(arrow)), 6)
                    << style.toStdString() << ", " << name << ": " << arrow;
            }
        }
    }
    QApplication::setPalette(paletteBefore);
    QApplication::setStyle(styleBefore);
}

TEST_F(CalendarWindowTest, PickingADayAnswersItInTheDisplayFormat) {
    struct Case {
        const char* calendar;
        const char* picked;
    };
    for (const Case& c : {Case{"YYYY/MM/DD", "2024/05/07"}, Case{"CC/MM/DD", "113/05/07"}}) {
        gCalendar = c.calendar;
        // 1 May 2024 is a Wednesday in column 3, so row 1, column 2 is Tuesday the 7th.
        QueueModalAction([](QWidget* w) { ClickDay(Cal(w), 1, 2); });  // Tuesday 7 May
        // PickDate returns true and hides the window. DATEPICKED follows gCalendar ("113/05/07" in
        // the CC format), while Tag and lblDate keep the YYYY/MM/DD form.
        EXPECT_TRUE(frmFgDate().PickDate("2024/05/20"));
        EXPECT_EQ(frmFgDate().DATEPICKED, c.picked);
        EXPECT_EQ(frmFgDate().Tag(), "2024/05/07");
        EXPECT_EQ(LabelText("lblDate"), "2024/05/07");
        EXPECT_FALSE(frmFgDate().isVisible());
    }
}

TEST_F(CalendarWindowTest, EnterOnADayPicksIt) {
    QueueModalAction([](QWidget* w) {
        // Row 4 holds 26 to 31 May in columns 0 to 5, so (4, 5) is the 31st.
        Cal(w)->setCurrentCell(4, 5);  // Friday 31 May
        QTest::keyClick(Cal(w), Qt::Key_Return);
    });
    EXPECT_TRUE(frmFgDate().PickDate("2024/05/01"));
    EXPECT_EQ(frmFgDate().DATEPICKED, "2024/05/31");
}

TEST_F(CalendarWindowTest, EmptyCellsDoNothingAndLeavingPicksNothing) {
    bool stillShown = false;
    // Clicks on the empty cells before the 1st and after the 31st, and on a header title, leave
    // the window open. Escape then closes it without a pick.
    QueueModalAction([&](QWidget* w) {
        ClickDay(Cal(w), 0, 0);  // before 1 May
        ClickDay(Cal(w), 5, 3);  // after 31 May
        QHeaderView* titles = Cal(w)->horizontalHeader();
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(3) + 5, titles->height() / 2));
        stillShown = w->isVisible();
        QTest::keyClick(Cal(w), Qt::Key_Escape);
    });
    frmFgDate().DATEPICKED = "unchanged";
    // A pick that never happens returns false, leaves DATEPICKED as it was and leaves Tag empty.
    EXPECT_FALSE(frmFgDate().PickDate("2024/05/07"));
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(frmFgDate().DATEPICKED, "unchanged");
    EXPECT_EQ(frmFgDate().Tag(), "");

    QueueModalAction([](QWidget* w) {
        // The exit button closes the window the same way, with nothing picked.
        QTest::mouseClick(w->findChild<QPushButton*>("cmdExit"), Qt::LeftButton);
    });
    EXPECT_FALSE(frmFgDate().PickDate());
    EXPECT_EQ(frmFgDate().Tag(), "");
}

TEST_F(CalendarWindowTest, NoDateShowsTodaysMonthAndNoArgumentKeepsTheLastOne) {
    // With no argument, PickDate keeps the last month shown, August 2020.
    frmFgDate().DoCalendar({2020, 8, 15});
    int month = 0;
    QueueModalAction([&](QWidget* w) {
        month = frmFgDate().Month().month;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_FALSE(frmFgDate().PickDate());
    EXPECT_EQ(month, 8);

    QString label;
    QueueModalAction([&](QWidget* w) {
        label = LabelText("Label1");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Text that is not a date shows today's month by the fake clock, and lblDate shows today.
    EXPECT_FALSE(frmFgDate().PickDate("not a date"));
    EXPECT_EQ(label, "2024年 5月");  // today, by the program's clock
    EXPECT_EQ(LabelText("lblDate"), "2024/05/07");
}

}  // namespace
}  // namespace vorlund::gui
