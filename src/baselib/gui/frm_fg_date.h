// frmFgDate, the calendar date picker: a month drawn in a grid of week rows, arrows for the
// previous and next month; a click (or Enter) on a day picks it. PickDate shows it modally and
// hands the picked date back in the program's display format. One shared instance.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "baselib/calendar.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace vorlund::gui {

class FrmFgDate : public QDialog {
    Q_OBJECT
  public:
    explicit FrmFgDate(QWidget* parent = nullptr);

    // Shows the month of `date` (today's month when it is no date; the month last shown when it
    // is not given) and waits. True when a day was picked: DATEPICKED then holds it, formatted
    // by DBDateDisp with gCalendar. False when the operator left with 離開 or Escape.
    bool PickDate(const std::optional<std::string>& date = std::nullopt);
    // Draws the month of `date` and selects its day.
    void DoCalendar(const Date& date);

    // The picked date after a successful PickDate.
    std::string DATEPICKED;

    const CalendarMonth& Month() const { return month_; }
    // The window's tag: the picked date "YYYY/MM/DD", empty until a day is picked.
    const QString& Tag() const { return tag_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PickCell(int row, int column);
    void MoveMonth(int months, const char* label);
    void SizeCells();

    QToolButton* imgPrev_;
    QToolButton* imgNext_;
    QLabel* label1_;
    QLabel* lblDate_;
    QPushButton* cmdExit_;
    QTableWidget* fgCal_;
    CalendarMonth month_;
    QString tag_;
};

FrmFgDate& frmFgDate();

}  // namespace vorlund::gui
